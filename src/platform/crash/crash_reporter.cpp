/*
 * Writes each crash report as a JSON file of its own. Reports come from direct calls, from engine
 * log messages and from std::terminate, and all three meet in ReportException. The settings live
 * in one process-wide State, which the static methods share. A report is written only after both a
 * report directory and an app id call have been made; EnableExceptionHandler adds the two
 * automatic sources, and Reset removes them again.
 */
#include "platform/crash/crash_reporter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/files/atomic_file.h"
#include "platform/replay/replay.h"

namespace crash {

namespace fs = std::filesystem;

namespace {

struct State {
  // Recursive, so a thread that already holds the lock can enter another locking method without
  // blocking itself.
  std::recursive_mutex mu;
  std::string dir;
  bool debug = false;
  std::string channel, version, user;
  long delayMs = 0;
  Severity autoLevel = Severity::LogError;
  bool autoQuit = false;
  bool initialized = false;
  std::string appId;
  bool handlerOn = false;
  uint64_t hookToken = 0;
  std::function<ExtraData()> extras;
  std::atomic<uint64_t> seq{0};
  std::terminate_handler previousTerminate = nullptr;
};

State& Reporter() {
  // Never deleted, so the state stays usable for a report made while static objects are being
  // destroyed at exit.
  static State* s = new State();
  return *s;
}

// The engine's log types need this mapping before they can be compared with autoLevel by number.
// An assert ranks as 4 and an error as 5, so the default level leaves asserts out.
Severity FromEngine(engine::LogType t) {
  switch (t) {
    case engine::LogType::Error: return Severity::LogError;
    case engine::LogType::Assert: return Severity::LogAssert;
    case engine::LogType::Warning: return Severity::LogWarning;
    case engine::LogType::Log: return Severity::Log;
    case engine::LogType::Exception: return Severity::LogException;
  }
  return Severity::Log;
}

// Milliseconds since the epoch, through the recorder.
int64_t NowMs() {
  auto read = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  };
  return replay::On() ? replay::Int(replay::Door::CrashClock, read) : read();
}

std::string IsoNow() {
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(NowMs()));
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // UTC, to match the Z at the end. tm_year counts from 1900 and tm_mon from 0, hence the
  // additions below; 1500 ms gives 1970-01-01T00:00:01.500Z.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

void OnTerminate() {
  std::exception_ptr e = std::current_exception();
  std::string what = "terminate called";
  if (e) {
    try {
      // Rethrowing is the way to get at the exception's type and message; without a current
      // exception the general text above stays.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      what = "uncaught exception of unknown type";
    }
  }
  CrashReporter::ReportException("Uncaught exception", what, engine::CaptureStackTrace(1));
  std::terminate_handler prev = Reporter().previousTerminate;
  // Calling itself again would recurse without end. The abort covers a missing previous handler
  // and one that returns, since a terminate handler must not return.
  if (prev && prev != OnTerminate) prev();
  std::abort();
}

}  // namespace

void CrashReporter::SetReportDirectory(std::string dir) {
  std::lock_guard lk(Reporter().mu);
  Reporter().dir = std::move(dir);
}

const std::string& CrashReporter::ReportDirectory() { return Reporter().dir; }

void CrashReporter::SetDebugMode(bool on) { Reporter().debug = on; }

void CrashReporter::ConfigDefault(std::string channel, std::string version, std::string user, long delayMs) {
  std::lock_guard lk(Reporter().mu);
  Reporter().channel = std::move(channel);
  Reporter().version = std::move(version);
  Reporter().user = std::move(user);
  Reporter().delayMs = delayMs;
}

void CrashReporter::SetAutoReportLogLevel(Severity level) { Reporter().autoLevel = level; }
void CrashReporter::SetAutoQuitApplication(bool on) { Reporter().autoQuit = on; }

void CrashReporter::InitWithAppId(std::string appId) {
  std::lock_guard lk(Reporter().mu);
  Reporter().appId = std::move(appId);
  Reporter().initialized = true;
}

void CrashReporter::EnableExceptionHandler() {
  State& s = Reporter();
  std::lock_guard lk(s.mu);
  // A second pass would hook the log twice and save OnTerminate as its own predecessor.
  if (s.handlerOn) return;
  s.handlerOn = true;
  s.hookToken = engine::Debug::AddLogHandler([](const std::string& cond, const std::string& stack, engine::LogType t) {
    Severity sev = FromEngine(t);
    // With the default level LogError (5), a warning (3) is dropped, while an error (5) or an
    // exception (6) is reported.
    if (static_cast<int>(sev) < static_cast<int>(Reporter().autoLevel)) return;
    ReportException(t == engine::LogType::Exception ? "Host exception" : "Host log", cond, stack);
  });
  s.previousTerminate = std::set_terminate(OnTerminate);
}

void CrashReporter::RegisterExtraDataProvider(std::function<ExtraData()> provider) {
  std::lock_guard lk(Reporter().mu);
  Reporter().extras = std::move(provider);
}

bool CrashReporter::ReportException(const std::string& title, const std::string& message, const std::string& stack) {
  State& s = Reporter();
  std::function<ExtraData()> extras;
  std::string dir, appId;
  {
    // Copies what the report needs and releases the lock, so the provider and the file writing run
    // without holding it.
    std::lock_guard lk(s.mu);
    if (!s.initialized || s.dir.empty()) return false;
    extras = s.extras;
    dir = s.dir;
    appId = s.appId;
  }
  // The ordered variant keeps the keys in insertion order, so the title comes first in the file.
  nlohmann::ordered_json j;
  j["title"] = title;
  j["message"] = message;
  j["stack"] = stack;
  nlohmann::ordered_json ex = nlohmann::ordered_json::object();
  if (extras) {
    try {
      for (auto& [k, v] : extras()) ex[k] = v;
    } catch (...) {
      ex["extrasError"] = "the extra-data provider failed";
    }
  }
  j["extra"] = ex;
  j["time"] = IsoNow();
  j["appId"] = appId;
  try {
    // With an error code, a failure to create the folder does not throw, and the write below is
    // attempted either way.
    std::error_code ec;
    fs::create_directories(dir, ec);
    auto ms = NowMs();
    // The sequence number separates reports made in the same millisecond, such as report-1500-0
    // and report-1500-1. The clock is read anew here, so this time may differ slightly from the
    // "time" field.
    std::string base = dir + "/report-" + std::to_string(ms) + "-" + std::to_string(s.seq.fetch_add(1));
    // The replace handler substitutes invalid UTF-8 in a message or stack; by default dump would
    // throw and the report would be lost.
    files::WriteFileAtomic(base + ".json", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    if (s.debug) std::fprintf(stderr, "[crash] report written: %s.json\n", base.c_str());
  } catch (...) {
    return false;
  }
  return true;
}

bool CrashReporter::IsInitialized() { return Reporter().initialized; }
const std::string& CrashReporter::AppId() { return Reporter().appId; }

void CrashReporter::Reset() {
  State& s = Reporter();
  std::lock_guard lk(s.mu);
  // Undone only if installed, because previousTerminate holds a meaningful value only then. The
  // sequence number is left running, so later file names do not start over.
  if (s.handlerOn) {
    engine::Debug::RemoveLogHandler(s.hookToken);
    std::set_terminate(s.previousTerminate);
  }
  s.handlerOn = false;
  s.initialized = false;
  s.appId.clear();
  s.extras = nullptr;
  s.debug = false;
  s.autoLevel = Severity::LogError;
  s.autoQuit = false;
}

}  // namespace crash
