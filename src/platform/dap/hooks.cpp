// The Lua side of stopping: the hook, breakpoints, steps and pause, and the
// VM functions the debugger replaces (print, pcall, xpcall, the coroutine
// resumes) so that it sees prints, caught errors and every coroutine run.
//
// Hooks are per Lua thread. With nothing to stop for, no thread has one.
// With breakpoints in a loaded chunk (or function breakpoints) a thread has
// the call hook alone, and takes the line hook only while it runs a function
// of such a chunk (and the return hook from then on, to take it back on the
// way out). Steps and pause add the line hook where they can stop.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <unistd.h>

#include "platform/dap/impl.h"
#include "platform/lua/state.h"

namespace dap {

namespace {

constexpr int kMaskBase = LUA_MASKCALL;
constexpr int kMaskLines = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;

std::atomic<lua_State*> gMainL{nullptr};     // for the pause signal
std::atomic<lua_State*> gRunning{nullptr};   // the coroutine running, or null for the main thread

void Hook(lua_State* L, lua_Debug* ar) {
  Debugger::Impl* d = gDebugger;
  if (!d || d->busy_) return;
  // Calls are the hot path: with breakpoints in a loaded chunk every call
  // of a hooked thread comes here.
  if (ar->event == LUA_HOOKCALL || ar->event == LUA_HOOKTAILCALL) d->OnCall(L, ar);
  else d->OnHook(L, ar);
}

// A running game that does not reach its next frame (a loop in one) is
// paused by a signal to the main thread, whose handler sets the hook: the
// one thing Lua allows from a signal handler.
void OnPauseSignal(int) {
  int mask = kMaskLines | LUA_MASKCOUNT;
  if (lua_State* L = gMainL.load()) lua_sethook(L, &Hook, mask, 1);
  if (lua_State* co = gRunning.load()) lua_sethook(co, &Hook, mask, 1);
}

// ---- the VM's functions under the debugger

int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_addchar(&b, '\n');
  luaL_pushresult(&b);
  size_t len;
  const char* s = lua_tolstring(L, -1, &len);
  std::fwrite(s, 1, len, stdout);
  std::fflush(stdout);
  luabind::RemoteDebugger::Print(std::string_view(s, len), "stdout");
  return 0;
}

int FinishPcall(lua_State* L, int status, lua_KContext extra) {
  if (status != LUA_OK && status != LUA_YIELD) {
    if (gDebugger) gDebugger->Sync(L, 1);  // the error may have unwound frames that held the line hook
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
  }
  return lua_gettop(L) - static_cast<int>(extra);
}

// Message handler of pcall: reports the error, leaves it as it is.
int PcallHandler(lua_State* L) {
  if (gDebugger) gDebugger->CaughtError(L);
  lua_settop(L, 1);
  return 1;
}

// Message handler of xpcall: reports the error, then the script's handler (upvalue 1).
int XpcallHandler(lua_State* L) {
  if (gDebugger) gDebugger->CaughtError(L);
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, 1);
  return 1;
}

int Pcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushcfunction(L, &PcallHandler);
  lua_insert(L, 1);
  lua_pushboolean(L, 1);
  lua_insert(L, 2);
  int status = lua_pcallk(L, lua_gettop(L) - 3, LUA_MULTRET, 1, 1, &FinishPcall);
  return FinishPcall(L, status, 1);
}

int Xpcall(lua_State* L) {
  int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, &XpcallHandler, 1);
  lua_replace(L, 2);
  lua_pushboolean(L, 1);
  lua_pushvalue(L, 1);
  lua_rotate(L, 3, 2);
  int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, &FinishPcall);
  return FinishPcall(L, status, 2);
}

// As the coroutine library's own resume, with the debugger told.
int AuxResume(lua_State* L, lua_State* co, int narg) {
  if (!lua_checkstack(co, narg)) {
    lua_pushliteral(L, "too many arguments to resume");
    return -1;
  }
  lua_xmove(L, co, narg);
  if (gDebugger) gDebugger->BeforeResume(co);
  lua_State* outer = gRunning.exchange(co);
  int nres = 0;
  int status = lua_resume(co, L, narg, &nres);
  gRunning.store(outer);
  if (gDebugger) gDebugger->AfterResume(L);
  if (status == LUA_OK || status == LUA_YIELD) {
    if (!lua_checkstack(L, nres + 1)) {
      lua_pop(co, nres);
      lua_pushliteral(L, "too many results to resume");
      return -1;
    }
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int CoResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argexpected(L, co, 1, "coroutine");
  int r = AuxResume(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -(r + 1));
  return r + 1;
}

int AuxWrap(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = AuxResume(L, co, lua_gettop(L));
  if (r < 0) {
    int stat = lua_status(co);
    if (stat != LUA_OK && stat != LUA_YIELD) {
#if LUA_VERSION_RELEASE_NUM >= 50406
      stat = lua_closethread(co, L);
#else
      stat = lua_resetthread(co);
#endif
      lua_xmove(co, L, 1);
    }
    if (stat != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return r;
}

int Wrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushcclosure(L, &AuxWrap, 1);
  return 1;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int StackDepth(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return 0;
  int lo = 0, hi = 1;  // level lo exists, level hi does not
  while (lua_getstack(L, hi, &ar)) lo = hi, hi *= 2;
  while (hi - lo > 1) {
    int m = (lo + hi) / 2;
    if (lua_getstack(L, m, &ar)) lo = m;
    else hi = m;
  }
  return lo + 1;
}

void Debugger::Impl::InstallWrappers(lua_State* L) {
  lua_pushcfunction(L, &Print);
  lua_setglobal(L, "print");
  lua_pushcfunction(L, &Pcall);
  lua_setglobal(L, "pcall");
  lua_pushcfunction(L, &Xpcall);
  lua_setglobal(L, "xpcall");
  if (lua_getglobal(L, "coroutine") == LUA_TTABLE) {
    lua_pushcfunction(L, &CoResume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, &Wrap);
    lua_setfield(L, -2, "wrap");
  }
  lua_pop(L, 1);
}

void Debugger::Impl::VmAttached(luabind::State& vm) {
  vm_ = &vm;
  mainL_ = vm.L();
  chain_.clear();
  loaded_.clear();
  InstallWrappers(mainL_);
  gMainL.store(mainL_);
  Recompute();
}

void Debugger::Impl::VmClosing(luabind::State& vm) {
  if (&vm != vm_) return;
  gMainL.store(nullptr);
  gRunning.store(nullptr);
  vm_ = nullptr;
  mainL_ = nullptr;
  chain_.clear();
  loaded_.clear();
  Recompute();
}

void Debugger::Impl::SetMask(lua_State* L, int mask) {
  if (mask == 0) {
    if (lua_gethook(L)) lua_sethook(L, nullptr, 0, 0);
  } else if (lua_gethookmask(L) != mask || lua_gethook(L) != &Hook) {
    lua_sethook(L, &Hook, mask, 0);
  }
}

void Debugger::Impl::Recompute() {
  hooked_.clear();
  for (auto& [key, bps] : breakpoints_)
    if (!bps.byLine.empty() && loaded_.count(bps.chunk)) hooked_.push_back(&bps);
  active_ = !hooked_.empty() || !functionBreakpoints_.empty() || step_ != StepMode::None || pause_ ||
            pauseAsked_.load();
  if (!mainL_ || busy_) return;
  const int base = (pause_ || step_ == StepMode::In) ? kMaskLines : kMaskBase;
  lua_Debug ar;
  if (!lua_getstack(mainL_, 0, &ar)) {
    SetMask(mainL_, active_ ? base : 0);
  } else if (active_) {
    // Lua runs (a chunk being loaded): its next call decides about its lines.
    for (lua_State* L : {mainL_, gRunning.load()})
      if (L) SetMask(L, lua_gethookmask(L) | base);
  }
}

const ChunkBreakpoints* Debugger::Impl::BreakpointsOf(const char* source, size_t len) const {
  for (const ChunkBreakpoints* b : hooked_)
    if (b->chunk.size() == len && std::memcmp(b->chunk.data(), source, len) == 0) return b;
  return nullptr;
}

bool Debugger::Impl::WantLine(lua_State* L, const lua_Debug& ar, int level) {
  if (step_ != StepMode::None || pause_ || pauseAsked_.load(std::memory_order_relaxed)) [[unlikely]] {
    if (pause_ || step_ == StepMode::In || pauseAsked_.load(std::memory_order_relaxed)) return true;
    if (L == stepThread_) {
      int d = StackDepth(L) - level;
      if (step_ == StepMode::Over ? d <= stepDepth_ : d < stepDepth_) return true;
    }
  }
  return BreakpointsOf(ar.source, ar.srclen) != nullptr;
}

void Debugger::Impl::Sync(lua_State* L, int level) {
  if (!active_) {
    SetMask(L, 0);
    return;
  }
  lua_Debug ar;
  for (;; ++level) {
    if (!lua_getstack(L, level, &ar)) {
      SetMask(L, (pause_ || step_ == StepMode::In) ? kMaskLines : kMaskBase);
      return;
    }
    lua_getinfo(L, "S", &ar);
    if (*ar.what != 'C') break;
  }
  SetMask(L, WantLine(L, ar, level) ? kMaskLines : kMaskBase | (lua_gethookmask(L) & LUA_MASKRET));
}

void Debugger::Impl::BeforeResume(lua_State* co) {
  chain_.push_back(co);
  if (busy_ || (!active_ && !lua_gethook(co))) return;
  Sync(co, 0);
}

void Debugger::Impl::AfterResume(lua_State* L) {
  if (!chain_.empty()) chain_.pop_back();
  if (busy_ || (!active_ && !lua_gethook(L))) return;
  Sync(L, 1);
}

void Debugger::Impl::OnHook(lua_State* L, lua_Debug* ar) {
  try {
    switch (ar->event) {
      case LUA_HOOKRET:
        OnReturn(L, ar);
        break;
      case LUA_HOOKLINE:
        OnLine(L, ar);
        break;
      default:  // the count hook of the pause signal
        if (pauseAsked_.load()) {
          lua_getinfo(L, "Sl", ar);
          OnLine(L, ar);
        } else {
          Sync(L, 0);
        }
    }
  } catch (...) {
    // Nothing may unwind through the VM; the game goes on.
  }
}

void Debugger::Impl::OnCall(lua_State* L, lua_Debug* ar) {
  if (!active_) {
    SetMask(L, 0);
    return;
  }
  lua_getinfo(L, "S", ar);
  if (*ar->what == 'C') return;  // no lines; whatever it calls is hooked on its own
  if (!functionBreakpoints_.empty()) {
    try {
      if (FunctionBreakpointHit(L)) {
        Stop(L, 0, "function breakpoint");
        return;
      }
    } catch (...) {
      return;  // nothing may unwind through the VM
    }
  }
  const int mask = lua_gethookmask(L);
  const int want = WantLine(L, *ar, 0) ? kMaskLines : kMaskBase | (mask & LUA_MASKRET);
  if (want != mask) lua_sethook(L, &Hook, want, 0);
}

void Debugger::Impl::OnReturn(lua_State* L, lua_Debug*) {
  if (!active_) {
    SetMask(L, 0);
    return;
  }
  lua_Debug up;
  if (!lua_getstack(L, 1, &up)) {
    // The last frame of this thread returns: a step over or out of it stops
    // at the next line that runs, wherever that is.
    if ((step_ == StepMode::Over || step_ == StepMode::Out) && L == stepThread_) {
      step_ = StepMode::In;
      stepThread_ = nullptr;
    }
    SetMask(L, (pause_ || step_ == StepMode::In) ? kMaskLines : kMaskBase);
    return;
  }
  lua_getinfo(L, "S", &up);
  if (*up.what == 'C') return;
  SetMask(L, WantLine(L, up, 1) ? kMaskLines : kMaskBase | LUA_MASKRET);
}

void Debugger::Impl::OnLine(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "Sl", ar);
  std::string reason;
  std::vector<int> hit;
  if (const ChunkBreakpoints* bps = BreakpointsOf(ar->source, ar->srclen)) {
    auto it = bps->byLine.find(ar->currentline);
    if (it != bps->byLine.end()) {
      // The set is the debugger's own: a breakpoint may change while the game is stopped in it.
      LineBreakpoint& bp = const_cast<LineBreakpoint&>(it->second);
      int id = bp.id;
      if (ShouldBreak(L, bp)) {
        reason = "breakpoint";
        hit.push_back(id);
      }
    }
  }
  if (reason.empty()) {
    if (pause_ || pauseAsked_.load(std::memory_order_relaxed)) {
      reason = "pause";
    } else if (step_ == StepMode::In) {
      reason = "step";
    } else if ((step_ == StepMode::Over || step_ == StepMode::Out) && L == stepThread_) {
      int d = StackDepth(L);
      if (step_ == StepMode::Over ? d <= stepDepth_ : d < stepDepth_) reason = "step";
    }
  }
  if (!reason.empty()) {
    Stop(L, 0, reason, {}, hit);
    return;
  }
  if (!WantLine(L, *ar, 0)) SetMask(L, kMaskBase | LUA_MASKRET);
}

bool Debugger::Impl::ShouldBreak(lua_State* L, LineBreakpoint& bp) {
  if (!bp.condition.empty()) {
    busy_ = true;
    bool yes = true;
    try {
      EvalTo(L, L, 0, bp.condition, false);
      yes = lua_toboolean(L, -1);
      lua_pop(L, 1);
    } catch (const RequestError& e) {
      Output("breakpoint condition '" + bp.condition + "' failed: " + e.message + "\n", "stderr");
    }
    busy_ = false;
    if (!yes) return false;
  }
  ++bp.hits;
  if (!bp.hitCondition.empty()) {
    std::string h = bp.hitCondition;
    size_t i = h.find_first_not_of(" \t");
    std::string op;
    while (i < h.size() && std::strchr("<>=%!", h[i])) op += h[i++];
    long long n = std::atoll(h.c_str() + std::min(i, h.size()));
    long long c = bp.hits;
    bool ok = op.empty() || op == "==" || op == "=" ? c == n
              : op == ">"                          ? c > n
              : op == ">="                         ? c >= n
              : op == "<"                          ? c < n
              : op == "<="                         ? c <= n
              : op == "%"                          ? n > 0 && c % n == 0
              : op == "!="                         ? c != n
                                                   : true;
    if (!ok) return false;
  }
  if (!bp.logMessage.empty()) {
    busy_ = true;
    std::string text = LogText(L, 0, bp.logMessage);
    busy_ = false;
    lua_Debug ar;
    json out{{"category", "console"}, {"output", text + "\n"}};
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "Sl", &ar)) {
      out["source"] = SourceOf(ar.source);
      out["line"] = ar.currentline;
    }
    Event("output", out);
    return false;
  }
  return true;
}

bool Debugger::Impl::FunctionBreakpointHit(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return false;
  lua_getinfo(L, "fn", &ar);  // pushes the function
  bool hit = false;
  for (const FunctionBreakpoint& fb : functionBreakpoints_) {
    // The value the name stands for, looked up raw from the globals, else
    // from the loaded modules ("demo.state.Update").
    int top = lua_gettop(L);
    bool found = false;
    lua_pushglobaltable(L);
    size_t i = 0;
    for (; i < fb.path.size(); ++i) {
      if (!lua_istable(L, -1)) break;
      lua_pushlstring(L, fb.path[i].data(), fb.path[i].size());
      lua_rawget(L, -2);
      lua_remove(L, -2);
    }
    found = i == fb.path.size() && lua_isfunction(L, -1);
    if (!found) {
      lua_settop(L, top);
      lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
      std::string module;
      for (size_t k = 0; k + 1 < fb.path.size() && !found; ++k) {
        module += (k ? "." : "") + fb.path[k];
        lua_pushlstring(L, module.data(), module.size());
        lua_rawget(L, top + 1);
        size_t j = k + 1;
        for (; j < fb.path.size() && lua_istable(L, -1); ++j) {
          lua_pushlstring(L, fb.path[j].data(), fb.path[j].size());
          lua_rawget(L, -2);
          lua_remove(L, -2);
        }
        found = j == fb.path.size() && lua_isfunction(L, -1);
        if (!found) lua_settop(L, top + 1);
      }
    }
    if (found) {
      hit = lua_rawequal(L, -1, top);
    } else {
      // Not reachable by name: the name the caller used.
      hit = ar.name && fb.path.size() && fb.path.back() == ar.name;
    }
    lua_settop(L, top);
    if (hit) break;
  }
  lua_pop(L, 1);
  return hit;
}

void Debugger::Impl::HostCallError(lua_State* L) {
  if (busy_ || !stopOnErrors_ || !configured_) return;
  std::string text = PlainText(L, 1);
  if (text == lastError_) return;  // the same error again, on its way out through an outer host call
  lastError_ = text;
  Stop(L, 1, "exception", text);
}

void Debugger::Impl::CaughtError(lua_State* L) {
  if (busy_ || !stopOnCaught_ || !configured_) return;
  Stop(L, 1, "exception", PlainText(L, 1));
}

void Debugger::Impl::Stop(lua_State* L, int level, const std::string& reason, const std::string& text,
                          std::vector<int> hitIds) {
  if (!connected_ || !initialized_) return;
  auto began = std::chrono::steady_clock::now();
  busy_ = true;
  stopped_ = true;
  resume_ = false;
  stopThread_ = L;
  stopLevel_ = level;
  stopReason_ = reason;
  stopText_ = text;
  step_ = StepMode::None;
  stepThread_ = nullptr;
  pause_ = false;
  pauseAsked_.store(false);
  frameThreads_.assign(1, L);
  for (size_t i = chain_.size(); i-- > 0;) {
    if (chain_[i] == L) continue;
    if (std::find(frameThreads_.begin(), frameThreads_.end(), chain_[i]) == frameThreads_.end())
      frameThreads_.push_back(chain_[i]);
  }
  if (L != mainL_ && mainL_) frameThreads_.push_back(mainL_);
  json body{{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
  if (!text.empty()) body["text"] = body["description"] = text;
  if (!hitIds.empty()) body["hitBreakpointIds"] = hitIds;
  Event("stopped", body);
  while (!resume_) Serve(std::chrono::milliseconds(50));
  ClearRefs();
  stopped_ = false;
  stopThread_ = nullptr;
  frameThreads_.clear();
  busy_ = false;
  if (connected_) Event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
  stoppedSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // A step from an error's stop goes on wherever the error leads.
  if (level > 0 && step_ != StepMode::None) step_ = StepMode::In;
  Recompute();
  Sync(L, level);
}

// ---- the pause

void InstallPauseSignal() {
  struct sigaction sa {};
  sa.sa_handler = &OnPauseSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGURG, &sa, nullptr);
}

void RemovePauseSignal() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGURG, &sa, nullptr);
}

// Socket thread: a pause the main thread has not taken for 150 ms gets the signal.
void PauseTick(Debugger::Impl& d, pthread_t main) {
  if (!d.pauseAsked_.load()) return;
  int64_t at = d.pauseAskedAt_.load();
  if (at && NowMs() - at > 150) {
    d.pauseAskedAt_.store(0);
    pthread_kill(main, SIGURG);
  }
}

void PauseAsked(Debugger::Impl& d) {
  d.pauseAsked_.store(true);
  d.pauseAskedAt_.store(NowMs());
}

}  // namespace dap
