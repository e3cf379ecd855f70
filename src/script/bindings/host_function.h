// A host function handed to Lua as a plain Lua function: for callback
// properties that a host filled with a function of its own. The closure owns
// the function and lets it go when Lua collects the closure.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/lua/luabind.h"

namespace Core::Bindings {

namespace detail {
inline int CallHostFunction(lua_State* L) {
  auto* c = *static_cast<luabind::Callable**>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = luabind::SafeCall(L, c);
  return n >= 0 ? n : lua_error(L);
}
inline int FreeHostFunction(lua_State* L) {
  auto** slot = static_cast<luabind::Callable**>(lua_touserdata(L, 1));
  delete *slot;
  *slot = nullptr;
  return 0;
}
}  // namespace detail

// Pushes `f` (any callable the binding layer can convert) as a Lua function;
// `name` names it in error messages.
template <class F>
void PushHostFunction(lua_State* L, const std::string& name, F f) {
  std::unique_ptr<luabind::Callable> c = luabind::MakeStatic(std::move(f));
  c->name = name;
  auto** slot = static_cast<luabind::Callable**>(lua_newuserdatauv(L, sizeof(luabind::Callable*), 0));
  *slot = c.release();
  if (luaL_newmetatable(L, "Core.Bindings.HostFunction")) {
    lua_pushcfunction(L, &detail::FreeHostFunction);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &detail::CallHostFunction, 1);
}

}  // namespace Core::Bindings
