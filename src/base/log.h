// The client's logging facade: timestamped lines to <WritablePath>/Game.log,
// buffered and flushed about once a second, errors at once; errors also go to
// the crash-reporting SDK. Error and warning lines are echoed on the engine's
// console (stderr) as well, each distinct text once.
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "base/text_format.h"

namespace Core {

namespace log_detail {
// UTF-16 units buffered and not yet written: atomic so that the per-frame
// Update can look without the lock; written under it.
inline std::atomic<int> bufferedUnits{0};
}  // namespace log_detail

class Log {
 public:
  static constexpr int sMaxBufferSize = 2048;         // UTF-16 code units
  static constexpr long long kRotateSize = 10485760;  // bytes

  // Host side: `msg` is a composite format; with no arguments it is used as is.
  template <class... A>
  static void DebugLog(std::string_view, const A&...) {}
  template <class... A>
  static void ReleaseLog(std::string_view msg, const A&... args) {
    const std::array<std::string, sizeof...(A)> list{ToText(args)...};
    ReleaseLogV(msg, list);
  }
  template <class... A>
  static void ErrorLog(std::string_view msg, const A&... args) {
    const std::array<std::string, sizeof...(A)> list{ToText(args)...};
    ErrorLogV(msg, list);
  }
  // A release line that a developer should see: "warning: " before the
  // text, no forced flush, no crash report, echoed on the console.
  template <class... A>
  static void WarningLog(std::string_view msg, const A&... args) {
    const std::array<std::string, sizeof...(A)> list{ToText(args)...};
    WarningLogV(msg, list);
  }
  static void ReleaseLogV(std::string_view msg, std::span<const std::string> paramList);
  static void ErrorLogV(std::string_view msg, std::span<const std::string> paramList);
  static void WarningLogV(std::string_view msg, std::span<const std::string> paramList);

  static void InitLog();
  static void UninitLog();

  // Script side: already formatted, no host prefix; consolePrint is ignored.
  static void DebugLogInternal(const std::string&, bool) {}
  static void ReleaseLogInternal(const std::string& msg, bool consolePrint);
  static void ErrorLogInternal(const std::string& msg, bool consolePrint, bool crashReport);

  // Once per frame: the buffer is written about once a second of frame
  // time; with nothing buffered this is one load.
  static void Update(float deltaTime) {
    if (log_detail::bufferedUnits.load(std::memory_order_relaxed) != 0) UpdateBuffered(deltaTime);
  }
  static void CrashReport(const std::string& title, const std::string& msg, const std::string& stackTrace);
  // The error-text form: splits message and script stack, adds the host stack.
  static void CrashReport(const std::string& msg);
  static std::string GetExtraInfo();
  static std::string GetTimeTag();

  // State, for hosts and tests.
  static bool IsOpen();
  static int BufferedUnits();
  static std::string FilePath();
  static std::string PreviousFilePath();

  // Number of UTF-16 code units of a UTF-8 text.
  static int Utf16Length(std::string_view utf8);

 private:
  static void UpdateBuffered(float deltaTime);
  // The console copy of an error or warning line: a text already echoed is
  // counted, not shown again.
  static void Echo(const std::string& text);
  // Writes "[time tag]" + (host prefix) + msg, formatted with params when any.
  static void Write(bool host, std::string_view msg, std::span<const std::string> params, bool forceFlush);
};

}  // namespace Core
