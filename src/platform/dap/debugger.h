// The script debugger of the host (gamehost --debug PORT): a Debug Adapter
// Protocol server on 127.0.0.1 for one client at a time, and the Lua side
// behind it (breakpoints, steps, pause, the stack, variables, evaluation).
// It follows the VM the Lua host attaches through the binding layer's
// debugger hook. Everything Lua happens on the main thread: requests wait
// for the next frame, or are served at once while the game is stopped, which
// it is inside the hook, with the frame loop waiting. Nothing of it runs
// unless the host makes one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace dap {

struct DebuggerOptions {
  int port = 0;                // 0: any free port
  std::string sourceRoot;      // where the scripts' sources are; empty: the folder the package was packed from
  // While waiting for the client (stopped, or --debug-wait) about every 50 ms;
  // false ends the wait: the game goes on without breakpoints.
  std::function<bool()> idle;
  std::function<void()> quit;  // the client ended the game
};

class Debugger {
 public:
  // Listens and installs the hook; throws std::runtime_error.
  explicit Debugger(DebuggerOptions options);
  // Tells a client still attached that the game exited, then closes.
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  int Port() const;
  // Serves the client until it has attached and sent configurationDone.
  void WaitForConfiguration();
  // Before each frame: serves the requests that came in. Answers the seconds
  // the game spent stopped since the last call.
  double BeforeFrame();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dap
