// Running from a source folder (--dev SRC): the package is packed into a
// cache under the data folder, the folder is watched while the game runs,
// and each change is taken at a frame boundary:
//   a changed Lua module           compiled and swapped into the running VM,
//                                  then GlobalReload(names) when defined
//   Main.lua, package.json, any    the scripts restart through the Lua host's
//   other file, a file added,      own restart path, on the new package
//   removed or renamed
// A burst of saves is one change: the boundary that sees the first event
// waits until the folder has been quiet for kQuietMs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/contentpack/dev_pack.h"

struct lua_State;

namespace host {

class DevHost {
 public:
  static constexpr int kQuietMs = 60;

  // Packs SRC into DATA's cache (only when it changed since the last pack)
  // and starts watching it. Throws std::runtime_error (a pack error names
  // the file).
  DevHost(const std::string& src, const std::string& data);
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;

  // The package folder the host runs.
  const std::string& Content() const { return content_; }

  // At a frame boundary: takes what changed since the last one.
  void AtFrameBoundary();
  // The `reload` command: packs what changed and restarts the scripts.
  void RequestRestart() { restartAsked_ = true; }

 private:
  bool Drain(int timeoutMs);
  void Rewatch();
  void Take(bool restart);

  std::string src_, content_;
  int fd_ = -1;
  bool restartAsked_ = false;
};

// Restarts the scripts through the Lua host's restart path, in the coming
// frame (a run without --dev: the same package again).
void RestartScripts();

// Module swapping, on a VM: compiles `source`; when it compiles, runs it as
// module `name` and puts the result in package.loaded, the old module
// table's functions replaced by the new ones in place. False with the
// compile error (file:line: message) when it does not compile; a runtime
// error of the module's code is thrown as a Lua error.
bool SwapModule(lua_State* L, const std::string& name, const std::string& source, const std::string& chunkName,
                std::string& error);

}  // namespace host
