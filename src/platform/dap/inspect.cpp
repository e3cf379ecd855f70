// What the client sees of a stopped game: the stack (the stopped thread,
// then the threads that resumed it), scopes, variables (tables paged; bound
// objects by the readable properties of their class) and evaluation in a
// frame, which runs on a thread of its own with an instruction budget so that
// an expression that fails or loops answers an error and never stops the game.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dap/impl.h"
#include "platform/lua/luabind.h"

namespace dap {

namespace {

// Only the address of this variable matters: as a light key in the registry it cannot clash with a
// string or integer key.
const char kRefsKey = 0;  // registry: the values behind the variables references of a stop

// Pushes the table (or bound object) behind the globals or a value reference.
void PushReferenced(lua_State* W, const VarRef& r, int id) {
  // Globals have no entry in the registry table, since they can be reached at any time; for a
  // value the table is pushed, the entry fetched by id and the table removed from beneath it, so
  // one value is left on W either way.
  if (r.kind == VarRef::Kind::Globals) {
    lua_pushglobaltable(W);
    return;
  }
  lua_rawgetp(W, LUA_REGISTRYINDEX, &kRefsKey);
  lua_rawgeti(W, -1, id);
  lua_remove(W, -2);
}

// With 1048576 levels a thread, level 2 of thread 1 has the id 1048576 + 2 + 1 = 1048579. The + 1
// keeps 0 free as "no frame", and FrameOf undoes the sum.
constexpr int kLevels = 1 << 20;  // frame id = thread index * kLevels + level + 1
constexpr int kBudget = 10000;    // evaluation: thousands of instructions
// Shared by all evaluations and refilled by RunOnThread before each one, so one evaluation started
// inside another would refill the outer one's budget too.
int gBudgetLeft = 0;

// Called once per 1000 instructions, so the 10000 units of kBudget come to 10 million
// instructions, the number in the message. luaL_error unwinds only the evaluation's thread, where
// lua_resume reports it as a failed status.
void LimitHook(lua_State* L, lua_Debug*) {
  if (--gBudgetLeft < 0) luaL_error(L, "the expression ran over %d million instructions", kBudget / 1000);
}

// Tells whether a key can be shown and typed as a bare name. Reserved words are refused because
// t.end would not parse; the casts to unsigned char are needed because the ctype functions are
// undefined for negative values.
bool IsIdentifier(std::string_view s) {
  static const char* const kWords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
                                       "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
                                       "true", "until", "while"};
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return std::none_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return s == w; });
}

// Makes one printable line of a string: control bytes become decimal escapes (byte 27 gives \27)
// and bytes from 128 up pass unchanged, so UTF-8 text survives. Only the first 65536 bytes are
// kept, with "..." marking the cut, so that a huge string cannot swell an answer.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s.substr(0, 65536)) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 32 || c == 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%d", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  if (s.size() > 65536) out += "...";
  return out + "\"";
}

// A value in a few words, without running any of the scripts' code.
std::string Brief(lua_State* L, int idx) {
  // The index is made absolute first because the cases below push onto the stack, which would
  // shift a relative one.
  idx = lua_absindex(L, idx);
  char buf[64];
  switch (lua_type(L, idx)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNUMBER: {
      // lua_tostring turns a number into a string in place, so it works on a copy. Without it the
      // game's value would change type, and a key being walked with lua_next would break the
      // traversal.
      lua_pushvalue(L, idx);
      std::string s = lua_tostring(L, -1);
      lua_pop(L, 1);
      return s;
    }
    case LUA_TSTRING: {
      size_t n;
      const char* s = lua_tolstring(L, idx, &n);
      return Quoted(std::string_view(s, n));
    }
    case LUA_TFUNCTION: {
      lua_Debug ar;
      lua_pushvalue(L, idx);
      // The ">" form takes the function from the top of the stack and pops it, hence the copy
      // pushed before it.
      lua_getinfo(L, ">S", &ar);
      if (*ar.what == 'C') return "function (builtin)";
      return std::string("function (") + ar.short_src + ":" + std::to_string(ar.linedefined) + ")";
    }
    case LUA_TUSERDATA:
      if (luabind::Box* b = luabind::ToBox(L, idx)) {
        // A bound object is named by its class, without a call to its __tostring; userdata that is
        // not a box falls through to the type and address below.
        std::string n = b->cls && !b->cls->name.empty() ? b->cls->name : "userdata";
        return b->Alive() ? n : n + " (destroyed)";
      }
      break;
    case LUA_TTABLE: {
      std::snprintf(buf, sizeof buf, "table: %p", lua_topointer(L, idx));
      return buf;
    }
    default: break;
  }
  std::snprintf(buf, sizeof buf, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
  return buf;
}

// Writes a key as it would stand in a table constructor: speed, ["two words"], [1.5] or [true].
// SetVariable reads the bracketed form back by evaluating what is inside.
std::string KeyName(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n;
    const char* s = lua_tolstring(L, idx, &n);
    std::string_view k(s, n);
    return IsIdentifier(k) ? std::string(k) : "[" + Quoted(k) + "]";
  }
  return "[" + Brief(L, idx) + "]";
}

// IndexFn and SetFn expect the object at 1, the key at 2 and, for SetFn, the value at 3. They use
// the calls that honour metamethods, which can run script code and raise errors, so they are run
// through Protected.
int IndexFn(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}
int SetFn(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

// Runs the function on E (pushed there with its nargs arguments), E being on
// top of W's stack, with the instruction budget; its first result replaces E
// on W. Throws RequestError with the error's text.
void RunOnThread(lua_State* W, lua_State* E, int nargs) {
  // The hook is set on E alone, so the stopped thread keeps its own. It counts instructions, which
  // means time spent inside a single C function is not measured.
  lua_sethook(E, &LimitHook, LUA_MASKCOUNT, 1000);
  gBudgetLeft = kBudget;
  int nres = 0;
  int status = lua_resume(E, W, nargs, &nres);
  if (status == LUA_OK) {
    // No result counts as nil. Of several only the first is kept: with three results on E, the top
    // is set to 3 - 3 + 1 = 1. After the move W holds E and then the value, and removing E leaves
    // the value in its place.
    if (nres == 0) lua_pushnil(E), nres = 1;
    lua_settop(E, lua_gettop(E) - nres + 1);
    lua_xmove(E, W, 1);
    lua_remove(W, -2);
    return;
  }
  // The text is copied out before E is popped, because the message lives on E's stack and E may be
  // collected once W no longer holds it.
  std::string err = status == LUA_YIELD ? "the expression yielded" : PlainText(E, -1);
  lua_pop(W, 1);
  throw RequestError{err};
}

// fn(args...) with the nargs values on W's top; they are replaced by the first result.
void Protected(lua_State* W, lua_CFunction fn, int nargs) {
  lua_checkstack(W, 4);
  lua_State* E = lua_newthread(W);
  // E has to lie beneath the arguments before they move: with two of them, W goes from "obj key E"
  // to "E obj key", and after lua_xmove E is on top as RunOnThread expects. If that throws, the
  // arguments are gone from W as well.
  lua_insert(W, -(nargs + 1));
  lua_pushcfunction(E, fn);
  lua_xmove(W, E, nargs);
  RunOnThread(W, E, nargs);
}

// The index of the local `name` at the level (the last one of that name), or 0.
int LocalIndex(lua_State* T, lua_Debug& ar, const char* name) {
  int found = 0;
  lua_checkstack(T, 2);
  // The search goes on after a match because a later local shadows an earlier one: after local x =
  // 1; local x = 2 the code sees the second, so its index is the one wanted.
  for (int i = 1;; ++i) {
    const char* n = lua_getlocal(T, &ar, i);
    if (!n) break;
    lua_pop(T, 1);
    if (std::strcmp(n, name) == 0) found = i;
  }
  return found;
}

// The index of the upvalue `name` of the function on top of T, 0 for none.
int UpvalueIndex(lua_State* T, const char* name) {
  for (int i = 1;; ++i) {
    const char* n = lua_getupvalue(T, -1, i);
    if (!n) return 0;
    lua_pop(T, 1);
    if (std::strcmp(n, name) == 0) return i;
  }
}

// The environment of an evaluation in a frame: its locals, then its
// upvalues, then the globals (upvalues 1 thread, 2 level, 3 globals).
int EnvIndex(lua_State* L) {
  lua_State* T = lua_tothread(L, lua_upvalueindex(1));
  lua_Debug ar;
  if (lua_type(L, 2) == LUA_TSTRING && lua_getstack(T, static_cast<int>(lua_tointeger(L, lua_upvalueindex(2))), &ar)) {
    const char* k = lua_tostring(L, 2);
    lua_checkstack(T, 3);
    // The test is on the index, not on the value, so a local that holds nil answers nil and does
    // not fall through to a global of the same name.
    if (int i = LocalIndex(T, ar, k)) {
      lua_getlocal(T, &ar, i);
      lua_xmove(T, L, 1);
      return 1;
    }
    // Pushes the frame's function onto T for the upvalue search. Every path below pops it again,
    // since T is the game's own stack and must be left as it was found.
    lua_getinfo(T, "f", &ar);
    if (int i = UpvalueIndex(T, k)) {
      lua_getupvalue(T, -1, i);
      lua_xmove(T, L, 1);
      lua_pop(T, 1);
      return 1;
    }
    lua_pop(T, 1);
  }
  // Reached for names found in neither place, for keys that are not strings and when the level no
  // longer exists.
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(3));
  return 1;
}

// Looks names up in the same order as EnvIndex, so an assignment reaches the variable that a read
// of that name would show. Writes go to the live frame, and the game continues with the new value;
// an unknown name becomes a global.
int EnvNewIndex(lua_State* L) {
  lua_State* T = lua_tothread(L, lua_upvalueindex(1));
  lua_Debug ar;
  if (lua_type(L, 2) == LUA_TSTRING && lua_getstack(T, static_cast<int>(lua_tointeger(L, lua_upvalueindex(2))), &ar)) {
    const char* k = lua_tostring(L, 2);
    lua_checkstack(T, 3);
    if (int i = LocalIndex(T, ar, k)) {
      lua_pushvalue(L, 3);
      lua_xmove(L, T, 1);
      // lua_setlocal pops the value that was moved to T, so nothing remains there.
      lua_setlocal(T, &ar, i);
      return 0;
    }
    lua_getinfo(T, "f", &ar);
    if (int i = UpvalueIndex(T, k)) {
      lua_pushvalue(L, 3);
      lua_xmove(L, T, 1);
      lua_setupvalue(T, -2, i);
      lua_pop(T, 1);
      return 0;
    }
    lua_pop(T, 1);
  }
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_settable(L, lua_upvalueindex(3));
  return 0;
}

// Leaves on E an empty table whose metatable sends reads and writes to the frame. It has to stay
// empty: Lua consults __index and __newindex only for absent keys, so a stored one would hide the
// variable of that name.
void PushFrameEnv(lua_State* E, lua_State* T, int level) {
  lua_newtable(E);
  lua_newtable(E);
  for (auto [fn, field] : {std::pair{&EnvIndex, "__index"}, std::pair{&EnvNewIndex, "__newindex"}}) {
    lua_checkstack(T, 1);
    // A thread can only push itself on its own stack, so T is pushed there and moved to E. As an
    // upvalue it also keeps T from being collected while the closure lives.
    lua_pushthread(T);
    lua_xmove(T, E, 1);
    lua_pushinteger(E, level);
    lua_pushglobaltable(E);
    lua_pushcclosure(E, fn, 3);
    lua_setfield(E, -2, field);
  }
  lua_setmetatable(E, -2);
}

// Missing keys and arguments that are not an object both give a shared null, so callers can test
// the type without checking for presence. The static lifetime keeps the returned reference valid.
const json& Arg(const json& args, const char* key) {
  static const json kNull;
  if (!args.is_object()) return kNull;
  auto it = args.find(key);
  return it == args.end() ? kNull : *it;
}

int IntArg(const json& args, const char* key, int def) {
  const json& v = Arg(args, key);
  return v.is_number_integer() ? v.get<int>() : def;
}

// The readable properties of a bound class and its bases.
void Readable(const luabind::State& vm, const luabind::ClassInfo* cls, std::set<std::string>& out, int depth = 0) {
  // The depth limit ends the walk even if the base links form a circle. Names reached by more than
  // one path are merged by the set, whose sorted order also gives Variables a stable order to page
  // through.
  if (!cls || depth > 16) return;
  if (const luabind::ClassRecord* r = vm.FindRecord(cls)) {
    for (auto& [name, getter] : r->getters) out.insert(name);
    for (const luabind::ClassInfo* b : r->bases) Readable(vm, b, out, depth + 1);
  }
  for (auto& link : cls->bases) Readable(vm, link.base, out, depth + 1);
}

// The global name of the function of a frame that was called from the host
// (which gives it no name), or empty.
std::string GlobalName(lua_State* T, lua_Debug& ar) {
  lua_checkstack(T, 4);
  lua_getinfo(T, "f", &ar);
  lua_pushglobaltable(T);
  std::string name;
  lua_pushnil(T);
  while (lua_next(T, -2)) {
    // The stack here is function, globals, key, value, so -4 is the frame's function. Raw
    // comparison avoids running an __eq, and the key's type is tested first because lua_tostring
    // would convert a numeric key in place and upset lua_next.
    if (lua_type(T, -2) == LUA_TSTRING && lua_rawequal(T, -1, -4)) {
      name = lua_tostring(T, -2);
      lua_pop(T, 2);
      break;
    }
    lua_pop(T, 1);
  }
  // Takes off the globals and the function; the key and value are already gone, popped either
  // before the break or by lua_next at its end.
  lua_pop(T, 2);
  return name;
}

}  // namespace

// Gives an error value as text without calling a __tostring, which could itself fail. Numbers are
// converted on a copy so that the value on the stack keeps its type.
std::string PlainText(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    lua_pushvalue(L, idx);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  if (luabind::Box* b = luabind::ToBox(L, idx)) return "(error object is a " + (b->cls ? b->cls->name : "userdata") + ")";
  return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// Makes all references handed out so far invalid and lets the values they held be collected. Ids
// start again at 1 afterwards, so the vector and the registry table have to be emptied together.
void Debugger::Impl::ClearRefs() {
  refs_.clear();
  if (mainL_) {
    lua_pushnil(mainL_);
    lua_rawsetp(mainL_, LUA_REGISTRYINDEX, &kRefsKey);
  }
}

int Debugger::Impl::NewRef(VarRef r, lua_State* L, int valueIdx) {
  // With no stop there is no moment at which references would stay meaningful, so values get 0,
  // which tells the client that there is nothing to expand.
  if (!stopped_) return 0;
  refs_.push_back(r);
  // The id is the position in refs_ plus one, and it is also the value's key in the registry
  // table. Kinds other than Value store nothing there, so that table can have gaps.
  int id = static_cast<int>(refs_.size());
  if (r.kind == VarRef::Kind::Value) {
    valueIdx = lua_absindex(L, valueIdx);
    lua_checkstack(L, 3);
    // The table is made on the first value after ClearRefs. The extra copy is for lua_rawsetp,
    // which pops what it stores, while the table itself is still needed below.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kRefsKey) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_rawsetp(L, LUA_REGISTRYINDEX, &kRefsKey);
    }
    lua_pushvalue(L, valueIdx);
    lua_rawseti(L, -2, id);
    lua_pop(L, 1);
  }
  return id;
}

// Builds the client's entry for a value and registers a reference only when there is something to
// expand. Properties of bound objects are counted but not read here, so no getter runs until the
// client opens the object.
json Debugger::Impl::Describe(lua_State* L, int idx, const std::string& name) {
  idx = lua_absindex(L, idx);
  json v{{"name", name}, {"value", Brief(L, idx)}, {"variablesReference", 0}};
  int t = lua_type(L, idx);
  v["type"] = t == LUA_TUSERDATA && luabind::ToBox(L, idx) ? Brief(L, idx) : luaL_typename(L, idx);
  if (t == LUA_TTABLE) {
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    long long named = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      // The value goes at once, leaving the key on top both for the test and for the next
      // lua_next. Keys 1 to n are indexed children and everything else is named, the same split
      // that Variables makes.
      lua_pop(L, 1);
      if (!(lua_isinteger(L, -1) && lua_tointeger(L, -1) >= 1 && lua_tointeger(L, -1) <= n)) ++named;
    }
    // The metatable is listed as a child too, so it counts as one: {10, 20, x = 1} without one
    // reads "table [2] {1}", and with one "table [2] {2}".
    if (lua_getmetatable(L, idx)) ++named, lua_pop(L, 1);
    v["value"] = n > 0 ? "table [" + std::to_string(n) + "]" + (named ? " {" + std::to_string(named) + "}" : "")
                       : "table {" + std::to_string(named) + "}";
    if (n + named > 0) {
      v["variablesReference"] = NewRef({VarRef::Kind::Value}, L, idx);
      v["indexedVariables"] = n;
      v["namedVariables"] = named;
    }
  } else if (luabind::Box* b = luabind::ToBox(L, idx); b && b->Alive() && vm_) {
    std::set<std::string> props;
    Readable(*vm_, b->cls, props);
    if (!props.empty()) {
      v["variablesReference"] = NewRef({VarRef::Kind::Value}, L, idx);
      v["namedVariables"] = props.size();
    }
  }
  return v;
}

// Splits an id into thread and level: 1048579 gives (1048579 - 1) / 1048576 = 1 and remainder 2.
// Levels are checked against the live stack, so an id for a frame that does not exist is refused.
std::pair<lua_State*, int> Debugger::Impl::FrameOf(int frameId) const {
  if (!stopped_ || frameId <= 0) throw RequestError{"no such frame"};
  size_t t = static_cast<size_t>((frameId - 1) / kLevels);
  int level = (frameId - 1) % kLevels;
  if (t >= frameThreads_.size()) throw RequestError{"no such frame"};
  // The label's id is t * kLevels + kLevels, whose remainder is the highest level. It answers -1,
  // for which Scopes offers only the globals and EvalTo leaves the globals as environment.
  if (level == kLevels - 1) return {frameThreads_[t], -1};  // the label between threads
  lua_Debug ar;
  if (!lua_getstack(frameThreads_[t], level, &ar)) throw RequestError{"no such frame"};
  return {frameThreads_[t], level};
}

json Debugger::Impl::StackTrace(const json& args) {
  const int start = std::max(0, IntArg(args, "startFrame", 0));
  const int levels = std::max(0, IntArg(args, "levels", 0));
  json frames = json::array();
  int total = 0;
  // total is the position of the current entry, labels included. With startFrame 2 and levels 3
  // the entries 2, 3 and 4 are sent; levels 0 means no limit. Entries outside the page are still
  // counted, because the answer carries the full number.
  auto want = [&] { return total >= start && (levels == 0 || total < start + levels); };
  for (size_t t = 0; t < frameThreads_.size(); ++t) {
    lua_State* T = frameThreads_[t];
    if (t > 0) {
      if (want())
        frames.push_back({{"id", static_cast<int>(t) * kLevels + kLevels}, {"name", "coroutine resumed"},
                          {"line", 0}, {"column", 0}, {"presentationHint", "label"}});
      ++total;
    }
    lua_Debug ar;
    // The stopped thread begins at stopLevel_, leaving out whatever lies above the place of the
    // stop; the threads that resumed it are shown from their top.
    for (int level = t == 0 ? stopLevel_ : 0; lua_getstack(T, level, &ar); ++level, ++total) {
      if (!want()) continue;
      lua_getinfo(T, "Sln", &ar);
      json f{{"id", static_cast<int>(t) * kLevels + level + 1}};
      bool c = *ar.what == 'C';
      // This string has to outlive the uses of ar.name below, which may point into it. The globals
      // are searched only when Lua knows no name, since that walks the whole table.
      std::string global = ar.name ? std::string() : GlobalName(T, ar);
      if (!global.empty()) ar.name = global.c_str();
      std::string name = c ? std::string("[C] ") + (ar.name ? ar.name : "function")
                         : *ar.what == 'm' ? std::string("main chunk")
                         : ar.name       ? std::string(ar.name)
                                         : std::string("function <") + ar.short_src + ":" +
                                               std::to_string(ar.linedefined) + ">";
      f["name"] = name;
      f["line"] = c ? 0 : std::max(ar.currentline, 0);
      f["column"] = c ? 0 : 1;
      if (c) f["presentationHint"] = "subtle";
      else f["source"] = SourceOf(ar.source);
      frames.push_back(f);
    }
  }
  return {{"stackFrames", frames}, {"totalFrames", total}};
}

json Debugger::Impl::Scopes(const json& args) {
  auto [T, level] = FrameOf(IntArg(args, "frameId", 0));
  json scopes = json::array();
  if (level >= 0) {
    lua_Debug ar;
    lua_getstack(T, level, &ar);
    lua_getinfo(T, "S", &ar);
    // A C function has no named locals or upvalues to show, so only the globals are offered for
    // it.
    if (*ar.what != 'C') {
      scopes.push_back({{"name", "Locals"}, {"presentationHint", "locals"}, {"expensive", false},
                        {"variablesReference", NewRef({VarRef::Kind::Locals, T, level}, T, 0)}});
      scopes.push_back({{"name", "Upvalues"}, {"expensive", false},
                        {"variablesReference", NewRef({VarRef::Kind::Upvalues, T, level}, T, 0)}});
    }
  }
  scopes.push_back({{"name", "Globals"}, {"expensive", true},
                    {"variablesReference", NewRef({VarRef::Kind::Globals, T, 0}, T, 0)}});
  return {{"scopes", scopes}};
}

json Debugger::Impl::Variables(const json& args) {
  int id = IntArg(args, "variablesReference", 0);
  if (id <= 0 || static_cast<size_t>(id) > refs_.size()) throw RequestError{"no such variables reference"};
  // A copy, because Describe may add to refs_ through NewRef, and a reference into the vector
  // would dangle when it grows.
  const VarRef r = refs_[id - 1];
  lua_State* W = stopThread_;
  lua_checkstack(W, 16);
  const int top = lua_gettop(W);
  const std::string filter = Arg(args, "filter").is_string() ? Arg(args, "filter").get<std::string>() : "";
  const int start = std::max(0, IntArg(args, "start", 0));
  const int count = std::max(0, IntArg(args, "count", 0));
  json vars = json::array();
  auto moveToW = [&](lua_State* from) {
    if (from != W) lua_xmove(from, W, 1);
  };
  lua_Debug ar;
  if (r.kind == VarRef::Kind::Locals && lua_getstack(r.thread, r.level, &ar)) {
    lua_checkstack(r.thread, 4);
    for (int i = 1;; ++i) {
      const char* n = lua_getlocal(r.thread, &ar, i);
      if (!n) break;
      moveToW(r.thread);
      // Names that begin with "(" belong to Lua's own temporaries and loop state, not to variables
      // of the script.
      if (*n != '(') vars.push_back(Describe(W, -1, n));
      lua_settop(W, top);
    }
  } else if (r.kind == VarRef::Kind::Upvalues && lua_getstack(r.thread, r.level, &ar)) {
    lua_checkstack(r.thread, 4);
    lua_getinfo(r.thread, "f", &ar);
    moveToW(r.thread);
    const int fn = lua_gettop(W);
    for (int i = 1;; ++i) {
      const char* n = lua_getupvalue(W, fn, i);
      if (!n) break;
      // _ENV would only repeat the globals, and upvalues of C functions have empty names.
      if (*n && std::strcmp(n, "_ENV") != 0) vars.push_back(Describe(W, -1, n));
      lua_settop(W, fn);
    }
  } else if (r.kind == VarRef::Kind::Globals || r.kind == VarRef::Kind::Value) {
    PushReferenced(W, r, id);
    const int obj = lua_gettop(W);
    if (lua_istable(W, obj)) {
      const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(W, obj));
      if (filter != "indexed") {
        // Named children sorted by name, kept in a scratch array while paged.
        lua_newtable(W);
        const int keys = lua_gettop(W);
        std::vector<std::pair<std::string, int>> names;
        lua_pushnil(W);
        while (lua_next(W, obj)) {
          lua_pop(W, 1);
          if (lua_isinteger(W, -1) && lua_tointeger(W, -1) >= 1 && lua_tointeger(W, -1) <= n) continue;
          lua_pushvalue(W, -1);
          // The real key is kept beside its label because the label cannot be turned back into a
          // key for the lookup. names holds the label and the position in this array, so sorting
          // by label does not lose the key.
          lua_rawseti(W, keys, static_cast<lua_Integer>(names.size() + 1));
          names.emplace_back(KeyName(W, -1), static_cast<int>(names.size() + 1));
        }
        std::sort(names.begin(), names.end());
        // The page applies only when the client asks for named children: start 100 and count 50
        // give entries 100 to 149 of the sorted list, or fewer at its end. Without the filter all
        // of them are sent.
        size_t from = filter == "named" ? static_cast<size_t>(start) : 0;
        size_t upto = filter == "named" && count ? std::min(names.size(), from + count) : names.size();
        for (size_t i = from; i < upto; ++i) {
          lua_rawgeti(W, keys, names[i].second);
          lua_rawget(W, obj);
          vars.push_back(Describe(W, -1, names[i].first));
          lua_pop(W, 1);
        }
        if (lua_getmetatable(W, obj)) {
          if (filter.empty() || upto == names.size()) vars.push_back(Describe(W, -1, "[metatable]"));
          lua_pop(W, 1);
        }
        lua_settop(W, obj);
      }
      if (filter != "named") {
        // The client counts from 0 and Lua from 1: start 100 and count 50 give the keys [101] to
        // [150].
        lua_Integer from = filter == "indexed" ? start : 0;
        lua_Integer upto = filter == "indexed" && count ? std::min<lua_Integer>(n, from + count) : n;
        for (lua_Integer i = from + 1; i <= upto; ++i) {
          lua_rawgeti(W, obj, i);
          vars.push_back(Describe(W, -1, "[" + std::to_string(i) + "]"));
          lua_pop(W, 1);
        }
      }
    } else if (luabind::Box* b = luabind::ToBox(W, obj); b && vm_) {
      std::set<std::string> props;
      Readable(*vm_, b->cls, props);
      std::vector<std::string> list(props.begin(), props.end());
      size_t from = std::min(list.size(), static_cast<size_t>(start));
      size_t upto = count ? std::min(list.size(), from + count) : list.size();
      for (size_t i = from; i < upto; ++i) {
        lua_pushvalue(W, obj);
        lua_pushstring(W, list[i].c_str());
        // Reading a property may run a getter, so each read has its own budget, and one that fails
        // shows its error as the value while the rest are still listed.
        try {
          Protected(W, &IndexFn, 2);
          vars.push_back(Describe(W, -1, list[i]));
        } catch (const RequestError& e) {
          vars.push_back({{"name", list[i]}, {"value", "<error: " + e.message + ">"}, {"variablesReference", 0}});
        }
        lua_settop(W, obj);
      }
    }
  }
  lua_settop(W, top);
  return {{"variables", vars}};
}

// Leaves the result on top of W, or throws RequestError with W as it was before. E is held on W's
// stack throughout, which keeps it from being collected.
void Debugger::Impl::EvalTo(lua_State* W, lua_State* T, int level, const std::string& expr, bool statements) {
  lua_checkstack(W, 8);
  lua_State* E = lua_newthread(W);
  // Tried as an expression first, so that x + 1 yields its value. A statement such as x = 5 does
  // not compile after "return" and is loaded as it stands when statements are allowed; the error
  // reported is then that of the second attempt. Mode "t" refuses precompiled chunks.
  std::string code = "return " + expr;
  int st = luaL_loadbufferx(E, code.data(), code.size(), "=(evaluate)", "t");
  if (st != LUA_OK && statements) {
    lua_pop(E, 1);
    st = luaL_loadbufferx(E, expr.data(), expr.size(), "=(evaluate)", "t");
  }
  if (st != LUA_OK) {
    std::string err = PlainText(E, -1);
    lua_pop(W, 1);
    throw RequestError{err};
  }
  if (T && level >= 0) {
    PushFrameEnv(E, T, level);
    // The first upvalue of a loaded chunk is its _ENV, so replacing it sends every free name of
    // the expression through EnvIndex and EnvNewIndex. Without a frame the chunk keeps the globals
    // it was loaded with.
    lua_setupvalue(E, -2, 1);
  }
  RunOnThread(W, E, 0);
}

json Debugger::Impl::Evaluate(const json& args) {
  const std::string expr = Arg(args, "expression").get<std::string>();
  const std::string context = Arg(args, "context").is_string() ? Arg(args, "context").get<std::string>() : "";
  lua_State* T = nullptr;
  int level = 0;
  // A stopped game uses the frame asked for, or else the frame of the stop. A running one has no
  // frame, so T stays null and the expression sees only globals.
  if (stopped_ && Arg(args, "frameId").is_number_integer()) std::tie(T, level) = FrameOf(Arg(args, "frameId").get<int>());
  else if (stopped_) T = stopThread_, level = stopLevel_;
  lua_State* W = stopped_ ? stopThread_ : mainL_;
  if (!W) throw RequestError{"no script is running"};
  const bool wasBusy = busy_;
  busy_ = true;
  // Puts the earlier value of busy_ back on every way out, exceptions included; a plain false
  // would clear the flag too early if it was already set by an outer call.
  struct Restore {
    bool& b;
    bool v;
    ~Restore() { b = v; }
  } restore{busy_, wasBusy};
  const int top = lua_gettop(W);
  EvalTo(W, T, level, expr, context == "repl");
  json v = Describe(W, -1, "");
  lua_settop(W, top);
  json out{{"result", v["value"]}, {"type", v["type"]}, {"variablesReference", v["variablesReference"]}};
  if (v.contains("indexedVariables")) out["indexedVariables"] = v["indexedVariables"];
  if (v.contains("namedVariables")) out["namedVariables"] = v["namedVariables"];
  return out;
}

json Debugger::Impl::SetVariable(const json& args) {
  int id = IntArg(args, "variablesReference", 0);
  if (id <= 0 || static_cast<size_t>(id) > refs_.size()) throw RequestError{"no such variables reference"};
  const VarRef r = refs_[id - 1];
  const std::string name = Arg(args, "name").get<std::string>();
  const std::string value = Arg(args, "value").get<std::string>();
  lua_State* W = stopThread_;
  const int top = lua_gettop(W);
  bool frame = r.kind == VarRef::Kind::Locals || r.kind == VarRef::Kind::Upvalues;
  // The new value is itself an expression, evaluated where the variable lives, so setting a local
  // to b + 1 can use the other locals of that frame. For table fields and globals the frame of the
  // stop is used.
  EvalTo(W, frame ? r.thread : stopThread_, frame ? r.level : stopLevel_, value, false);
  const int val = lua_gettop(W);
  // Described before the write: the answer shows the value that was assigned, not what a setter
  // may have made of it.
  json described = Describe(W, val, name);
  lua_Debug ar;
  if (frame) {
    if (!lua_getstack(r.thread, r.level, &ar)) throw RequestError{"no such frame"};
    lua_checkstack(r.thread, 4);
    bool done = false;
    if (r.kind == VarRef::Kind::Locals) {
      if (int i = LocalIndex(r.thread, ar, name.c_str())) {
        lua_pushvalue(W, val);
        if (W != r.thread) lua_xmove(W, r.thread, 1);
        lua_setlocal(r.thread, &ar, i);
        done = true;
      }
    } else {
      lua_getinfo(r.thread, "f", &ar);
      // The function's absolute index stays right while values are pushed above it, also when
      // r.thread is W itself and it lies above val.
      const int fn = lua_gettop(r.thread);
      for (int i = 1; !done; ++i) {
        const char* n = lua_getupvalue(r.thread, fn, i);
        if (!n) break;
        lua_pop(r.thread, 1);
        if (name == n) {
          lua_pushvalue(W, val);
          if (W != r.thread) lua_xmove(W, r.thread, 1);
          lua_setupvalue(r.thread, fn, i);
          done = true;
        }
      }
      lua_settop(r.thread, fn - 1);
    }
    lua_settop(W, top);
    if (!done) throw RequestError{"no variable " + name + " here"};
    return {{"value", described["value"]}, {"type", described["type"]},
            {"variablesReference", described["variablesReference"]}};
  }
  // A field of a table (or the globals) or a property of a bound object.
  PushReferenced(W, r, id);
  const int obj = lua_gettop(W);
  // Undoes KeyName: a plain name is a string key, while [3] and ["two words"] are evaluated
  // between the brackets to give the integer 3 and the string. A bound object takes the name as it
  // is, since its properties are listed without brackets.
  if (luabind::ToBox(W, obj) || IsIdentifier(name)) {
    lua_pushstring(W, name.c_str());
  } else if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    try {
      EvalTo(W, nullptr, 0, name.substr(1, name.size() - 2), false);
    } catch (...) {
      lua_settop(W, top);
      throw;
    }
  } else {
    lua_settop(W, top);
    throw RequestError{"no field " + name};
  }
  const int key = lua_gettop(W);
  lua_pushvalue(W, obj);
  lua_pushvalue(W, key);
  lua_pushvalue(W, val);
  try {
    // The assignment may run a __newindex or a property's setter, so it goes through the protected
    // thread; on an error the stack is restored before the exception travels on.
    Protected(W, &SetFn, 3);
  } catch (...) {
    lua_settop(W, top);
    throw;
  }
  lua_settop(W, top);
  return {{"value", described["value"]}, {"type", described["type"]},
          {"variablesReference", described["variablesReference"]}};
}

json Debugger::Impl::ExceptionInfo() {
  if (stopReason_ != "exception") throw RequestError{"the game did not stop at an error"};
  lua_State* W = stopThread_;
  // The traceback starts at the level of the stop and carries the error's text as its first line;
  // the string is copied before it is popped.
  luaL_traceback(W, stopThread_, stopText_.c_str(), stopLevel_);
  std::string trace = lua_tostring(W, -1);
  lua_pop(W, 1);
  return {{"exceptionId", "error"},
          {"description", stopText_},
          {"breakMode", "always"},
          {"details", {{"message", stopText_}, {"stackTrace", trace}}}};
}

// Replaces each {expression} by its value in the frame at the level: with x = 5, "x is {x}" gives
// "x is 5". An expression ends at the first closing brace, and an opening brace without one is
// copied with the rest of the text.
std::string Debugger::Impl::LogText(lua_State* L, int level, const std::string& message) {
  std::string out;
  for (size_t i = 0; i < message.size();) {
    size_t open = message.find('{', i);
    size_t close = open == std::string::npos ? open : message.find('}', open);
    if (close == std::string::npos) {
      out += message.substr(i);
      break;
    }
    out += message.substr(i, open - i);
    std::string expr = message.substr(open + 1, close - open - 1);
    try {
      EvalTo(L, L, level, expr, false);
      // Strings go in without the quotes that Brief would add, so they read as part of the
      // message.
      out += lua_type(L, -1) == LUA_TSTRING ? std::string(lua_tostring(L, -1)) : Brief(L, -1);
      lua_pop(L, 1);
    } catch (const RequestError& e) {
      // A failing expression leaves its error in the text, and the rest of the message is still
      // produced. EvalTo has already cleaned the stack, so there is nothing to pop.
      out += "{" + e.message + "}";
    }
    i = close + 1;
  }
  return out;
}

}  // namespace dap
