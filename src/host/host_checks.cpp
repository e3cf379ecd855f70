/*
 * Probes paths through the error_code overloads, so a failed lookup reads as "no", and latches a
 * flag when the engine logs an exception or assert.
 */
#include "host/host_checks.h"

#include <filesystem>

#include "platform/engine/debug.h"

namespace fs = std::filesystem;

namespace host {

bool IsSourceFolder(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  // A Resources entry rules the folder out, whatever else it holds.
  if (!fs::is_directory(p, ec) || fs::exists(p / "Resources", ec)) return false;
  for (const char* part : {"lua", "bundles", "raw"})
    if (fs::is_directory(p / part, ec)) return true;
  return fs::is_regular_file(p / "package.json", ec);
}

StrictWatch::StrictWatch() {
  token_ = engine::Debug::AddLogHandler([this](const std::string&, const std::string&, engine::LogType type) {
    if (type == engine::LogType::Exception || type == engine::LogType::Assert) tripped_ = true;
  });
}

// The handler captures this, so it must not outlive the watch.
StrictWatch::~StrictWatch() { engine::Debug::RemoveLogHandler(token_); }

}  // namespace host
