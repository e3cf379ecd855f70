// The Lua binding layer, part four: host functions callable from Lua.
//
// A Callable wraps one host function (free function, lambda or member
// function) with its argument conversions. Overloads of one name form an
// OverloadSet that picks the first candidate whose argument count and Lua
// types fit. Every Lua-facing entry goes through SafeCall, which turns host
// exceptions and conversion mismatches into a Lua error message; the Lua
// error itself is raised only after every host object of the call is gone.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lua/function.h"

namespace luabind {

// ---- argument access -------------------------------------------------------

template <class A, class = void>
struct Arg {
  using D = std::remove_cv_t<std::remove_reference_t<A>>;
  static constexpr int kConsumes = 1;
  static bool Is(lua_State* L, int i) { return Stack<D>::Is(L, i); }
  static decltype(auto) Get(lua_State* L, int i) { return Stack<D>::Get(L, i); }
  static std::string Name() { return Stack<D>::Name(); }
};
template <>
struct Arg<lua_State*> {
  static constexpr int kConsumes = 0;
  static bool Is(lua_State*, int) { return true; }
  static lua_State* Get(lua_State* L, int) { return L; }
  static std::string Name() { return ""; }
};
template <>
struct Arg<Varargs> {
  static constexpr int kConsumes = 0;  // takes what is left
  static bool Is(lua_State*, int) { return true; }
  static Varargs Get(lua_State* L, int i) { return {L, i, lua_gettop(L) - i + 1 > 0 ? lua_gettop(L) - i + 1 : 0}; }
  static std::string Name() { return "..."; }
};

template <class... A>
constexpr std::array<int, sizeof...(A) + 1> Offsets() {
  std::array<int, sizeof...(A) + 1> o{};
  int k = 0, at = 0;
  ((o[k++] = at, at += Arg<A>::kConsumes), ...);
  o[k] = at;
  return o;
}
template <class... A>
constexpr bool kVariadic = (std::is_same_v<std::decay_t<A>, Varargs> || ...);

// ---- results ---------------------------------------------------------------

template <class T, class = void>
struct IsBoundClass : std::false_type {};
template <class T>
struct IsBoundClass<T, std::enable_if_t<Stack<T>::kBoundClass>> : std::true_type {};

template <class R, class = void>
struct Ret {
  using D = std::remove_cv_t<std::remove_reference_t<R>>;
  static int Push(lua_State* L, R&& r) {
    if constexpr (std::is_lvalue_reference_v<R> && IsBoundClass<D>::value) {
      // A reference to a bound object: values are copied, others keep identity.
      if (ClassOf<D>().isValue) Stack<D>::Push(L, r);
      else PushObject(L, &r);
    } else {
      Stack<D>::Push(L, std::forward<R>(r));
    }
    return 1;
  }
  static std::string Name() { return Stack<D>::Name(); }
};
// Results the function pushed itself.
struct Pushed {
  int count = 0;
};
template <>
struct Ret<Pushed> {
  static int Push(lua_State*, Pushed p) { return p.count; }
  static std::string Name() { return "any"; }
};
template <class... T>
struct Ret<std::tuple<T...>> {
  static int Push(lua_State* L, std::tuple<T...>&& r) {
    Stack<std::tuple<T...>>::Push(L, r);
    return static_cast<int>(sizeof...(T));
  }
  static std::string Name() { return Stack<std::tuple<T...>>::Name(); }
};

// ---- function shapes -------------------------------------------------------

template <class F>
struct Traits : Traits<decltype(&F::operator())> {
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Traits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Traits<R (*)(A...) noexcept> : Traits<R (*)(A...)> {};
#define LUABIND_MEMBER_TRAITS(QUAL)                         \
  template <class C, class R, class... A>                   \
  struct Traits<R (C::*)(A...) QUAL> {                      \
    using Result = R;                                       \
    using Args = std::tuple<A...>;                          \
    using Class = C;                                        \
    static constexpr bool kMember = true;                   \
  };
LUABIND_MEMBER_TRAITS()
LUABIND_MEMBER_TRAITS(const)
LUABIND_MEMBER_TRAITS(noexcept)
LUABIND_MEMBER_TRAITS(const noexcept)
#undef LUABIND_MEMBER_TRAITS

// ---- callables -------------------------------------------------------------

class Callable {
 public:
  virtual ~Callable() = default;
  // Converts the arguments from `first` (and self at 1 for methods), calls,
  // pushes the results and returns their count. Throws on failure.
  virtual int Call(lua_State* L) = 0;
  // Do the Lua types from `first` fit (self not included)?
  virtual bool Match(lua_State* L) const = 0;
  virtual int Arity() const = 0;  // Lua arguments taken after self; -1: variadic
  virtual std::string Params() const = 0;
  virtual std::string Result() const = 0;

  std::string name;   // "Core.AABB.IsContain"
  int first = 1;      // stack index of the first argument
  bool method = false;
};

[[noreturn]] void ThrowDestroyedSelf(lua_State* L, int idx);

// Trailing arguments left out read as nil: the stack is filled up to the
// callable's arity (nothing happens for variadic callables).
void PadArgs(lua_State* L, int first, int arity);

template <class S>
struct SelfArg {
  using C = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<S>>>;
  static C* Get(lua_State* L) {
    void* p = ToClassPtr(L, 1, &ClassOf<C>(), false);
    return static_cast<C*>(p);
  }
};

template <class F, class R, class ArgsTuple>
class FnCallable;

template <class F, class R, class... A>
class FnCallable<F, R, std::tuple<A...>> : public Callable {
 public:
  explicit FnCallable(F f) : f_(std::move(f)) {}

  int Call(lua_State* L) override {
    PadArgs(L, first, Arity());
    return Apply(L, std::index_sequence_for<A...>{});
  }
  bool Match(lua_State* L) const override { return MatchAll(L, std::index_sequence_for<A...>{}); }
  int Arity() const override { return kVariadic<A...> ? -1 : Offsets<A...>()[sizeof...(A)]; }
  std::string Params() const override {
    std::string s;
    ((s += Arg<A>::Name().empty() ? std::string() : (s.empty() ? "" : ", ") + Arg<A>::Name()), ...);
    return s;
  }
  std::string Result() const override {
    if constexpr (std::is_void_v<R>) return "";
    else return Ret<R>::Name();
  }

 private:
  template <size_t... I>
  bool MatchAll(lua_State* L, std::index_sequence<I...>) const {
    constexpr auto o = Offsets<A...>();
    (void)o;
    (void)L;
    return (Arg<A>::Is(L, first + o[I]) && ...);
  }
  template <class... X>
  int Finish(lua_State* L, X&&... x) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(f_, std::forward<X>(x)...);
      return 0;
    } else {
      return Ret<R>::Push(L, std::invoke(f_, std::forward<X>(x)...));
    }
  }
  template <size_t... I>
  int Apply(lua_State* L, std::index_sequence<I...>) {
    constexpr auto o = Offsets<A...>();
    (void)o;
    // A braced list converts left to right, so the first wrong argument is the one named.
    std::tuple<decltype(Arg<A>::Get(L, 0))...> args{Arg<A>::Get(L, first + o[I])...};
    return std::apply([&](auto&&... x) { return Finish(L, std::forward<decltype(x)>(x)...); }, std::move(args));
  }

  F f_;
};

// Methods: the first C++ parameter is self (T&, const T& or T*), read at 1.
template <class F, class Self, class... A>
class MethodCallable : public Callable {
 public:
  explicit MethodCallable(F f) : f_(std::move(f)) {
    method = true;
    first = 2;
  }
  using C = typename SelfArg<Self>::C;
  int Call(lua_State* L) override {
    PadArgs(L, first, Arity());
    return Apply(L, std::index_sequence_for<A...>{});
  }
  bool Match(lua_State* L) const override { return MatchAll(L, std::index_sequence_for<A...>{}); }
  int Arity() const override { return kVariadic<A...> ? -1 : Offsets<A...>()[sizeof...(A)]; }
  std::string Params() const override {
    std::string s;
    ((s += Arg<A>::Name().empty() ? std::string() : (s.empty() ? "" : ", ") + Arg<A>::Name()), ...);
    return s;
  }
  std::string Result() const override {
    using R = decltype(std::invoke(std::declval<F&>(), std::declval<Self>(), std::declval<A>()...));
    if constexpr (std::is_void_v<R>) return "";
    else return Ret<R>::Name();
  }

 private:
  template <size_t... I>
  bool MatchAll(lua_State* L, std::index_sequence<I...>) const {
    constexpr auto o = Offsets<A...>();
    (void)o;
    (void)L;
    return (Arg<A>::Is(L, first + o[I]) && ...);
  }
  template <size_t... I>
  int Apply(lua_State* L, std::index_sequence<I...>) {
    constexpr auto o = Offsets<A...>();
    (void)o;
    C* self = SelfArg<Self>::Get(L);
    // A braced list converts left to right, so the first wrong argument is the one named.
    std::tuple<decltype(Arg<A>::Get(L, 0))...> args{Arg<A>::Get(L, first + o[I])...};
    using R = decltype(std::invoke(f_, Deref(self), std::get<I>(std::move(args))...));
    if constexpr (std::is_void_v<R>) {
      std::invoke(f_, Deref(self), std::get<I>(std::move(args))...);
      return 0;
    } else {
      return Ret<R>::Push(L, std::invoke(f_, Deref(self), std::get<I>(std::move(args))...));
    }
  }
  static decltype(auto) Deref(C* self) {
    if constexpr (std::is_pointer_v<Self>) return self;
    else return static_cast<Self>(*self);
  }
  F f_;
};

template <class Tuple>
struct SplitSelf;
template <class S, class... A>
struct SplitSelf<std::tuple<S, A...>> {
  using Self = S;
  template <class F>
  using Callable = MethodCallable<F, S, A...>;
};

// A static (free) callable of f.
template <class F>
std::unique_ptr<Callable> MakeStatic(F f) {
  using Tr = Traits<F>;
  static_assert(!Tr::kMember, "use MakeMethod for member functions");
  return std::make_unique<FnCallable<F, typename Tr::Result, typename Tr::Args>>(std::move(f));
}

template <class C, class PM, class... A>
std::unique_ptr<Callable> MakeMethodFromMember(PM pm, std::type_identity<std::tuple<A...>>) {
  using Tr = Traits<PM>;
  using R = typename Tr::Result;
  constexpr bool kConst = std::is_invocable_v<PM, const C&, A...>;
  using Self = std::conditional_t<kConst, const C&, C&>;
  auto fn = [pm](Self self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
  return std::make_unique<MethodCallable<decltype(fn), Self, A...>>(std::move(fn));
}

// A method callable: a member function pointer, or a callable whose first
// parameter is self.
template <class F>
std::unique_ptr<Callable> MakeMethod(F f) {
  using Tr = Traits<F>;
  if constexpr (Tr::kMember) {
    using C = typename Tr::Class;
    return MakeMethodFromMember<C>(f, std::type_identity<typename Tr::Args>{});
  } else {
    using Split = SplitSelf<typename Tr::Args>;
    return std::make_unique<typename Split::template Callable<F>>(std::move(f));
  }
}

// Candidates of one name, picked by argument count and Lua types.
class OverloadSet : public Callable {
 public:
  std::vector<Callable*> candidates;
  int Call(lua_State* L) override;
  bool Match(lua_State* L) const override;
  int Arity() const override { return candidates.size() == 1 ? candidates[0]->Arity() : -1; }
  std::string Params() const override { return candidates.empty() ? "" : candidates[0]->Params(); }
  std::string Result() const override { return candidates.empty() ? "" : candidates[0]->Result(); }
};

// Runs c; on failure pushes the error message and returns -1.
int SafeCall(lua_State* L, Callable* c) noexcept;
// lua_CFunction over upvalue 1, a light userdata Callable*.
int Dispatch(lua_State* L);
void PushCallable(lua_State* L, Callable* c);

}  // namespace luabind
