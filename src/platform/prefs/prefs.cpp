#include "platform/prefs/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/engine/debug.h"
#include "platform/files/atomic_file.h"
#include "platform/engine/runtime.h"

namespace prefs {

namespace {

struct Store {
  std::mutex mu;
  std::string path;  // the file the values below came from
  bool loaded = false;
  std::map<std::string, std::string> values;
};

Store& PrefStore() {
  static Store s;
  return s;
}

std::string CurrentPath() {
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt || rt->PersistentDataPath().empty()) throw std::logic_error("No persistent data directory for preferences");
  return rt->PersistentDataPath() + "/" + Prefs::kFileName;
}

// Caller holds the lock.
void EnsureLoaded(Store& s) {
  std::string path = CurrentPath();
  if (s.loaded && s.path == path) return;
  s.values.clear();
  s.path = path;
  s.loaded = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    nlohmann::json j = nlohmann::json::parse(ss.str());
    for (auto& [k, v] : j.items())
      if (v.is_string()) s.values[k] = v.get<std::string>();
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("Preferences unreadable, starting empty: ") + e.what());
    s.values.clear();
  }
}

// Caller holds the lock.
void Save(Store& s) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : s.values) j[k] = v;
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::filesystem::create_directories(std::filesystem::path(s.path).parent_path());
  files::WriteFileAtomic(s.path, text);
}

}  // namespace

bool Prefs::HasKey(const std::string& key) {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  return s.values.count(key) != 0;
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  auto it = s.values.find(key);
  return it == s.values.end() ? defaultValue : it->second;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  s.values[key] = value;
  Save(s);
}

void Prefs::DeleteKey(const std::string& key) {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  if (s.values.erase(key)) Save(s);
}

void Prefs::DeleteAll() {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  s.values.clear();
  Save(s);
}

std::string Prefs::FilePath() { return CurrentPath(); }

void Prefs::Reload() {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  s.loaded = false;
  s.values.clear();
}

}  // namespace prefs
