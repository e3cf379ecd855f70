// Shared test fixtures: a scratch directory and a running engine runtime
// whose persistent data directory lies inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/const_info.h"
#include "platform/engine/runtime.h"

namespace testenv {

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gctest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A runtime with data and cache directories in a scratch folder; ConstInfo
// recomputed from it. The console is muted while it lives.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Debug::SetConsoleEnabled(false);
    engine::RuntimeConfig cfg;
    cfg.persistentDataPath = dir_ / "data";
    cfg.temporaryCachePath = dir_ / "cache";
    cfg.identifier = "com.example.test";
    std::filesystem::create_directories(cfg.persistentDataPath);
    std::filesystem::create_directories(cfg.temporaryCachePath);
    rt_ = std::make_unique<engine::Runtime>(cfg);
    Core::ConstInfo::Reinitialise();
  }
  void TearDown() override {
    rt_.reset();
    engine::Debug::SetConsoleEnabled(true);
  }
  engine::Runtime& rt() { return *rt_; }
  void Frames(int n, double dt = 1.0 / 30) {
    for (int i = 0; i < n; ++i) rt_->RunFrame(dt);
  }

  TempDir dir_;
  std::unique_ptr<engine::Runtime> rt_;
};

}  // namespace testenv
