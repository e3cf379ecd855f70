// References on Lua functions and protected calls.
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

// Keeps Lua functions reachable for the host through registry references and turns failed Lua
// calls into C++ exceptions. Copies of a Function share one Ref, whose destructor only queues the
// slot in VmCore; ReleaseQueued frees it later, so dropping a copy never calls into Lua. Traceback
// appends the stack to the error text, and ThrowPcallError splits it off again.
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

size_t VmCore::ReleaseQueued() {
  std::vector<int> refs;
  {
    // Swapping the queue out lets luaL_unref run without the lock; a concurrent Drop starts a
    // fresh queue.
    std::lock_guard lk(mu);
    refs.swap(dropped);
    droppedCount.store(0, std::memory_order_release);
  }
  if (L)
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
  return refs.size();
}

int Traceback(lua_State* L) {
  // The handler runs before the stack unwinds, so the failing frames are still there for the sink.
  if (DebugSink* sink = RemoteDebugger::Sink(); sink && State::From(L)->Debugged()) sink->HostCallError(L);
  std::string msg = ErrorText(L, 1);
  luaL_traceback(L, L, msg.c_str(), 1);
  return 1;
}

void ThrowPcallError(lua_State* L, int top, int status) {
  std::string full = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : ErrorText(L, -1);
  lua_settop(L, top);
  if (status == LUA_ERRMEM) full = "not enough memory";
  std::string message = full, stack;
  // "a.lua:3: boom\nstack traceback:..." gives the message "a.lua:3: boom"; the + 1 below skips
  // the newline.
  if (auto at = full.find("\nstack traceback:"); at != std::string::npos) {
    message = full.substr(0, at);
    stack = full.substr(at + 1);
  }
  throw LuaError(message, stack);
}

Function::Ref::~Ref() {
  if (ref != LUA_NOREF && ref != LUA_REFNIL && vm->L) vm->Drop(ref);
}

Function Function::FromStack(lua_State* L, int idx) {
  Function f;
  if (lua_isnoneornil(L, idx)) return f;
  State* s = State::From(L);
  // luaL_ref pops what it stores, so a copy is pushed to leave the caller's stack unchanged.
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
    if (ref_->vm->L) ref_->vm->ReleaseNow(ref_->ref);
    // The Ref is shared: this makes every copy read as null and keeps ~Ref from queueing the slot
    // again.
    ref_->ref = LUA_NOREF;
  }
  ref_.reset();
}

lua_State* Function::CheckCallable() const {
  if (!ref_) throw engine::NullReferenceError("the callback is null");
  if (ref_->ref == LUA_NOREF) throw engine::NullReferenceError("the callback has been disposed");
  if (!ref_->vm->L) throw engine::NullReferenceError("the Lua state of the callback has been closed");
  return ref_->vm->L;
}

}  // namespace luabind
