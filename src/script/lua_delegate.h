// Script callbacks: typed handles on Lua functions through which the core
// calls the scripts.
//
//   LuaDelegate<A...>     - arguments A..., no result (0 to 6 arguments)
//   LuaDelegateR<A..., R> - arguments A..., a result R (the last type parameter)
//
// A default-constructed or nullptr callback is null. Copies share the one
// reference on the Lua function; LuaDelegateOp::Dispose lets it go so that
// the function can be collected. A Lua error inside the function becomes a
// luabind::LuaError thrown from the call.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "platform/lua/function.h"

namespace Core {

namespace detail {

class DelegateBase {
 public:
  DelegateBase() = default;
  DelegateBase(std::nullptr_t) {}
  explicit DelegateBase(luabind::Function f) : fn_(std::move(f)) {}
  explicit operator bool() const { return !fn_.IsNull(); }
  bool operator==(std::nullptr_t) const { return fn_.IsNull(); }
  const luabind::Function& Function() const { return fn_; }
  // Lets go of the Lua function (every copy reads as null afterwards).
  void Release() { fn_.Release(); }

 protected:
  luabind::Function fn_;
};

template <class R, class... A>
struct RSig {};
template <class Acc, class... Rest>
struct SplitLast;
template <class... A, class Last>
struct SplitLast<std::tuple<A...>, Last> {
  using type = RSig<Last, A...>;
};
template <class... A, class H, class N, class... T>
struct SplitLast<std::tuple<A...>, H, N, T...> {
  using type = typename SplitLast<std::tuple<A..., H>, N, T...>::type;
};

template <class Sig>
class DelegateR;
template <class R, class... A>
class DelegateR<RSig<R, A...>> : public DelegateBase {
 public:
  DelegateR() = default;
  DelegateR(std::nullptr_t) {}
  explicit DelegateR(luabind::Function f) : DelegateBase(std::move(f)) {}
  using Result = R;
  R operator()(const A&... a) const { return fn_.template Call<R>(a...); }
  R Invoke(const A&... a) const { return fn_.template Call<R>(a...); }
};

}  // namespace detail

template <class... A>
class LuaDelegate : public detail::DelegateBase {
 public:
  static_assert(sizeof...(A) <= 6, "LuaDelegate takes at most six arguments");
  LuaDelegate() = default;
  LuaDelegate(std::nullptr_t) {}
  explicit LuaDelegate(luabind::Function f) : DelegateBase(std::move(f)) {}
  void operator()(const A&... a) const { fn_.Call<void>(a...); }
  void Invoke(const A&... a) const { fn_.Call<void>(a...); }
};

template <class... TR>
class LuaDelegateR : public detail::DelegateR<typename detail::SplitLast<std::tuple<>, TR...>::type> {
 public:
  static_assert(sizeof...(TR) >= 1 && sizeof...(TR) <= 7, "LuaDelegateR takes at most six arguments and a result");
  using Base = detail::DelegateR<typename detail::SplitLast<std::tuple<>, TR...>::type>;
  LuaDelegateR() = default;
  LuaDelegateR(std::nullptr_t) {}
  explicit LuaDelegateR(luabind::Function f) : Base(std::move(f)) {}
};

class LuaDelegateOp {
 public:
  // Releases the Lua function of `del` and makes it null; a null one stays null.
  template <class D>
  static void Dispose(D& del) {
    if (del) del.Release();
    del = D();
  }
};

}  // namespace Core

namespace luabind {

// A Lua function passed where a callback is expected; nil is null.
template <class D>
struct DelegateStack {
  static bool Is(lua_State* L, int i) { return Stack<Function>::Is(L, i); }
  static D Get(lua_State* L, int i) {
    if (!Is(L, i)) throw Mismatch{i, "function"};
    return D(Function::FromStack(L, i));
  }
  static void Push(lua_State* L, const D& d) { d.Function().Push(L); }
  static std::string Name() { return "function"; }
};
template <class... A>
struct Stack<Core::LuaDelegate<A...>> : DelegateStack<Core::LuaDelegate<A...>> {};
template <class... A>
struct Stack<Core::LuaDelegateR<A...>> : DelegateStack<Core::LuaDelegateR<A...>> {};

}  // namespace luabind
