// Counting lines of the game log in tests.
#pragma once

#include <string>

#include "app/log.h"
#include "support/test_env.h"

namespace uitest {

inline int LogCount(const std::string& needle) {
  std::string log = testenv::ReadFile(Core::Log::FilePath());
  int n = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace uitest
