// The Lua binding layer, part one: how host objects live inside Lua values.
//
// Every host object that reaches Lua is a full userdata holding a Box. A box
// knows the bound class of the object (its dynamic class when the object is
// polymorphic and that class is bound) and how it holds the object:
//   Value    - a copy stored inside the userdata (vectors, colours);
//   Borrowed - a pointer to an object the host owns and keeps alive (managers);
//   Owned    - a shared owner (objects that scripts construct);
//   Engine   - a weak handle on an engine object, which reads as destroyed
//              once the engine destroys it.
// Reference boxes are interned per VM, so the same host object always reaches
// Lua as the same value.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/object.h"

namespace engine {
class Component;
class SceneObject;
}  // namespace engine

namespace luabind {

// A host failure raised by a Lua function that the host called; the message
// of the Lua error, and the Lua traceback as the stack.
class LuaError : public engine::TracedError {
 public:
  LuaError(const std::string& message, std::string luaStack) : TracedError(message, std::move(luaStack)) {}
};

// Thrown by conversions: the value at `index` is not what was expected.
// The call thunks turn it into a Lua error naming the function.
struct Mismatch {
  int index;
  std::string expected;
};

struct ClassInfo {
  std::string name;  // full script name, "Core.AABB"; empty while unbound
  std::type_index type = typeid(void);
  bool isValue = false;
  void (*destroyValue)(void*) = nullptr;
  struct BaseLink {
    const ClassInfo* base;
    void* (*up)(void*);  // pointer to this class -> pointer to the base
  };
  std::vector<BaseLink> bases;
  // Components: add one to a scene object / find one on it.
  std::function<engine::Component*(engine::SceneObject&)> addComponent;
  std::function<engine::Component*(const engine::SceneObject&)> getComponent;

  // `p` (a pointer to this class) as a pointer to `target`; null when unrelated.
  void* Cast(void* p, const ClassInfo* target) const;
  bool DerivesFrom(const ClassInfo* target) const;
};

template <class T>
ClassInfo& ClassOf() {
  static ClassInfo info = [] {
    ClassInfo c;
    c.type = typeid(T);
    return c;
  }();
  return info;
}

// The bound class of a dynamic type, null when that type is not bound.
const ClassInfo* FindClass(std::type_index type);
void RegisterClassType(ClassInfo& cls);

inline constexpr uint32_t kBoxMagic = 0x4C42B0C5u;

struct Box {
  enum class Kind : uint8_t { Value, Borrowed, Owned, Engine };
  uint32_t magic = kBoxMagic;
  Kind kind = Kind::Borrowed;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;  // the object, as a pointer to cls
  std::shared_ptr<void> owner;
  std::weak_ptr<engine::Object> weak;
  engine::Object* object = nullptr;

  bool Alive() const { return kind != Kind::Engine || (!weak.expired() && !object->IsDestroyed()); }
};

// The box at `idx`, or null when the value is not one of ours.
inline Box* ToBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) < sizeof(Box)) return nullptr;
  Box* b = static_cast<Box*>(lua_touserdata(L, idx));
  return b->magic == kBoxMagic ? b : nullptr;
}

// Script-facing description of the value at idx ("nil", "number", "Core.AABB").
std::string TypeOf(lua_State* L, int idx);

void* ToClassPtrSlow(lua_State* L, int idx, const ClassInfo* target, bool allowNil);
// The object at idx as a pointer to `target`. Nil gives null when allowed;
// anything else that is not such an object throws Mismatch; a destroyed
// engine object throws engine::NullReferenceError naming its type.
inline void* ToClassPtr(lua_State* L, int idx, const ClassInfo* target, bool allowNil) {
  if (Box* b = ToBox(L, idx); b && b->cls == target && b->kind != Box::Kind::Engine) return b->ptr;
  return ToClassPtrSlow(L, idx, target, allowNil);
}
bool IsClass(lua_State* L, int idx, const ClassInfo* target);

// Pushes the metatable of a class in this VM; false (and nothing pushed)
// when the class is not bound here.
bool PushMetatable(lua_State* L, const ClassInfo* cls);
bool HasMetatable(lua_State* L, const ClassInfo* cls);

// Pushes a reference box, reusing the interned one for `key`.
void PushRef(lua_State* L, void* key, const ClassInfo* cls, void* ptr, Box::Kind kind, std::shared_ptr<void> owner,
             std::weak_ptr<engine::Object> weak, engine::Object* object);

// Moves the interned entry of the box at idx from oldKey to newKey.
void Reintern(lua_State* L, int idx, void* oldKey, void* newKey);

template <class T>
void PushObject(lua_State* L, T* p, std::shared_ptr<void> owner = nullptr) {
  using U = std::remove_cv_t<T>;
  if (!p) {
    lua_pushnil(L);
    return;
  }
  U* up = const_cast<U*>(p);
  const ClassInfo* cls = &ClassOf<U>();
  void* ptr = up;
  void* key = up;
  if constexpr (std::is_polymorphic_v<U>) {
    key = dynamic_cast<void*>(up);
    const ClassInfo* d = FindClass(typeid(*up));
    if (d && d != cls && HasMetatable(L, d)) {
      cls = d;
      ptr = key;
    }
  }
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    std::weak_ptr<engine::Object> w = static_cast<engine::Object*>(up)->weak_from_this();
    if (!w.expired()) {
      PushRef(L, key, cls, ptr, Box::Kind::Engine, std::move(owner), std::move(w), static_cast<engine::Object*>(up));
      return;
    }
  }
  PushRef(L, key, cls, ptr, owner ? Box::Kind::Owned : Box::Kind::Borrowed, std::move(owner), {}, nullptr);
}

template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> p) {
  T* raw = p.get();
  PushObject(L, raw, std::shared_ptr<void>(std::move(p), const_cast<std::remove_cv_t<T>*>(raw)));
}

template <class T>
void PushValue(lua_State* L, T v) {
  static constexpr size_t kOff = (sizeof(Box) + alignof(T) - 1) / alignof(T) * alignof(T);
  const ClassInfo& cls = ClassOf<T>();
  void* mem = lua_newuserdatauv(L, kOff + sizeof(T), 0);
  Box* b = new (mem) Box();
  b->kind = Box::Kind::Value;
  b->cls = &cls;
  b->ptr = new (static_cast<char*>(mem) + kOff) T(std::move(v));
  if (PushMetatable(L, &cls)) lua_setmetatable(L, -2);
}

}  // namespace luabind
