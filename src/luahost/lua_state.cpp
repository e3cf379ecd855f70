/*
 * Drives the script side of the game through start-up, frames, failures and restarts.
 * ReinitLuaState tears down the old VM, starts the resource manager, binds host classes, runs
 * Main, caches the script's global functions and calls GlobalInit. Later calls into those
 * functions go mostly through Entry, which notes a failure in _Failed and rethrows it.
 * LuaErrorCatch then turns that note into a cause and hands over to the script or to the
 * fatal-error page. Restarts are requested by flags that the next OnUpdate consumes, because a VM
 * cannot be disposed of while one of its functions runs.
 */
#include "luahost/lua_state.h"

#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/const_info.h"
#include "base/log.h"
#include "base/text_format.h"
#include "platform/crash/crash_reporter.h"
#include "platform/engine/debug.h"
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
// The static is built on first use, so the accessors below work before SetLinks has run. SetLinks
// replaces the whole set, so a link left unset in a later call is lost.
LuaHostLinks& Installed() {
  static LuaHostLinks links;
  return links;
}
// Calling an empty std::function would throw, so an unset link becomes a null pointer and callers
// need just one null test.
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
// 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, ..., 21st.
std::string Ordinal(long long n) {
  // The last two digits decide the teens before the last digit is looked at: 112 has tens 12 and
  // gives "112th", while 122 has tens 22 and ones 2 and gives "122nd".
  const long long tens = n % 100, ones = n % 10;
  const char* suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}
}  // namespace

// The result of f is passed through unchanged, and the bare throw keeps the original exception, so
// callers see the same type as without the wrapper. Only a LuaError is marked as a script failure.
template <class F>
decltype(auto) LuaState::Entry(const char* where, bool startUp, F&& f) {
  try {
    return f();
  } catch (const luabind::LuaError& e) {
    NoteFailure(where, true, startUp, e.what());
    throw;
  } catch (const std::exception& e) {
    NoteFailure(where, false, startUp, e.what());
    throw;
  } catch (...) {
    NoteFailure(where, false, startUp, "unknown failure");
    throw;
  }
}

void LuaState::NoteFailure(const char* where, bool script, bool startUp, const char* what) {
  // The text is copied because the exception that owns it may be gone when the error route reads
  // it. Where entries nest, the outer one overwrites the note as the exception passes through.
  _Failed = Failure{where, what, script, startUp, true};
}

void LuaState::SetLinks(LuaHostLinks links) { Installed() = std::move(links); }
const LuaHostLinks& LuaState::Links() { return Installed(); }

LuaState::LuaState() : _LoadBuffer(kInitialLoadBuffer) {}

LuaState::~LuaState() {
  EndStartFailureRun();
  try {
    DestroyLuaState();
  } catch (...) {
    // The root reports a failing destroy; a second one on the way out is dropped.
  }
}

bool LuaState::InsideVm() const {
  // Level 0 is the function now running, so lua_getstack succeeds only during a call. The pair
  // pinned by PinUpdate are plain stack values, not calls, and do not count.
  lua_Debug ar;
  return _State && !_State->Disposed() && lua_getstack(_State->L(), 0, &ar) == 1;
}

void LuaState::ReinitLuaState(bool delay) {
  // A script that asks for a restart is running inside the VM that the
  // restart throws away: the restart then waits for the next frame.
  if (delay || InsideVm()) {
    // OnUpdate sees this flag and restarts through OnUpdateNotReady, outside the script call that
    // asked.
    _DelayInitLua = true;
    return;
  }
  // If the old script's GlobalDestroy fails, the exception leaves here with _ClearHotUpdate
  // untouched, so a later restart still removes the folder.
  DestroyLuaState();
  // The folder goes after the old resource manager is destroyed and before Init runs again. The
  // error_code overloads keep a file system error from stopping the restart.
  if (_ClearHotUpdate) {
    _ClearHotUpdate = false;
    std::error_code ec;
    if (std::filesystem::is_directory(ConstInfo::HotUpdatePath(), ec))
      std::filesystem::remove_all(ConstInfo::HotUpdatePath(), ec);
  }
  // This reopens the error route, which LuaErrorCatch keeps shut after the first error. It happens
  // before the start-up steps so that a failure in one of them can be handled.
  _FatalErrorOccur = false;
  _RouteCause.clear();
  _RouteFailure = {};
  ResManager* res = Res();
  if (!res) throw std::logic_error("LuaState: no resource manager to start");
  Entry("ResManager.Init", true, [&] { res->Init(); });
  InitCrashReport();

  // Needs the initialised resource manager, and must precede the first require, whose chunk name
  // is looked up in the table filled here.
  ReadScriptSources();
  _State = std::make_unique<luabind::State>();
  _State->AttachDebugger();
  Bindings::BindAll(*_State);
  Bindings::BindLuaState(*_State);
  if (Installed().bindRoot) Installed().bindRoot(*_State);
  // The chunk points into _LoadBuffer, so its bytes hold only until the next module is loaded. The
  // loader captures this, so the host must outlive the VM.
  _State->AddLoader([this](const std::string& name) -> std::optional<luabind::State::Chunk> {
    auto m = LoadModule(name);
    if (!m) return std::nullopt;
    return luabind::State::Chunk{m->first, m->second, ChunkNameOf(name)};
  });
  Entry("require('Main')", true, [&] { _State->DoString("require('Main')", "chunk"); });
  // Main has to run first, since it defines the globals. Reading them before GlobalInit means a
  // failure there can already reach the script's LuaErrorCatch, but a global that GlobalInit
  // reassigns is not read again.
  ReadGlobals();
  PinUpdate();
  if (!_LuaInit) {
    const char* why = "The script defines no global function GlobalInit";
    // No exception has passed through Entry here, so the failure is noted by hand to give the
    // error route its cause.
    NoteFailure("GlobalInit", true, true, why);
    throw std::runtime_error(why);
  }
  Entry("GlobalInit", true, [&] { _LuaInit(); });
  // A start-up that got this far ends a run of equal failures: the count is printed and the key
  // forgotten.
  EndStartFailureRun();
}

// Gives three answers: nullopt when there is no manager or no such resource, a null pointer with 0
// when the resource exists but could not be read or was empty, and otherwise a pointer into
// _LoadBuffer with the byte count.
std::optional<std::pair<const uint8_t*, long long>> LuaState::LoadModule(const std::string& name) {
  ResManager* res = Res();
  if (!res) return std::nullopt;
  ResRef rec = res->GetResource(name, std::nullopt);
  if (!rec) return std::nullopt;
  long long count = 0;
  // The buffer is lent to LoadBinary and taken back afterwards, so its memory is reused from
  // module to module. If it comes back null, a new one of the initial size replaces it.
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
  // The second record wins for a script listed in both, while root keeps the first value that is
  // not empty.
  for (const char* record : {"ScriptSources.json", "GameScriptSources.json"}) {
    NullableString text;
    try {
      text = res->LoadTextFlatten(record);
    } catch (...) {
      continue;
    }
    if (!text) continue;
    // With exceptions switched off, malformed text parses to a discarded value, which is not an
    // object and is skipped like a missing record.
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) continue;
    if (auto r = j.find("root"); root.empty() && r != j.end() && r->is_string()) root = r->get<std::string>();
    // Empty paths are left out, so ChunkNameOf cannot return a bare "@".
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
  // The lookup goes by the resource's own name, which is how the records list scripts, not by the
  // module name given to require. Lua reads a leading "@" as a file name: a listed path
  // "ui/main.lua" becomes "@ui/main.lua" and shows as ui/main.lua in error messages.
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
  // Stack indices start at 1, so 0 can stand for "nothing pinned".
  _UpdateSlot = 0;
  if (!_LuaUpdate) return;
  lua_State* L = _State->L();
  lua_checkstack(L, LUA_MINSTACK + 2);
  lua_pushcfunction(L, &luabind::Traceback);
  _LuaUpdate.Function().Push(L);
  // On an empty stack the handler lands at 1 and GlobalUpdate at 2; the top is 2, so the slot is 1
  // and the function is found at slot + 1.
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
  _Failed.set = false;  // a failure noted earlier and caught by the host is no cause of what comes now
  if (top <= _UpdateSlot) [[unlikely]] {  // something cut the stack below the pinned pair: call through the reference
    Entry("GlobalUpdate", false, [&] { _LuaUpdate(dt); });
  } else {
    // A copy is pushed because lua_pcall consumes the function and its argument. With slot 1 and
    // top 2, the copy and dt go to 3 and 4, and a successful call brings the top back to 2. Entry
    // is used only on failure, to note and throw it.
    lua_pushvalue(L, _UpdateSlot + 1);
    lua_pushnumber(L, dt);
    if (int status = lua_pcall(L, 1, 0, _UpdateSlot); status != LUA_OK) [[unlikely]]
      Entry("GlobalUpdate", false, [&] { luabind::ThrowPcallError(L, top, status); });
  }
  if (_UpdateSlot) [[likely]]  // unless the call stopped the VM (or started another, pinned again)
    _UpdateCore->ReleaseDropped();
}

// The frame of a host that cannot call GlobalUpdate now: the fatal error
// page is up, a restart waits for this frame, or no script runs.
void LuaState::OnUpdateNotReady() {
  // The page is tested first, so a pending restart waits while it is up.
  if (_FatalDialogShowing) return;
  if (_DelayInitLua) {
    // Cleared before the restart, because ReinitLuaState may set it again; clearing it afterwards
    // would lose that request, and a start-up that throws would be retried on every frame.
    _DelayInitLua = false;
    ReinitLuaState(false);
    return;
  }
  if (!_State) return;
  const char* why = "The script defines no global function GlobalUpdate";
  NoteFailure("GlobalUpdate", true, false, why);
  throw std::runtime_error(why);
}

bool LuaState::CallReceivePlatformMsg(const std::string& msgJson) {
  if (!_LuaReceivePlatformMsg) return false;
  return Entry("GlobalReceivePlatformMsg", false, [&] { return _LuaReceivePlatformMsg(msgJson); });
}

void LuaState::OnApplicationFocus(bool focus) {
  if (_LuaOnApplicationFocus) Entry("GlobalOnApplicationFocus", false, [&] { _LuaOnApplicationFocus(focus); });
}

void LuaState::OnApplicationPause(bool pause) {
  if (_LuaOnApplicationPause) Entry("GlobalOnApplicationPause", false, [&] { _LuaOnApplicationPause(pause); });
}

void LuaState::CallGMCommand(const std::string& cmd) {
  if (_LuaGMCommand) Entry("GlobalGMCommand", false, [&] { _LuaGMCommand(cmd); });
}

std::optional<std::string> LuaState::GetLanguage(const std::string& key) {
  if (!_LuaGlobalGetLanString) return std::nullopt;
  return Entry("GlobalGetLanString", false, [&] { return _LuaGlobalGetLanString(key); });
}

void LuaState::ProtectedCallGlobalNetMessage(int32_t opcode, int32_t msgSeqNo, int32_t channel, const uint8_t* bytes,
                                             int32_t headSize, int32_t len) {
  if (_LuaGlobalNetMessage)
    Entry("GlobalNetMessage", false, [&] { _LuaGlobalNetMessage(opcode, msgSeqNo, channel, bytes, headSize, len); });
}

void LuaState::LuaErrorCatch(ErrorFrom from) {
  // The note is taken even when the error is then ignored, so it cannot be blamed for a later one.
  // After the first error, further ones are dropped until ReinitLuaState clears _FatalErrorOccur.
  Failure failed = std::exchange(_Failed, Failure{});
  if (_FatalErrorOccur) return;
  _FatalErrorOccur = true;
  _RouteFailure = std::move(failed);
  _RouteCause = !_RouteFailure.set      ? "uncaught error"
                : _RouteFailure.script ? "script error in " + _RouteFailure.where
                                       : "error in " + _RouteFailure.where;
  if (_LuaErrorCatch) {
    ReportRoute("the script's LuaErrorCatch takes it", false);
    (void)_LuaErrorCatch(static_cast<int32_t>(from));
    return;
  }
  ShowFatalErrorPage();
}

// One console line per turn of the error route: what failed where, and what
// the route does about it. A start-up that fails as the one before it did is
// counted, and reported when the run of such restarts ends.
void LuaState::ReportRoute(const std::string& outcome, bool restart) {
  const std::string cause = _RouteCause.empty() ? "the scripts asked for the fatal-error page" : _RouteCause;
  if (!restart) {
    EndStartFailureRun();
    engine::Debug::ConsoleWrite(cause + "; " + outcome);
    return;
  }
  ++_ErrorRestarts;
  const Failure& f = _RouteFailure;
  // Only start-up failures get a key, made of the place and the message; other restarts have an
  // empty key and are printed each time. Say a start-up fails three times alike and the third
  // restart succeeds: the first failure prints a line, the next two raise the count to 2, and the
  // success prints "again on 2 more restarts (through the 3rd)".
  const std::string key = f.set && f.startUp ? f.where + "\n" + f.what : std::string();
  if (!key.empty() && key == _StartFailureKey) {
    ++_StartFailureRepeats;
    return;
  }
  EndStartFailureRun();
  _StartFailureKey = key;
  engine::Debug::ConsoleWrite(cause + "; restarting the scripts (" + Ordinal(_ErrorRestarts) + " time)");
}

// The key is cleared even when nothing was repeated, so the next failure is printed in full.
void LuaState::EndStartFailureRun() {
  if (_StartFailureRepeats > 0)
    engine::Debug::ConsoleWrite("the same start-up failure again on " + std::to_string(_StartFailureRepeats) +
                                " more restart" + (_StartFailureRepeats == 1 ? "" : "s") + " (through the " +
                                Ordinal(_ErrorRestarts) + ")");
  _StartFailureRepeats = 0;
  _StartFailureKey.clear();
}

void LuaState::ShowFatalErrorPage() {
  if (_FatalErrorPage && _FatalErrorPage->Prefab()) return;  // at most one page
  // Without the root scene node or the page's anchor there is nowhere to
  // show it: the next frame restarts from scratch.
  if (engine::IsNull(RootNode()) || engine::IsNull(FatalErrorPage::FatalErrorNode())) {
    // The first flag makes the next OnUpdate restart, the second makes that restart delete the
    // hot-update folder, and the third must be false or OnUpdateNotReady would return before
    // restarting.
    _DelayInitLua = true;
    _ClearHotUpdate = true;
    _FatalDialogShowing = false;
    ReportRoute({}, true);
    return;
  }
  try {
    _FatalErrorPage = std::make_unique<FatalErrorPage>();
    // Set once the page exists, because from here on OnUpdate no longer calls GlobalUpdate until
    // the page is closed.
    _FatalDialogShowing = true;
    ReportRoute("the fatal-error page is up; its button restarts the scripts", false);
  } catch (const FatalErrorPageError& e) {
    // A page without its template or its button could never be closed: the
    // content error is logged and the scripts restart as if it was closed.
    _FatalErrorPage.reset();
    Log::ErrorLog("Fatal error page: {0}", std::string(e.what()));
    _DelayInitLua = true;
    _ClearHotUpdate = true;
    _FatalDialogShowing = false;
    ReportRoute({}, true);
  }
}

// Only requests the restart; the next OnUpdate performs it. The emptied _RouteFailure gives
// ReportRoute no key, so this restart is printed and not counted as a repeated start-up failure.
void LuaState::CloseFatalErrorPage() {
  _DelayInitLua = true;
  _ClearHotUpdate = true;
  _FatalDialogShowing = false;
  _RouteCause = "the fatal-error page was closed";
  _RouteFailure = {};
  ReportRoute({}, true);
  if (_FatalErrorPage) {
    _FatalErrorPage->Destroy();
    _FatalErrorPage.reset();
  }
}

// Runs before the VM is disposed of, since the delegates refer to functions inside it.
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

// Returns at once without a VM, so the destructor may follow an earlier Destroy. When both
// GlobalDestroy and scriptsEnding throw, the first exception is the one raised at the end.
void LuaState::DestroyLuaState() {
  if (!_State) return;
  if (InsideVm())
    throw std::logic_error("DestroyLuaState: the Lua VM cannot be disposed of from inside a script call");
  // The VM goes even when the script's destroy function fails; that failure
  // is raised once everything is released.
  std::exception_ptr failure;
  try {
    if (_LuaDestroy) Entry("GlobalDestroy", false, [&] { _LuaDestroy(); });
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
  // Unpins the pair before the VM goes, so OnUpdate does not use the cached _UpdateL and
  // _UpdateCore afterwards.
  _UpdateSlot = 0;
  _State->Dispose();
  _State.reset();
  if (PrefabPool* pool = Pool())
    if (engine::SceneObject* root = RootNode()) pool->PushPrefab(root->GetComponent<RRPrefab>());
  if (SceneManager* scenes = Scenes(); scenes && scenes->HaveUnloadScene()) scenes->Destroy();
  // The resource manager goes last, after the root's prefab is back in the pool and the scene is
  // destroyed.
  if (ResManager* res = Res()) res->Destroy();
  if (failure) std::rethrow_exception(failure);
}

void LuaState::InitCrashReport() {
  // Set up once per host object, so script restarts do not register the extra-data provider again.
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

// Static because the reporter gets a plain function with no host object. Without a running engine
// the device fields keep their defaults and the screen reads "0x0"; a 1920 by 1080 screen reads
// "1920x1080".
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
