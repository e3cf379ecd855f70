/*
 * Makes the Lua host's own two classes available to scripts. BindLuaState hands the help text to
 * the binding state and then registers LuaState and FatalErrorPage, pairing each script name with
 * a C++ member pointer. No state is kept here: what a script calls runs directly in those classes.
 */
#include <string_view>

#include "luahost/bind_lua_state.h"

#include "luahost/fatal_error_page.h"
#include "luahost/lua_state.h"
#include "platform/lua/luabind.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.LuaState -- the Lua host: starts the scripts, calls their entry points and restarts them after a fatal error
Core.LuaState.ErrorFrom -- where a fatal error came from; the host passes Host for every error it reports
Core.LuaState.CallReceivePlatformMsg(msgJson) -- hands a platform message to GlobalReceivePlatformMsg; its answer, false when there is none
Core.LuaState.CloseFatalErrorPage() -- takes the fatal-error page down; the next frame restarts the scripts without the downloaded updates
Core.LuaState.Destroy() -- ends the scripts, as DestroyLuaState
Core.LuaState.DestroyLuaState() -- calls GlobalDestroy and disposes of the Lua state (from the host only: a script cannot end its own state)
Core.LuaState.Init() -- starts the scripts, as ReinitLuaState(false)
Core.LuaState.OnApplicationFocus(focus) -- calls GlobalOnApplicationFocus when the script has it
Core.LuaState.OnApplicationPause(pause) -- calls GlobalOnApplicationPause when the script has it
Core.LuaState.OnUpdate() -- the frame step: a pending restart, or GlobalUpdate with the frame time
Core.LuaState.ReinitLuaState(delay) -- restarts the scripts from scratch; at the next frame when delay is true (or when asked from a script)
Core.LuaState.ShowFatalErrorPage() -- puts up the fatal-error page under the root node's mFatalErrorNode, or restarts at the next frame
  when there is no such node
Core.FatalErrorPage -- the page shown when the scripts cannot run; its button restarts them
Core.FatalErrorPage() -- builds the page from the template FatalErrorPage.prefab and wires its button
Core.FatalErrorPage.FatalErrorNode -- the node named mFatalErrorNode by the root scene node's RRPrefab, or nil
Core.FatalErrorPage.Destroy() -- removes the page from the scene
)doc";

}  // namespace

// The names given here are what scripts write, so renaming a C++ method leaves scripts working as
// long as its string stays. LuaState is bound without a constructor, while FatalErrorPage has one
// and can be made by a script; that constructor throws FatalErrorPageError when the content lacks
// the template or the button.
void BindLuaState(luabind::State& s) {
  // Each entry of the text is keyed by the full script name, such as Core.LuaState.Init. A member
  // added, renamed or removed below needs the same change there, or the help and the binding drift
  // apart.
  s.Document(kApiDocs);
  // ErrorFrom is a C++ enum, so its values are cast to plain integers for the script side. Init
  // and ReinitLuaState are separate entries, as are Destroy and DestroyLuaState, so scripts may
  // use either name of each pair.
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
