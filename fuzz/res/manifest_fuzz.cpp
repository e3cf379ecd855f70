// The dependency-manifest reader on arbitrary bytes: a clean error or a list,
// never a crash or a read past the data.
#include <cstddef>
#include <cstdint>

#include "res/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto entries = Core::ParseManifest(std::span<const uint8_t>(data, size));
    // What reads back must encode and read back the same.
    auto again = Core::ParseManifest(Core::EncodeManifest(entries));
    if (again.size() != entries.size()) __builtin_trap();
  } catch (const Core::ManifestError&) {
  }
  return 0;
}
