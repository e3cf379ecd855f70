// Where the scripts are: chunk names ("@lua/game/game.lua", the path the
// packer recorded in the package's source folder) against the client's files
// (that folder's files, or --debug-source-root's), and the text of each
// chunk for a client that has no file of it.
#include <filesystem>

#include "platform/dap/impl.h"

namespace dap {

namespace fs = std::filesystem;

namespace {
std::string Normal(const std::string& p) {
  std::string s = fs::path(p).lexically_normal().generic_string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

std::string Debugger::Impl::SourceRoot() const {
  return Normal(opt_.sourceRoot.empty() ? packageRoot_ : opt_.sourceRoot);
}

std::string Debugger::Impl::ChunkOfPath(const std::string& clientPath) const {
  const std::string p = Normal(clientPath);
  const std::string root = SourceRoot();
  if (!root.empty() && p.size() > root.size() + 1 && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/')
    return "@" + p.substr(root.size() + 1);
  // A file elsewhere (the sources copied, a link resolved): the longest script
  // path it ends with.
  std::string best;
  auto consider = [&](const std::string& rel) {
    if (rel.size() > best.size() && p.size() > rel.size() && p.compare(p.size() - rel.size(), rel.size(), rel) == 0 &&
        p[p.size() - rel.size() - 1] == '/')
      best = rel;
  };
  for (const std::string& rel : known_) consider(rel);
  for (const Chunk& c : chunks_)
    if (c.name.size() > 1 && c.name[0] == '@') consider(c.name.substr(1));
  if (!best.empty()) return "@" + best;
  if (FindChunk("@" + p)) return "@" + p;  // a chunk named by its absolute path
  return {};
}

const Chunk* Debugger::Impl::FindChunk(const std::string& name) const {
  auto it = chunkIndex_.find(name);
  return it == chunkIndex_.end() ? nullptr : &chunks_[it->second];
}

int Debugger::Impl::ChunkRef(const std::string& chunk) {
  auto it = chunkIndex_.find(chunk);
  if (it != chunkIndex_.end()) return static_cast<int>(it->second) + 1;
  // A chunk the host did not load (a script's load()): its text is its name
  // when it is not a "@file" or "=name".
  Chunk c;
  c.name = chunk;
  if (!chunk.empty() && chunk[0] != '@' && chunk[0] != '=') c.text = chunk;
  chunkIndex_[chunk] = chunks_.size();
  chunks_.push_back(std::move(c));
  if (mainL_) loaded_.insert(chunk);
  return static_cast<int>(chunks_.size());
}

std::optional<std::string> Debugger::Impl::TextOf(const std::string& chunk) const {
  if (const Chunk* c = FindChunk(chunk); c && !c->text.empty()) return c->text;
  if (chunk.size() > 1 && chunk[0] == '@') {
    fs::path rel(chunk.substr(1));
    fs::path file = rel.is_absolute() || SourceRoot().empty() ? rel : fs::path(SourceRoot()) / rel;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      std::FILE* f = std::fopen(file.c_str(), "rb");
      if (f) {
        std::string text;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
        return text;
      }
    }
  }
  if (const Chunk* c = FindChunk(chunk)) return c->text;
  return std::nullopt;
}

json Debugger::Impl::SourceOf(const std::string& chunk) {
  json s = json::object();
  if (chunk.size() > 1 && chunk[0] == '@') {
    std::string rel = chunk.substr(1);
    fs::path file = fs::path(rel).is_absolute() || SourceRoot().empty() ? fs::path(rel) : fs::path(SourceRoot()) / rel;
    s["name"] = fs::path(rel).filename().string();
    s["path"] = file.generic_string();
    std::error_code ec;
    if (!file.is_absolute() || !fs::is_regular_file(file, ec)) s["sourceReference"] = ChunkRef(chunk);
    return s;
  }
  s["name"] = chunk.size() > 1 && chunk[0] == '=' ? chunk.substr(1) : std::string("[string]");
  s["sourceReference"] = ChunkRef(chunk);
  s["origin"] = "a chunk loaded from a string";
  return s;
}

void Debugger::Impl::SourcesKnown(const std::string& root, const std::vector<std::string>& paths) {
  packageRoot_ = root;
  known_.clear();
  known_.insert(paths.begin(), paths.end());
  ResolvePending();
}

void Debugger::Impl::ChunkLoaded(luabind::State&, std::string_view chunkName, std::string_view text) {
  std::string name(chunkName);
  bool fresh = !chunkIndex_.count(name);
  if (fresh) {
    chunkIndex_[name] = chunks_.size();
    chunks_.push_back({name, std::string(text)});
  } else {
    chunks_[chunkIndex_[name]].text = std::string(text);
  }
  loaded_.insert(name);
  ResolvePending();
  Recompute();
  if (initialized_ && fresh) Event("loadedSource", {{"reason", "new"}, {"source", SourceOf(name)}});
}

}  // namespace dap
