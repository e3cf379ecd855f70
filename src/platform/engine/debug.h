// The engine's diagnostics: the log-message event, the console and stack capture.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType t);

// Handler of the log-message event: condition, stack text, type. Raised on the
// thread that logged; handlers must be thread-safe.
using LogHandler = std::function<void(const std::string& condition, const std::string& stack, LogType type)>;

// The call stack of the calling thread, one frame per line, innermost first,
// with `skip` frames of the capturing code left out.
std::string CaptureStackTrace(int skip = 0);

// An exception that keeps the stack of the place that threw it.
class TracedError : public std::runtime_error {
 public:
  explicit TracedError(const std::string& what);
  TracedError(const std::string& what, std::string stack);
  const std::string& Stack() const { return stack_; }

 private:
  std::string stack_;
};

// Raised by handles that point at a destroyed or missing engine object.
class NullReferenceError : public TracedError {
 public:
  using TracedError::TracedError;
};

class Debug {
 public:
  // Subscribes a handler; the token removes it again.
  static uint64_t AddLogHandler(LogHandler handler);
  static void RemoveLogHandler(uint64_t token);

  static void Log(std::string_view msg);
  static void LogWarning(std::string_view msg);
  static void LogError(std::string_view msg);
  static void LogAssertion(std::string_view msg);
  // Reports an exception that escaped an engine callback; `where` names the callback.
  static void LogException(const std::exception& e, std::string_view where = {});
  static void LogException(std::exception_ptr e, std::string_view where = {});
  // Raises the event with an explicit stack text.
  static void Raise(LogType type, const std::string& condition, const std::string& stack);

  // The engine console (stderr). Off mutes everything but does not stop the event.
  static void SetConsoleEnabled(bool on);
  static bool ConsoleEnabled();
  // Whether exceptions and asserts are echoed on the console as they are
  // raised (on by default). A handler that writes them to the console
  // itself, in its own form, turns the echo off.
  static void SetConsoleEchoesExceptions(bool on);
  static void ConsoleWrite(std::string_view line);
};

}  // namespace engine
