// The game log in tests: a fixture that opens it, and counting its lines.
#pragma once

#include <string>

#include "base/log.h"
#include "support/test_env.h"

namespace uitest {

// An engine runtime with the game log open.
class LogTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Core::Log::InitLog();
  }
  void TearDown() override {
    Core::Log::UninitLog();
    EngineTest::TearDown();
  }
};

inline int LogCount(const std::string& needle) {
  std::string log = testenv::ReadFile(Core::Log::FilePath());
  int n = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace uitest
