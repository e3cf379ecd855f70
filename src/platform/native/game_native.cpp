// The exported entry points. Handles are numbers into a table of open files,
// never pointers: a stale or made-up handle finds nothing and is answered
// like a zero handle.
#include "platform/native/game_native.h"

#include <zlib.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/native/native_extras.h"
#include "platform/native/package_fs.h"

namespace {

struct Library {
  std::mutex mu;
  gamenative::PackageFs fs;
  std::unordered_map<intptr_t, std::shared_ptr<gamenative::NativeFile>> files;
  intptr_t nextHandle = 1;
  bool initialised = false;
};

Library& Lib() {
  static Library* lib = new Library;  // outlives every caller
  return *lib;
}

std::shared_ptr<gamenative::NativeFile> Find(GameFileHandle fp) {
  if (fp == 0) return nullptr;
  Library& L = Lib();
  std::lock_guard lk(L.mu);
  auto it = L.files.find(fp);
  return it == L.files.end() ? nullptr : it->second;
}

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" {

void GameSetContentRoot(const char* path) { Lib().fs.SetContentRoot(path ? path : ""); }

void GameInitialize(void) {
  Library& L = Lib();
  std::lock_guard lk(L.mu);
  L.initialised = true;
}

void GameCleanup(void) {
  Library& L = Lib();
  std::unordered_map<intptr_t, std::shared_ptr<gamenative::NativeFile>> open;
  {
    std::lock_guard lk(L.mu);
    open.swap(L.files);
    L.initialised = false;
  }
  L.fs.Reset();
}

void GameInitializeObb(const char* path) { Lib().fs.InitializeObb(path ? path : ""); }

GameFileHandle GameOpenFile(const char* path, int32_t mode) {
  if (!path) return 0;
  Library& L = Lib();
  {
    std::lock_guard lk(L.mu);
    if (!L.initialised) return 0;
  }
  std::shared_ptr<gamenative::NativeFile> f = L.fs.Open(path, mode);
  if (!f) return 0;
  std::lock_guard lk(L.mu);
  intptr_t h = L.nextHandle++;
  L.files.emplace(h, std::move(f));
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
  Library& L = Lib();
  {
    std::lock_guard lk(L.mu);
    auto it = L.files.find(fp);
    if (it == L.files.end()) return;
    f = std::move(it->second);
    L.files.erase(it);
  }
  // `f` closes here, outside the table lock.
}

int32_t GameGetFileSize(GameFileHandle fp) {
  auto f = Find(fp);
  return f ? Clamp32(f->Size()) : 0;
}

int32_t GamePathExists(const char* path, int32_t flags) {
  if (!path) return 0;
  {
    Library& L = Lib();
    std::lock_guard lk(L.mu);
    if (!L.initialised) return 0;
  }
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
