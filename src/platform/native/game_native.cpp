// The exported entry points. Handles are numbers into a table of open files,
// never pointers: a stale or made-up handle finds nothing and is answered
// like a zero handle.
#include "platform/native/game_native.h"

#include <zlib.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/native/native_extras.h"
#include "platform/native/package_fs.h"

namespace {

// The table of open files is split by handle into shards, each with its own
// lock, so that readers on different threads (each on its own handle) seldom
// meet on one lock. Handles come from one counter and are never reused.
struct alignas(64) Shard {
  std::mutex mu;
  std::unordered_map<intptr_t, std::shared_ptr<gamenative::NativeFile>> files;
};

struct Library {
  static constexpr size_t kShards = 64;
  gamenative::PackageFs fs;
  std::atomic<intptr_t> nextHandle{1};
  std::atomic<bool> initialised{false};
  Shard shards[kShards];
  Shard& ShardOf(intptr_t h) { return shards[static_cast<uintptr_t>(h) % kShards]; }
};

Library& Lib() {
  static Library* lib = new Library;  // outlives every caller
  return *lib;
}

std::shared_ptr<gamenative::NativeFile> Find(GameFileHandle fp) {
  if (fp == 0) return nullptr;
  Shard& sh = Lib().ShardOf(fp);
  std::lock_guard lk(sh.mu);
  auto it = sh.files.find(fp);
  return it == sh.files.end() ? nullptr : it->second;
}

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" {

void GameSetContentRoot(const char* path) { Lib().fs.SetContentRoot(path ? path : ""); }

void GameInitialize(void) { Lib().initialised.store(true); }

void GameCleanup(void) {
  Library& L = Lib();
  L.initialised.store(false);
  for (Shard& sh : L.shards) {
    std::unordered_map<intptr_t, std::shared_ptr<gamenative::NativeFile>> open;
    {
      std::lock_guard lk(sh.mu);
      open.swap(sh.files);
    }
    // The files close here, outside the shard's lock.
  }
  L.fs.Reset();
}

void GameInitializeObb(const char* path) { Lib().fs.InitializeObb(path ? path : ""); }

GameFileHandle GameOpenFile(const char* path, int32_t mode) {
  if (!path) return 0;
  Library& L = Lib();
  if (!L.initialised.load()) return 0;
  std::shared_ptr<gamenative::NativeFile> f = L.fs.Open(path, mode);
  if (!f) return 0;
  intptr_t h = L.nextHandle.fetch_add(1);
  Shard& sh = L.ShardOf(h);
  std::lock_guard lk(sh.mu);
  sh.files.emplace(h, std::move(f));
  return h;
}

int32_t GameReadFile(GameFileHandle fp, uint8_t* buf, int32_t offset, int32_t len) {
  if (!buf || offset < 0 || len <= 0) return 0;
  auto f = Find(fp);
  return f ? f->Read(buf + offset, len) : 0;
}

int32_t GameWriteFile(GameFileHandle fp, const uint8_t* buf, int32_t size) {
  if (!buf || size <= 0) return 0;
  auto f = Find(fp);
  return f ? f->Write(buf, size) : 0;
}

int32_t GameSeekFile(GameFileHandle fp, int32_t offset, int32_t origin) {
  auto f = Find(fp);
  if (!f || origin < 0 || origin > 2) return 0;
  return Clamp32(f->Seek(offset, origin));
}

void GameCloseFile(GameFileHandle fp) {
  if (fp == 0) return;
  std::shared_ptr<gamenative::NativeFile> f;
  Shard& sh = Lib().ShardOf(fp);
  {
    std::lock_guard lk(sh.mu);
    auto it = sh.files.find(fp);
    if (it == sh.files.end()) return;
    f = std::move(it->second);
    sh.files.erase(it);
  }
  // `f` closes here, outside the shard's lock.
}

int32_t GameGetFileSize(GameFileHandle fp) {
  auto f = Find(fp);
  return f ? Clamp32(f->Size()) : 0;
}

int32_t GamePathExists(const char* path, int32_t flags) {
  if (!path) return 0;
  if (!Lib().initialised.load()) return 0;
  return Lib().fs.Exists(path, flags) ? 1 : 0;
}

void GameSrand(uint32_t seed, int32_t ignoreSeed) { gamenative::Srand(seed, ignoreSeed != 0); }

uint32_t GameRand(void) { return gamenative::Rand(); }

int32_t GameExtractZip(const char* sourceFile, const char* destPath) {
  if (!sourceFile || !destPath) return 0;
  return gamenative::ExtractZip(sourceFile, destPath) ? 1 : 0;
}

uint32_t GameCrc32(uint32_t seed, const uint8_t* buf, uint32_t len) {
  return static_cast<uint32_t>(crc32_z(seed, buf, len));
}

void GameEncrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex) {
  gamenative::Transform(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dest), size, keyIndex,
                        startKeyIndex);
}

void GameDecrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex) {
  gamenative::Transform(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dest), size, keyIndex,
                        startKeyIndex);
}

}  // extern "C"
