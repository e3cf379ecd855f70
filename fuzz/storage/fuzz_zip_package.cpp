// The ZIP-backed package reader on arbitrary archives: every entry is
// opened by name through the package paths, read whole, sought from each
// origin and read again. Nothing may crash or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/native/package_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = gamenative::ZipArchive::OpenBuffer(data, size);
  if (!archive) return 0;
  gamenative::PackageFs fs;
  fs.SetContentArchive(archive);
  std::vector<uint8_t> buf(4096);
  int opened = 0;
  for (const std::string& name : archive->Names()) {
    if (++opened > 64) break;
    fs.Exists(name, 3);
    auto rel = gamenative::NormalizeRelative(name);
    if (!rel) continue;
    auto f = fs.Open(*rel, 0);
    if (!f) continue;
    int64_t sz = f->Size();
    if (sz < 0) abort();
    int64_t total = 0;
    for (int32_t n; total < (1 << 20) && (n = f->Read(buf.data(), static_cast<int32_t>(buf.size()))) > 0;) {
      if (n > static_cast<int32_t>(buf.size())) abort();
      total += n;
    }
    if (total > sz) abort();
    int64_t mid = f->Seek(sz / 2, 0);
    if (mid != sz / 2) abort();
    f->Read(buf.data(), 100);
    f->Seek(-10, 1);
    f->Read(buf.data(), 10);
    f->Seek(-5, 2);
    f->Read(buf.data(), 64);
    if (f->Seek(-1, 0) < 0) abort();
  }
  return 0;
}
