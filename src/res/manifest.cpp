/*
 * Turns the bytes of a manifest into entries and back, through BinaryReader and BinaryWriter. An
 * entry is a length-prefixed name, a type byte and, for types 1 and 3, a count followed by that
 * many 32-bit positions. The parser checks counts against the bytes left before it allocates, and
 * reports malformed data as ManifestError.
 */
#include "res/manifest.h"

#include <unordered_set>

#include "res/binary_reader.h"

namespace Core {

std::vector<ManifestEntry> ParseManifest(std::span<const uint8_t> data) {
  BinaryReader in(data, "dependency manifest");
  try {
    int32_t count = in.I32();
    if (count < 0) in.Fail("negative entry count " + std::to_string(count));
    // Each entry takes at least five bytes; a larger count cannot be read.
    if (static_cast<size_t>(count) > in.Remaining() / 5) in.Fail("entry count " + std::to_string(count) + " past the end of data");
    std::vector<ManifestEntry> out(static_cast<size_t>(count));
    std::unordered_set<std::string> seen;
    seen.reserve(out.size());
    for (ManifestEntry& e : out) {
      e.name = in.String();
      e.type = in.U8();
      if (!seen.insert(e.name).second) in.Fail("name listed twice: " + e.name);
      if (!HasDependencyList(e.type)) continue;
      int32_t deps = in.I32();
      if (deps < 0) in.Fail("negative dependency count " + std::to_string(deps) + " of " + e.name);
      // A count of zero leaves depends null; EncodeManifest in turn writes null and an empty list
      // alike as 0.
      if (deps == 0) continue;
      // Four bytes per position: with 10 bytes left at most 2 fit, so a count of 3 fails here
      // before the vector is allocated.
      if (static_cast<size_t>(deps) > in.Remaining() / 4) in.Fail("dependencies of " + e.name + " past the end of data");
      std::vector<int32_t> d(static_cast<size_t>(deps));
      for (int32_t& v : d) v = in.I32();
      e.depends = std::move(d);
    }
    return out;
  } catch (const BinaryReadError& e) {
    throw ManifestError(e.what());
  }
}

std::vector<uint8_t> EncodeManifest(const std::vector<ManifestEntry>& entries) {
  BinaryWriter w;
  w.I32(static_cast<int32_t>(entries.size()));
  for (const ManifestEntry& e : entries) {
    w.String(e.name);
    w.U8(e.type);
    if (!HasDependencyList(e.type)) continue;
    int32_t n = e.depends ? static_cast<int32_t>(e.depends->size()) : 0;
    w.I32(n);
    if (e.depends)
      for (int32_t d : *e.depends) w.I32(d);
  }
  return std::move(w.bytes);
}

}  // namespace Core
