// What the host checks for a developer before and during a run: a source
// folder given where a package belongs, and --strict (the first uncaught error ends the run).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace host {

// A folder with a game's sources (lua/, bundles/, raw/ or package.json)
// and no package in it.
bool IsSourceFolder(const std::string& path);

// --strict: from construction on, the first exception or assert the engine
// reports trips the watch. Thread-safe.
class StrictWatch {
 public:
  StrictWatch();
  ~StrictWatch();
  StrictWatch(const StrictWatch&) = delete;
  StrictWatch& operator=(const StrictWatch&) = delete;
  bool Tripped() const { return tripped_.load(); }

 private:
  uint64_t token_ = 0;
  std::atomic<bool> tripped_{false};
};

}  // namespace host
