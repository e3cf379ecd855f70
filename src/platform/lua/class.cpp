// The class builder and the metatables it makes.
#include "platform/lua/luabind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/remote_debugger.h"

namespace luabind {

namespace {

// Instance metatable pieces. Upvalues: 1 methods, 2 getters.
int InstanceIndex(lua_State* L) {
  // Fixes the stack at object and key, so the getter below finds self at 1.
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  // Methods are looked up first, so a method hides a getter of the same name. The raw access runs
  // no metamethods.
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    int n = SafeCall(L, c);
    // On failure SafeCall leaves the message on top, and lua_error raises it from here, outside
    // the C++ call that failed. Otherwise the n results on top are returned.
    return n >= 0 ? n : lua_error(L);
  }
  // Reading an unknown member gives nil, while assigning to one is an error in InstanceNewIndex.
  lua_pushnil(L);
  return 1;
}

// Upvalues: 1 setters, 2 class name.
int InstanceNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* c = static_cast<Callable*>(lua_touserdata(L, -1));
    // Removing the pointer leaves object, key and value at 1 to 3, the layout the setter is called
    // with.
    lua_pop(L, 1);
    int n = SafeCall(L, c);
    return n >= 0 ? 0 : lua_error(L);
  }
  lua_pop(L, 1);
  // A key that is no string is named by its type: obj[5] = 1 complains about member 'number'.
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
  return luaL_error(L, "'%s' has no assignable member '%s'", lua_tostring(L, lua_upvalueindex(2)), key);
}

// Class table metatable. Upvalue 1: static getters.
int StaticIndex(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  // Lua asks __index only for keys missing from the class table, so static functions, enums and
  // constants stored there are found without coming here.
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
  lua_pushvalue(L, 2);
  // A getter without a setter makes the name read-only. Without this test the store below would
  // put a plain value in the table and hide the getter from then on.
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
    const char* key = lua_tostring(L, 2);
    return luaL_error(L, "'%s.%s' is read-only", lua_tostring(L, lua_upvalueindex(3)), key ? key : "?");
  }
  lua_pop(L, 1);
  // Any other new name becomes an ordinary member of the class table, so scripts can add their
  // own. The raw store keeps this handler from being entered again.
  lua_rawset(L, 1);
  return 0;
}

int BoxGc(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return 0;
  // Only a Value box destroys its object; other kinds just drop their hold. This comes before the
  // destructor because it needs cls and ptr. Lua frees the memory itself but runs no C++
  // destructors, hence the explicit call below.
  if (b->kind == Box::Kind::Value && b->cls->destroyValue) b->cls->destroyValue(b->ptr);
  b->~Box();
  b->magic = 0;
  return 0;
}

int BoxToString(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return luaL_tolstring(L, 1, nullptr), 1;
  if (b->kind == Box::Kind::Engine) {
    // The object may be gone while a script still holds the box, so its name is asked for only
    // once it is known to be alive.
    if (!b->Alive()) lua_pushfstring(L, "%s (destroyed)", b->cls->name.c_str());
    else lua_pushfstring(L, "%s (%s)", b->cls->name.c_str(), b->object->Name().c_str());
  } else {
    lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
  }
  return 1;
}

// Pushes the table at a dotted path below the globals, creating missing ones.
void PushPath(lua_State* L, const std::string& path, bool createLast) {
  // Walks down keeping only the current table: "Core.AABB" goes from the globals to Core to AABB,
  // each parent removed on the way. One value is left, or parent and key when createLast is false.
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
    // Anything that is not a table is replaced by a new one, not just a missing entry.
    if (lua_getfield(L, -1, part.c_str()) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    lua_remove(L, -2);
    if (last) return;
    start = dot + 1;
  }
}

}  // namespace

// ---- class builder ----------------------------------------------------------------

ClassBuilder::ClassBuilder(State& s, const ClassInfo* cls, const std::string& name) : state_(s), rec_(s.Record(cls)) {
  // The name has to be set before any Add call, which builds the callables' full names from it.
  rec_.name = name;
}

ClassBuilder::~ClassBuilder() noexcept(false) {
  // Finish may throw, hence noexcept(false). While another exception is unwinding it is skipped,
  // since a second one leaving a destructor would end the program.
  if (std::uncaught_exceptions()) return;
  Finish();
}

void ClassBuilder::Group(std::map<std::string, Callable*>& into, const std::string& name, std::unique_ptr<Callable> c) {
  // The state owns the callable; the maps hold bare pointers to it.
  Callable* added = state_.Own(std::move(c));
  auto it = into.find(name);
  if (it == into.end()) {
    into[name] = added;
    return;
  }
  auto* set = dynamic_cast<OverloadSet*>(it->second);
  // The second callable of a name turns the entry into a set with the earlier one in front, so
  // candidates keep the order they were added in. The set takes over name, first and method to be
  // called just as they are.
  if (!set) {
    auto os = std::make_unique<OverloadSet>();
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
  // Constructors run through __call, where Lua passes the class table at 1, so arguments start at
  // 2.
  c->first = 2;
  // A one-entry map lets the single constructor slot use the same grouping as named members.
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

// Accessors are not grouped: adding a second one of the same name replaces the first.
void ClassBuilder::AddGetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic) {
  c->name = rec_.name + "." + name;
  (isStatic ? rec_.staticGetters : rec_.getters)[name] = state_.Own(std::move(c));
}

void ClassBuilder::AddSetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic) {
  c->name = rec_.name + "." + name;
  (isStatic ? rec_.staticSetters : rec_.setters)[name] = state_.Own(std::move(c));
}

void ClassBuilder::AddEnum(const std::string& name, EnumValues values) {
  auto& e = rec_.enums[name];
  for (auto& [k, v] : values) e.emplace_back(k, v);
}

void ClassBuilder::AddConstant(const std::string& name, const std::string& type,
                               const std::function<void(lua_State*)>& push) {
  // The record keeps only the type, for the listing. The value goes into the class table at once,
  // and Finish later adds to that same table.
  rec_.constants[name] = type;
  lua_State* L = state_.L();
  PushPath(L, rec_.name, true);
  // push must leave exactly one value, which the next line stores.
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
    if (!br) throw std::logic_error("the base class of " + rec_.name + " must be bound first");
    // emplace never overwrites, so the class's own members win over a base's, and an earlier
    // base's over a later one's. A method of the same name hides all the base's overloads.
    // Statics, enums, constants and constructors are not inherited.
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
  // Without getters the methods table itself serves as __index, so Lua looks names up without
  // calling a C function.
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
  // Set even when there are no setters, so that a mistyped assignment gets an error naming the
  // class.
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
  // Written after the fields above, so an operator bound under one of their names replaces it.
  for (auto& [n, c] : rec_.metas) {
    PushCallable(L, c);
    lua_setfield(L, mt, n.c_str());
  }
  if (!rec_.metas.count("__tostring")) {
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, mt, "__tostring");
  }
  // The ClassInfo's address is the registry key, so it cannot clash with string keys.
  lua_pushvalue(L, mt);
  lua_rawsetp(L, LUA_REGISTRYINDEX, cls);

  // Class table.
  PushPath(L, rec_.name, true);
  // The table may already exist, made by AddConstant or as the parent of a nested path; it is
  // added to, not replaced.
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
  // An address as key keeps this entry apart from any member name.
  lua_rawsetp(L, ct, &kClassKey);
  lua_newtable(L);
  int cmt = lua_gettop(L);
  if (rec_.ctor) {
    PushCallable(L, rec_.ctor);
    lua_setfield(L, cmt, "__call");
  }
  lua_createtable(L, 0, static_cast<int>(rec_.staticGetters.size()));
  int sget = lua_gettop(L);
  for (auto& [n, c] : rec_.staticGetters) {
    lua_pushlightuserdata(L, c);
    lua_setfield(L, sget, n.c_str());
  }
  // Both handlers share this one table: StaticIndex reads through it, and StaticNewIndex uses it
  // to recognise read-only names.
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
  lua_settop(L, cmt);
  // Attached last, so that the stores into a newly made class table above go straight in and not
  // through StaticNewIndex.
  lua_setmetatable(L, ct);
  lua_settop(L, top);
}

void Enum(State& s, const std::string& path, EnumValues values) {
  lua_State* L = s.L();
  PushPath(L, path, true);
  auto& e = s.freeEnums[path];
  // Binding the same path again lists only the new values, unlike AddEnum, which appends.
  e.clear();
  for (auto& [k, v] : values) {
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    lua_setfield(L, -2, k);
    e.emplace_back(k, v);
  }
  lua_pop(L, 1);
}

void SetPath(State& s, const std::string& path, Callable* c) {
  lua_State* L = s.L();
  PushPath(L, path, false);  // parent, key
  PushCallable(L, c);
  // Takes key and callable off the stack and leaves the parent. If the parent is a bound class, a
  // new name passes through StaticNewIndex, which stores it.
  lua_settable(L, -3);
  lua_pop(L, 1);
  // Only the pointer is kept, so c must live as long as the listing may be asked for.
  s.freeFunctions.emplace_back(path, c);
}

}  // namespace luabind
