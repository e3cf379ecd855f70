// The Lua binding layer, part two: conversion of host values to and from Lua.
//
// Stack<T> has, for every supported type:
//   static bool Is(L, idx)    - would Get accept the value (used to pick overloads)
//   static ... Get(L, idx)    - the value, or throws Mismatch
//   static void Push(L, v)    - pushes one Lua value
//   static std::string Name() - the script-facing type name, for messages and the API listing
// The primary template serves bound classes; the specialisations below serve
// the built-in types. Other areas add specialisations for their own handle types.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/engine/bool8.h"
#include "platform/lua/core.h"

namespace luabind {

// Enable is the slot in which the partial specialisations below put their enable_if conditions. A
// type that matches none of them lands here and is taken for a bound class, with its ClassInfo
// found through ClassOf.
template <class T, class Enable = void>
struct Stack {
  // Stops a scalar or other non-class type without a specialisation at compile time.
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static constexpr bool kBoundClass = true;
  static const ClassInfo* Cls() { return &ClassOf<T>(); }
  static bool Is(lua_State* L, int i) { return IsClass(L, i, Cls()); }
  // Yields a reference to the object itself, not a copy, so it must not outlive that object.
  static T& Get(lua_State* L, int i) { return *static_cast<T*>(ToClassPtr(L, i, Cls(), false)); }
  static void Push(lua_State* L, const T& v) {
    // Value or shared storage is a property of the class read at run time, whereas the constructor
    // test is made at compile time so that make_shared is not instantiated for a type it cannot
    // build.
    if (Cls()->isValue) PushValue<T>(L, v);
    else if constexpr (std::is_copy_constructible_v<T>) PushShared(L, std::make_shared<T>(v));
  }
  static void Push(lua_State* L, T&& v) {
    if (Cls()->isValue) PushValue<T>(L, std::move(v));
    else if constexpr (std::is_move_constructible_v<T>) PushShared(L, std::make_shared<T>(std::move(v)));
  }
  static std::string Name() { return Cls()->name.empty() ? std::string("userdata") : Cls()->name; }
};

// Pointers to bound classes: nil is null.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_cv_t<T>;
  // Nil matches here but not in the primary template, so an overload taking a pointer accepts nil
  // where one taking a reference does not.
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || IsClass(L, i, &ClassOf<U>()); }
  static T* Get(lua_State* L, int i) { return static_cast<T*>(ToClassPtr(L, i, &ClassOf<U>(), true)); }
  static void Push(lua_State* L, T* p) { PushObject(L, p); }
  static std::string Name() { return Stack<U>::Name(); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  using U = std::remove_cv_t<T>;
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || IsClass(L, i, &ClassOf<U>()); }
  // Nil gives an empty pointer. Otherwise the result must share ownership with whatever already
  // keeps the object alive, because a fresh shared_ptr on p would free it a second time.
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    T* p = static_cast<T*>(ToClassPtr(L, i, &ClassOf<U>(), true));
    if (!p) return nullptr;
    Box* b = ToBox(L, i);
    // The aliasing constructor shares the owner's count but points at p, which the cast to T may
    // have moved to another address than the owner's.
    if (b->owner) return std::shared_ptr<T>(b->owner, p);
    // An engine box is tried through its weak reference. When the object is already gone the lock
    // fails and control falls through to the Mismatch.
    if (b->kind == Box::Kind::Engine) {
      if (auto s = b->weak.lock()) return std::shared_ptr<T>(s, p);
    }
    throw Mismatch{i, Name() + " owned by scripts"};
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& p) {
    if (p) PushShared(L, p);
    else lua_pushnil(L);
  }
  static std::string Name() { return Stack<U>::Name(); }
};

// Engine handles: a destroyed object stays a handle that reads as null.
template <class T>
struct Stack<engine::Handle<T>> {
  static bool Is(lua_State* L, int i) {
    if (lua_isnil(L, i)) return true;
    Box* b = ToBox(L, i);
    // Tests only the kind and the class, not whether the object still lives, so a destroyed object
    // still selects this overload and Get then returns an empty handle.
    return b && b->kind == Box::Kind::Engine && b->cls->Cast(b->ptr, &ClassOf<T>());
  }
  static engine::Handle<T> Get(lua_State* L, int i) {
    if (lua_isnil(L, i)) return {};
    Box* b = ToBox(L, i);
    if (!b || b->kind != Box::Kind::Engine) throw Mismatch{i, Name()};
    // The class is checked before the lock, so a handle of the wrong class is a Mismatch even when
    // its object is gone.
    void* p = b->cls->Cast(b->ptr, &ClassOf<T>());
    if (!p) throw Mismatch{i, Name()};
    auto s = b->weak.lock();
    if (!s) return {};
    return engine::Handle<T>(std::shared_ptr<T>(s, static_cast<T*>(p)));
  }
  static void Push(lua_State* L, const engine::Handle<T>& h) {
    auto s = h.Weak().lock();  // a destroyed object not yet freed stays a (null) handle
    // The locked pointer s keeps the object alive until PushObject has returned.
    PushObject(L, s.get());
  }
  static std::string Name() { return Stack<T>::Name(); }
};

template <>
struct Stack<bool> {
  // Lua truthiness is not applied: nil, 0 and strings are refused, which keeps a boolean overload
  // from matching every value.
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TBOOLEAN) throw Mismatch{i, "boolean"};
    return lua_toboolean(L, i);
  }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static std::string Name() { return "boolean"; }
};

// Elements of boolean arrays are booleans.
template <>
struct Stack<engine::Bool8> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static engine::Bool8 Get(lua_State* L, int i) { return engine::ToBool8(Stack<bool>::Get(L, i)); }
  static void Push(lua_State* L, engine::Bool8 v) { lua_pushboolean(L, engine::IsTrue(v)); }
  static std::string Name() { return "boolean"; }
};

namespace detail {
// The integral value at i that fits in I, or false.
template <class I>
bool ToIntegral(lua_State* L, int i, I& out) {
  lua_Integer v;
  // Values of the integer subtype are read directly, since a detour through a double would lose
  // low bits above 2^53.
  if (lua_isinteger(L, i)) {
    v = lua_tointeger(L, i);
  } else if (lua_type(L, i) == LUA_TNUMBER) {
    lua_Number d = lua_tonumber(L, i);
    // NaN fails the comparison with its own floor, and infinities pass that but fail the range
    // test. The upper bound is exclusive because 2^63 itself does not fit in lua_Integer, and
    // casting it would be undefined.
    if (!(d == std::floor(d)) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    v = static_cast<lua_Integer>(d);
  } else {
    // Strings end up here even when they look like numbers, as lua_type reports the actual type
    // without coercion.
    return false;
  }
  if constexpr (std::is_signed_v<I>) {
    // For int8_t, 3.0 arrives as 3 and passes, while 200 is above 127 and is refused instead of
    // wrapping to -56.
    if (v < static_cast<lua_Integer>(std::numeric_limits<I>::min()) ||
        v > static_cast<lua_Integer>(std::numeric_limits<I>::max()))
      return false;
  } else {
    if (v < 0) return false;
    // An unsigned type as wide as lua_Integer has a maximum that the cast would turn into -1,
    // rejecting everything. There any non-negative v fits, so the test is left out.
    if constexpr (sizeof(I) < sizeof(lua_Integer))
      if (v > static_cast<lua_Integer>(std::numeric_limits<I>::max())) return false;
  }
  // Written only on success; after a false return the caller's variable is still unset.
  out = static_cast<I>(v);
  return true;
}
}  // namespace detail

// Integer parameters take integral numbers only (3 and 3.0, not 3.5), in range.
template <class I>
struct Stack<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static bool Is(lua_State* L, int i) {
    I v;
    // Runs the same conversion as Get, so an overload picked by Is cannot then fail on range.
    return detail::ToIntegral(L, i, v);
  }
  static I Get(lua_State* L, int i) {
    I v;
    if (!detail::ToIntegral(L, i, v)) throw Mismatch{i, Name()};
    return v;
  }
  static void Push(lua_State* L, I v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static std::string Name() { return "integer"; }
};

template <class E>
struct Stack<E, std::enable_if_t<std::is_enum_v<E>>> {
  using I = std::underlying_type_t<E>;
  static bool Is(lua_State* L, int i) { return Stack<I>::Is(L, i); }
  static E Get(lua_State* L, int i) {
    I v;
    // The range checked is that of the underlying type, not the set of enumerators, so a number
    // without a named enumerator still converts.
    if (!detail::ToIntegral(L, i, v)) throw Mismatch{i, "integer (enumeration value)"};
    return static_cast<E>(v);
  }
  static void Push(lua_State* L, E v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static std::string Name() { return "integer"; }
};

template <class F>
struct Stack<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  // Both Lua number subtypes match, so 3 is accepted as well as 3.5; the string "3" is not.
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static F Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) throw Mismatch{i, "number"};
    return static_cast<F>(lua_tonumber(L, i));
  }
  static void Push(lua_State* L, F v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Name() { return "number"; }
};

template <>
struct Stack<std::string> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string Get(lua_State* L, int i) {
    // The type is tested first because lua_tolstring would also accept a number and change it into
    // a string in its stack slot.
    if (lua_type(L, i) != LUA_TSTRING) throw Mismatch{i, "string"};
    size_t n;
    const char* s = lua_tolstring(L, i, &n);
    // The explicit length keeps embedded zero bytes.
    return std::string(s, n);
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<std::string_view> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string_view Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) throw Mismatch{i, "string"};
    size_t n;
    const char* s = lua_tolstring(L, i, &n);
    // The view points into memory owned by Lua and is valid only while the string is still
    // reachable there, for example in its argument slot.
    return {s, n};
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<const char*> {
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || lua_type(L, i) == LUA_TSTRING; }
  static const char* Get(lua_State* L, int i) {
    if (lua_isnil(L, i)) return nullptr;
    if (lua_type(L, i) != LUA_TSTRING) throw Mismatch{i, "string"};
    // Also Lua's own memory, with the same lifetime as the view above. Without a length, a reader
    // stops at the first zero byte.
    return lua_tostring(L, i);
  }
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v);
    else lua_pushnil(L);
  }
  static std::string Name() { return "string?"; }
};

// Null is nil (NullableString and any other optional).
template <class T>
struct Stack<std::optional<T>> {
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || Stack<T>::Is(L, i); }
  static std::optional<T> Get(lua_State* L, int i) {
    // Nil is settled before T is asked, so even for a T that accepts nil itself the result is
    // nullopt.
    if (lua_isnil(L, i)) return std::nullopt;
    return Stack<T>::Get(L, i);
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Stack<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static std::string Name() { return Stack<T>::Name() + "?"; }
};

// Native pointers are light userdata, valid for the call.
template <class T>
struct Stack<T*, std::enable_if_t<!std::is_class_v<T> && !std::is_same_v<std::remove_cv_t<T>, char>>> {
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || lua_islightuserdata(L, i); }
  static T* Get(lua_State* L, int i) {
    if (lua_isnil(L, i)) return nullptr;
    // lua_touserdata would also return the block of a full userdata, so those are excluded here
    // first.
    if (!lua_islightuserdata(L, i)) throw Mismatch{i, "native pointer"};
    return static_cast<T*>(lua_touserdata(L, i));
  }
  static void Push(lua_State* L, T* p) {
    // Lua stores a plain void*, so constness is dropped on the way in; Get puts back whatever T
    // declares.
    if (p) lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(p)));
    else lua_pushnil(L);
  }
  static std::string Name() { return "native pointer"; }
};

// Byte arrays are Lua strings.
template <>
struct Stack<std::vector<uint8_t>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::vector<uint8_t> Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) throw Mismatch{i, "string (bytes)"};
    size_t n;
    const char* s = lua_tolstring(L, i, &n);
    return std::vector<uint8_t>(s, s + n);
  }
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::string Name() { return "string (bytes)"; }
};

// Arrays passed in are Lua sequences, converted; arrays returned by value are sequences.
template <class T>
struct Stack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  // Looks at the table only, not its elements, so overloads on different element types all match a
  // table; a wrong element shows up later in Get.
  static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
  static std::vector<T> Get(lua_State* L, int i) {
    if (!lua_istable(L, i)) throw Mismatch{i, Name()};
    // Each element is pushed on top of the stack, so a relative index would drift: -1 would mean
    // the element instead of the table.
    i = lua_absindex(L, i);
    // The raw length ignores a __len metamethod, and the raw reads below ignore __index.
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, i));
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, k);
      int top = lua_gettop(L);
      // Checked before Get so that the element can be popped first and the error names the whole
      // argument rather than a temporary slot.
      if (!Stack<T>::Is(L, top)) {
        lua_pop(L, 1);
        throw Mismatch{i, Name()};
      }
      out.push_back(Stack<T>::Get(L, top));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    lua_Integer k = 0;
    for (const T& e : v) {
      Stack<T>::Push(L, e);
      // Pops the element into the table, now at -2. The increment comes first since sequences
      // start at 1: two elements go to keys 1 and 2.
      lua_rawseti(L, -2, ++k);
    }
  }
  static std::string Name() { return "sequence of " + Stack<T>::Name(); }
};

namespace detail {
template <class M>
struct MapStack {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
  static M Get(lua_State* L, int i) {
    if (!lua_istable(L, i)) throw Mismatch{i, Name()};
    i = lua_absindex(L, i);
    M out;
    // A nil key starts the traversal. lua_next replaces the key on top by the next key and value,
    // or pops it and pushes nothing at the end, leaving the stack as it was.
    lua_pushnil(L);
    while (lua_next(L, i)) {
      int top = lua_gettop(L);
      if (!Stack<K>::Is(L, top - 1) || !Stack<V>::Is(L, top)) {
        lua_pop(L, 2);
        throw Mismatch{i, Name()};
      }
      // If two Lua keys convert to the same K, emplace keeps the first one met.
      out.emplace(Stack<K>::Get(L, top - 1), Stack<V>::Get(L, top));
      // Removes the value only; the key has to stay on top for the next lua_next.
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (auto& [k, v] : m) {
      Stack<K>::Push(L, k);
      Stack<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static std::string Name() { return "table of " + Stack<K>::Name() + " to " + Stack<V>::Name(); }
};
}  // namespace detail

template <class K, class V>
struct Stack<std::map<K, V>> : detail::MapStack<std::map<K, V>> {};
template <class K, class V>
struct Stack<std::unordered_map<K, V>> : detail::MapStack<std::unordered_map<K, V>> {};

// Several results: an out parameter becomes an extra return value.
template <class... T>
struct Stack<std::tuple<T...>> {
  static void Push(lua_State* L, const std::tuple<T...>& t) {
    // Pushes from left to right, one element after another, so a tuple of three leaves three
    // values. There is no Is or Get: tuples serve as results, not parameters.
    std::apply([L](const auto&... v) { (Stack<std::decay_t<decltype(v)>>::Push(L, v), ...); }, t);
  }
  static std::string Name() {
    // Joins the element names, so a tuple of int and std::string reads "integer, string".
    std::string s;
    ((s += (s.empty() ? "" : ", ") + Stack<T>::Name()), ...);
    return s;
  }
};

// Any Lua value, as the host sees it: for parameters that take "an object".
struct Value {
  // Refers to a stack slot and copies nothing, so it is meaningful only while that slot holds the
  // value.
  lua_State* L = nullptr;
  int index = 0;
  int Type() const { return lua_type(L, index); }
  // LUA_TNONE is -1, below LUA_TNIL, so an argument that was not passed counts as nil too.
  bool IsNil() const { return Type() <= LUA_TNIL; }
  Box* AsBox() const { return ToBox(L, index); }
};

template <>
struct Stack<Value> {
  static bool Is(lua_State*, int) { return true; }
  // Made absolute so that later pushes do not shift it: -1 with three values on the stack becomes
  // 3.
  static Value Get(lua_State* L, int i) { return {L, lua_absindex(L, i)}; }
  // The index is looked up on L, not on v.L, so v must come from the same stack.
  static void Push(lua_State* L, const Value& v) { lua_pushvalue(L, v.index); }
  static std::string Name() { return "any"; }
};

// A bound class table passed as an argument (SceneObject:AddComponent(Core.X)).
struct ClassRef {
  const ClassInfo* cls = nullptr;
};
// Key of the hidden class-table field that names the bound class.
extern const char kClassKey;

template <>
struct Stack<ClassRef> {
  static bool Is(lua_State* L, int i) {
    if (!lua_istable(L, i)) return false;
    // The address of kClassKey is the key, so no string key set by a script can collide with it.
    // Raw access also keeps a metatable from supplying the field.
    bool ok = lua_rawgetp(L, i, &kClassKey) == LUA_TLIGHTUSERDATA;
    // lua_rawgetp pushes nil when the field is absent, so there is one value to pop either way.
    lua_pop(L, 1);
    return ok;
  }
  static ClassRef Get(lua_State* L, int i) {
    if (!lua_istable(L, i) || lua_rawgetp(L, i, &kClassKey) != LUA_TLIGHTUSERDATA) {
      if (lua_istable(L, i)) lua_pop(L, 1);
      throw Mismatch{i, "class table"};
    }
    ClassRef r{static_cast<const ClassInfo*>(lua_touserdata(L, -1))};
    lua_pop(L, 1);
    return r;
  }
  static std::string Name() { return "class table"; }
};

// The remaining arguments of a call, from `first` to the top (variadic functions).
struct Varargs {
  // Like Value, this only marks stack positions; the arguments must stay in place while it is
  // used.
  lua_State* L = nullptr;
  int first = 0;
  int count = 0;
};

}  // namespace luabind
