/*
 * Tests the crash reporter and the Java bridge through what they leave on disk and the exceptions
 * they throw. The crash tests send reports or engine log messages to the reporter, then read the
 * JSON files it wrote to a temporary directory. The bridge test installs a message host, calls its
 * static methods by name, and checks the sink file and the failures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/android/java_bridge.h"
#include "platform/android/tavik_message.h"
#include "platform/crash/crash_reporter.h"
#include "platform/engine/debug.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Parses every .json file in dir, sorted by path because directory iteration has no fixed order. A
// missing directory gives an empty list, and ordered_json keeps the keys as they stand in the
// file.
std::vector<nlohmann::ordered_json> Reports(const std::string& dir) {
  std::vector<std::string> files;
  if (fs::exists(dir))
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".json") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::ordered_json> out;
  for (auto& f : files) out.push_back(nlohmann::ordered_json::parse(testenv::ReadFile(f)));
  return out;
}

class CrashSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Debug::SetConsoleEnabled(false);
    // The reporter is reached through static calls, so it is reset before and after each test to
    // keep settings from carrying over.
    crash::CrashReporter::Reset();
    crash::CrashReporter::SetReportDirectory(dir_ / "reports");
  }
  void TearDown() override {
    crash::CrashReporter::Reset();
    engine::Debug::SetConsoleEnabled(true);
  }
  testenv::TempDir dir_;
};

}  // namespace

TEST_F(CrashSdk, ReportsAreDroppedBeforeInitAndWrittenAsJsonAfter) {
  // Without an app id the call returns false and leaves no file.
  EXPECT_FALSE(crash::CrashReporter::ReportException("t", "m", "s"));
  EXPECT_TRUE(Reports(dir_ / "reports").empty());

  crash::CrashReporter::InitWithAppId("app-1");
  crash::CrashReporter::RegisterExtraDataProvider([] {
    return crash::ExtraData{{"RawVersion", "1.0.0.0"}, {"MixInfo", "x"}};
  });
  ASSERT_TRUE(crash::CrashReporter::ReportException("Lua report", "LUA-ERROR a", "line1\nHost stack:\n"));
  auto r = Reports(dir_ / "reports");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["title"], "Lua report");
  EXPECT_EQ(r[0]["message"], "LUA-ERROR a");
  EXPECT_EQ(r[0]["stack"], "line1\nHost stack:\n");
  EXPECT_EQ(r[0]["appId"], "app-1");
  EXPECT_EQ(r[0]["extra"]["MixInfo"], "x");
  // Alphabetical order would put MixInfo first, so this shows that the provider's order survives.
  EXPECT_EQ(r[0]["extra"].begin().key(), "RawVersion") << "extra data keeps its order";
  EXPECT_TRUE(r[0].contains("time"));
}

TEST_F(CrashSdk, ExceptionHandlerReportsEngineMessagesAtOrAboveTheThreshold) {
  crash::CrashReporter::InitWithAppId("app");
  crash::CrashReporter::SetAutoReportLogLevel(crash::Severity::LogError);
  crash::CrashReporter::EnableExceptionHandler();
  engine::Debug::Log("plain");
  engine::Debug::LogWarning("warn");
  engine::Debug::LogAssertion("assert");  // LogAssert is below LogError
  engine::Debug::LogError("err");
  engine::Debug::LogException(std::runtime_error("exc"), "Update");
  auto r = Reports(dir_ / "reports");
  // Of the five messages logged, only the error and the exception reach the threshold.
  ASSERT_EQ(r.size(), 2u);
  std::vector<std::string> msgs{r[0]["message"], r[1]["message"]};
  // Sorted so that the check does not depend on which report file comes first.
  std::sort(msgs.begin(), msgs.end());
  EXPECT_EQ(msgs[0], "err");
  EXPECT_NE(msgs[1].find("exc"), std::string::npos);
}

TEST(AndroidBridge, PlatformClassAnswersAndFailsAsTheCoreExpects) {
  testenv::TempDir dir;
  std::string sink = dir / "platform.out";
  // The nullopt is the crash report app id; without one, GetCrashReportAppID throws below.
  android::TavikMessageHost::Install({sink, dir.path(), std::nullopt});
  android::AndroidJavaClass cls(android::kTavikMessageClass);
  // The newline inside the message is written as a space, since the sink holds one message per
  // line.
  cls.CallStatic("PlatformReceiveTavikMsg", std::string("{\"a\":\n1}"));
  cls.CallStatic("PlatformReceiveTavikMsg", std::string("{\"b\":2}"));
  EXPECT_EQ(testenv::ReadFile(sink), "{\"a\": 1}\n{\"b\":2}\n") << "one message, one line";
  EXPECT_GT(cls.CallStatic<int64_t>("GetFreeDiskSpace"), 0);
  EXPECT_THROW(cls.CallStatic<std::optional<std::string>>("GetCrashReportAppID"), android::JavaException);
  EXPECT_THROW(cls.CallStatic("NoSuchMethod"), android::JavaException);
  // A second Install replaces the host without an Uninstall in between.
  android::TavikMessageHost::Install({sink, dir.path(), std::string("crash-id")});
  EXPECT_EQ(android::AndroidJavaClass(android::kTavikMessageClass).CallStatic<std::optional<std::string>>("GetCrashReportAppID"),
            "crash-id");
  android::TavikMessageHost::Uninstall();
  // With no host installed, constructing the class already throws, before any method is called.
  EXPECT_THROW(android::AndroidJavaClass(android::kTavikMessageClass), android::JavaException);
}
