/*
 * Registers three static handlers under one Java class name, so calls to that class's methods end
 * up in the lambdas built in Install. Each handler captures what it needs by value, and the
 * options are not read again afterwards. Trouble with the sink, the disk path or the id surfaces
 * as a JavaException when a handler is called, not during Install.
 */
#include "platform/android/tavik_message.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/android/java_bridge.h"

namespace android {

namespace {

struct Sink {
  std::mutex mu;
  std::FILE* file = nullptr;
  bool owned = false;
  ~Sink() {
    if (owned && file) std::fclose(file);
  }
};

int64_t FreeBytes(const std::string& path) {
  // The directory may not exist yet, so the nearest existing ancestor is measured: if only a
  // exists, a/b/c is measured at a. If none exists, a relative path shrinks to empty and becomes
  // the current directory.
  std::filesystem::path p = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  std::error_code ec;
  while (!p.empty() && !std::filesystem::exists(p, ec)) p = p.parent_path();
  if (p.empty()) p = ".";
  struct statvfs st{};
  if (statvfs(p.c_str(), &st) != 0) throw JavaException("java.io.IOException: statfs failed for " + p.string());
  // Both factors are widened first, so the product is 64-bit; 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace

void TavikMessageHost::Install(TavikMessageOptions options) {
  auto sink = std::make_shared<Sink>();
  if (options.messageSink.empty() || options.messageSink == "-") {
    sink->file = stdout;
  } else {
    // A failed open leaves file null and is reported by the first message.
    sink->file = std::fopen(options.messageSink.c_str(), "a");
    sink->owned = sink->file != nullptr;
  }
  JavaRegistry::RegisterStatic(kTavikMessageClass, "PlatformReceiveTavikMsg", [sink](const std::vector<JValue>& a) {
    if (a.size() != 1 || !std::holds_alternative<std::string>(a[0]))
      throw JavaException("PlatformReceiveTavikMsg takes one string");
    std::lock_guard lk(sink->mu);
    if (!sink->file) throw JavaException("java.io.IOException: the message sink is not open");
    const std::string& s = std::get<std::string>(a[0]);
    std::string line;
    line.reserve(s.size() + 1);
    for (char c : s) line += (c == '\n' || c == '\r') ? ' ' : c;  // one message, one line
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), sink->file) != line.size() || std::fflush(sink->file) != 0)
      throw JavaException("java.io.IOException: write to the message sink failed");
    return JValue{};
  });
  std::string disk = options.diskPath;
  JavaRegistry::RegisterStatic(kTavikMessageClass, "GetFreeDiskSpace",
                               [disk](const std::vector<JValue>&) { return JValue{FreeBytes(disk)}; });
  auto id = options.crashReportAppId;
  JavaRegistry::RegisterStatic(kTavikMessageClass, "GetCrashReportAppID", [id](const std::vector<JValue>&) {
    if (!id) throw JavaException("java.lang.IllegalStateException: no crash-report application id was configured");
    return JValue{*id};
  });
}

void TavikMessageHost::Uninstall() { JavaRegistry::UnregisterClass(kTavikMessageClass); }

}  // namespace android
