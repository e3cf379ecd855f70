// A running engine runtime over a scratch directory for a benchmark: data
// and cache directories inside it, ConstInfo computed from them, the console
// muted. The directory goes with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/const_info.h"
#include "platform/engine/runtime.h"

namespace benchsupport {

class ScratchRuntime {
 public:
  // `tag` names the directory; `contentRoot`, relative to it, is the
  // runtime's content package root when not empty.
  explicit ScratchRuntime(const std::string& tag, const std::string& contentRoot = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    engine::RuntimeConfig cfg;
    cfg.persistentDataPath = (dir_ / "data").string();
    cfg.temporaryCachePath = (dir_ / "cache").string();
    if (!contentRoot.empty()) cfg.contentRoot = (dir_ / contentRoot).string();
    std::filesystem::create_directories(cfg.persistentDataPath);
    std::filesystem::create_directories(cfg.temporaryCachePath);
    engine::Debug::SetConsoleEnabled(false);
    rt_ = std::make_unique<engine::Runtime>(cfg);
    Core::ConstInfo::Reinitialise();
  }
  ~ScratchRuntime() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchRuntime(const ScratchRuntime&) = delete;
  ScratchRuntime& operator=(const ScratchRuntime&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  engine::Runtime& Rt() { return *rt_; }
  // Shuts the runtime down ahead of the directory (idempotent).
  void Stop() { rt_.reset(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<engine::Runtime> rt_;
};

}  // namespace benchsupport
