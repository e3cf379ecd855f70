/*
 * Keeps a packed folder in step with its source by comparing file stamps, not contents.
 * PackIfChanged walks the source through StampSource, reads the stamps of the last pack from a
 * text record beside the package, sorts the differences into added, changed and removed, and packs
 * when there are some or the folder is missing. The record is rewritten after Pack has returned,
 * so it describes a finished package.
 */
#include "tools/contentpack/dev_pack.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/contentpack/contentpack.h"

namespace fs = std::filesystem;

namespace contentpack {

namespace {

// Files an editor keeps beside the one it saves, never content.
bool EditorLitter(const std::string& name) {
  auto ends = [&](const char* s) {
    const std::string e(s);
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  return name.empty() || name[0] == '.' || name[0] == '#' || ends("~") || ends(".swp") || ends(".swx") ||
         name == "4913";
}

std::string RecordOf(const std::string& out) { return out + ".stamps"; }

SourceStamps ReadRecord(const std::string& path) {
  SourceStamps s;
  std::ifstream in(path);
  // One file per line: size, modification time, then the path up to the line's end, so a path may
  // hold spaces. Without a record the map stays empty, and every source file counts as added.
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    SourceStamp st;
    std::string rel;
    if (ls >> st.size >> st.mtimeNs && std::getline(ls >> std::ws, rel) && !rel.empty()) s[rel] = st;
  }
  return s;
}

void WriteRecord(const std::string& path, const SourceStamps& s) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream o(tmp, std::ios::trunc);
    for (auto& [rel, st] : s) o << st.size << ' ' << st.mtimeNs << ' ' << rel << '\n';
    if (!o) throw PackError("cannot write " + tmp);
  }
  fs::rename(tmp, path);
}

}  // namespace

SourceStamps StampSource(const std::string& src) {
  SourceStamps out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (EditorLitter(name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    const auto mtime = it->last_write_time(ec);
    const auto size = it->file_size(ec);
    if (ec) continue;  // gone while looking: the next look sees it removed
    out[fs::relative(it->path(), src).generic_string()] = {
        size, std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count()};
  }
  return out;
}

SourceChanges PackIfChanged(const std::string& src, const std::string& out) {
  // The source is stamped before packing: a file saved while Pack runs then differs from the
  // record at the next call and is packed again.
  const SourceStamps now = StampSource(src), was = ReadRecord(RecordOf(out));
  SourceChanges c;
  for (auto& [rel, st] : now) {
    auto it = was.find(rel);
    if (it == was.end()) c.added.push_back(rel);
    else if (!(it->second == st)) c.changed.push_back(rel);
  }
  for (auto& [rel, st] : was)
    if (!now.count(rel)) c.removed.push_back(rel);
  if (c.Empty() && fs::is_directory(out)) return c;
  Pack(src, out);
  WriteRecord(RecordOf(out), now);
  return c;
}

}  // namespace contentpack
