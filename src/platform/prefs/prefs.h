// The engine's persistent preference store: string values by key, kept in a
// small JSON file in the persistent data directory of the current runtime.
// Every change is written at once, to a file beside it that then replaces
// the old one, so a crash leaves either the old or the new contents. A change
// whose write fails throws std::runtime_error and is not kept in memory
// either. Side files left by processes killed mid-save are removed when the
// store is first read.
#pragma once

#include <string>

namespace prefs {

class Prefs {
 public:
  static constexpr const char* kFileName = "prefs.json";

  static bool HasKey(const std::string& key);
  // `defaultValue` when the key is absent.
  static std::string GetString(const std::string& key, const std::string& defaultValue = std::string());
  static void SetString(const std::string& key, const std::string& value);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Where the store lives for the current runtime.
  static std::string FilePath();
  // Drops what was read, so the next access reads the file again.
  static void Reload();
};

}  // namespace prefs
