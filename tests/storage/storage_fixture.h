// Helpers for the storage suites: ZIP archives built with libzip and a
// fixture with a running runtime and the native library initialised.
#pragma once

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/file_stream_native.h"
#include "support/test_env.h"

namespace storagetest {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
};

// Writes a ZIP archive at `path`; directory entries are names ending in "/".
inline void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& e : entries) {
    if (!e.name.empty() && e.name.back() == '/') {
      ASSERT_GE(zip_dir_add(za, e.name.c_str(), 0), 0);
      continue;
    }
    // libzip frees the copy when the archive is written.
    void* copy = nullptr;
    if (!e.data.empty()) {
      copy = malloc(e.data.size());
      memcpy(copy, e.data.data(), e.data.size());
    }
    zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), copy ? 1 : 0);
    ASSERT_NE(src, nullptr);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << e.name;
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Bytes 0..n-1 of a fixed pseudo-random pattern.
inline std::string Pattern(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

class NativeTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Core::FileStreamNative::GameSetContentRoot("");
    Core::FileStreamNative::GameInitialize();
  }
  void TearDown() override {
    Core::FileStreamNative::GameCleanup();
    Core::FileStreamNative::GameSetContentRoot("");
    EngineTest::TearDown();
  }
  void UseRoot(const std::string& root) { Core::FileStreamNative::GameSetContentRoot(root); }
};

}  // namespace storagetest
