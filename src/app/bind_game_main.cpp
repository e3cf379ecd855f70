/*
 * Exposes the root game component to Lua and gives a Lua state its whole script API in one call.
 * The API texts and the class binding go into the same luabind state, so scripts reach the
 * managers as properties of one class table. The binding holds no state of its own: everything it
 * registers lives in the state passed in.
 */
#include <string_view>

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

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
GameMain -- the root component: owns every manager and drives the frame loop
GameMain.GetCrashReportID() -- the crash-report application id from the platform layer (or the package info)
GameMain.GetFreeDiskSpace() -- the free space of the data directory in bytes, 0 when unknown
GameMain.DownloadMgr -- the download manager
GameMain.EmojiManager -- the emoji table
GameMain.HotfixDownManager -- the hot-update download manager
GameMain.Instance -- the root component, or nil before start and after tear-down
GameMain.Language -- the resource manager's language code (cn until set)
GameMain.LuaState -- the Lua host
GameMain.NetworkManager -- the game-server channels
GameMain.PrefabPool -- the object template pool
GameMain.ResManager -- the resource manager
GameMain.RootSceneNode -- the scripts' root scene node; its RRPrefab names mFatalErrorNode for the fatal-error page
GameMain.RuntimeStore -- the typed key-value store that outlives restarts of the scripts
GameMain.SceneManager -- the scene loader
GameMain.Trie -- the word filter
GameMain.TavikReceivePlatformMsg(msgJson) -- queues a platform message for GlobalReceivePlatformMsg
GameMain.TavikSendMsgToPlatform(msgJson) -- sends a JSON message to the platform layer
)doc";

}  // namespace

// Texts and bindings are joined only by their spelling: the row "GameMain.Trie -- the word filter"
// belongs to the property bound as "Trie". The compiler checks neither, so a member that is added
// or renamed needs its row in kApiDocs changed with it.
void BindGameMain(luabind::State& s) {
  s.Document(kApiDocs);
  // The chain hands over addresses of GameMain members, not their present values, so no manager is
  // read while binding. Language and RootSceneNode also pass a setter; the other properties pass
  // one accessor only.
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

// All three steps must get the same state. BindGameMain names engine::Component as its base but
// does not register that class itself.
void BindScriptApi(luabind::State& s) {
  BindAll(s);
  BindLuaState(s);
  BindGameMain(s);
}

}  // namespace Core::Bindings
