// Classes and boxes: the class registry, casts, identity of host objects.
#include "platform/lua/luabind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/remote_debugger.h"
#include "platform/lua/internal.h"

namespace luabind {

// Only the address matters: it is a unique key for the class pointer that Finish stores in a class
// table.
const char kClassKey = 0;
namespace detail {
// Its address is the registry key of the table that maps host pointers to their boxes.
const char kIdentityKey = 0;
}  // namespace detail
using detail::kIdentityKey;

namespace {

std::unordered_map<std::type_index, ClassInfo*>& Types() {
  // Built on first use, so registration during static initialisation does not depend on the order
  // of source files. The map holds plain pointers, so a registered ClassInfo must outlive it.
  static std::unordered_map<std::type_index, ClassInfo*> m;
  return m;
}

}  // namespace

// ---- classes and boxes ------------------------------------------------------

void* ClassInfo::Cast(void* p, const ClassInfo* target) const {
  // Searches the bases depth first. Each step goes through up(), because with multiple inheritance
  // a base part can lie at another address than the whole object.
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
    // Only fractions are spelled out: 2.5 gives "number 2.5", while 2.0 equals its floor and falls
    // through to plain "number".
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
  // Type is tested before liveness, so a destroyed object of the wrong class is reported as a
  // mismatch. A null pointer in the box also ends as a mismatch.
  void* p = b ? b->cls->Cast(b->ptr, target) : nullptr;
  if (!p) throw Mismatch{idx, target->name.empty() ? "userdata" : target->name};
  if (!b->Alive())
    throw engine::NullReferenceError("The object of type " + b->cls->name +
                                     " has been destroyed but you are still trying to access it");
  return p;
}

bool IsClass(lua_State* L, int idx, const ClassInfo* target) {
  // Liveness is not considered: a destroyed object still matches its class.
  Box* b = ToBox(L, idx);
  return b && (b->cls == target || b->cls->DerivesFrom(target));
}

bool PushMetatable(lua_State* L, const ClassInfo* cls) {
  // On success the metatable stays on the stack for the caller to pop; on failure the stack is as
  // before.
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  return false;
}

bool HasMetatable(lua_State* L, const ClassInfo* cls) {
  bool ok = lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE;
  lua_pop(L, 1);
  return ok;
}

void Reintern(lua_State* L, int idx, void* oldKey, void* newKey) {
  // The index is made absolute because the pushes below would shift a relative one. The old key is
  // cleared before the new one is set, so the entry survives if both are equal.
  idx = lua_absindex(L, idx);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentityKey);
  lua_pushnil(L);
  lua_rawsetp(L, -2, oldKey);
  lua_pushvalue(L, idx);
  lua_rawsetp(L, -2, newKey);
  lua_pop(L, 1);
}

void PushRef(lua_State* L, void* key, const ClassInfo* cls, void* ptr, Box::Kind kind, std::shared_ptr<void> owner,
             std::weak_ptr<engine::Object> weak, engine::Object* object) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentityKey);
  lua_rawgetp(L, -1, key);
  if (Box* b = ToBox(L, -1)) {
    // An address can be reused after an object dies. Engine boxes therefore also compare weak
    // pointers: neither ordering before the other means both share one control block. On a
    // mismatch a new box takes over the key.
    bool same = true;
    if (kind == Box::Kind::Engine)
      same = b->kind == Box::Kind::Engine && !b->weak.owner_before(weak) && !weak.owner_before(b->weak);
    else if (b->kind == Box::Kind::Engine)
      same = false;
    if (same) {
      // A box first pushed as Borrowed becomes Owned once a shared owner arrives, and from then on
      // keeps the object alive.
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
  // The fields are filled before the metatable is attached, since that is what brings in BoxGc,
  // which reads kind and cls.
  if (PushMetatable(L, cls)) lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

}  // namespace luabind
