/*
 * Owns the managers and the Lua host, and ties them to the engine's component callbacks. Start
 * records the root in sGameMain, installs the links other layers use to reach it, then builds the
 * managers and lastly the Lua host; OnDestroy ends the host first and then releases managers. The
 * static accessors look the root up through Live on each call, so callers must expect null.
 * Platform messages wait in _NativeMsgs and are handed over in order, on arrival or from Update.
 */
#include "app/game_main.h"

#include "app/bind_game_main.h"
#include "app/component_types.h"
#include "base/const_info.h"
#include "base/log.h"
#include "base/script_hooks.h"
#include "geom/map_file.h"
#include "net/channel/network_manager.h"
#include "net/http/download_mgr.h"
#include "net/http/hotfix_down_manager.h"
#include "platform/android/java_bridge.h"
#include "platform/android/tavik_message.h"
#include "res/prefab_pool.h"
#include "res/res_manager.h"
#include "res/scene_manager.h"
#include "storage/file_stream_native.h"
#include "ui/emoji_manager.h"
#include "ui/trie.h"

namespace {
engine::Handle<GameMain> sGameMain;

// A function-local static is built on first use, so a factory may be set at any time before Start,
// even during static initialisation.
GameMain::LuaStateFactory& Factory() {
  static GameMain::LuaStateFactory f;
  return f;
}
}  // namespace

GameMain::GameMain() = default;
GameMain::~GameMain() = default;

// The locked pointer is dropped at the end of the statement, so the result does not keep the
// component alive and should not be stored.
GameMain* GameMain::Instance() { return sGameMain.Weak().lock().get(); }

GameMain* GameMain::Live() { return sGameMain.Get(); }

Core::RuntimeStore* GameMain::RuntimeStore() {
  GameMain* g = Live();
  return g ? g->_RuntimeStore.get() : nullptr;
}

Core::LuaState* GameMain::LuaState() {
  GameMain* g = Live();
  return g ? g->_LuaState.get() : nullptr;
}

Core::NetworkManager* GameMain::NetworkManager() {
  GameMain* g = Live();
  return g ? g->_NetworkManager.get() : nullptr;
}

Core::HotfixDownManager* GameMain::HotfixDownManager() {
  GameMain* g = Live();
  return g ? g->_HotfixDownManager.get() : nullptr;
}

Core::EmojiManager* GameMain::EmojiManager() {
  GameMain* g = Live();
  return g ? g->_EmojiManager.get() : nullptr;
}

Core::Trie* GameMain::Trie() {
  GameMain* g = Live();
  return g ? g->_Trie.get() : nullptr;
}

Core::DownloadMgr* GameMain::DownloadMgr() {
  GameMain* g = Live();
  return g ? g->_DownloadMgr.get() : nullptr;
}

Core::ResManager* GameMain::ResManager() {
  GameMain* g = Live();
  return g ? g->_ResManager.get() : nullptr;
}

Core::PrefabPool* GameMain::PrefabPool() {
  GameMain* g = Live();
  return g ? g->_PrefabPool.get() : nullptr;
}

Core::SceneManager* GameMain::SceneManager() {
  GameMain* g = Live();
  return g ? g->_SceneManager.get() : nullptr;
}

std::string GameMain::Language() {
  Core::ResManager* m = ResManager();
  return m ? m->Language() : std::string();
}

void GameMain::SetLanguage(const std::string& lan) {
  Core::ResManager* m = ResManager();
  // Setting the language already in use is skipped, so the manager's SetLanguage runs only on a
  // real change; without a live root the request is dropped.
  if (m && m->Language() != lan) m->SetLanguage(lan);
}

engine::SceneObject* GameMain::RootSceneNode() {
  GameMain* g = Live();
  return g ? g->_RootSceneNode.Get() : nullptr;
}

void GameMain::SetRootSceneNode(engine::SceneObject* node) {
  // Without a live root the node is not remembered, so this has an effect only once Start has
  // recorded the root.
  if (GameMain* g = Live()) g->_RootSceneNode = engine::Handle<engine::SceneObject>(node);
}

// Start reads the factory once, so a later change does not touch a host already made. Passing an
// empty function brings back the plain LuaState.
void GameMain::SetLuaStateFactory(LuaStateFactory factory) { Factory() = std::move(factory); }

void GameMain::TavikSendMsgToPlatform(const std::string& msgJson) {
  try {
    android::AndroidJavaClass cls(android::kTavikMessageClass);
    cls.CallStatic("PlatformReceiveTavikMsg", msgJson);
  } catch (const std::exception& e) {
    // With no arguments the text is logged as is, so braces in the exception's message are not
    // taken for placeholders.
    Core::Log::ErrorLog(e.what());
  } catch (...) {
    Core::Log::ErrorLog("PlatformReceiveTavikMsg failed");
  }
}

int64_t GameMain::GetFreeDiskSpace() {
  try {
    android::AndroidJavaClass cls(android::kTavikMessageClass);
    int64_t v = cls.CallStatic<int64_t>("GetFreeDiskSpace");
    // Zero stands for a negative answer and for a failed call as well as for a full disk, so
    // callers can't tell these apart.
    return v > 0 ? v : 0;
  } catch (...) {
    return 0;
  }
}

std::optional<std::string> GameMain::GetCrashReportID() {
  try {
    android::AndroidJavaClass cls(android::kTavikMessageClass);
    return cls.CallStatic<std::optional<std::string>>("GetCrashReportAppID");
  } catch (...) {
    // The built-in id is used only when the call throws; an empty optional from the platform is
    // returned as it is.
    return Core::ConstInfo::CrashReportAppID();
  }
}

void GameMain::TavikReceivePlatformMsg(const std::string& msgJson) {
  _NativeMsgs.push_back(msgJson);
  // Before the host exists the message just stays queued, and the first Update with a host hands
  // it over.
  if (_LuaState) ProcessNativeMsgs();
}

void GameMain::ProcessNativeMsgs() {
  if (_NativeMsgs.empty() || _ProcessingMsgs) return;  // a message that arrives while the queue is handed out waits its turn
  _ProcessingMsgs = true;
  // The destructor clears the flag on every way out, including an exception from the script call;
  // a flag left set would block the queue for good.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{_ProcessingMsgs};
  while (!_NativeMsgs.empty() && _LuaState) {
    // A message leaves the queue only after the host has accepted it. On false it stays at the
    // front and Update tries again next frame, so order is kept. If the handler for A causes B to
    // arrive, B is appended, the nested call returns at once, and this loop delivers B after A;
    // appending to a deque leaves the reference to A valid.
    if (!_LuaState->CallReceivePlatformMsg(_NativeMsgs.front())) break;
    _NativeMsgs.pop_front();
  }
}

// The areas and the Lua host reach the scripts and the managers only through
// these, which go through the root's accessors (null after tear-down).
void InstallRootLinks() {
  Core::ScriptHooks hooks;
  hooks.hostError = [] {
    if (Core::LuaState* ls = GameMain::LuaState()) ls->LuaErrorCatch(Core::LuaState::ErrorFrom::Host);
  };
  hooks.language = [](const std::string& key) -> std::optional<std::string> {
    Core::LuaState* ls = GameMain::LuaState();
    return ls ? ls->GetLanguage(key) : std::nullopt;
  };
  hooks.netMessage = [](int32_t opcode, int32_t seq, int32_t channel, const uint8_t* bytes, int32_t head,
                        int32_t len) {
    if (Core::LuaState* ls = GameMain::LuaState()) ls->ProtectedCallGlobalNetMessage(opcode, seq, channel, bytes, head, len);
  };
  Core::ScriptHooks::Install(std::move(hooks));
  Core::LuaHostLinks links;
  links.resManager = [] { return GameMain::ResManager(); };
  links.prefabPool = [] { return GameMain::PrefabPool(); };
  links.sceneManager = [] { return GameMain::SceneManager(); };
  links.rootSceneNode = [] { return GameMain::RootSceneNode(); };
  links.crashReportId = [] { return GameMain::GetCrashReportID(); };
  links.bindRoot = &Core::Bindings::BindGameMain;
  // Downloads the ending scripts started would call into a VM that is gone.
  links.scriptsEnding = [] {
    if (Core::DownloadMgr* mgr = GameMain::DownloadMgr()) mgr->Destroy();
    Core::DownloadUnit::DisposeAll();
  };
  links.luaState = [] { return GameMain::LuaState(); };
  Core::LuaState::SetLinks(std::move(links));
}

void GameMain::Start() {
  // Recorded first because the links and accessors used below find the root through this handle.
  sGameMain = engine::Handle<GameMain>(this);
  // Must come before the Lua host is made and initialised, as the links carry the host's way to
  // the managers and to BindGameMain.
  InstallRootLinks();
  Core::RegisterComponentTypes();
  Core::FileStreamNative::Init();
  Core::Log::InitLog();
  Core::Log::ReleaseLog("Game started!!!");
  _RuntimeStore = std::make_unique<Core::RuntimeStore>();
  _ResManager = std::make_unique<Core::ResManager>();
  _PrefabPool = std::make_unique<Core::PrefabPool>();
  _NetworkManager = std::make_unique<Core::NetworkManager>();
  // The target is a raw pointer to an object owned here, so OnDestroy clears it before releasing
  // the manager.
  Core::NetworkManager::SetEventTarget(_NetworkManager.get());
  _SceneManager = std::make_unique<Core::SceneManager>();
  _HotfixDownManager = std::make_unique<Core::HotfixDownManager>();
  _DownloadMgr = std::make_unique<Core::DownloadMgr>();
  _EmojiManager = std::make_unique<Core::EmojiManager>();
  Core::EmojiManager::SetRoot(_EmojiManager.get());
  _Trie = std::make_unique<Core::Trie>();
  Core::Log::ReleaseLog("Base manager init finished!!!");
  _LuaState = Factory() ? Factory()() : std::make_unique<Core::LuaState>();
  // Called only after the host is stored in _LuaState, so code run by Init can already reach it
  // through GameMain::LuaState().
  _LuaState->Init();
  // Once per start-up: a later restart of the scripts does not come here.
  _EmojiManager->InitEmoji();
  _Trie->InitFilter();
}

void GameMain::Update() {
  if (_LuaState) _LuaState->OnUpdate();
  // Picks up messages that came before the host existed or that the host turned down earlier.
  if (!_NativeMsgs.empty()) ProcessNativeMsgs();
  Core::Log::Update(engine::Runtime::Get().DeltaTime());
}

void GameMain::OnApplicationFocus(bool focus) {
  if (_LuaState) _LuaState->OnApplicationFocus(focus);
}

void GameMain::OnApplicationPause(bool pause) {
  if (_LuaState) _LuaState->OnApplicationPause(pause);
}

void GameMain::OnApplicationQuit() { Core::Log::ReleaseLog("Game quit!!!"); }

void GameMain::OnDestroy() {
  // Exceptions are caught here so that a failing script shutdown can't stop the rest of the
  // tear-down.
  try {
    if (_LuaState) _LuaState->Destroy();
    _LuaState.reset();
  } catch (const std::exception& e) {
    const auto* traced = dynamic_cast<const engine::TracedError*>(&e);
    // A TracedError brings its own stack; for other exceptions the stack is taken here, in the
    // handler, and does not show where the throw happened.
    Core::Log::ErrorLog("LuaState destroy failed. ErrMsg: {0}. ErrStack: {1}", e.what(),
                        traced ? traced->Stack() : engine::CaptureStackTrace());
    if (_NetworkManager) _NetworkManager->Stop();
  } catch (...) {
    Core::Log::ErrorLog("LuaState destroy failed. ErrMsg: {0}. ErrStack: {1}", "unknown failure",
                        engine::CaptureStackTrace());
    if (_NetworkManager) _NetworkManager->Stop();
  }
  // Only the shared pointer is cleared; the emoji manager itself, like the trie, lives until the
  // component is destroyed.
  Core::EmojiManager::SetRoot(nullptr);
  _DownloadMgr.reset();
  _HotfixDownManager.reset();
  Core::DownloadUnit::DisposeAll();  // the ones the scripts made themselves
  Core::NetworkManager::SetEventTarget(nullptr);
  _NetworkManager.reset();
  _SceneManager.reset();
  _PrefabPool.reset();
  _ResManager.reset();
  _RuntimeStore.reset();
  // Has to precede UninitLog, because lines written once the log file is closed are not stored.
  Core::Log::ReleaseLog("Game destroy!!!");
  Core::MapFileText::SetLoader(nullptr);
  Core::Log::UninitLog();
  Core::FileStreamNative::Destroy();
}
