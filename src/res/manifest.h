// The dependency manifest: the list of every file of a content package,
// with its kind and, for bundles, the positions of the bundles it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Core {

struct ManifestEntry {
  std::string name;
  uint8_t type = 0;                              // GameResType
  std::optional<std::vector<int32_t>> depends;   // only for types 1 and 3, null when none
};

class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole manifest; throws ManifestError for a truncated file, a
// negative count or length, or a name listed twice. Bytes after the last
// entry are ignored.
std::vector<ManifestEntry> ParseManifest(std::span<const uint8_t> data);

std::vector<uint8_t> EncodeManifest(const std::vector<ManifestEntry>& entries);

inline bool HasDependencyList(uint8_t type) { return type == 1 || type == 3; }

}  // namespace Core
