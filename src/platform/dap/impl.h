// Inside the debugger: the state shared by the session (requests), the
// hooks (breakpoints, steps, pause) and the inspection (stack, variables,
// evaluation). Main thread, but for what the socket thread and the log touch
// (the server, the pause flag).
#pragma once

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dap/debugger.h"
#include "platform/dap/server.h"
#include "platform/lua/remote_debugger.h"

namespace luabind {
class State;
}

namespace dap {

using nlohmann::json;

// A request that cannot be served: its error response carries the text.
struct RequestError {
  std::string message;
};

struct LineBreakpoint {
  int id = 0;
  int line = 0;
  std::string condition, hitCondition, logMessage;
  long long hits = 0;
};

// The breakpoints of one chunk, by line.
struct ChunkBreakpoints {
  std::string chunk;  // the chunk's source: "@lua/a.lua", or the text of a string chunk
  std::unordered_map<int, LineBreakpoint> byLine;
};

// A breakpoint as the client asked for it, with the id it was answered.
struct WantedBreakpoint {
  int id = 0;
  json asked;  // the protocol's SourceBreakpoint
};

struct FunctionBreakpoint {
  int id = 0;
  std::string name;
  std::vector<std::string> path;  // "a.b:c" -> a, b, c
};

struct Chunk {
  std::string name;  // as compiled: "@lua/a.lua", "=(load)", or the text itself
  std::string text;
};

enum class StepMode { None, In, Over, Out };

// A variables reference while stopped.
struct VarRef {
  enum class Kind { Locals, Upvalues, Globals, Value } kind = Kind::Value;
  lua_State* thread = nullptr;
  int level = 0;
};

struct Debugger::Impl : luabind::DebugSink {
  explicit Impl(DebuggerOptions o);
  ~Impl() override;

  // luabind::DebugSink
  void VmAttached(luabind::State& vm) override;
  void VmClosing(luabind::State& vm) override;
  void SourcesKnown(const std::string& root, const std::vector<std::string>& paths) override;
  void ChunkLoaded(luabind::State& vm, std::string_view chunkName, std::string_view text) override;
  void HostCallError(lua_State* L) override;
  void Output(std::string_view line, std::string_view category) override;

  // ---- session (session.cpp)
  void Serve(std::chrono::milliseconds wait);  // one incoming item, if any
  void Handle(const Server::Incoming& in);
  json Dispatch(const std::string& command, const json& args);
  void Respond(const json& request, bool ok, json body, const std::string& message = {});
  void Event(const std::string& event, json body);
  void ClientGone();
  void ClearBreakpoints();
  json SetBreakpoints(const json& args);
  json Place(const std::string& chunk, const std::vector<WantedBreakpoint>& wanted);
  void ResolvePending();  // breakpoints of files that were no known script when set
  json SetFunctionBreakpoints(const json& args);
  void Resume();

  // ---- sources (sources.cpp)
  std::string SourceRoot() const;
  // The chunk name a client's file stands for; empty when it is none of the scripts.
  std::string ChunkOfPath(const std::string& path) const;
  json SourceOf(const std::string& chunk);
  int ChunkRef(const std::string& chunk);  // sourceReference of a chunk (registered when new)
  const Chunk* FindChunk(const std::string& name) const;
  std::optional<std::string> TextOf(const std::string& chunk) const;

  // ---- hooks (hooks.cpp)
  void InstallWrappers(lua_State* L);
  void OnHook(lua_State* L, lua_Debug* ar);
  void OnCall(lua_State* L, lua_Debug* ar);
  void OnReturn(lua_State* L, lua_Debug* ar);
  void OnLine(lua_State* L, lua_Debug* ar);
  bool WantLine(lua_State* L, const lua_Debug& ar, int level);
  const ChunkBreakpoints* BreakpointsOf(const char* source, size_t len) const;
  bool ShouldBreak(lua_State* L, LineBreakpoint& bp);
  bool FunctionBreakpointHit(lua_State* L);
  void SetMask(lua_State* L, int mask);
  // The mask of a thread for its first Lua frame at `level` or above.
  void Sync(lua_State* L, int level);
  void Recompute();  // active_, the hooked chunks; the main thread's mask when no Lua runs
  void BeforeResume(lua_State* co);
  void AfterResume(lua_State* L);
  // Stops the game at `level` of L's stack and serves the client until it resumes it.
  void Stop(lua_State* L, int level, const std::string& reason, const std::string& text = {},
            std::vector<int> hitIds = {});
  void CaughtError(lua_State* L);

  // ---- inspection (inspect.cpp)
  json StackTrace(const json& args);
  json Scopes(const json& args);
  json Variables(const json& args);
  json SetVariable(const json& args);
  json Evaluate(const json& args);
  json ExceptionInfo();
  std::pair<lua_State*, int> FrameOf(int frameId) const;
  // Evaluates `expr` in the frame (null thread: the globals); one value left on T's stack.
  void EvalTo(lua_State* T, lua_State* frameThread, int level, const std::string& expr, bool statements);
  json Describe(lua_State* L, int idx, const std::string& name);
  int NewRef(VarRef r, lua_State* L, int valueIdx);
  void ClearRefs();
  std::string LogText(lua_State* L, int level, const std::string& message);

  DebuggerOptions opt_;
  std::unique_ptr<Server> server_;
  bool connected_ = false;   // a client is connected
  bool initialized_ = false; // ... and sent initialize
  bool configured_ = false;  // ... and configurationDone

  // The VM
  luabind::State* vm_ = nullptr;
  lua_State* mainL_ = nullptr;
  std::vector<lua_State*> chain_;  // coroutines being resumed, innermost last

  // Sources
  std::string packageRoot_;
  std::set<std::string> known_;  // the package's script paths
  std::vector<Chunk> chunks_;    // sourceReference = index + 1
  std::unordered_map<std::string, size_t> chunkIndex_;
  std::set<std::string> loaded_;  // chunk names compiled in the current VM

  // Breakpoints
  std::map<std::string, ChunkBreakpoints> breakpoints_;  // by chunk (or unmatched path)
  std::map<std::string, std::vector<WantedBreakpoint>> pending_;  // by the client's path
  std::vector<const ChunkBreakpoints*> hooked_;  // of loaded chunks: the ones hooks look at
  std::vector<FunctionBreakpoint> functionBreakpoints_;
  int nextBreakpointId_ = 1;
  bool stopOnErrors_ = true, stopOnCaught_ = false;

  // Running state
  bool active_ = false;  // anything needs the hooks
  bool busy_ = false;    // inside the debugger: hook events are not the game's
  StepMode step_ = StepMode::None;
  lua_State* stepThread_ = nullptr;
  int stepDepth_ = 0;
  bool pause_ = false;
  std::atomic<bool> pauseAsked_{false};  // set by the socket thread
  std::atomic<int64_t> pauseAskedAt_{0};
  std::string lastError_;  // the error of the last exception stop, this frame

  // Stopped state
  bool stopped_ = false, resume_ = false;
  lua_State* stopThread_ = nullptr;
  int stopLevel_ = 0;
  std::string stopReason_, stopText_;
  std::vector<lua_State*> frameThreads_;  // the stopped thread, then its resumers
  std::vector<VarRef> refs_;
  double stoppedSeconds_ = 0;
};

// Depth of L's stack (levels).
int StackDepth(lua_State* L);
// The error value at idx as text, without metamethods.
std::string PlainText(lua_State* L, int idx);

inline Debugger::Impl* gDebugger = nullptr;

}  // namespace dap
