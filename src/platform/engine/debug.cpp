/*
 * Turns log calls and caught exceptions into one event for the console and the subscribed
 * handlers. The logging calls and both exception reporters build a condition and a stack text and
 * end in Raise, which writes to stderr through ConsoleWrite before it calls the handlers. The
 * handler list is shared between threads behind its own mutex, the console flags are atomics, and
 * a second mutex keeps console lines whole. Stack texts come from backtrace, with symbols resolved
 * by dladdr.
 */
#include "platform/engine/debug.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/replay/replay.h"

namespace engine {

namespace {

struct HandlerList {
  std::mutex mu;
  uint64_t next = 1;
  // Held by shared_ptr so that a snapshot taken in Raise keeps a handler alive even if it is
  // removed meanwhile.
  std::vector<std::pair<uint64_t, std::shared_ptr<LogHandler>>> handlers;
};

HandlerList& Handlers() {
  static HandlerList* list = new HandlerList();  // lives past static destruction
  return *list;
}

std::atomic<bool> gConsole{true};
std::atomic<bool> gEchoExceptions{true};
std::mutex gConsoleMu;

// The demangler returns a malloc'd buffer, hence std::free as the deleter. A name it can't
// demangle, such as the plain C symbol main, comes back unchanged.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && d) ? std::string(d.get()) : std::string(name);
}

}  // namespace

const char* LogTypeName(LogType t) {
  switch (t) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

std::string CaptureStackTrace(int skip) {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::string out;
  // Frame 0 is this function, so skip = 1 starts at frame 2 and also leaves out the direct caller.
  // At most 64 frames are captured.
  for (int i = 1 + skip; i < n; ++i) {
    Dl_info info{};
    out += "  at ";
    if (dladdr(frames[i], &info) && info.dli_sname) {
      out += Demangle(info.dli_sname);
    } else if (info.dli_fname && replay::On()) {
      out += "?";  // an address differs from run to run; its offset in the module below does not
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", frames[i]);
      out += buf;
    }
    if (info.dli_fname) {
      const char* base = info.dli_fname;
      for (const char* p = info.dli_fname; *p; ++p)
        if (*p == '/') base = p + 1;
      char off[48];
      std::snprintf(off, sizeof off, " (%s+0x%zx)", base,
                    static_cast<size_t>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase)));
      out += off;
    }
    out += '\n';
  }
  return out;
}

TracedError::TracedError(const std::string& what) : std::runtime_error(what), stack_(CaptureStackTrace(1)) {}
TracedError::TracedError(const std::string& what, std::string stack)
    : std::runtime_error(what), stack_(std::move(stack)) {}

uint64_t Debug::AddLogHandler(LogHandler handler) {
  auto& l = Handlers();
  std::lock_guard lk(l.mu);
  uint64_t id = l.next++;
  l.handlers.emplace_back(id, std::make_shared<LogHandler>(std::move(handler)));
  return id;
}

// An unknown token removes nothing. A Raise that has already taken its snapshot can still call the
// handler after this returns.
void Debug::RemoveLogHandler(uint64_t token) {
  auto& l = Handlers();
  std::lock_guard lk(l.mu);
  std::erase_if(l.handlers, [&](auto& p) { return p.first == token; });
}

void Debug::Raise(LogType type, const std::string& condition, const std::string& stack) {
  const bool exception = type == LogType::Exception || type == LogType::Assert;
  if (gConsole.load(std::memory_order_relaxed) && (!exception || gEchoExceptions.load(std::memory_order_relaxed))) {
    std::string line = std::string("[") + LogTypeName(type) + "] " + condition;
    // An Error's stack reaches the handlers but not the console; only exceptions and asserts print
    // theirs.
    if (!stack.empty() && exception) line += "\n" + stack;
    ConsoleWrite(line);
  }
  // Handlers run from a copy, outside the lock: the mutex is not recursive, so a handler that
  // logs, or adds or removes handlers, would otherwise deadlock.
  std::vector<std::shared_ptr<LogHandler>> snapshot;
  {
    auto& l = Handlers();
    std::lock_guard lk(l.mu);
    for (auto& p : l.handlers) snapshot.push_back(p.second);
  }
  for (auto& h : snapshot) {
    try {
      (*h)(condition, stack, type);
    } catch (...) {
      // A failing handler must not take the logging thread down.
    }
  }
}

void Debug::Log(std::string_view msg) { Raise(LogType::Log, std::string(msg), {}); }
void Debug::LogWarning(std::string_view msg) { Raise(LogType::Warning, std::string(msg), {}); }
void Debug::LogError(std::string_view msg) { Raise(LogType::Error, std::string(msg), CaptureStackTrace(1)); }
void Debug::LogAssertion(std::string_view msg) { Raise(LogType::Assert, std::string(msg), CaptureStackTrace(1)); }

void Debug::LogException(const std::exception& e, std::string_view where) {
  std::string condition = Demangle(typeid(e).name()) + ": " + e.what();
  std::string stack;
  if (!where.empty()) stack = "  in " + std::string(where) + "\n";
  // A TracedError brings the stack kept when it was built; for other exceptions only the stack of
  // this report can be captured.
  if (auto* t = dynamic_cast<const TracedError*>(&e))
    stack += t->Stack();
  else
    stack += CaptureStackTrace(1);
  Raise(LogType::Exception, condition, stack);
}

void Debug::LogException(std::exception_ptr e, std::string_view where) {
  try {
    // Rethrowing recovers the type behind the pointer; e must not be null.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    LogException(ex, where);
  } catch (...) {
    std::string stack = where.empty() ? std::string() : "  in " + std::string(where) + "\n";
    Raise(LogType::Exception, "unknown exception", stack + CaptureStackTrace(1));
  }
}

void Debug::SetConsoleEnabled(bool on) { gConsole.store(on); }
bool Debug::ConsoleEnabled() { return gConsole.load(); }
void Debug::SetConsoleEchoesExceptions(bool on) { gEchoExceptions.store(on); }

void Debug::ConsoleWrite(std::string_view line) {
  if (!gConsole.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(gConsoleMu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace engine
