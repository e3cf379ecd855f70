// The Lua host: owns the one Lua VM, loads scripts from the content
// packages, holds the scripts' ten global entry points and calls them for the
// frame, the network, the platform and errors, and recovers from a fatal
// error by starting the VM again from scratch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/lua_delegate.h"

namespace luabind {
class State;
}
namespace engine {
class SceneObject;
}

namespace Core {
class ResManager;
class PrefabPool;
class SceneManager;
class LuaState;
class FatalErrorPage;

// What the Lua host needs from the root: the managers it starts and stops and
// the root's own script classes. The root installs them at start-up; an unset
// link answers null (and binds nothing).
struct LuaHostLinks {
  std::function<ResManager*()> resManager;
  std::function<PrefabPool*()> prefabPool;
  std::function<SceneManager*()> sceneManager;
  std::function<engine::SceneObject*()> rootSceneNode;
  std::function<std::optional<std::string>()> crashReportId;
  std::function<void(luabind::State&)> bindRoot;
  // Called as the scripts go (a restart or the end), before their VM is disposed.
  std::function<void()> scriptsEnding;
  std::function<LuaState*()> luaState;  // the root's Lua host, for the fatal-error page's button
};

class LuaState {
 public:
  enum class ErrorFrom : int32_t { Lua = 0, Host = 1 };
  static constexpr size_t kInitialLoadBuffer = 204800;

  LuaState();
  virtual ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  virtual void Init() { ReinitLuaState(false); }
  void ReinitLuaState(bool delay);
  virtual void OnUpdate();
  // The script's answer to one platform message; false when it has no receiver.
  virtual bool CallReceivePlatformMsg(const std::string& msgJson);
  virtual void OnApplicationFocus(bool focus);
  virtual void OnApplicationPause(bool pause);
  void ShowFatalErrorPage();
  void CloseFatalErrorPage();
  void DestroyLuaState();
  virtual void Destroy() {
    EndStartFailureRun();
    DestroyLuaState();
  }

  // Host side.
  virtual void LuaErrorCatch(ErrorFrom from);
  virtual void ProtectedCallGlobalNetMessage(int32_t opcode, int32_t msgSeqNo, int32_t channel, const uint8_t* bytes,
                                             int32_t headSize, int32_t len);
  virtual void CallGMCommand(const std::string& cmd);
  // The script's translation of a text key; null when the script has none.
  virtual std::optional<std::string> GetLanguage(const std::string& key);

  // State, for the host and tests.
  luabind::State* VM() const { return _State.get(); }
  bool FatalErrorOccur() const { return _FatalErrorOccur; }
  bool FatalDialogShowing() const { return _FatalDialogShowing; }
  bool RestartPending() const { return _DelayInitLua; }
  bool ClearHotUpdatePending() const { return _ClearHotUpdate; }
  // The fatal-error page on screen; null when none.
  FatalErrorPage* FatalErrorPageShown() const { return _FatalErrorPage.get(); }
  size_t LoadBufferSize() const { return _LoadBuffer.size(); }

  // Installed by the root at start-up (main thread).
  static void SetLinks(LuaHostLinks links);
  static const LuaHostLinks& Links();

  // The crash-report extra data: screen, device, graphics and versions.
  static std::vector<std::pair<std::string, std::string>> CrashReportExtrasHandler();

 protected:
  // The module loader: the source of a module from the content packages.
  std::optional<std::pair<const uint8_t*, long long>> LoadModule(const std::string& name);

 private:
  bool InsideVm() const;
  void ReadScriptSources();
  // "@" and the module's path in the source folder, or empty when the package does not say.
  std::string ChunkNameOf(const std::string& module) const;
  // Runs one call into the scripts (or one step of the start-up); a failure
  // that leaves it is noted with `where`, for the error route's report.
  template <class F>
  decltype(auto) Entry(const char* where, bool startUp, F&& f);
  void NoteFailure(const char* where, bool script, bool startUp, const char* what);
  // The error route's line on the console; `restart`: the route restarts the scripts.
  void ReportRoute(const std::string& outcome, bool restart);
  void EndStartFailureRun();
  void InitCrashReport();
  void ReadGlobals();
  void PinUpdate();
  void OnUpdateNotReady();
  void DisposeCallbacks();

  std::vector<uint8_t> _LoadBuffer;
  std::map<std::string, std::string> _ScriptSources;  // listed name -> path in the source folder
  bool _CrashReportInited = false;
  bool _FatalErrorOccur = false;
  bool _FatalDialogShowing = false;
  bool _ClearHotUpdate = false;
  bool _DelayInitLua = false;
  std::unique_ptr<luabind::State> _State;
  int _UpdateSlot = 0;  // stack index of the pinned handler; GlobalUpdate above it
  lua_State* _UpdateL = nullptr;             // the VM the pair is pinned on, and its core
  luabind::VmCore* _UpdateCore = nullptr;
  std::unique_ptr<FatalErrorPage> _FatalErrorPage;

  // What the error route reports: the last failure that left a call into the
  // scripts, the cause of the route under way, the restarts it made, and a
  // run of start-ups failing alike (reported once, with its count).
  struct Failure {
    std::string where, what;
    bool script = false, startUp = false, set = false;
  };
  Failure _Failed, _RouteFailure;
  std::string _RouteCause;
  long long _ErrorRestarts = 0;
  std::string _StartFailureKey;
  long long _StartFailureRepeats = 0;

  LuaDelegateR<int32_t, bool> _LuaErrorCatch;
  LuaDelegate<float> _LuaUpdate;
  LuaDelegate<> _LuaInit;
  LuaDelegate<> _LuaDestroy;
  LuaDelegate<int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t> _LuaGlobalNetMessage;
  LuaDelegateR<std::string, bool> _LuaReceivePlatformMsg;
  LuaDelegateR<std::string, std::string> _LuaGlobalGetLanString;
  LuaDelegate<bool> _LuaOnApplicationFocus;
  LuaDelegate<bool> _LuaOnApplicationPause;
  LuaDelegate<std::string> _LuaGMCommand;
};

}  // namespace Core
