// The platform class the core talks to, as this host provides it:
// "PlatformReceiveTavikMsg" writes each JSON text as one line to a sink,
// "GetFreeDiskSpace" answers the free bytes of the writable directory's file
// system, "GetCrashReportAppID" answers the configured id or fails.
#pragma once

#include <optional>
#include <string>

namespace android {

inline constexpr const char* kTavikMessageClass = "com.tavik.tavikmessage.TavikMessage";

struct TavikMessageOptions {
  // "-" or empty for stdout, else a file appended to.
  std::string messageSink = "-";
  // The directory whose file system's free space is reported.
  std::string diskPath;
  std::optional<std::string> crashReportAppId;
};

class TavikMessageHost {
 public:
  static void Install(TavikMessageOptions options);
  static void Uninstall();
};

}  // namespace android
