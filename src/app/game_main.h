// The root component: brings up the log and the managers, drives the frame
// work, queues the platform's messages for the scripts and tears down.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime_store.h"
#include "platform/engine/runtime.h"
#include "luahost/lua_state.h"

namespace Core {
class ResManager;
class PrefabPool;
class SceneManager;
}

namespace Core {
class NetworkManager;
}

namespace Core {
class HotfixDownManager;
class DownloadMgr;
class EmojiManager;
class Trie;
}  // namespace Core

class GameMain : public engine::Component {
 public:
  GameMain();
  ~GameMain() override;
  std::string TypeName() const override { return "GameMain"; }

  // The recorded root component (no liveness test), or null before start-up.
  static GameMain* Instance();
  // Null when no live root is recorded.
  static Core::RuntimeStore* RuntimeStore();
  static Core::ResManager* ResManager();
  static Core::PrefabPool* PrefabPool();
  static Core::SceneManager* SceneManager();
  // The language code that names language-specific content: the resource
  // manager's; the empty string when there is no live root.
  static std::string Language();
  static void SetLanguage(const std::string& lan);
  static Core::LuaState* LuaState();
  static Core::NetworkManager* NetworkManager();
  static Core::HotfixDownManager* HotfixDownManager();
  static Core::DownloadMgr* DownloadMgr();
  static Core::EmojiManager* EmojiManager();
  static Core::Trie* Trie();
  static engine::SceneObject* RootSceneNode();
  static void SetRootSceneNode(engine::SceneObject* node);

  // To the platform layer; failures are logged, never thrown.
  void TavikSendMsgToPlatform(const std::string& msgJson);
  static int64_t GetFreeDiskSpace();
  static std::optional<std::string> GetCrashReportID();
  // From the platform layer: queued, and handed to the scripts at once when
  // the Lua host exists.
  void TavikReceivePlatformMsg(const std::string& msgJson);

  // Makes the Lua host at start-up; hosts and tests may replace it before the
  // root starts. The default makes the plain LuaState.
  using LuaStateFactory = std::function<std::unique_ptr<Core::LuaState>()>;
  static void SetLuaStateFactory(LuaStateFactory factory);
  size_t PendingPlatformMessages() const { return _NativeMsgs.size(); }

  void Start() override;
  void Update() override;
  void OnApplicationFocus(bool focus) override;
  void OnApplicationPause(bool pause) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

 private:
  static GameMain* Live();
  void ProcessNativeMsgs();

  std::unique_ptr<Core::RuntimeStore> _RuntimeStore;
  std::unique_ptr<Core::ResManager> _ResManager;
  std::unique_ptr<Core::PrefabPool> _PrefabPool;
  std::unique_ptr<Core::SceneManager> _SceneManager;
  std::unique_ptr<Core::NetworkManager> _NetworkManager;
  std::unique_ptr<Core::HotfixDownManager> _HotfixDownManager;
  std::unique_ptr<Core::DownloadMgr> _DownloadMgr;
  std::unique_ptr<Core::EmojiManager> _EmojiManager;
  std::unique_ptr<Core::Trie> _Trie;
  std::unique_ptr<Core::LuaState> _LuaState;
  engine::Handle<engine::SceneObject> _RootSceneNode;
  std::deque<std::string> _NativeMsgs;
  bool _ProcessingMsgs = false;
};
