/*
 * Turns bytes into numbered lines, lines into commands, and commands into the work of a frame.
 * LoadCommandFile and DescriptorLines both feed a LineSplitter and must call its End after the
 * last bytes, or a final line without a line feed is lost. TakeLine hands a line to ParseCommand
 * and prints the reason for a bad one. CommandQueue::StartFrame then takes commands, queued ones
 * before those of its source, until one claims the frame.
 */
#include "host/host_commands.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

void LineSplitter::Feed(std::string_view in, std::deque<Line>& out) {
  for (size_t lf; (lf = in.find('\n')) != std::string_view::npos; in.remove_prefix(lf + 1)) {
    // The length is tested before the append and still counts a carriage return: 4194304 bytes
    // pass, one more drops the line.
    if (!dropping_ && pending_.size() + lf > kMaxLine) dropping_ = true;
    if (!dropping_) pending_.append(in.substr(0, lf));
    Emit(out);
  }
  // The unfinished tail is tested too, so a line that never ends cannot grow pending_ past
  // kMaxLine. Later bytes are skipped until a line feed or End makes Emit report the line.
  if (!dropping_ && pending_.size() + in.size() > kMaxLine) {
    dropping_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
  }
  if (!dropping_) pending_.append(in);
}

void LineSplitter::End(std::deque<Line>& out) {
  if (dropping_ || !pending_.empty()) Emit(out);
}

void LineSplitter::Emit(std::deque<Line>& out) {
  Line l;
  l.number = ++number_;
  l.overlong = dropping_;
  if (!dropping_) {
    // Stripped here and not in Feed, since the carriage return may have come in an earlier chunk
    // than its line feed.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    l.text = std::move(pending_);
  }
  pending_.clear();
  dropping_ = false;
  out.push_back(std::move(l));
}

namespace {

// A whole number from `lo` to 9e15, the whole of `s`.
bool WholeNumber(const std::string& s, double lo, int64_t& out) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The range test is negated so that NaN fails it as well. Up to 9e15 a double holds whole
  // numbers exactly, so the cast loses nothing: "1e3" gives 1000, while "2.5" and "10x" are
  // refused.
  if (s.empty() || !end || *end || !(v >= lo && v <= 9e15) || v != std::floor(v)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

}  // namespace

Parsed ParseCommand(const std::string& raw, Command& out, std::string& error) {
  // Must come first: strtod stops at a NUL, so WholeNumber would miss whatever follows it.
  if (raw.find('\0') != std::string::npos) {
    error = "a NUL in the line";
    return Parsed::Bad;
  }
  const size_t start = raw.find_first_not_of(" \t");
  if (start == std::string::npos || raw[start] == '#') return Parsed::Blank;
  const std::string line = raw.substr(start);
  const size_t sp = line.find(' ');
  // Only the first space splits, and the rest is kept as written: "msg  a" has the argument " a".
  const std::string cmd = line.substr(0, sp), arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
  const bool blankArg = arg.find_first_not_of(" \t") == std::string::npos;
  // Callers may reuse one Command, so nothing of an earlier line may stay in it.
  out = Command{};
  out.line = line;
  using K = Command::Kind;
  if (cmd == "msg" || cmd == "gm") {
    out.kind = cmd == "msg" ? K::Msg : K::Gm;
    out.text = arg;
    return Parsed::Command;
  }
  if (cmd == "focus" || cmd == "pause") {
    if (arg != "0" && arg != "1") {
      error = cmd + " takes 0 or 1";
      return Parsed::Bad;
    }
    out.kind = cmd == "focus" ? K::Focus : K::Pause;
    out.on = arg == "1";
    return Parsed::Command;
  }
  if (cmd == "quit" || cmd == "reload") {
    if (!blankArg) {
      error = cmd + " takes nothing";
      return Parsed::Bad;
    }
    out.kind = cmd == "quit" ? K::Quit : K::Reload;
    return Parsed::Command;
  }
  if (cmd == "snapshot") {
    if (blankArg) {
      error = "snapshot takes a file";
      return Parsed::Bad;
    }
    out.kind = K::Snapshot;
    out.text = arg;
    return Parsed::Command;
  }
  if (cmd == "wait") {
    if (!WholeNumber(arg, 1, out.frames)) {
      error = "wait takes a whole number of frames, at least 1";
      return Parsed::Bad;
    }
    out.kind = K::Wait;
    return Parsed::Command;
  }
  if (ui::PointerScript::IsPointerCommand(line)) {
    out.kind = K::Input;
    return ui::PointerScript::Parse(line, out.input, error) ? Parsed::Command : Parsed::Bad;
  }
  error = "unknown command: " + cmd;
  return Parsed::Bad;
}

bool TakeLine(const LineSplitter::Line& line, const std::string& source, Command& out) {
  std::string why;
  if (line.overlong) {
    why = "command line longer than " + std::to_string(LineSplitter::kMaxLine >> 20) + " MiB dropped";
  } else {
    switch (ParseCommand(line.text, out, why)) {
      case Parsed::Command: return true;
      case Parsed::Blank: return false;
      case Parsed::Bad: break;
    }
  }
  std::fprintf(stderr, "gamehost: %s:%lld: %s\n", source.c_str(), static_cast<long long>(line.number), why.c_str());
  return false;
}

bool LoadCommandFile(const std::string& path, std::deque<Command>& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // Tested before fopen, because opening a FIFO can block until a writer appears.
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  LineSplitter split;
  std::deque<LineSplitter::Line> lines;
  Command c;
  auto take = [&] {
    for (; !lines.empty(); lines.pop_front())
      if (TakeLine(lines.front(), path, c)) out.push_back(std::move(c));
  };
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    split.Feed(std::string_view(buf, n), lines);
    take();
  }
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    error = "read error";
    return false;
  }
  split.End(lines);
  take();
  return true;
}

bool DescriptorLines::Next(LineSplitter::Line& out, bool wait, const volatile std::sig_atomic_t* stop) {
  char buf[1 << 16];
  while (ready_.empty() && !ended_) {
    if (stop && *stop) return false;
    pollfd p{fd_, POLLIN, 0};
    // The 100 ms limit brings a waiting call back to the stop test; without wait, poll returns at
    // once.
    const int r = ::poll(&p, 1, wait ? 100 : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      if (!wait) return false;
      continue;
    }
    ssize_t n = r < 0 || (p.revents & POLLNVAL) ? -1 : ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the end of the input, or no input to read: the host goes on without
      ended_ = true;
      split_.End(ready_);
    } else {
      split_.Feed(std::string_view(buf, static_cast<size_t>(n)), ready_);
    }
  }
  if (ready_.empty()) return false;
  out = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

void CommandQueue::StartFrame(const Source& more) {
  // While steps or a wait are pending, neither the queue nor the source is touched, so later
  // commands keep their place.
  if (input_.PendingFrames() > 0) {
    input_.ApplyNextFrame();
    return;
  }
  if (waiting_ > 0) {
    --waiting_;
    return;
  }
  using K = Command::Kind;
  for (Command c;;) {
    if (!queue_.empty()) {
      c = std::move(queue_.front());
      queue_.pop_front();
    } else if (!more || !more(c)) {
      return;
    }
    // Comes before the switch, which moves c.input away.
    if (taken_) taken_(c);
    switch (c.kind) {
      case K::Input:
        input_.Append(std::move(c.input));
        input_.ApplyNextFrame();
        return;
      case K::Wait:
        // This frame is the first of the wait: "wait 3" leaves 2 for later calls, "wait 1" leaves
        // none.
        waiting_ = c.frames - 1;
        return;
      case K::Quit:
      case K::Snapshot:
        run_(c);
        return;
      default:
        // No return here, so the loop goes on and further commands share this frame.
        run_(c);
    }
  }
}

}  // namespace host
