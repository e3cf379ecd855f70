// The crash-reporting SDK, host side. Each report is kept as one JSON file
// (title, message, stack, extra data, time) in the report folder.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace crash {

// The SDK's severity scale.
enum class Severity { Log = 0, LogDebug = 1, LogInfo = 2, LogWarning = 3, LogAssert = 4, LogError = 5, LogException = 6 };

using ExtraData = std::vector<std::pair<std::string, std::string>>;  // in key order

class CrashReporter {
 public:
  // Host set-up: where reports go. Created on the first report.
  static void SetReportDirectory(std::string dir);
  static const std::string& ReportDirectory();

  static void SetDebugMode(bool on);
  static void ConfigDefault(std::string channel, std::string version, std::string user, long delayMs);
  // Messages the engine logs at this severity or above are reported by the
  // exception handler.
  static void SetAutoReportLogLevel(Severity level);
  static void SetAutoQuitApplication(bool on);
  static void InitWithAppId(std::string appId);
  // Reports host exceptions that the engine logs and exceptions that escape
  // to the top of a thread (std::terminate).
  static void EnableExceptionHandler();
  static void RegisterExtraDataProvider(std::function<ExtraData()> provider);
  // Writes one report; dropped (false) before InitWithAppId.
  static bool ReportException(const std::string& title, const std::string& message, const std::string& stack);

  static bool IsInitialized();
  static const std::string& AppId();
  // Forgets everything but the report folder (tests, hosts re-creating the SDK).
  static void Reset();
};

}  // namespace crash
