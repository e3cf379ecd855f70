// Packing for a host that runs from a source folder: the package is kept in
// a cache folder with a record of the source files it was made from (path,
// size, modification time), so that a start with an unchanged source reuses
// it, and a change tells which files it touched.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace contentpack {

// What a pack found changed against the cache, by path relative to the
// source folder; all empty when the cache was reused as it was.
struct SourceChanges {
  std::vector<std::string> added, removed, changed;
  bool Empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

struct SourceStamp {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const SourceStamp&) const = default;
};
using SourceStamps = std::map<std::string, SourceStamp>;

// The regular files under `src` with their stamps (hidden files and folders,
// an editor's swap and backup files left out).
SourceStamps StampSource(const std::string& src);

// Brings the package `out` up to date with `src`: packs again only when the
// stamps differ from those recorded in `out`'s record (or there is none) and
// answers what differed. Throws PackError as Pack does; the cache stays as
// it was then.
SourceChanges PackIfChanged(const std::string& src, const std::string& out);

}  // namespace contentpack
