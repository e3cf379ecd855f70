// The remote script debugger hook of the Lua binding layer. Nothing of it
// runs unless the host installs a debugger (a DebugSink): then every VM the
// host attaches (State::AttachDebugger) reports its life, the chunks it
// loads with their text and the errors of the host's calls into it, still on
// the erroring stack; and what the log prints reaches the debugger's client
// while one is attached.
#pragma once

struct lua_State;

#include <string>
#include <string_view>
#include <vector>

namespace luabind {

class State;

class DebugSink {
 public:
  virtual ~DebugSink() = default;
  // Main thread. A VM the host attached, before any script of it runs; and
  // the same VM about to be closed.
  virtual void VmAttached(State& vm) = 0;
  virtual void VmClosing(State& vm) = 0;
  // Main thread, at each start of the scripts: the folder the package was
  // packed from and the path in it of every script it holds.
  virtual void SourcesKnown(const std::string& root, const std::vector<std::string>& paths) = 0;
  // A chunk compiled in an attached VM: its chunk name ("@lua/a/b.lua") and text.
  virtual void ChunkLoaded(State& vm, std::string_view chunkName, std::string_view text) = 0;
  // Inside the message handler of a host call into an attached VM: the error
  // value at index 1 and the stack where it was raised, still whole.
  virtual void HostCallError(lua_State* L) = 0;
  // Any thread: a line for the client (category "console", "stdout", "stderr").
  virtual void Output(std::string_view line, std::string_view category) = 0;
};

class RemoteDebugger {
 public:
  // Installs the host's debugger (null removes it); main thread, while no
  // VM is attached.
  static void Install(DebugSink* sink);
  static DebugSink* Sink();
  // A client is attached: printed lines go to it. Set by the debugger.
  static void SetAttached(bool on);
  static bool IsAttached();
  // Sends a line to the attached client; nothing without one.
  static void Print(std::string_view line, std::string_view category = "console");
};

}  // namespace luabind
