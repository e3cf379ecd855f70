/*
 * Runs the Lua side of the binding: boxes for host objects, calls from scripts into host code, the
 * VM's lifetime and the building of class tables. A ClassBuilder collects Callables in a
 * ClassRecord, and Finish turns that record into an instance metatable, stored in the registry
 * under the ClassInfo address, and a global class table. A script call then enters through
 * Dispatch or an index function, which runs the Callable through SafeCall and raises a Lua error
 * if it failed. The State owns the Callables, while Lua holds bare pointers to them. Base classes
 * must be bound before the classes derived from them.
 */
#include "platform/lua/luabind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/remote_debugger.h"

namespace luabind {

// Only the address matters: it is the key under which a class table stores its ClassInfo pointer.
const char kClassKey = 0;

namespace {

const char kIdentityKey = 0;

// A function-local static is built on first use, so registration works even during static
// initialization. The map is shared by all VMs, which is why PushObject also asks HasMetatable
// whether the class is bound in the VM at hand.
std::unordered_map<std::type_index, ClassInfo*>& Types() {
  static std::unordered_map<std::type_index, ClassInfo*> m;
  return m;
}

std::string ErrorText(lua_State* L, int idx) {
  if (const char* s = lua_tostring(L, idx)) return s;
  if (luaL_callmeta(L, idx, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

}  // namespace

// ---- classes and boxes ------------------------------------------------------

void* ClassInfo::Cast(void* p, const ClassInfo* target) const {
  if (this == target) return p;
  for (const BaseLink& b : bases)
    if (void* q = b.base->Cast(b.up(p), target)) return q;
  return nullptr;
}

bool ClassInfo::DerivesFrom(const ClassInfo* target) const {
  if (this == target) return true;
  for (const BaseLink& b : bases)
    if (b.base->DerivesFrom(target)) return true;
  return false;
}

const ClassInfo* FindClass(std::type_index type) {
  auto& m = Types();
  auto it = m.find(type);
  return it == m.end() ? nullptr : it->second;
}

void RegisterClassType(ClassInfo& cls) { Types()[cls.type] = &cls; }

std::string TypeOf(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TNONE) return "no value";
  if (t == LUA_TNUMBER && !lua_isinteger(L, idx)) {
    lua_Number d = lua_tonumber(L, idx);
    // A fraction is shown with its value, so that a refused 1.5 reads "number 1.5", while 2.0
    // equals its floor and falls through to plain "number".
    if (d != std::floor(d)) {
      std::ostringstream os;
      os << "number " << d;
      return os.str();
    }
  }
  if (Box* b = ToBox(L, idx)) return b->cls && !b->cls->name.empty() ? b->cls->name : "userdata";
  if (t == LUA_TTABLE && Stack<ClassRef>::Is(L, idx)) return "class table";
  return luaL_typename(L, idx);
}

void* ToClassPtrSlow(lua_State* L, int idx, const ClassInfo* target, bool allowNil) {
  if (lua_isnoneornil(L, idx)) {
    if (allowNil) return nullptr;
    throw Mismatch{idx, target->name.empty() ? "userdata" : target->name};
  }
  Box* b = ToBox(L, idx);
  // The cast comes before the liveness check, so a destroyed object of the wrong class is reported
  // as a mismatch and not as destroyed.
  void* p = b ? b->cls->Cast(b->ptr, target) : nullptr;
  if (!p) throw Mismatch{idx, target->name.empty() ? "userdata" : target->name};
  if (!b->Alive())
    throw engine::NullReferenceError("The object of type " + b->cls->name +
                                     " has been destroyed but you are still trying to access it");
  return p;
}

// Does not look at liveness: a box of a destroyed engine object still matches here, and ToClassPtr
// throws when the object is fetched.
bool IsClass(lua_State* L, int idx, const ClassInfo* target) {
  Box* b = ToBox(L, idx);
  return b && (b->cls == target || b->cls->DerivesFrom(target));
}

bool PushMetatable(lua_State* L, const ClassInfo* cls) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE) return true;
  // Pops the value that was not a table, so a false result leaves the stack as it was.
  lua_pop(L, 1);
  return false;
}

bool HasMetatable(lua_State* L, const ClassInfo* cls) {
  bool ok = lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE;
  lua_pop(L, 1);
  return ok;
}

void Reintern(lua_State* L, int idx, void* oldKey, void* newKey) {
  // The pushes below would shift a relative index, so it is made absolute first.
  idx = lua_absindex(L, idx);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentityKey);
  lua_pushnil(L);
  lua_rawsetp(L, -2, oldKey);
  lua_pushvalue(L, idx);
  lua_rawsetp(L, -2, newKey);
  lua_pop(L, 1);
}

// Looks the key up in the identity table and reuses the box found there if it still stands for the
// same object; otherwise it makes a new box and overwrites the entry. Either way exactly one value
// is left on the stack.
void PushRef(lua_State* L, void* key, const ClassInfo* cls, void* ptr, Box::Kind kind, std::shared_ptr<void> owner,
             std::weak_ptr<engine::Object> weak, engine::Object* object) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentityKey);
  lua_rawgetp(L, -1, key);
  if (Box* b = ToBox(L, -1)) {
    bool same = true;
    if (kind == Box::Kind::Engine)
      same = b->kind == Box::Kind::Engine && !b->weak.owner_before(weak) && !weak.owner_before(b->weak);
    else if (b->kind == Box::Kind::Engine)
      same = false;
    if (same) {
      // A box first pushed as borrowed takes over an owner that arrives later, so from then on the
      // script's reference keeps the object alive.
      if (owner && !b->owner) {
        b->owner = std::move(owner);
        if (b->kind == Box::Kind::Borrowed) b->kind = Box::Kind::Owned;
      }
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  Box* b = new (lua_newuserdatauv(L, sizeof(Box), 0)) Box();
  b->kind = kind;
  b->cls = cls;
  b->ptr = ptr;
  b->owner = std::move(owner);
  b->weak = std::move(weak);
  b->object = object;
  // The metatable carries __gc, which Lua notes when the metatable is set. It must therefore be
  // complete before a box receives it.
  if (PushMetatable(L, cls)) lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

// ---- references on Lua functions ---------------------------------------------

void VmCore::Drop(int ref) {
  std::lock_guard lk(mu);
  dropped.push_back(ref);
  droppedCount.store(dropped.size(), std::memory_order_release);
}

void VmCore::ReleaseNow(int ref) {
  if (L && std::this_thread::get_id() == owner) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  else Drop(ref);
}

size_t VmCore::ReleaseDropped() {
  // Reading the atomic count first lets a periodic call with nothing queued return without taking
  // the lock. A reference queued just after the read waits for the next call.
  if (droppedCount.load(std::memory_order_acquire) == 0) return 0;
  std::vector<int> refs;
  {
    std::lock_guard lk(mu);
    refs.swap(dropped);
    droppedCount.store(0, std::memory_order_release);
  }
  if (L)
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
  return refs.size();
}

int Traceback(lua_State* L) {
  std::string msg = ErrorText(L, 1);
  luaL_traceback(L, L, msg.c_str(), 1);
  return 1;
}

void ThrowPcallError(lua_State* L, int top, int status) {
  std::string full = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : ErrorText(L, -1);
  lua_settop(L, top);
  // Lua does not run the message handler for memory errors, so such an error has no traceback to
  // split off.
  if (status == LUA_ERRMEM) full = "not enough memory";
  std::string message = full, stack;
  if (auto at = full.find("\nstack traceback:"); at != std::string::npos) {
    message = full.substr(0, at);
    stack = full.substr(at + 1);
  }
  throw LuaError(message, stack);
}

Function::Ref::~Ref() {
  if (ref != LUA_NOREF && ref != LUA_REFNIL && vm->L) vm->Drop(ref);
}

// Does not check that the value is a function; Stack<Function>::Get does that. luaL_ref pops the
// copy pushed here, so the caller's stack is unchanged.
Function Function::FromStack(lua_State* L, int idx) {
  Function f;
  if (lua_isnoneornil(L, idx)) return f;
  State* s = State::From(L);
  lua_pushvalue(L, idx);
  auto r = std::make_shared<Ref>();
  r->vm = s->Core();
  r->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  f.ref_ = std::move(r);
  return f;
}

void Function::Push(lua_State* L) const {
  if (IsNull()) lua_pushnil(L);
  else lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
}

void Function::Release() {
  if (ref_ && ref_->ref != LUA_NOREF) {
    // ReleaseNow must see the number before it is overwritten with LUA_NOREF, the mark by which
    // the other copies know that the function is gone.
    if (ref_->vm->L) ref_->vm->ReleaseNow(ref_->ref);
    ref_->ref = LUA_NOREF;
  }
  ref_.reset();
}

// Tells apart the three ways in which IsNull can be true, so that the host gets a precise message.
// The Ref is tested before its VM because an empty Function has none.
lua_State* Function::CheckCallable() const {
  if (!ref_) throw engine::NullReferenceError("the callback is null");
  if (ref_->ref == LUA_NOREF) throw engine::NullReferenceError("the callback has been disposed");
  if (!ref_->vm->L) throw engine::NullReferenceError("the Lua state of the callback has been closed");
  return ref_->vm->L;
}

// ---- calls from Lua -----------------------------------------------------------

int OverloadSet::Call(lua_State* L) {
  // A lone candidate is called without matching, so its own conversion reports the exact argument
  // that failed.
  if (candidates.size() == 1) return candidates[0]->Call(L);
  // With first = 2 and three values on the stack, 3 - 2 + 1 = 2 arguments were given. An empty
  // stack would give -1, hence the clamp.
  int nargs = lua_gettop(L) - first + 1;
  if (nargs < 0) nargs = 0;
  for (Callable* c : candidates) {
    int a = c->Arity();
    // Candidates are tried in the order they were added and the first match wins, so a narrow
    // overload must be bound before a broad one. A negative arity passes the count check with any
    // number of arguments.
    if ((a == nargs || (a < 0)) && c->Match(L)) return c->Call(L);
  }
  std::string got;
  for (int i = first; i <= lua_gettop(L); ++i) got += (got.empty() ? "" : ", ") + TypeOf(L, i);
  std::string want;
  for (Callable* c : candidates) want += (want.empty() ? "" : " or ") + std::string("(") + c->Params() + ")";
  throw std::invalid_argument("bad arguments to '" + name + "' (expected " + want + ", got (" + got + "))");
}

bool OverloadSet::Match(lua_State* L) const {
  for (Callable* c : candidates)
    if (c->Match(L)) return true;
  return false;
}

// Keeps C++ exceptions from leaving through Lua's frames. A failure becomes -1 with the message on
// top of the stack, and the caller raises it with lua_error once the strings here have been
// destroyed, because the jump may skip destructors.
int SafeCall(lua_State* L, Callable* c) noexcept {
  std::string err;
  try {
    return c->Call(L);
  } catch (const Mismatch& m) {
    try {
      std::string got = TypeOf(L, m.index);
      // Mismatch carries a stack index, which is translated for the script author: 1 is self in a
      // method, and 3 is the assigned value when first is 3. Otherwise it is counted from first,
      // so index 3 with first = 2 is argument #2.
      if (c->method && m.index == 1)
        err = "bad self for '" + c->name + "' (" + m.expected + " expected, got " + got + "; call methods with ':')";
      else if (c->first == 3 && m.index == 3)
        err = "bad value for '" + c->name + "' (" + m.expected + " expected, got " + got + ")";
      else
        err = "bad argument #" + std::to_string(m.index - c->first + 1) + " to '" + c->name + "' (" + m.expected +
              " expected, got " + got + ")";
    } catch (...) {
      err = "bad argument to '" + c->name + "'";
    }
  } catch (const std::exception& e) {
    err = e.what();
  } catch (...) {
    err = "unknown host failure in '" + c->name + "'";
  }
  lua_pushlstring(L, err.data(), err.size());
  return -1;
}

int Dispatch(lua_State* L) {
  int n = SafeCall(L, static_cast<Callable*>(lua_touserdata(L, lua_upvalueindex(1))));
  // lua_error raises the message as it stands and never returns here. No object with a destructor
  // may be alive in this function.
  return n >= 0 ? n : lua_error(L);
}

// Lua gets only the address, so the Callable must already be owned by the State and stay there as
// long as the VM can call the closure.
void PushCallable(lua_State* L, Callable* c) {
  lua_pushlightuserdata(L, c);
  lua_pushcclosure(L, &Dispatch, 1);
}

namespace {

// Instance metatable pieces. Upvalues: 1 methods, 2 getters.
int InstanceIndex(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    // Popping the looked-up pointer leaves just self and key, so the getter finds its object at
    // index 1.
    lua_pop(L, 1);
    int n = SafeCall(L, c);
    return n >= 0 ? n : lua_error(L);
  }
  lua_pushnil(L);
  return 1;
}

// Upvalues: 1 setters, 2 class name.
int InstanceNewIndex(lua_State* L) {
  // The stack is fixed at self, key, value. A setter therefore finds its value at index 3, the
  // case SafeCall words as "bad value".
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    int n = SafeCall(L, c);
    return n >= 0 ? 0 : lua_error(L);
  }
  lua_pop(L, 1);
  // The type is tested first because lua_tostring gives null for keys such as tables or booleans.
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
  return luaL_error(L, "'%s' has no assignable member '%s'", lua_tostring(L, lua_upvalueindex(2)), key);
}

// Class table metatable. Upvalue 1: static getters.
int StaticIndex(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_settop(L, 2);
    int n = SafeCall(L, c);
    return n >= 0 ? n : lua_error(L);
  }
  lua_pushnil(L);
  return 1;
}

// Upvalues: 1 static setters, 2 static getters, 3 class name.
int StaticNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    int n = SafeCall(L, c);
    return n >= 0 ? 0 : lua_error(L);
  }
  lua_pop(L, 1);
  // A name with a getter but no setter is refused. Without this test the raw write below would
  // store a field that hides the getter from then on.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
    const char* key = lua_tostring(L, 2);
    return luaL_error(L, "'%s.%s' is read-only", lua_tostring(L, lua_upvalueindex(3)), key ? key : "?");
  }
  lua_pop(L, 1);
  // Other names become plain fields of the class table, so scripts can add their own members. The
  // write is raw because a normal one would call this function again.
  lua_rawset(L, 1);
  return 0;
}

int BoxGc(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return 0;
  // Only Value boxes need this step, as their object lies in the userdata's own memory behind the
  // Box. For the other kinds the Box destructor lets go of the shared and weak owners.
  if (b->kind == Box::Kind::Value && b->cls->destroyValue) b->cls->destroyValue(b->ptr);
  b->~Box();
  // With the magic cleared, ToBox no longer accepts this userdata, should another finalizer still
  // reach it.
  b->magic = 0;
  return 0;
}

int BoxToString(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return luaL_tolstring(L, 1, nullptr), 1;
  if (b->kind == Box::Kind::Engine) {
    // Name() is called only on a live object, since the raw pointer may dangle after destruction.
    if (!b->Alive()) lua_pushfstring(L, "%s (destroyed)", b->cls->name.c_str());
    else lua_pushfstring(L, "%s (%s)", b->cls->name.c_str(), b->object->Name().c_str());
  } else {
    lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
  }
  return 1;
}

// Pushes the table at a dotted path below the globals, creating missing ones.
void PushPath(lua_State* L, const std::string& path, bool createLast) {
  lua_pushglobaltable(L);
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bool last = dot == std::string::npos;
    if (last && !createLast) {
      lua_pushstring(L, part.c_str());  // leaves: parent, key
      return;
    }
    // Anything on the path that is not a table, not just a missing entry, is replaced by a new
    // table.
    if (lua_getfield(L, -1, part.c_str()) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    // Dropping the parent keeps a single table on the stack at each level.
    lua_remove(L, -2);
    if (last) return;
    start = dot + 1;
  }
}

int PrintToDebugger(lua_State* L) {
  int n = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    size_t len;
    // luaL_tolstring honours __tostring, and the explicit length keeps text with embedded zeros
    // whole. The string must be appended before it is popped.
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) line += '\t';
    line.append(s, len);
    lua_pop(L, 1);
  }
  RemoteDebugger::Print(line);
  return 0;
}

// Module searcher over a host loader (upvalue 1). Returns the loaded chunk
// and its name, or a message why it is not there.
int Searcher(lua_State* L) {
  auto* loader = static_cast<State::Loader*>(lua_touserdata(L, lua_upvalueindex(1)));
  size_t len;
  const char* nm = luaL_checklstring(L, 1, &len);
  int status = 0;  // 0 found, 1 not found, 2 host failure, 3 syntax error
  {
    std::string name(nm, len);
    std::string err;
    try {
      std::optional<State::Chunk> c = (*loader)(name);
      if (!c) {
        status = 1;
      } else {
        // A chunk without data or with a count of zero or less loads as empty source, which is a
        // valid module.
        size_t n = c->count > 0 && c->data ? static_cast<size_t>(c->count) : 0;
        std::string chunkName = "@" + name;
        // Mode "t" accepts source text only and refuses precompiled chunks. On a syntax error Lua
        // leaves its message on the stack, which is raised for status 3.
        if (luaL_loadbufferx(L, n ? static_cast<const char*>(c->data) : "", n, chunkName.c_str(), "t") != LUA_OK)
          status = 3;
      }
    } catch (const std::exception& e) {
      err = e.what();
      status = 2;
    } catch (...) {
      err = "host failure";
      status = 2;
    }
    if (status == 2) lua_pushfstring(L, "error loading module '%s': %s", name.c_str(), err.c_str());
  }
  if (status == 1) {
    // A returned string is not an error: require goes on to the next searcher and adds the text to
    // its message if none finds the module.
    lua_pushfstring(L, "no module '%s' in the host's packages", nm);
    return 1;
  }
  if (status >= 2) return lua_error(L);
  lua_pushvalue(L, 1);
  return 2;
}

}  // namespace

// ---- the VM ---------------------------------------------------------------------

State::State() : core_(std::make_shared<VmCore>()) {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  *static_cast<State**>(lua_getextraspace(L_)) = this;
  core_->L = L_;
  luaL_openlibs(L_);
  lua_newtable(L_);
  lua_newtable(L_);
  // Weak values let unused boxes be collected although they are interned. An entry vanishes before
  // its box is finalized, so PushRef does not find a dead box.
  lua_pushliteral(L_, "v");
  lua_setfield(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  lua_rawsetp(L_, LUA_REGISTRYINDEX, &kIdentityKey);
}

State::~State() { Dispose(); }

State* State::From(lua_State* L) { return *static_cast<State**>(lua_getextraspace(L)); }

// Can be called more than once; later calls return at the first test.
void State::Dispose() {
  if (!L_) return;
  lua_State* L = L_;
  {
    std::lock_guard lk(core_->mu);
    core_->dropped.clear();
  }
  lua_close(L);
  // Cleared only after the close, so destructors run by finalizers still see a VM and queue their
  // references. From here on Functions that the host still holds read as null.
  core_->L = nullptr;
  L_ = nullptr;
  std::lock_guard lk(core_->mu);
  // Discards what finalizers queued during the close; those registry slots are gone.
  core_->dropped.clear();
}

void State::AddLoader(Loader loader) {
  // Each loader has its own allocation, because the searcher keeps its address and growth of the
  // vector must not move it.
  loaders_.push_back(std::make_unique<Loader>(std::move(loader)));
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
  // Copies from the end so that nothing is overwritten: with four searchers 4 goes to 5, 3 to 4
  // and 2 to 3. As each loader enters at 2, the one added last is asked first.
  for (lua_Integer i = n; i >= 2; --i) {  // make room at 2, after the preload searcher
    lua_rawgeti(L_, -1, i);
    lua_rawseti(L_, -2, i + 1);
  }
  lua_pushlightuserdata(L_, loaders_.back().get());
  lua_pushcclosure(L_, &Searcher, 1);
  lua_rawseti(L_, -2, 2);
  lua_pop(L_, 2);
}

void State::DoString(std::string_view code, const std::string& chunkName) {
  int top = lua_gettop(L_);
  lua_pushcfunction(L_, &Traceback);
  int status = luaL_loadbufferx(L_, code.data(), code.size(), chunkName.c_str(), "t");
  // The handler sits at top + 1, below the chunk. A syntax error skips the call and so reaches the
  // host without a traceback.
  if (status == LUA_OK) status = lua_pcall(L_, 0, 0, top + 1);
  if (status != LUA_OK) ThrowPcallError(L_, top, status);
  lua_settop(L_, top);
}

// Call this on the VM's thread: ReleaseDropped unreferences in the registry and does not check the
// thread.
size_t State::Collect() { return core_->ReleaseDropped(); }

size_t State::PendingReleases() const {
  // The lock is needed because other threads may be growing the vector in Drop.
  std::lock_guard lk(core_->mu);
  return core_->dropped.size();
}

void State::AttachDebugger() {
  if (!L_ || !RemoteDebugger::IsAttached()) return;
  lua_pushcfunction(L_, &PrintToDebugger);
  lua_setglobal(L_, "print");
}

// The returned pointer stays valid as the vector grows, since only the unique_ptrs move.
Callable* State::Own(std::unique_ptr<Callable> c) {
  callables_.push_back(std::move(c));
  return callables_.back().get();
}

ClassRecord& State::Record(const ClassInfo* cls) {
  auto it = byClass_.find(cls);
  // Binding a class again empties its record in place, so pointers and references to the record
  // stay valid.
  if (it != byClass_.end()) {
    *it->second = ClassRecord{};
    it->second->cls = cls;
    return *it->second;
  }
  records_.push_back(std::make_unique<ClassRecord>());
  records_.back()->cls = cls;
  byClass_[cls] = records_.back().get();
  return *records_.back();
}

const ClassRecord* State::FindRecord(const ClassInfo* cls) const {
  auto it = byClass_.find(cls);
  return it == byClass_.end() ? nullptr : it->second;
}

namespace {
// Lists an overload set one candidate at a time, so each signature gets its own line in ApiLines.
void Candidates(Callable* c, const std::function<void(Callable*)>& f) {
  if (auto* o = dynamic_cast<OverloadSet*>(c)) {
    for (Callable* x : o->candidates) f(x);
  } else {
    f(c);
  }
}
std::string Sig(Callable* c) {
  std::string r = c->Result();
  return "(" + c->Params() + ")" + (r.empty() ? "" : " -> " + r);
}
std::string EnumText(const std::vector<std::pair<std::string, long long>>& v) {
  std::string s;
  for (auto& [k, n] : v) s += (s.empty() ? "" : ", ") + k + " = " + std::to_string(n);
  return "{ " + s + " }";
}
}  // namespace

// Describes the bound API as text, with classes sorted by script name. Members inherited from a
// base are listed under the derived class too, because Finish has copied them into its record.
std::vector<std::string> State::ApiLines() const {
  std::vector<const ClassRecord*> sorted;
  for (auto& r : records_) sorted.push_back(r.get());
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::vector<std::string> out;
  for (const ClassRecord* r : sorted) {
    std::string head = "class " + r->name;
    for (size_t i = 0; i < r->bases.size(); ++i) head += (i ? ", " : " : ") + r->bases[i]->name;
    out.push_back(head);
    if (r->ctor) Candidates(r->ctor, [&](Callable* c) { out.push_back(r->name + " ctor (" + c->Params() + ")"); });
    for (auto& [n, c] : r->statics)
      Candidates(c, [&, &n = n](Callable* x) { out.push_back(r->name + " static " + n + Sig(x)); });
    for (auto& [n, c] : r->staticGetters)
      out.push_back(r->name + " static property " + n + ": " + c->Result() +
                    (r->staticSetters.count(n) ? " (read, write)" : " (read)"));
    for (auto& [n, t] : r->constants) out.push_back(r->name + " constant " + n + ": " + t);
    for (auto& [n, v] : r->enums) out.push_back(r->name + " enum " + n + " " + EnumText(v));
    for (auto& [n, c] : r->methods)
      Candidates(c, [&, &n = n](Callable* x) { out.push_back(r->name + " method " + n + Sig(x)); });
    for (auto& [n, c] : r->getters)
      out.push_back(r->name + " property " + n + ": " + c->Result() +
                    (r->setters.count(n) ? " (read, write)" : " (read)"));
    for (auto& [n, c] : r->metas)
      Candidates(c, [&, &n = n](Callable* x) { out.push_back(r->name + " operator " + n + Sig(x)); });
  }
  for (auto& [n, c] : freeFunctions) Candidates(c, [&, &n = n](Callable* x) { out.push_back("function " + n + Sig(x)); });
  for (auto& [n, v] : freeEnums) out.push_back("enum " + n + " " + EnumText(v));
  return out;
}

// ---- class builder ----------------------------------------------------------------

ClassBuilder::ClassBuilder(State& s, const ClassInfo* cls, const std::string& name) : state_(s), rec_(s.Record(cls)) {
  rec_.name = name;
}

// Finish can throw, hence noexcept(false). It is skipped while another exception unwinds, as a
// second one thrown from a destructor would end the process.
ClassBuilder::~ClassBuilder() noexcept(false) {
  if (std::uncaught_exceptions()) return;
  Finish();
}

// The first Callable under a name is stored as it is, the second replaces it with an OverloadSet
// holding both, and later ones are appended. Bare functions thus avoid overload matching.
void ClassBuilder::Group(std::map<std::string, Callable*>& into, const std::string& name, std::unique_ptr<Callable> c) {
  Callable* added = state_.Own(std::move(c));
  auto it = into.find(name);
  if (it == into.end()) {
    into[name] = added;
    return;
  }
  auto* set = dynamic_cast<OverloadSet*>(it->second);
  if (!set) {
    auto os = std::make_unique<OverloadSet>();
    // The set is what SafeCall sees, so it needs the name, first index and method flag for its
    // messages. Callers must set these on the Callable before grouping it.
    os->name = added->name;
    os->first = added->first;
    os->method = added->method;
    os->candidates.push_back(it->second);
    set = static_cast<OverloadSet*>(state_.Own(std::move(os)));
    it->second = set;
  }
  set->candidates.push_back(added);
}

void ClassBuilder::AddCtor(std::unique_ptr<Callable> c) {
  c->name = rec_.name;
  // Constructors run through __call, which passes the class table as argument 1, so the script's
  // arguments start at 2.
  c->first = 2;
  // The record has one constructor slot and no map, so a temporary map with an empty name lets
  // Group build the overloads.
  std::map<std::string, Callable*> m;
  if (rec_.ctor) m[""] = rec_.ctor;
  Group(m, "", std::move(c));
  rec_.ctor = m[""];
}

void ClassBuilder::AddMethod(const std::string& name, std::unique_ptr<Callable> c) {
  c->name = rec_.name + "." + name;
  Group(rec_.methods, name, std::move(c));
}

void ClassBuilder::AddStatic(const std::string& name, std::unique_ptr<Callable> c) {
  c->name = rec_.name + "." + name;
  Group(rec_.statics, name, std::move(c));
}

void ClassBuilder::AddMeta(const std::string& name, std::unique_ptr<Callable> c) {
  c->name = rec_.name + "." + name;
  Group(rec_.metas, name, std::move(c));
}

void ClassBuilder::AddGetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic) {
  c->name = rec_.name + "." + name;
  (isStatic ? rec_.staticGetters : rec_.getters)[name] = state_.Own(std::move(c));
}

void ClassBuilder::AddSetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic) {
  c->name = rec_.name + "." + name;
  (isStatic ? rec_.staticSetters : rec_.setters)[name] = state_.Own(std::move(c));
}

void ClassBuilder::AddEnum(const std::string& name, std::initializer_list<std::pair<const char*, long long>> values) {
  // Only recorded here; Finish creates the Lua table. Constants, by contrast, are written to the
  // class table at once.
  auto& e = rec_.enums[name];
  for (auto& [k, v] : values) e.emplace_back(k, v);
}

void ClassBuilder::AddConstant(const std::string& name, const std::string& type,
                               const std::function<void(lua_State*)>& push) {
  rec_.constants[name] = type;
  lua_State* L = state_.L();
  PushPath(L, rec_.name, true);
  // The callback must push exactly one value, which lua_setfield then pops into the class table.
  push(L);
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
}

void ClassBuilder::AddBase(const ClassInfo* base) { rec_.bases.push_back(base); }

void ClassBuilder::Finish() {
  lua_State* L = state_.L();
  int top = lua_gettop(L);
  const ClassInfo* cls = rec_.cls;
  for (const ClassInfo* b : rec_.bases) {
    const ClassRecord* br = state_.FindRecord(b);
    // Thrown before anything is pushed, so the stack stays balanced.
    if (!br) throw std::logic_error("the base class of " + rec_.name + " must be bound first");
    // emplace keeps existing entries: a class's own member wins over an inherited one, and an
    // earlier base over a later one. An own overload hides all inherited ones of that name. Base
    // records are already merged, so grandparents come along, while statics, enums and constants
    // are not inherited.
    for (auto& [k, v] : br->methods) rec_.methods.emplace(k, v);
    for (auto& [k, v] : br->getters) rec_.getters.emplace(k, v);
    for (auto& [k, v] : br->setters) rec_.setters.emplace(k, v);
    for (auto& [k, v] : br->metas) rec_.metas.emplace(k, v);
  }

  // Instance metatable.
  lua_newtable(L);
  int mt = lua_gettop(L);
  lua_pushstring(L, rec_.name.c_str());
  lua_setfield(L, mt, "__name");
  lua_createtable(L, 0, static_cast<int>(rec_.methods.size()));
  int methods = lua_gettop(L);
  for (auto& [n, c] : rec_.methods) {
    PushCallable(L, c);
    lua_setfield(L, methods, n.c_str());
  }
  // Without getters the method table itself serves as __index, which spares a C call on each
  // lookup.
  if (rec_.getters.empty()) {
    lua_pushvalue(L, methods);
  } else {
    lua_pushvalue(L, methods);
    lua_createtable(L, 0, static_cast<int>(rec_.getters.size()));
    for (auto& [n, c] : rec_.getters) {
      lua_pushlightuserdata(L, c);
      lua_setfield(L, -2, n.c_str());
    }
    lua_pushcclosure(L, &InstanceIndex, 2);
  }
  lua_setfield(L, mt, "__index");
  lua_createtable(L, 0, static_cast<int>(rec_.setters.size()));
  for (auto& [n, c] : rec_.setters) {
    lua_pushlightuserdata(L, c);
    lua_setfield(L, -2, n.c_str());
  }
  lua_pushstring(L, rec_.name.c_str());
  lua_pushcclosure(L, &InstanceNewIndex, 2);
  lua_setfield(L, mt, "__newindex");
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, mt, "__gc");
  // Written after the fields above, so a bound operator replaces a default of the same name.
  for (auto& [n, c] : rec_.metas) {
    PushCallable(L, c);
    lua_setfield(L, mt, n.c_str());
  }
  if (!rec_.metas.count("__tostring")) {
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, mt, "__tostring");
  }
  lua_pushvalue(L, mt);
  // From here on HasMetatable is true for the class, and PushObject can choose it as an object's
  // dynamic class.
  lua_rawsetp(L, LUA_REGISTRYINDEX, cls);

  // Class table.
  PushPath(L, rec_.name, true);
  int ct = lua_gettop(L);
  for (auto& [n, c] : rec_.statics) {
    PushCallable(L, c);
    lua_setfield(L, ct, n.c_str());
  }
  for (auto& [n, values] : rec_.enums) {
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (auto& [k, v] : values) {
      lua_pushinteger(L, static_cast<lua_Integer>(v));
      lua_setfield(L, -2, k.c_str());
    }
    lua_setfield(L, ct, n.c_str());
  }
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  // A key made from an address cannot clash with a name that a script uses.
  lua_rawsetp(L, ct, &kClassKey);
  lua_newtable(L);
  int cmt = lua_gettop(L);
  if (rec_.ctor) {
    PushCallable(L, rec_.ctor);
    lua_setfield(L, cmt, "__call");
  }
  lua_createtable(L, 0, static_cast<int>(rec_.staticGetters.size()));
  // Both index functions hold this one table: StaticIndex to run getters, StaticNewIndex to
  // recognise read-only names.
  int sget = lua_gettop(L);
  for (auto& [n, c] : rec_.staticGetters) {
    lua_pushlightuserdata(L, c);
    lua_setfield(L, sget, n.c_str());
  }
  lua_pushvalue(L, sget);
  lua_pushcclosure(L, &StaticIndex, 1);
  lua_setfield(L, cmt, "__index");
  lua_createtable(L, 0, static_cast<int>(rec_.staticSetters.size()));
  for (auto& [n, c] : rec_.staticSetters) {
    lua_pushlightuserdata(L, c);
    lua_setfield(L, -2, n.c_str());
  }
  lua_pushvalue(L, sget);
  lua_pushstring(L, rec_.name.c_str());
  lua_pushcclosure(L, &StaticNewIndex, 3);
  lua_setfield(L, cmt, "__newindex");
  lua_pushstring(L, rec_.name.c_str());
  lua_setfield(L, cmt, "__name");
  // Drops the getter table and leaves the metatable on top, where lua_setmetatable expects it.
  lua_settop(L, cmt);
  lua_setmetatable(L, ct);
  lua_settop(L, top);
}

void Enum(State& s, const std::string& path, std::initializer_list<std::pair<const char*, long long>> values) {
  lua_State* L = s.L();
  PushPath(L, path, true);
  auto& e = s.freeEnums[path];
  // Cleared so that defining the same enum again does not list its values twice.
  e.clear();
  for (auto& [k, v] : values) {
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    lua_setfield(L, -2, k);
    e.emplace_back(k, v);
  }
  lua_pop(L, 1);
}

// The Callable must already be owned by the State, as both the closure and the freeFunctions entry
// keep only its pointer.
void SetPath(State& s, const std::string& path, Callable* c) {
  lua_State* L = s.L();
  PushPath(L, path, false);  // parent, key
  PushCallable(L, c);
  lua_settable(L, -3);
  lua_pop(L, 1);
  s.freeFunctions.emplace_back(path, c);
}

}  // namespace luabind
