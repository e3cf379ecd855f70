#include "luahost/lua_state.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/const_info.h"
#include "base/log.h"
#include "base/text_format.h"
#include "platform/crash/crash_reporter.h"
#include "platform/engine/runtime.h"
#include "platform/lua/remote_debugger.h"
#include "platform/lua/state.h"
#include "res/prefab_pool.h"
#include "res/res_manager.h"
#include "res/scene_manager.h"
#include "luahost/bind_lua_state.h"
#include "luahost/fatal_error_page.h"
#include "script/bindings/bindings.h"

namespace Core {
namespace {
LuaHostLinks& Installed() {
  static LuaHostLinks links;
  return links;
}
template <class T>
T* Ask(const std::function<T*()>& f) {
  return f ? f() : nullptr;
}
ResManager* Res() { return Ask(Installed().resManager); }
PrefabPool* Pool() { return Ask(Installed().prefabPool); }
SceneManager* Scenes() { return Ask(Installed().sceneManager); }
engine::SceneObject* RootNode() { return Ask(Installed().rootSceneNode); }
std::optional<std::string> CrashId() {
  return Installed().crashReportId ? Installed().crashReportId() : std::nullopt;
}
}  // namespace

void LuaState::SetLinks(LuaHostLinks links) { Installed() = std::move(links); }
const LuaHostLinks& LuaState::Links() { return Installed(); }

LuaState::LuaState() : _LoadBuffer(kInitialLoadBuffer) {}

LuaState::~LuaState() {
  try {
    DestroyLuaState();
  } catch (...) {
    // The root reports a failing destroy; a second one on the way out is dropped.
  }
}

bool LuaState::InsideVm() const {
  lua_Debug ar;
  return _State && !_State->Disposed() && lua_getstack(_State->L(), 0, &ar) == 1;
}

void LuaState::ReinitLuaState(bool delay) {
  // A script that asks for a restart is running inside the VM that the
  // restart throws away: the restart then waits for the next frame.
  if (delay || InsideVm()) {
    _DelayInitLua = true;
    return;
  }
  DestroyLuaState();
  if (_ClearHotUpdate) {
    _ClearHotUpdate = false;
    std::error_code ec;
    if (std::filesystem::is_directory(ConstInfo::HotUpdatePath(), ec))
      std::filesystem::remove_all(ConstInfo::HotUpdatePath(), ec);
  }
  _FatalErrorOccur = false;
  ResManager* res = Res();
  if (!res) throw std::logic_error("LuaState: no resource manager to start");
  res->Init();
  InitCrashReport();

  ReadScriptSources();
  _State = std::make_unique<luabind::State>();
  _State->AttachDebugger();
  Bindings::BindAll(*_State);
  Bindings::BindLuaState(*_State);
  if (Installed().bindRoot) Installed().bindRoot(*_State);
  _State->AddLoader([this](const std::string& name) -> std::optional<luabind::State::Chunk> {
    auto m = LoadModule(name);
    if (!m) return std::nullopt;
    return luabind::State::Chunk{m->first, m->second, ChunkNameOf(name)};
  });
  _State->DoString("require('Main')", "chunk");
  ReadGlobals();
  PinUpdate();
  if (!_LuaInit) throw std::runtime_error("The script defines no global function GlobalInit");
  _LuaInit();
}

std::optional<std::pair<const uint8_t*, long long>> LuaState::LoadModule(const std::string& name) {
  ResManager* res = Res();
  if (!res) return std::nullopt;
  ResRef rec = res->GetResource(name, std::nullopt);
  if (!rec) return std::nullopt;
  long long count = 0;
  ResBytes buffer(std::move(_LoadBuffer));
  try {
    count = res->LoadBinary(rec->Path(), buffer);
  } catch (...) {
    count = 0;
  }
  _LoadBuffer = buffer ? std::move(*buffer) : std::vector<uint8_t>(kInitialLoadBuffer);
  if (count <= 0) return std::make_pair(static_cast<const uint8_t*>(nullptr), 0LL);
  return std::make_pair(static_cast<const uint8_t*>(_LoadBuffer.data()), count);
}

// The packer records where each script lies in the source folder
// (docs/formats.md); a package made before that names its chunks by module.
void LuaState::ReadScriptSources() {
  _ScriptSources.clear();
  ResManager* res = Res();
  if (!res) return;
  std::string root;
  for (const char* record : {"ScriptSources.json", "GameScriptSources.json"}) {
    NullableString text;
    try {
      text = res->LoadTextFlatten(record);
    } catch (...) {
      continue;
    }
    if (!text) continue;
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) continue;
    if (auto r = j.find("root"); root.empty() && r != j.end() && r->is_string()) root = r->get<std::string>();
    if (auto sc = j.find("scripts"); sc != j.end() && sc->is_object())
      for (auto& [listed, path] : sc->items())
        if (path.is_string() && !path.get<std::string>().empty()) _ScriptSources[listed] = path.get<std::string>();
  }
  if (luabind::DebugSink* sink = luabind::RemoteDebugger::Sink()) {
    std::vector<std::string> paths;
    for (auto& [listed, path] : _ScriptSources) paths.push_back(path);
    sink->SourcesKnown(root, paths);
  }
}

std::string LuaState::ChunkNameOf(const std::string& module) const {
  ResManager* res = Res();
  const ResRef& rec = res ? res->GetResource(module, std::nullopt) : ResRef();
  if (!rec || !rec->Name()) return {};
  auto it = _ScriptSources.find(*rec->Name());
  return it == _ScriptSources.end() ? std::string() : "@" + it->second;
}

void LuaState::ReadGlobals() {
  luabind::State& s = *_State;
  auto fn = [&](const char* name) { return s.GetGlobal<luabind::Function>(name); };
  _LuaErrorCatch = decltype(_LuaErrorCatch)(fn("LuaErrorCatch"));
  _LuaUpdate = decltype(_LuaUpdate)(fn("GlobalUpdate"));
  _LuaInit = decltype(_LuaInit)(fn("GlobalInit"));
  _LuaDestroy = decltype(_LuaDestroy)(fn("GlobalDestroy"));
  _LuaGlobalNetMessage = decltype(_LuaGlobalNetMessage)(fn("GlobalNetMessage"));
  _LuaReceivePlatformMsg = decltype(_LuaReceivePlatformMsg)(fn("GlobalReceivePlatformMsg"));
  _LuaGlobalGetLanString = decltype(_LuaGlobalGetLanString)(fn("GlobalGetLanString"));
  _LuaOnApplicationFocus = decltype(_LuaOnApplicationFocus)(fn("GlobalOnApplicationFocus"));
  _LuaOnApplicationPause = decltype(_LuaOnApplicationPause)(fn("GlobalOnApplicationPause"));
  _LuaGMCommand = decltype(_LuaGMCommand)(fn("GlobalGMCommand"));
}

// The frame's call stays ready at the bottom of the VM's stack: the traceback
// handler and GlobalUpdate, so that a frame is two pushes and a pcall.
void LuaState::PinUpdate() {
  _UpdateSlot = 0;
  if (!_LuaUpdate) return;
  lua_State* L = _State->L();
  lua_checkstack(L, LUA_MINSTACK + 2);
  lua_pushcfunction(L, &luabind::Traceback);
  _LuaUpdate.Function().Push(L);
  _UpdateSlot = lua_gettop(L) - 1;
  _UpdateL = L;
  _UpdateCore = _State->Core().get();
}

void LuaState::OnUpdate() {
  // A pinned pair implies a live VM: its disposal unpins it first.
  if (_FatalDialogShowing || _DelayInitLua || !_UpdateSlot) [[unlikely]] {
    OnUpdateNotReady();
    return;
  }
  lua_State* L = _UpdateL;
  const float dt = engine::Runtime::Get().DeltaTime();
  const int top = lua_gettop(L);
  if (top <= _UpdateSlot) [[unlikely]] {  // something cut the stack below the pinned pair: call through the reference
    _LuaUpdate(dt);
  } else {
    lua_pushvalue(L, _UpdateSlot + 1);
    lua_pushnumber(L, dt);
    if (int status = lua_pcall(L, 1, 0, _UpdateSlot); status != LUA_OK) [[unlikely]]
      luabind::ThrowPcallError(L, top, status);
  }
  if (_UpdateSlot) [[likely]]  // unless the call stopped the VM (or started another, pinned again)
    _UpdateCore->ReleaseDropped();
}

// The frame of a host that cannot call GlobalUpdate now: the fatal error
// page is up, a restart waits for this frame, or no script runs.
void LuaState::OnUpdateNotReady() {
  if (_FatalDialogShowing) return;
  if (_DelayInitLua) {
    _DelayInitLua = false;
    ReinitLuaState(false);
    return;
  }
  if (!_State) return;
  throw std::runtime_error("The script defines no global function GlobalUpdate");
}

bool LuaState::CallReceivePlatformMsg(const std::string& msgJson) {
  if (!_LuaReceivePlatformMsg) return false;
  return _LuaReceivePlatformMsg(msgJson);
}

void LuaState::OnApplicationFocus(bool focus) {
  if (_LuaOnApplicationFocus) _LuaOnApplicationFocus(focus);
}

void LuaState::OnApplicationPause(bool pause) {
  if (_LuaOnApplicationPause) _LuaOnApplicationPause(pause);
}

void LuaState::CallGMCommand(const std::string& cmd) {
  if (_LuaGMCommand) _LuaGMCommand(cmd);
}

std::optional<std::string> LuaState::GetLanguage(const std::string& key) {
  if (!_LuaGlobalGetLanString) return std::nullopt;
  return _LuaGlobalGetLanString(key);
}

void LuaState::ProtectedCallGlobalNetMessage(int32_t opcode, int32_t msgSeqNo, int32_t channel, const uint8_t* bytes,
                                             int32_t headSize, int32_t len) {
  if (_LuaGlobalNetMessage) _LuaGlobalNetMessage(opcode, msgSeqNo, channel, bytes, headSize, len);
}

void LuaState::LuaErrorCatch(ErrorFrom from) {
  if (_FatalErrorOccur) return;
  _FatalErrorOccur = true;
  if (_LuaErrorCatch) {
    (void)_LuaErrorCatch(static_cast<int32_t>(from));
    return;
  }
  ShowFatalErrorPage();
}

void LuaState::ShowFatalErrorPage() {
  if (_FatalErrorPage && _FatalErrorPage->Prefab()) return;  // at most one page
  // Without the root scene node or the page's anchor there is nowhere to
  // show it: the next frame restarts from scratch.
  if (engine::IsNull(RootNode()) || engine::IsNull(FatalErrorPage::FatalErrorNode())) {
    _DelayInitLua = true;
    _ClearHotUpdate = true;
    _FatalDialogShowing = false;
    return;
  }
  try {
    _FatalErrorPage = std::make_unique<FatalErrorPage>();
    _FatalDialogShowing = true;
  } catch (const FatalErrorPageError& e) {
    // A page without its template or its button could never be closed: the
    // content error is logged and the scripts restart as if it was closed.
    _FatalErrorPage.reset();
    Log::ErrorLog("Fatal error page: {0}", std::string(e.what()));
    _DelayInitLua = true;
    _ClearHotUpdate = true;
    _FatalDialogShowing = false;
  }
}

void LuaState::CloseFatalErrorPage() {
  _DelayInitLua = true;
  _ClearHotUpdate = true;
  _FatalDialogShowing = false;
  if (_FatalErrorPage) {
    _FatalErrorPage->Destroy();
    _FatalErrorPage.reset();
  }
}

void LuaState::DisposeCallbacks() {
  LuaDelegateOp::Dispose(_LuaErrorCatch);
  LuaDelegateOp::Dispose(_LuaUpdate);
  LuaDelegateOp::Dispose(_LuaInit);
  LuaDelegateOp::Dispose(_LuaDestroy);
  LuaDelegateOp::Dispose(_LuaGlobalNetMessage);
  LuaDelegateOp::Dispose(_LuaReceivePlatformMsg);
  LuaDelegateOp::Dispose(_LuaGlobalGetLanString);
  LuaDelegateOp::Dispose(_LuaOnApplicationFocus);
  LuaDelegateOp::Dispose(_LuaOnApplicationPause);
  LuaDelegateOp::Dispose(_LuaGMCommand);
}

void LuaState::DestroyLuaState() {
  if (!_State) return;
  if (InsideVm())
    throw std::logic_error("DestroyLuaState: the Lua VM cannot be disposed of from inside a script call");
  // The VM goes even when the script's destroy function fails; that failure
  // is raised once everything is released.
  std::exception_ptr failure;
  try {
    if (_LuaDestroy) _LuaDestroy();
  } catch (...) {
    failure = std::current_exception();
  }
  if (Installed().scriptsEnding) {
    try {
      Installed().scriptsEnding();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  DisposeCallbacks();
  _UpdateSlot = 0;
  _State->Dispose();
  _State.reset();
  if (PrefabPool* pool = Pool())
    if (engine::SceneObject* root = RootNode()) pool->PushPrefab(root->GetComponent<RRPrefab>());
  if (SceneManager* scenes = Scenes(); scenes && scenes->HaveUnloadScene()) scenes->Destroy();
  if (ResManager* res = Res()) res->Destroy();
  if (failure) std::rethrow_exception(failure);
}

void LuaState::InitCrashReport() {
  if (_CrashReportInited) return;
  _CrashReportInited = true;
  using crash::CrashReporter;
  CrashReporter::SetDebugMode(false);
  CrashReporter::ConfigDefault("", "", "", 0);
  CrashReporter::SetAutoReportLogLevel(crash::Severity::LogError);
  CrashReporter::SetAutoQuitApplication(false);
  CrashReporter::InitWithAppId(CrashId().value_or(std::string()));
  CrashReporter::EnableExceptionHandler();
  CrashReporter::RegisterExtraDataProvider(&LuaState::CrashReportExtrasHandler);
}

std::vector<std::pair<std::string, std::string>> LuaState::CrashReportExtrasHandler() {
  std::vector<std::pair<std::string, std::string>> m;
  engine::Runtime* rt = engine::Runtime::Current();
  engine::DeviceInfo d = rt ? rt->Device() : engine::DeviceInfo{};
  int w = rt ? rt->Config().screenWidth : 0, h = rt ? rt->Config().screenHeight : 0;
  using C = ConstInfo;
  m.emplace_back("ScreenSolution", Format("{0}x{1}", {ToText(w), ToText(h)}));
  m.emplace_back("deviceModel", d.deviceModel);
  m.emplace_back("deviceName", d.deviceName);
  m.emplace_back("deviceType", d.deviceType);
  m.emplace_back("deviceUId", d.deviceUniqueIdentifier);
  m.emplace_back("gDId", ToText(d.graphicsDeviceID));
  m.emplace_back("gDName", d.graphicsDeviceName);
  m.emplace_back("gDVdr", d.graphicsDeviceVendor);
  m.emplace_back("gDVer", d.graphicsDeviceVersion);
  m.emplace_back("gDVdrID", ToText(d.graphicsDeviceVendorID));
  m.emplace_back("graphicsMemorySize", ToText(d.graphicsMemorySize));
  m.emplace_back("systemMemorySize", ToText(d.systemMemorySize));
  m.emplace_back("TavikVersion", d.engineVersion);
  m.emplace_back("RawVersion", C::RawVersion());
  m.emplace_back("CurVersion", C::Version());
  m.emplace_back("RawSvnNo", C::RawSvnNo());
  m.emplace_back("CurSvnNo", C::SvnNo());
  m.emplace_back("RawBranch", C::RawBranch());
  m.emplace_back("CurBranch", C::Branch());
  m.emplace_back("RawPlatform", C::RawPlatform());
  m.emplace_back("CurPlatform", C::Platform());
  m.emplace_back("ServerIP", C::ServerIP());
  m.emplace_back("MixInfo", C::CrashReportMixInfo());
  return m;
}

}  // namespace Core
