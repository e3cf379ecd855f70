/*
 * Registers the root component's class with a script VM, alone or together with the rest of the
 * script API. The accessors go in as static properties and functions, so a script reads them off
 * the class; the two platform message calls are instance methods and need the object that Instance
 * yields.
 */
#include "app/bind_game_main.h"

#include "app/game_main.h"
#include "luahost/bind_lua_state.h"
#include "net/channel/network_manager.h"
#include "net/http/download_mgr.h"
#include "net/http/hotfix_down_manager.h"
#include "platform/lua/luabind.h"
#include "res/prefab_pool.h"
#include "res/res_manager.h"
#include "res/scene_manager.h"
#include "script/bindings/bindings.h"
#include "ui/emoji_manager.h"
#include "ui/trie.h"

namespace Core::Bindings {

using luabind::Class;

// Language and RootSceneNode are the two properties with a setter; the others have a getter alone.
// The manager getters can yield null, so scripts must expect that around start-up and tear-down.
void BindGameMain(luabind::State& s) {
  Class<GameMain>(s, "GameMain")
      .Base<engine::Component>()
      .StaticProperty("Instance", &GameMain::Instance)
      .StaticProperty("RuntimeStore", &GameMain::RuntimeStore)
      .StaticProperty("ResManager", &GameMain::ResManager)
      .StaticProperty("Language", &GameMain::Language, &GameMain::SetLanguage)
      .StaticProperty("LuaState", &GameMain::LuaState)
      .StaticProperty("NetworkManager", &GameMain::NetworkManager)
      .StaticProperty("PrefabPool", &GameMain::PrefabPool)
      .StaticProperty("SceneManager", &GameMain::SceneManager)
      .StaticProperty("HotfixDownManager", &GameMain::HotfixDownManager)
      .StaticProperty("DownloadMgr", &GameMain::DownloadMgr)
      .StaticProperty("EmojiManager", &GameMain::EmojiManager)
      .StaticProperty("Trie", &GameMain::Trie)
      .StaticProperty("RootSceneNode", &GameMain::RootSceneNode, &GameMain::SetRootSceneNode)
      .Static("GetFreeDiskSpace", &GameMain::GetFreeDiskSpace)
      .Static("GetCrashReportID", &GameMain::GetCrashReportID)
      .Method("TavikSendMsgToPlatform", &GameMain::TavikSendMsgToPlatform)
      .Method("TavikReceivePlatformMsg", &GameMain::TavikReceivePlatformMsg);
}

// All three steps register into the same State. BindGameMain is also handed out by itself as the
// bindRoot link.
void BindScriptApi(luabind::State& s) {
  BindAll(s);
  BindLuaState(s);
  BindGameMain(s);
}

}  // namespace Core::Bindings
