/*
 * Ties a run of the host to the replay library, either recording it or playing a recording back.
 * Start picks the mode, checks or collects the content identity and the data folder, and then sets
 * an inotify watch on that folder. In each frame the commands and the window's close pass through
 * Door::Command, and EndFrame reports the files that changed before it ends the frame.
 * BeforeTearDown and Finish close the session, in that order, around the host's tear-down. With
 * neither option given mode_ stays 0 and the hooks leave the replay library alone.
 */
#include "host/replay_host.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/replay/replay.h"
#include "platform/replay/session.h"

namespace fs = std::filesystem;

namespace host {

namespace {

// A recording keeps the data folder whole; past this it refuses to start.
constexpr uintmax_t kMaxDataFolder = 256u << 20;
// Files up to this size have the run's folders replaced in them before they
// are hashed, as lines are.
constexpr uintmax_t kNormalizeUpTo = 4u << 20;

// Reads in binary, so the bytes arrive unchanged. An empty file succeeds with an empty string:
// inserting nothing marks the string stream as failed, but the result depends on the file stream
// alone.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = std::move(ss).str();
  return !in.bad();
}

// Works on the text of the paths and does not touch the disk: "/d/a/b" under "/d" gives "a/b", and
// a path outside gives one that starts with "..".
std::string Relative(const fs::path& p, const fs::path& root) { return p.lexically_relative(root).generic_string(); }

// Regular files under `root`, relative, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A root that is missing or cannot be opened gives an empty list, not an exception.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(Relative(it->path(), root));
  // Directory order is unspecified. Sorting makes the same folder give the same ContentId and the
  // same order of files in a recording's header.
  std::sort(out.begin(), out.end());
  return out;
}

// The content package's identity: SHA-256 over every file of a folder
// (names, sizes, bytes) or over the bytes of a ZIP archive; 32 hex digits.
std::string ContentId(const std::string& root) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  auto add = [&](std::string_view b) { EVP_DigestUpdate(ctx, b.data(), b.size()); };
  auto addFile = [&](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The last, short block makes read() fail yet still leaves bytes in the buffer, which is why
    // gcount() is tested too. A file of 70000 bytes is added as 65536 and then 4464.
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) add(std::string_view(buf, static_cast<size_t>(in.gcount())));
  };
  std::error_code ec;
  if (fs::is_directory(root, ec)) {
    for (const std::string& rel : FilesUnder(root)) {
      const auto size = fs::file_size(fs::path(root) / rel, ec);
      // The NUL bytes keep name and size apart. Without them a file "a1" of 2 bytes and a file "a"
      // of 12 would both begin with "a12".
      add(rel);
      add(std::string_view("\0", 1));
      add(std::to_string(ec ? 0 : size));
      add(std::string_view("\0", 1));
      addFile((fs::path(root) / rel).string());
    }
  } else {
    add("zip");
    addFile(root);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Keeps the first 16 of the 32 bytes of SHA-256, two hex digits each: 0x3f becomes "3f".
  for (unsigned i = 0; i < 16 && i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Gives 0 for a file that cannot be read, the value Report uses for a removed one; a real hash of
// 0 is therefore moved to 1. Normalizing first lets files that differ only in the run's folder
// names hash alike.
uint64_t HashFile(const std::string& path) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) return 0;
  if (bytes.size() <= kNormalizeUpTo) bytes = replay::Normalize(bytes);
  const uint64_t h = replay::Hash64(bytes);
  return h ? h : 1;  // 0 means removed
}

// Letting go of the last reference to an inotify instance waits for the
// kernel's grace period, some milliseconds at the end of every run. A helper
// process, forked while the host has no thread yet, holds one and lets it go
// after the host has ended (its pipe reads end of file), so that the host's
// own exit does not wait.
void HoldPastExit(int fd) {
  int p[2];
  // Close-on-exec keeps a program started by the host from inheriting the write end, which would
  // hold the helper alive after the host has ended.
  if (::pipe2(p, O_CLOEXEC) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    // Lets go of the standard streams, so that whoever reads the host's output gets end of file
    // when the host ends and not when the helper does.
    for (int i = 0; i < 3; ++i) ::close(i);
    // Closes everything but fd and the pipe's read end. The helper's own copy of the write end
    // must go, or the read below would never see end of file. With fd 5 and a pipe of 6 and 7 the
    // ranges are 3 to 4, an empty one, and 7 upwards; an empty range makes the call fail and
    // closes nothing.
    const int lo = std::min(fd, p[0]), hi = std::max(fd, p[0]);
    ::close_range(3, static_cast<unsigned>(lo) - 1, 0);
    ::close_range(static_cast<unsigned>(lo) + 1, static_cast<unsigned>(hi) - 1, 0);
    ::close_range(static_cast<unsigned>(hi) + 1, ~0u, 0);
    // Nobody writes to the pipe, so read sleeps until the host's end closes the last write end and
    // it returns 0. A signal only repeats the wait. _exit then skips the exit handlers and
    // buffered output copied from the host.
    for (char b;;) {
      const ssize_t n = ::read(p[0], &b, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::_exit(0);
  }
  ::close(p[0]);  // the write end stays open until the host ends
}

}  // namespace

// The files the run writes under the data folder, seen through inotify: a
// file counts as written in the frame in which it was closed after writing,
// moved into place or removed. Files made and gone within one frame (the
// temporaries of atomic writes) do not count; nor do the log files, whose
// lines are compared without their time tags.
struct ReplayHost::Watch {
  // Stays -1 when inotify cannot be had; the callers test it before they use the watch.
  int fd = -1;
  fs::path root;
  std::map<int, std::string> dirs;  // watch descriptor -> folder, relative ("" for the root)
  // Paths relative to root. Being sets, they report a file once however often it was written in a
  // frame, and in sorted order whatever the order of the events.
  std::set<std::string> changed, created, skip;

  ~Watch() {
    if (fd >= 0) ::close(fd);
  }

  // Watches a folder and, as inotify does not descend by itself, each folder below it.
  // existingChanged is false for the files found at the start and true for a folder that appears
  // later, whose files may have been written before its watch existed.
  void Add(const std::string& rel, bool existingChanged) {
    const fs::path dir = rel.empty() ? root : root / rel;
    const int wd = inotify_add_watch(fd, dir.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ONLYDIR);
    if (wd < 0) return;
    // A folder moved within the tree keeps its watch descriptor, so adding it again replaces the
    // old name here and later events get the new path.
    dirs[wd] = rel;
    std::error_code ec;
    // The listing comes after the watch is set: a file made in between is found by one or by both,
    // and the set merges the two.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string child = Relative(it->path(), root);
      if (it->is_directory(ec)) Add(child, existingChanged);
      else if (existingChanged) changed.insert(child);
    }
  }

  void Poll() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // The instance does not block, so an empty queue ends the loop here with an error instead of
      // stalling the frame.
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Events vary in size: len counts the name with its padding, and is 0 when there is none.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        auto d = dirs.find(ev->wd);
        // Passes over events that name no entry of a known folder, such as the IN_IGNORED sent
        // when a watch ends.
        if (d == dirs.end() || ev->len == 0) continue;
        const std::string rel = d->second.empty() ? std::string(ev->name) : d->second + "/" + ev->name;
        if (ev->mask & IN_ISDIR) {
          if (ev->mask & (IN_CREATE | IN_MOVED_TO)) Add(rel, true);
          continue;
        }
        if (ev->mask & IN_CREATE) created.insert(rel);
        changed.insert(rel);
      }
    }
  }

  // Empties the queue, then reports each changed file with its hash, or 0 when it is gone. Writing
  // a.tmp and renaming it to a leaves both in changed and a.tmp in created: a.tmp is no longer
  // there and is dropped, while a is hashed.
  void Report() {
    Poll();
    for (const std::string& rel : changed) {
      if (skip.count(rel)) continue;
      const fs::path p = root / rel;
      std::error_code ec;
      const bool there = fs::is_regular_file(p, ec);
      if (!there && created.count(rel)) continue;  // made and gone within the frame
      replay::FileChanged(rel, there ? HashFile(p.string()) : 0);
    }
    changed.clear();
    created.clear();
  }
};

// Both are defined here because Watch is an incomplete type in the header.
ReplayHost::ReplayHost() = default;
ReplayHost::~ReplayHost() = default;

// The watch is set last, so restoring a recording's data files does not count as writes of the
// run. When both file names are given, the replay is taken.
int ReplayHost::Start(const ReplayOptions& o, const std::string& content, const std::string& data,
                      const std::string& cache, int screenWidth, int screenHeight, double fixedDt) {
  if (o.record.empty() && o.replay.empty()) return 0;
  data_ = data;
  const std::string root = fs::absolute(content).lexically_normal().string();
  const std::string id = ContentId(root);
  std::string skipRecording;
  if (!o.replay.empty()) {
    std::string bytes, why;
    std::error_code ec;
    if (!fs::is_regular_file(o.replay, ec) || !ReadWhole(o.replay, bytes)) {
      std::fprintf(stderr, "gamehost: cannot replay %s: %s\n", o.replay.c_str(),
                   ec ? ec.message().c_str() : fs::exists(o.replay, ec) ? "not a readable file" : "No such file");
      return 2;
    }
    replay::Recording rec;
    bool cut = false;
    if (!replay::ParseRecording(bytes, rec, why, &cut)) {
      std::fprintf(stderr, "gamehost: cannot replay %s: %s\n", o.replay.c_str(), why.c_str());
      return 2;
    }
    if (rec.header.contentId != id && !o.anyContent) {
      std::fprintf(stderr,
                   "gamehost: cannot replay %s: it was recorded with other content (%s, content %s; this is %s); "
                   "--replay-any-content plays it anyway\n",
                   o.replay.c_str(), rec.header.contentLabel.c_str(), rec.header.contentId.c_str(), id.c_str());
      return 2;
    }
    // Leftover files could change what the run reads and make it differ from the recorded one. A
    // folder without files, or none at all, passes.
    if (!FilesUnder(data).empty()) {
      std::fprintf(stderr,
                   "gamehost: cannot replay %s: the --data folder %s is not empty (a replay starts from the recorded "
                   "run's data folder, which the recording holds)\n",
                   o.replay.c_str(), data.c_str());
      return 2;
    }
    for (const replay::DataFile& f : rec.header.dataFiles) {
      const fs::path p = fs::path(data) / f.path;
      std::error_code ec;
      fs::create_directories(p.parent_path(), ec);
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
      // Also catches a folder that could not be created above, since the file then fails to open.
      if (!out) {
        std::fprintf(stderr, "gamehost: cannot replay %s: cannot restore %s\n", o.replay.c_str(), p.c_str());
        return 1;
      }
    }
    if (cut)
      std::fprintf(stderr, "gamehost: %s ends after frame %zu without its end (the recorded run was cut short)\n",
                   o.replay.c_str(), rec.frames.size());
    // Taken before rec is moved into the replay library; BeforeTearDown and Finish compare with
    // it.
    frames_ = static_cast<int64_t>(rec.frames.size());
    replay::StartReplay(std::move(rec));
    mode_ = 2;
  } else {
    replay::Header h;
    h.program = "gamehost";
    h.contentId = id;
    h.contentLabel = content;
    h.screenWidth = screenWidth;
    h.screenHeight = screenHeight;
    h.fixedDt = fixedDt;
    h.startedUnixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    h.dataPath = data;
    h.cachePath = cache;
    h.contentRoot = root;
    const fs::path rec = fs::absolute(o.record).lexically_normal();
    // The recording may lie inside the data folder, where it must neither be stored in its own
    // header nor count as a file the run wrote. With data "/d", "/d/run.rec" gives "run.rec";
    // "/tmp/run.rec" gives "../tmp/run.rec", which matches no file found.
    skipRecording = Relative(rec, data);
    uintmax_t total = 0;
    for (const std::string& rel : FilesUnder(data)) {
      if (rel == skipRecording) continue;
      replay::DataFile f{rel, {}};
      if (!ReadWhole((fs::path(data) / rel).string(), f.bytes)) continue;
      total += f.bytes.size();
      // The limit covers the sum of all files; exactly 256 MiB still passes.
      if (total > kMaxDataFolder) {
        std::fprintf(stderr, "gamehost: cannot record: the data folder %s holds more than %ju MiB\n", data.c_str(),
                     kMaxDataFolder >> 20);
        return 1;
      }
      h.dataFiles.push_back(std::move(f));
    }
    std::string why;
    if (!replay::StartRecording(o.record, h, why)) {
      std::fprintf(stderr, "gamehost: cannot record: %s\n", why.c_str());
      return 1;
    }
    recordPath_ = o.record;
    mode_ = 1;
  }
  replay::SetFolders(data, cache, root);
  watch_ = std::make_unique<Watch>();
  watch_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch_->root = data;
  watch_->skip = {"VDXFiles/Game.log", "VDXFiles/GamePre.log"};
  if (!skipRecording.empty()) watch_->skip.insert(skipRecording);
  // Without inotify the run goes on, and its file writes are not reported.
  if (watch_->fd >= 0) {
    watch_->Add("", false);
    HoldPastExit(watch_->fd);
  }
  return 0;
}

// The library fills 32-bit values, so they go through locals; w and h keep their old values at the
// end of the recording.
bool ReplayHost::NextFrame(double& dt, int& w, int& h) {
  int32_t ww = 0, hh = 0;
  if (!replay::NextFrame(dt, ww, hh)) return false;
  w = ww;
  h = hh;
  return true;
}

void ReplayHost::BeginFrame(double dt, int w, int h) {
  if (mode_ == 1) replay::BeginFrame(dt, w, h);
}

void ReplayHost::EndFrame() {
  if (!mode_) return;
  // Has to come before replay::EndFrame, so that the changes belong to the frame that made them.
  if (watch_ && watch_->fd >= 0) watch_->Report();
  replay::EndFrame();
}

// Looks at what comes next before taking it, so a caller can ask until it gets false without
// eating an entry of another kind. A line that ParseCommand does not accept as a command counts as
// a divergence.
bool ReplayHost::NextCommand(Command& c) {
  if (replay::Next() != replay::Door::Command) return false;
  const std::string line = replay::Value(replay::Door::Command, [] { return std::string(); });
  std::string why;
  if (ParseCommand(line, c, why) != Parsed::Command) replay::Diverge("a recorded host command does not parse: " + line);
  return true;
}

// Stores the command as its text, which NextCommand parses again in a replay.
void ReplayHost::Taken(const Command& c) {
  if (mode_ == 1) replay::Value(replay::Door::Command, [&] { return c.line; });
}

// The close shares Door::Command with ordinary commands, and a replay does not look at its text.
// Its place marks it: the frame's commands must already have been taken by NextCommand. In a
// replay closedNow is ignored, so the recorded close decides; with no mode set it is returned as
// it came.
bool ReplayHost::WindowClosed(bool closedNow) {
  if (mode_ == 2) {
    if (replay::Next() != replay::Door::Command) return false;
    replay::Value(replay::Door::Command, [] { return std::string(); });
    return true;
  }
  if (mode_ == 1 && closedNow) replay::Value(replay::Door::Command, [] { return std::string("window closed"); });
  return closedNow;
}

void ReplayHost::BeforeTearDown() {
  if (mode_ != 2) return;
  // Commands the recorded run took as a signal stopped it, before that frame ran.
  while (replay::Next() == replay::Door::Command) replay::Value(replay::Door::Command, [] { return std::string(); });
  // A replay stopped before the recording's end compares no further.
  if (replay::CurrentFrame() <= frames_) {
    // With 100 recorded frames and a current frame of 41, the run completed 40, and Finish reports
    // 40 of 100.
    stoppedAt_ = replay::CurrentFrame() - 1;
    replay::Abandon();
  }
}

int ReplayHost::Finish() {
  if (!mode_) return 0;
  // Picks up files written during the tear-down, after the last EndFrame.
  if (watch_ && watch_->fd >= 0) watch_->Report();
  const bool exhausted = replay::Exhausted();
  std::string why;
  const bool ok = replay::Finish(why);
  if (!ok) {
    std::fprintf(stderr, "gamehost: %s\n", why.c_str());
    return 1;
  }
  // stoppedAt_ is still -1 when the replay went through all the recorded frames.
  if (mode_ == 2 && stoppedAt_ >= 0)
    std::fprintf(stderr, "gamehost: replay identical: %lld of the recording's %lld frames\n",
                 static_cast<long long>(stoppedAt_), static_cast<long long>(frames_));
  else if (mode_ == 2)
    std::fprintf(stderr, "gamehost: replay identical: %lld frames%s\n", static_cast<long long>(frames_),
                 exhausted ? " (the tear-down not compared: the recording has none)" : "");
  return 0;
}

}  // namespace host
