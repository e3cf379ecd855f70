#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "base/const_info.h"
#include "base/script_hooks.h"
#include "platform/crash/crash_reporter.h"
#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/lua/remote_debugger.h"
#include "platform/replay/replay.h"

namespace Core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostPrefix = "[Host ] ";
constexpr size_t kTagLength = 25;  // "[yyyy-MM-dd HH:mm:ss.fff]"

std::recursive_mutex& Mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex();  // sLogMutex
  return *m;
}

// The open log file, -1 when file logging is off. Writes go straight to the
// descriptor: every write of the buffer is followed by a flush anyway, so a
// second buffer underneath would only add system calls.
int sLogFile = -1;
float sElapsedTime = 0;
std::atomic<int>& sLogWriteSize = log_detail::bufferedUnits;
std::string& Buffer() {  // sLogWriteBuffer: UTF-8 bytes of at most 2048 UTF-16 units
  static std::string* b = [] {
    auto* s = new std::string();
    s->reserve(3 * Log::sMaxBufferSize);
    return s;
  }();
  return *b;
}
uint64_t sHookToken = 0;
bool sHookOn = false;
// First lines of the texts already echoed on the console (by hash), and how
// many repeats were left out there. Lock held.
std::unordered_set<size_t>& Echoed() {
  static auto* s = new std::unordered_set<size_t>();
  return *s;
}
long long sEchoRepeats = 0;

// Writes all of the given pieces, in order, with as few calls as it takes.
bool WriteAll(iovec* iov, int count) {
  while (count > 0) {
    ssize_t n = ::writev(sLogFile, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// Writes the buffered text, then `line` if given; the buffer is empty after,
// whatever happened. Lock held.
bool WriteBuffered(std::string_view line = {}) {
  std::string& b = Buffer();
  iovec iov[2];
  int count = 0;
  if (!b.empty()) iov[count++] = {b.data(), b.size()};
  if (!line.empty()) iov[count++] = {const_cast<char*>(line.data()), line.size()};
  bool ok = WriteAll(iov, count);
  b.clear();
  sLogWriteSize = 0;
  return ok;
}

void FlushLocked() {
  if (sLogFile < 0) return;
  if (sLogWriteSize > 0) WriteBuffered();
}

void AppendTimeTag(std::string& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  thread_local time_t cachedSec = -1;
  thread_local char cached[24];
  if (ts.tv_sec != cachedSec) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &tm);
    cachedSec = ts.tv_sec;
  }
  out += cached;
  int ms = static_cast<int>(ts.tv_nsec / 1000000);
  char frac[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                  static_cast<char>('0' + ms % 10), 0};
  out += frac;
}

void OnEngineLog(const std::string& condition, const std::string& stack, engine::LogType type) {
  if (type != engine::LogType::Exception && type != engine::LogType::Assert) return;
  std::string text = std::string(kHostPrefix) + condition + "\n" + stack;
  Log::ErrorLogInternal(text, false, false);
  auto notify = [] {
    if (const auto& hostError = ScriptHooks::Current().hostError) hostError();
  };
  engine::Runtime* rt = engine::Runtime::Current();
  if (rt && !rt->IsMainThread())
    engine::Runtime::PostToMain(notify);  // the Lua host is entered on the main thread only
  else
    notify();
}

}  // namespace

int Log::Utf16Length(std::string_view s) {
  // A lead byte or ASCII starts a code point; four-byte sequences are
  // surrogate pairs. Eight ASCII bytes at a time on the common path.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  int units = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ull) == 0) {
      units += 8;
    } else {
      for (size_t k = 0; k < 8; ++k) units += ((p[i + k] & 0xC0) != 0x80) + (p[i + k] >= 0xF0);
    }
    i += 8;
  }
  for (; i < n; ++i) units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
  return units;
}

void Log::Write(bool host, std::string_view msg, std::span<const std::string> params, bool forceFlush) {
  // A fresh buffer per line: a thread-local one would be gone while static
  // destructors still log at exit.
  std::string full;
  full.reserve(kTagLength + kHostPrefix.size() + msg.size() + 16 * params.size() + 2);
  full += '[';
  AppendTimeTag(full);
  full += ']';
  const size_t textAt = full.size();
  if (host) full.append(kHostPrefix);
  if (params.empty())
    full.append(msg);
  else
    FormatTo(full, msg, params);
  replay::Produced(replay::Stream::Log, std::string_view(full).substr(textAt));
  if (luabind::RemoteDebugger::IsAttached()) luabind::RemoteDebugger::Print(full);
  full += '\n';
  int n = Utf16Length(full);
  std::lock_guard lk(Mutex());
  if (sLogFile < 0) return;
  if (n < sMaxBufferSize - sLogWriteSize) {
    Buffer().append(full);
    sLogWriteSize += n;
  } else {
    WriteBuffered(full);  // the buffer, then the line, in one go; nothing is left to flush
  }
  if (forceFlush) FlushLocked();
}

void Log::ReleaseLogV(std::string_view msg, std::span<const std::string> params) { Write(true, msg, params, false); }

void Log::ErrorLogV(std::string_view msg, std::span<const std::string> params) {
  std::string text(kHostPrefix);
  if (params.empty())
    text.append(msg);
  else
    FormatTo(text, msg, params);
  CrashReport(text);
  Write(false, text, {}, true);
  Echo(text);
}

void Log::WarningLogV(std::string_view msg, std::span<const std::string> params) {
  std::string text(kHostPrefix);
  text += "warning: ";
  if (params.empty())
    text.append(msg);
  else
    FormatTo(text, msg, params);
  Write(false, text, {}, false);
  Echo(text);
}

void Log::ReleaseLogInternal(const std::string& msg, bool) { Write(false, msg, {}, false); }

void Log::ErrorLogInternal(const std::string& msg, bool, bool crashReport) {
  if (crashReport) CrashReport(msg);
  Write(false, msg, {}, true);
  Echo(msg);
}

void Log::Echo(const std::string& text) {
  if (!engine::Debug::ConsoleEnabled()) return;
  {
    std::lock_guard lk(Mutex());
    // By the first line: the stack under it differs with the callback that reported it.
    if (!Echoed().insert(std::hash<std::string_view>{}(std::string_view(text).substr(0, text.find('\n')))).second) {
      ++sEchoRepeats;
      return;
    }
  }
  engine::Debug::ConsoleWrite(text);
}

void Log::InitLog() {
  std::lock_guard lk(Mutex());
  const std::string& dir = ConstInfo::WritablePath();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (sLogFile >= 0) {
    FlushLocked();
    ::close(sLogFile);
    sLogFile = -1;
  }
  Buffer().clear();
  sLogWriteSize = 0;
  std::string path = FilePath();
  struct stat st{};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && st.st_size >= kRotateSize) {
    std::string pre = PreviousFilePath();
    fs::remove(pre, ec);
    ec.clear();
    fs::rename(path, pre, ec);
    exists = ec ? true : false;  // still there when the rename failed
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    sLogFile = fd;
    if (!exists) {
      iovec bom{const_cast<char*>("\xEF\xBB\xBF"), 3};
      WriteAll(&bom, 1);
    }
  }
  if (!sHookOn) {
    sHookToken = engine::Debug::AddLogHandler(OnEngineLog);
    sHookOn = true;
    engine::Debug::SetConsoleEchoesExceptions(false);  // the hook's error lines echo them
  }
}

void Log::UninitLog() {
  std::lock_guard lk(Mutex());
  if (sHookOn) {
    engine::Debug::RemoveLogHandler(sHookToken);
    sHookOn = false;
    engine::Debug::SetConsoleEchoesExceptions(true);
  }
  if (sEchoRepeats > 0)
    engine::Debug::ConsoleWrite("(" + std::to_string(sEchoRepeats) + " repeats of the lines above were left out here; " +
                                FilePath() + " has every one)");
  Echoed().clear();
  sEchoRepeats = 0;
  if (sLogFile >= 0) {
    if (sLogWriteSize > 0) WriteBuffered();
    ::close(sLogFile);
    sLogFile = -1;
  }
  Buffer().clear();
  sLogWriteSize = 0;
  sElapsedTime = 0;
}

void Log::UpdateBuffered(float deltaTime) {
  {
    std::lock_guard lk(Mutex());
    if (sLogFile < 0 || sLogWriteSize == 0) return;
  }
  sElapsedTime += deltaTime;
  if (sElapsedTime > 1.0f) {
    sElapsedTime = 0;
    std::lock_guard lk(Mutex());
    FlushLocked();
  }
}

void Log::CrashReport(const std::string& title, const std::string& msg, const std::string& stackTrace) {
  try {
    crash::CrashReporter::ReportException(title, msg, stackTrace);
  } catch (...) {
  }
}

void Log::CrashReport(const std::string& text) {
  std::string msg;
  msg.reserve(text.size());
  for (char c : text)
    if (c != '\r') msg += c;
  std::string scriptStack;
  size_t lf = msg.find('\n');
  if (lf != std::string::npos) {
    scriptStack = msg.substr(lf + 1);
    msg.resize(lf);
  }
  std::string title = msg.find("LUA-ERROR") != std::string::npos ? "Lua report" : "Host report";
  std::string hostStack = engine::CaptureStackTrace(1);
  std::string stack = scriptStack.empty() ? "Host stack:\n" + hostStack : scriptStack + "\nHost stack:\n" + hostStack;
  CrashReport(title, msg, stack);
}

std::string Log::GetExtraInfo() {
  using C = ConstInfo;
  std::string first = Format(
      "rawVersion({0}) Version({1}) rawSvnNo({2}) rawBranch({3}) rawPlatform({4}) SvnNo({5}) Branch({6}) "
      "Platform({7}) Server({8})",
      {C::RawVersion(), C::Version(), C::RawSvnNo(), C::RawBranch(), C::RawPlatform(), C::SvnNo(), C::Branch(),
       C::Platform(), C::ServerIP()});
  return Format("{0} gameName({1}) rawGameVersion({2}) gameVersion({3}) rawGameSvnNo({4}) gameSvnNo({5}) {6}",
                {first, C::GameName(), C::RawGameVersion(), C::GameVersion(), C::RawGameSvnNo(), C::GameSvnNo(),
                 C::CrashReportMixInfo()});
}

std::string Log::GetTimeTag() {
  auto read = [] {
    std::string s;
    AppendTimeTag(s);
    return s;
  };
  return replay::On() ? replay::Value(replay::Door::TimeTag, read) : read();
}

bool Log::IsOpen() {
  std::lock_guard lk(Mutex());
  return sLogFile >= 0;
}

int Log::BufferedUnits() {
  std::lock_guard lk(Mutex());
  return sLogWriteSize;
}

std::string Log::FilePath() { return ConstInfo::WritablePath() + "/Game.log"; }
std::string Log::PreviousFilePath() { return ConstInfo::WritablePath() + "/GamePre.log"; }

}  // namespace Core
