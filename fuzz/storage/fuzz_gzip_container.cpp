// The archive reader on arbitrary input. The first byte chooses the path:
// even, the bytes are a container read straight into a scratch folder; odd,
// they are an archive file unpacked with GZip.Decompress. Either way nothing
// may be written outside the destination folder.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/debug.h"
#include "storage/gzip.h"

namespace fs = std::filesystem;

namespace {
std::string gRoot;

void CheckOnlyExpected() {
  for (const auto& e : fs::directory_iterator(gRoot)) {
    std::string n = e.path().filename().string();
    if (n != "dest" && n != "src") abort();  // something landed outside the destination
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Debug::SetConsoleEnabled(false);
  char tmpl[] = "/tmp/gc-fuzz-gzip-XXXXXX";
  gRoot = mkdtemp(tmpl);
  atexit([] {
    std::error_code ec;
    fs::remove_all(gRoot, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::error_code ec;
  fs::remove_all(gRoot + "/dest", ec);
  fs::remove_all(gRoot + "/src", ec);
  fs::create_directories(gRoot + "/dest/sub");
  if (data[0] % 2 == 0) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (!f) return 0;
    Core::GZipContainerOptions opt;
    opt.destFolder = gRoot + "/dest/sub/";
    opt.bufferSize = static_cast<int32_t>(data[0]) * 3;
    std::vector<std::shared_ptr<Core::GZipFileInfo>> files;
    bool errors = false;
    Core::ReadGZipContainer(f, opt, files, errors);
    fclose(f);
  } else {
    fs::create_directories(gRoot + "/src");
    std::ofstream(gRoot + "/src/a.gz", std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                               static_cast<std::streamsize>(size - 1));
    Core::GZipResult r = Core::GZip::Decompress(gRoot + "/src", gRoot + "/dest/sub", "a.gz");
    if (fs::exists(gRoot + "/src/a.gz.tmp")) abort();  // the temporary file is always deleted
  }
  // Only dest/sub may hold what was unpacked.
  for (const auto& e : fs::directory_iterator(gRoot + "/dest"))
    if (e.path().filename() != "sub") abort();
  CheckOnlyExpected();
  return 0;
}
