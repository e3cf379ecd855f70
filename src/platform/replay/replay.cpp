#include "platform/replay/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "platform/replay/session.h"

namespace replay {

namespace detail {
std::atomic<Mode> gMode{Mode::Off};
}

namespace {

struct Session {
  std::thread::id main;
  int64_t frame = 1;  // the frame being run; the tear-down is the one after the last
  uint64_t ids[256] = {};
  uint64_t outgoing[256] = {};  // outgoing items per door, for messages
  // What the frame produced.
  StreamDigest prints, log, platform;
  std::vector<FileChange> files;
  std::vector<std::pair<std::string, std::string>> folders;  // path, its name in the digest
  std::map<Door, Server> servers;

  // Record.
  int fd = -1;
  std::string path;
  double dt = 0;
  int32_t width = 0, height = 0;
  std::string entries;  // the frame's entries, encoded
  uint64_t entryCount = 0;
  std::string writeError;

  // Replay.
  Recording rec;
  size_t frameIndex = 0;
  const Frame* cur = nullptr;  // the frame being replayed (or the tear-down)
  size_t next = 0;             // its next entry
  bool exhausted = false;
};

Session& S() {
  static Session s;
  return s;
}

std::string Describe(Door d) { return DoorName(d); }

void WriteAllOrNote(Session& s, const std::string& bytes) {
  if (s.fd < 0 || !s.writeError.empty()) return;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(s.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.writeError = "cannot write the recording " + s.path + ": " + std::strerror(errno);
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Append(Session& s, Door d, std::string_view bytes) {
  s.entries += static_cast<char>(d);
  PutBytes(s.entries, bytes);
  ++s.entryCount;
}

// The next recorded entry, which must be of door `d`.
const Entry& Take(Session& s, Door d) {
  if (!s.cur || s.next >= s.cur->entries.size())
    Diverge(std::string("the run reads the ") + Describe(d) + " where the recording has nothing more");
  const Entry& e = s.cur->entries[s.next];
  if (e.door != d) {
    if (e.door == Door::Digest)
      Diverge(std::string("the run reads the ") + Describe(d) + " where the recorded frame had ended");
    Diverge(std::string("the run reads the ") + Describe(d) + " where the recording has the " + Describe(e.door));
  }
  ++s.next;
  return e;
}

Digest FrameDigest(Session& s) {
  Digest d;
  d.prints = s.prints;
  d.log = s.log;
  d.platform = s.platform;
  std::sort(s.files.begin(), s.files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  // The last change of a file in the frame stands for the frame's.
  for (FileChange& f : s.files) {
    if (!d.files.empty() && d.files.back().path == f.path) d.files.back() = f;
    else d.files.push_back(f);
  }
  s.prints = s.log = s.platform = StreamDigest{};
  s.files.clear();
  return d;
}

std::string Lines(uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

void Compare(const Digest& rec, const Digest& now) {
  struct Named {
    const char* what;
    const StreamDigest& a;
    const StreamDigest& b;
  };
  for (const Named& n : {Named{"script output", rec.prints, now.prints}, Named{"log", rec.log, now.log},
                         Named{"platform messages", rec.platform, now.platform}}) {
    if (n.a == n.b) continue;
    std::string how = n.a.count == n.b.count ? "recorded " + Lines(n.a.count) + ", now the same number, changed"
                                             : "recorded " + Lines(n.a.count) + ", now " + Lines(n.b.count);
    Diverge(std::string(n.what) + " differs (" + how + ")");
  }
  if (rec.files == now.files) return;
  for (size_t i = 0; i < std::max(rec.files.size(), now.files.size()); ++i) {
    const FileChange* a = i < rec.files.size() ? &rec.files[i] : nullptr;
    const FileChange* b = i < now.files.size() ? &now.files[i] : nullptr;
    if (a && b && *a == *b) continue;
    if (a && b && a->path == b->path)
      Diverge("file " + a->path + " differs" + (b->hash == 0 ? " (removed now)" : a->hash == 0 ? " (recorded removed)" : ""));
    if (!b || (a && a->path < b->path)) Diverge("file " + a->path + " was written in the recording, not now");
    Diverge("file " + b->path + " is written now, not in the recording");
  }
}

void StartFrameReplay(Session& s) {
  s.next = 0;
  if (s.frameIndex < s.rec.frames.size()) {
    s.cur = &s.rec.frames[s.frameIndex];
  } else if (s.rec.end) {
    s.cur = &*s.rec.end;
  } else {
    s.cur = nullptr;
    s.exhausted = true;
  }
}

}  // namespace

bool OnMainThread() { return std::this_thread::get_id() == S().main; }

std::string Value(Door door, const std::function<std::string()>& produce) {
  const Mode m = GetMode();
  if (m == Mode::Off || !OnMainThread()) return produce();
  Session& s = S();
  if (m == Mode::Record) {
    std::string v = produce();
    Append(s, door, v);
    return v;
  }
  if (s.exhausted) return produce();
  return Take(s, door).bytes;
}

int64_t Int(Door door, const std::function<int64_t()>& produce) {
  if (!On()) return produce();
  std::string b = Value(door, [&] {
    std::string o;
    PutU64(o, static_cast<uint64_t>(produce()));
    return o;
  });
  uint64_t v = 0;
  Cursor c(b);
  if (!c.U64(v) || !c.AtEnd()) Diverge(std::string("the recorded ") + Describe(door) + " does not decode");
  return static_cast<int64_t>(v);
}

double Real(Door door, const std::function<double()>& produce) {
  if (!On()) return produce();
  std::string b = Value(door, [&] {
    std::string o;
    PutF64(o, produce());
    return o;
  });
  double v = 0;
  Cursor c(b);
  if (!c.F64(v) || !c.AtEnd()) Diverge(std::string("the recorded ") + Describe(door) + " does not decode");
  return v;
}

Door Next() {
  Session& s = S();
  if (!IsReplaying() || s.exhausted || !s.cur || s.next >= s.cur->entries.size()) return Door::None;
  return s.cur->entries[s.next].door;
}

bool Outgoing(Door door, std::string_view bytes) {
  const Mode m = GetMode();
  if (m == Mode::Off || !OnMainThread()) return m != Mode::Replay;
  Session& s = S();
  const uint64_t n = ++s.outgoing[static_cast<uint8_t>(door)];
  std::string mine;
  PutVarint(mine, bytes.size());
  PutU64(mine, Hash64(bytes));
  if (m == Mode::Record) {
    Append(s, door, mine);
    return true;
  }
  if (s.exhausted) return false;
  const Entry& e = Take(s, door);
  if (e.bytes != mine) {
    Cursor c(e.bytes);
    uint64_t len = 0;
    std::string was = c.Varint(len) ? std::to_string(len) + " bytes" : "unreadable";
    Diverge(std::string(Describe(door)) + " " + std::to_string(n) + " differs (recorded " + was + ", now " +
            std::to_string(bytes.size()) + ")");
  }
  return false;
}

std::string Normalize(std::string_view text) {
  std::string out(text);
  for (auto& [path, name] : S().folders) {
    if (path.empty()) continue;
    for (size_t at = 0; (at = out.find(path, at)) != std::string::npos;) {
      out.replace(at, path.size(), name);
      at += name.size();
    }
  }
  return out;
}

void Produced(Stream stream, std::string_view line) {
  if (!On() || !OnMainThread()) return;
  Session& s = S();
  StreamDigest& d = stream == Stream::Prints ? s.prints : stream == Stream::Log ? s.log : s.platform;
  ++d.count;
  d.hash = Hash64(Normalize(line), d.hash ^ (d.count * 0x9E3779B97F4A7C15ull));
}

uint64_t NextId(Door door) { return ++S().ids[static_cast<uint8_t>(door)]; }

size_t Drain(size_t n) {
  const Mode m = GetMode();
  if (m == Mode::Off) return n;
  Session& s = S();
  if (m == Mode::Record) {
    if (n > 0) {
      std::string b;
      PutVarint(b, n);
      Append(s, Door::Drain, b);
    }
    return n;
  }
  if (Next() != Door::Drain) return 0;
  Cursor c(Take(s, Door::Drain).bytes);
  uint64_t v = 0;
  if (!c.Varint(v) || v > (1u << 30)) Diverge("the recorded main-thread queue does not decode");
  return static_cast<size_t>(v);
}

Tag Task(Tag tag) {
  const Mode m = GetMode();
  if (m == Mode::Off) return tag;
  Session& s = S();
  std::string b;
  if (m == Mode::Record) {
    b += static_cast<char>(tag.door);
    PutVarint(b, tag.id);
    Append(s, Door::Task, b);
    return tag;
  }
  Cursor c(Take(s, Door::Task).bytes);
  uint8_t door = 0;
  Tag t;
  if (!c.U8(door) || door > static_cast<uint8_t>(Door::Last) || !c.Varint(t.id) || !c.AtEnd())
    Diverge("a recorded main-thread task does not decode");
  t.door = static_cast<Door>(door);
  return t;
}

void SetServer(Door door, Server server) { S().servers[door] = std::move(server); }

bool Serves(Door door) {
  auto it = S().servers.find(door);
  return it != S().servers.end() && it->second;
}

void Serve(const Tag& tag) {
  auto it = S().servers.find(tag.door);
  if (it != S().servers.end() && it->second) it->second(tag.id);
}

void Diverge(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "replay diverged at frame %lld: %s\n", static_cast<long long>(S().frame), what.c_str());
  std::fflush(nullptr);
  ::_exit(3);
}

// ------------------------------------------------------------------ session

bool StartRecording(const std::string& path, const Header& header, std::string& why) {
  Session& s = S();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  s = Session{};
  s.fd = fd;
  s.path = path;
  s.main = std::this_thread::get_id();
  s.width = header.screenWidth;
  s.height = header.screenHeight;
  WriteAllOrNote(s, EncodePreamble() + EncodeBlock(BlockType::Header, EncodeHeader(header)));
  if (!s.writeError.empty()) {
    why = s.writeError;
    ::close(fd);
    s.fd = -1;
    return false;
  }
  detail::gMode.store(Mode::Record);
  return true;
}

void StartReplay(Recording recording) {
  Session& s = S();
  s = Session{};
  s.main = std::this_thread::get_id();
  s.rec = std::move(recording);
  StartFrameReplay(s);
  detail::gMode.store(Mode::Replay);
}

void SetFolders(const std::string& dataPath, const std::string& cachePath, const std::string& contentRoot) {
  auto& f = S().folders;
  f = {{cachePath, "<cache>"}, {dataPath, "<data>"}, {contentRoot, "<content>"}};
  // The longest first, so that a folder inside another keeps its own name.
  std::stable_sort(f.begin(), f.end(), [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
}

void BeginFrame(double dt, int32_t w, int32_t h) {
  Session& s = S();
  s.dt = dt;
  s.width = w;
  s.height = h;
}

bool NextFrame(double& dt, int32_t& w, int32_t& h) {
  Session& s = S();
  if (s.frameIndex >= s.rec.frames.size()) return false;
  const Frame& f = s.rec.frames[s.frameIndex];
  dt = f.dt;
  w = f.screenWidth;
  h = f.screenHeight;
  return true;
}

void FileChanged(const std::string& relativePath, uint64_t hash) {
  if (On()) S().files.push_back({relativePath, hash});
}

namespace {

void WriteBlock(Session& s, BlockType type) {
  Append(s, Door::Digest, EncodeDigest(FrameDigest(s)));
  std::string body;
  PutVarint(body, static_cast<uint64_t>(s.frame));
  PutF64(body, s.dt);
  PutVarint(body, static_cast<uint32_t>(s.width));
  PutVarint(body, static_cast<uint32_t>(s.height));
  PutVarint(body, s.entryCount);
  body += s.entries;
  WriteAllOrNote(s, EncodeBlock(type, body));
  s.entries.clear();
  s.entryCount = 0;
}

void CheckEnd(Session& s) {
  if (s.exhausted || !s.cur) {
    FrameDigest(s);
    return;
  }
  const Entry& e = Take(s, Door::Digest);
  Digest rec;
  if (!DecodeDigest(e.bytes, rec)) Diverge("the recorded digest does not decode");
  Compare(rec, FrameDigest(s));
}

}  // namespace

void EndFrame() {
  Session& s = S();
  const Mode m = GetMode();
  if (m == Mode::Record) {
    WriteBlock(s, BlockType::Frame);
  } else if (m == Mode::Replay) {
    CheckEnd(s);
    ++s.frameIndex;
    StartFrameReplay(s);
  }
  ++s.frame;
}

bool Finish(std::string& why) {
  Session& s = S();
  const Mode m = GetMode();
  bool ok = true;
  if (m == Mode::Record) {
    s.dt = 0;
    WriteBlock(s, BlockType::End);
    if (s.fd >= 0 && ::close(s.fd) != 0 && s.writeError.empty())
      s.writeError = "cannot write the recording " + s.path + ": " + std::strerror(errno);
    s.fd = -1;
    ok = s.writeError.empty();
    why = s.writeError;
  } else if (m == Mode::Replay) {
    CheckEnd(s);
  }
  detail::gMode.store(Mode::Off);
  return ok;
}

void Abandon() {
  Session& s = S();
  s.exhausted = true;
  s.cur = nullptr;
}

bool Exhausted() { return S().exhausted; }
int64_t RecordedFrames() { return static_cast<int64_t>(S().rec.frames.size()); }
int64_t CurrentFrame() { return S().frame; }

void Reset() {
  Session& s = S();
  if (s.fd >= 0) ::close(s.fd);
  s = Session{};
  detail::gMode.store(Mode::Off);
}

}  // namespace replay
