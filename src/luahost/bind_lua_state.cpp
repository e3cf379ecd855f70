#include "luahost/bind_lua_state.h"

#include "luahost/fatal_error_page.h"
#include "luahost/lua_state.h"
#include "platform/lua/luabind.h"

namespace Core::Bindings {

using luabind::Class;

void BindLuaState(luabind::State& s) {
  Class<LuaState>(s, "Core.LuaState")
      .Enum("ErrorFrom", {{"Lua", static_cast<long long>(LuaState::ErrorFrom::Lua)},
                          {"Host", static_cast<long long>(LuaState::ErrorFrom::Host)}})
      .Method("Init", &LuaState::Init)
      .Method("ReinitLuaState", &LuaState::ReinitLuaState)
      .Method("OnUpdate", &LuaState::OnUpdate)
      .Method("CallReceivePlatformMsg", &LuaState::CallReceivePlatformMsg)
      .Method("OnApplicationFocus", &LuaState::OnApplicationFocus)
      .Method("OnApplicationPause", &LuaState::OnApplicationPause)
      .Method("ShowFatalErrorPage", &LuaState::ShowFatalErrorPage)
      .Method("CloseFatalErrorPage", &LuaState::CloseFatalErrorPage)
      .Method("DestroyLuaState", &LuaState::DestroyLuaState)
      .Method("Destroy", &LuaState::Destroy);
  // A page made by a script is the script's to destroy: its button closes the
  // host's page (if any) and restarts the scripts like the host's own, but
  // only Destroy takes this page out of the scene.
  Class<FatalErrorPage>(s, "Core.FatalErrorPage")
      .Ctor<>()
      .StaticProperty("FatalErrorNode", &FatalErrorPage::FatalErrorNode)
      .Method("Destroy", &FatalErrorPage::Destroy);
}

}  // namespace Core::Bindings
