#include "platform/prefs/prefs.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// The pid in the name of a side file the atomic write leaves when its process
// dies mid-save ("prefs.json.tmp<pid>" or "prefs.json.tmp<pid>-<n>"), or -1.
long SideFilePid(const std::string& name) {
  const std::string prefix = std::string(Prefs::kFileName) + ".tmp";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t i = prefix.size(), digits = 0;
  long pid = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 10; ++i, ++digits) pid = pid * 10 + (name[i] - '0');
  if (digits == 0) return -1;
  if (i < name.size() && name[i] == '-') {
    size_t start = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == start) return -1;
  }
  return i == name.size() ? pid : -1;
}

// Removes side files of processes that no longer run. Ours are stale too: a
// save runs under the store's lock, which the caller holds.
void RemoveStaleSideFiles(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(path).parent_path(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    long pid = SideFilePid(it->path().filename().string());
    if (pid < 0) continue;
    bool alive = pid != ::getpid() && pid <= INT32_MAX &&
                 (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (!alive) {
      std::error_code rm;
      std::filesystem::remove(it->path(), rm);
    }
  }
}

// Caller holds the lock.
void EnsureLoaded(Store& s) {
  std::string path = CurrentPath();
  if (s.loaded && s.path == path) return;
  s.values.clear();
  s.path = path;
  s.loaded = true;
  RemoveStaleSideFiles(path);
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

// Writes `next` and only then makes it the store's contents: a save that fails
// (it throws) leaves memory as the file is. Caller holds the lock.
void Commit(Store& s, std::map<std::string, std::string> next) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : next) j[k] = v;
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::filesystem::create_directories(std::filesystem::path(s.path).parent_path());
  files::WriteFileAtomic(s.path, text);
  s.values = std::move(next);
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
  auto next = s.values;
  next[key] = value;
  Commit(s, std::move(next));
}

void Prefs::DeleteKey(const std::string& key) {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  if (!s.values.count(key)) return;
  auto next = s.values;
  next.erase(key);
  Commit(s, std::move(next));
}

void Prefs::DeleteAll() {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  EnsureLoaded(s);
  Commit(s, {});
}

std::string Prefs::FilePath() { return CurrentPath(); }

void Prefs::Reload() {
  Store& s = PrefStore();
  std::lock_guard lk(s.mu);
  s.loaded = false;
  s.values.clear();
}

}  // namespace prefs
