/*
 * Gathers time-stamped lines in memory and appends them to Game.log, sending errors to the crash
 * reporter on request. The writers all end in Write, which either buffers a line or writes it
 * through. Errors are flushed at once, other lines when the buffer fills or by Update about once a
 * second. The file, the buffer and its count are shared by all threads under one mutex. InitLog
 * must run first: without an open file, Write stores nothing.
 */
#include "app/log.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/const_info.h"
#include "app/game_main.h"
#include "platform/crash/crash_reporter.h"
#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/lua/remote_debugger.h"
#include "script/lua_state.h"

namespace Core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostPrefix = "[Host ] ";

// Never freed, so a thread that logs during process exit still finds a live mutex. Being
// recursive, it lets code that already holds it log again on the same thread.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex();  // sLogMutex
  return *m;
}

std::FILE* sLogFile = nullptr;
// Serves as the stream's own buffer through setvbuf, so it must outlive the open file.
char sFileBuffer[512];
float sElapsedTime = 0;
int sLogWriteSize = 0;
std::string& Buffer() {  // sLogWriteBuffer: UTF-8 bytes of at most 2048 UTF-16 units
  static std::string* b = [] {
    auto* s = new std::string();
    // Three bytes per unit is the worst case in valid UTF-8: a three-byte character is one unit,
    // and a four-byte one counts as two. Appending therefore need not reallocate.
    s->reserve(3 * Log::sMaxBufferSize);
    return s;
  }();
  return *b;
}
uint64_t sHookToken = 0;
bool sHookOn = false;

// Writes the buffered text to the file; false on failure. Lock held.
bool WriteBuffered() {
  std::string& b = Buffer();
  bool ok = true;
  if (!b.empty()) ok = std::fwrite(b.data(), 1, b.size(), sLogFile) == b.size();
  // Cleared on failure too: the text is lost rather than retried, so a failing disk cannot make
  // the buffer grow.
  b.clear();
  sLogWriteSize = 0;
  return ok;
}

void FlushLocked() {
  if (!sLogFile) return;
  if (sLogWriteSize > 0) WriteBuffered();
  // The write above only reaches the stdio buffer; this hands the bytes to the system.
  if (std::fflush(sLogFile) != 0) {
    Buffer().clear();
    sLogWriteSize = 0;
  }
}

void AppendTimeTag(std::string& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The date text is rebuilt only when the second changes, and is kept per thread so it needs no
  // lock. It takes 19 characters and a terminator, which fit in the 24 bytes.
  thread_local time_t cachedSec = -1;
  thread_local char cached[24];
  if (ts.tv_sec != cachedSec) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &tm);
    cachedSec = ts.tv_sec;
  }
  out += cached;
  // Zero-padded to three digits: 45,600,000 ns gives 45 ms and the text ".045".
  int ms = static_cast<int>(ts.tv_nsec / 1000000);
  char frac[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                  static_cast<char>('0' + ms % 10), 0};
  out += frac;
}

// Only exceptions and asserts are taken. They are written without a crash report from here, then
// the scripts are told. With no current runtime, that happens on the calling thread.
void OnEngineLog(const std::string& condition, const std::string& stack, engine::LogType type) {
  if (type != engine::LogType::Exception && type != engine::LogType::Assert) return;
  std::string text = std::string(kHostPrefix) + condition + "\n" + stack;
  Log::ErrorLogInternal(text, false, false);
  auto notify = [] {
    if (LuaState* ls = GameMain::LuaState()) ls->LuaErrorCatch(LuaState::ErrorFrom::Host);
  };
  engine::Runtime* rt = engine::Runtime::Current();
  if (rt && !rt->IsMainThread())
    engine::Runtime::PostToMain(notify);  // the Lua host is entered on the main thread only
  else
    notify();
}

}  // namespace

// Continuation bytes add nothing. An ASCII letter, a two-byte letter and a four-byte emoji count
// 1, 1 and 2, so 4 in all.
int Log::Utf16Length(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;    // a lead byte or ASCII starts a code point
    if (c >= 0xF0) ++n;             // four-byte sequences are surrogate pairs
  }
  return n;
}

void Log::Write(std::string_view line, bool forceFlush) {
  // Kept per thread to reuse its capacity; the line is built and measured before the lock is
  // taken.
  thread_local std::string full;
  full.clear();
  full += '[';
  AppendTimeTag(full);
  full += ']';
  full.append(line);
  // The debugger gets the line without the newline, and even when no log file is open.
  if (luabind::RemoteDebugger::IsAttached()) luabind::RemoteDebugger::Print(full);
  full += '\n';
  int n = Utf16Length(full);
  {
    std::lock_guard lk(Mutex());
    if (!sLogFile) return;
    // The test is strict: with a limit of 2048 and 2000 units waiting, a 47-unit line is buffered,
    // but a 48-unit line goes to the other branch. That branch writes the waiting text first,
    // which keeps the lines in order.
    if (n < sMaxBufferSize - sLogWriteSize) {
      Buffer().append(full);
      sLogWriteSize += n;
    } else {
      bool ok = true;
      if (sLogWriteSize >= 1) ok = WriteBuffered();
      if (ok) ok = std::fwrite(full.data(), 1, full.size(), sLogFile) == full.size();
      if (!ok) {
        Buffer().clear();
        sLogWriteSize = 0;
      }
      FlushLocked();
    }
    if (forceFlush) FlushLocked();
  }
}

void Log::WriteHost(std::string_view msg, bool forceFlush) {
  // Must be a different variable from the one in Write, which clears its own before it reads the
  // argument.
  thread_local std::string line;
  line.assign(kHostPrefix);
  line.append(msg);
  Write(line, forceFlush);
}

// Without parameters the text skips Format, so its braces stay as written; "{{" is then not
// shortened.
void Log::ReleaseLogV(std::string_view msg, const std::vector<std::string>& params) {
  if (params.empty())
    WriteHost(msg, false);
  else
    WriteHost(Format(msg, params), false);
}

void Log::ErrorLogV(std::string_view msg, const std::vector<std::string>& params) {
  std::string text = std::string(kHostPrefix) + (params.empty() ? std::string(msg) : Format(msg, params));
  CrashReport(text);
  Write(text, true);
}

void Log::ReleaseLogInternal(const std::string& msg, bool) { Write(msg, false); }

void Log::ErrorLogInternal(const std::string& msg, bool, bool crashReport) {
  if (crashReport) CrashReport(msg);
  Write(msg, true);
}

void Log::InitLog() {
  std::lock_guard lk(Mutex());
  const std::string& dir = ConstInfo::WritablePath();
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A repeated call closes the open file before the size check and rename; the engine hook is
  // still added only once.
  if (sLogFile) {
    FlushLocked();
    std::fclose(sLogFile);
    sLogFile = nullptr;
  }
  Buffer().clear();
  sLogWriteSize = 0;
  std::string path = FilePath();
  struct stat st{};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && st.st_size >= kRotateSize) {
    // One older log is kept: the previous one is deleted and the current file takes its name.
    std::string pre = PreviousFilePath();
    fs::remove(pre, ec);
    ec.clear();
    fs::rename(path, pre, ec);
    exists = ec ? true : false;  // still there when the rename failed
  }
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f) {
    std::setvbuf(f, sFileBuffer, _IOFBF, sizeof sFileBuffer);
    // The UTF-8 byte order mark belongs at the start of a file, so it is skipped when appending to
    // an existing log.
    if (!exists) std::fwrite("\xEF\xBB\xBF", 1, 3, f);
    sLogFile = f;
  }
  if (!sHookOn) {
    sHookToken = engine::Debug::AddLogHandler(OnEngineLog);
    sHookOn = true;
  }
}

void Log::UninitLog() {
  std::lock_guard lk(Mutex());
  if (sHookOn) {
    engine::Debug::RemoveLogHandler(sHookToken);
    sHookOn = false;
  }
  if (sLogFile) {
    if (sLogWriteSize > 0) WriteBuffered();
    std::fclose(sLogFile);
    sLogFile = nullptr;
  }
  Buffer().clear();
  sLogWriteSize = 0;
  sElapsedTime = 0;
}

void Log::Update(float deltaTime) {
  {
    std::lock_guard lk(Mutex());
    if (!sLogFile || sLogWriteSize == 0) return;
  }
  // Time adds up only in frames with text waiting. At 0.25 s a frame the flush comes on the fifth
  // such frame, since exactly 1.0 does not pass the test.
  sElapsedTime += deltaTime;
  if (sElapsedTime > 1.0f) {
    sElapsedTime = 0;
    std::lock_guard lk(Mutex());
    FlushLocked();
  }
}

void Log::CrashReport(const std::string& title, const std::string& msg, const std::string& stackTrace) {
  // Anything the reporter throws is swallowed, so reporting one error does not raise another.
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
  // The first line is the message and the rest the script stack: "boom", "at a", "at b" on three
  // lines gives the message "boom" and a two-line stack. The title test below sees only that first
  // line.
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
  // Format does not scan inserted values again, so this text can be passed on as an argument even
  // if a value contains braces.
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
  std::string s;
  AppendTimeTag(s);
  return s;
}

bool Log::IsOpen() {
  std::lock_guard lk(Mutex());
  return sLogFile != nullptr;
}

int Log::BufferedUnits() {
  std::lock_guard lk(Mutex());
  return sLogWriteSize;
}

std::string Log::FilePath() { return ConstInfo::WritablePath() + "/Game.log"; }
std::string Log::PreviousFilePath() { return ConstInfo::WritablePath() + "/GamePre.log"; }

}  // namespace Core
