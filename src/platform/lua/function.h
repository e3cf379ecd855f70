// The Lua binding layer, part three: host-held references on Lua functions.
//
// A Function keeps one registry reference on a Lua function. Copies share the
// reference. When the last copy goes away the reference is queued and let go
// by the VM's periodic release (State::Collect); Release() lets it go at once.
// A Function whose VM has been disposed reads as released.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lua/stack.h"

namespace luabind {

// The part of a VM that outlives it for the references still held by the host.
struct VmCore {
  lua_State* L = nullptr;  // null once the VM is disposed
  std::thread::id owner = std::this_thread::get_id();
  std::mutex mu;
  std::vector<int> dropped;
  std::atomic<size_t> droppedCount{0};  // dropped.size(), readable without the lock

  void Drop(int ref);
  // Lets go at once when called on the VM's thread, else queues.
  void ReleaseNow(int ref);
  // The periodic release: nothing to do is one load.
  size_t ReleaseDropped() { return droppedCount.load(std::memory_order_acquire) ? ReleaseQueued() : 0; }
  size_t ReleaseQueued();
};

// The message handler of host-to-Lua calls: adds the Lua traceback.
int Traceback(lua_State* L);
// Pops the error of a failed pcall and throws it as a LuaError.
[[noreturn]] void ThrowPcallError(lua_State* L, int top, int status);

class Function {
 public:
  Function() = default;
  // A reference on the function at idx (nil gives a null Function).
  static Function FromStack(lua_State* L, int idx);

  bool IsNull() const { return !ref_ || ref_->ref == LUA_NOREF || !ref_->vm->L; }
  explicit operator bool() const { return !IsNull(); }
  // Pushes the function, or nil when null.
  void Push(lua_State* L) const;
  lua_State* VM() const { return ref_ ? ref_->vm->L : nullptr; }
  // Same reference (copies of one Function).
  bool SameAs(const Function& o) const { return ref_ == o.ref_; }

  // Lets the Lua function go now (for every copy) and makes this one null.
  void Release();

  // Calls the function with the arguments; for a non-void R converts the
  // first result. A Lua error becomes a LuaError; so does a result of the
  // wrong type.
  template <class R = void, class... A>
  R Call(const A&... args) const {
    lua_State* L = CheckCallable();
    int top = lua_gettop(L);
    lua_pushcfunction(L, &Traceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
    (Stack<std::decay_t<A>>::Push(L, args), ...);
    int status = lua_pcall(L, sizeof...(A), std::is_void_v<R> ? 0 : 1, top + 1);
    if (status != LUA_OK) ThrowPcallError(L, top, status);
    if constexpr (std::is_void_v<R>) {
      lua_settop(L, top);
    } else {
      return Result<R>(L, top);
    }
  }

 private:
  struct Ref {
    std::shared_ptr<VmCore> vm;
    int ref = LUA_NOREF;
    ~Ref();
  };

  lua_State* CheckCallable() const;
  template <class R>
  static R Result(lua_State* L, int top) {
    int idx = lua_gettop(L);
    if constexpr (std::is_same_v<R, bool>) {
      bool v = lua_toboolean(L, idx);  // results use Lua truth
      lua_settop(L, top);
      return v;
    } else {
      if (!Stack<R>::Is(L, idx)) {
        std::string got = TypeOf(L, idx);
        lua_settop(L, top);
        throw LuaError("the callback returned " + got + " where " + Stack<R>::Name() + " was expected", "");
      }
      R v = Stack<R>::Get(L, idx);
      lua_settop(L, top);
      return v;
    }
  }

  std::shared_ptr<Ref> ref_;
};

template <>
struct Stack<Function> {
  static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || lua_isfunction(L, i); }
  static Function Get(lua_State* L, int i) {
    if (!Is(L, i)) throw Mismatch{i, "function"};
    return Function::FromStack(L, i);
  }
  static void Push(lua_State* L, const Function& f) { f.Push(L); }
  static std::string Name() { return "function"; }
};

}  // namespace luabind
