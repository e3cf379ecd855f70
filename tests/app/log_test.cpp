/*
 * Exercises the log through its static functions and judges it by what then stands in the log
 * file, in the crash reports or in the count of buffered units. The log is shared static state, so
 * the fixture opens it before each of its tests and closes it afterwards. Short lines wait in a
 * buffer, so a test that needs them on disk first closes the log, logs an error, lets the flush
 * timer run past its limit or overfills the buffer. The rotation test swaps the file between
 * closing and reopening, because its size counts when the log is opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "base/const_info.h"
#include "base/log.h"
#include "platform/crash/crash_reporter.h"
#include "support/test_env.h"

using Core::Log;
namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
// Date 10, space 1, time of day 12 and two brackets make 25; all are plain ASCII, so one unit
// each.
constexpr int kTagUnits = 25;  // "[yyyy-MM-dd HH:mm:ss.fff]"

class LogTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Log::InitLog();
    ASSERT_TRUE(Log::IsOpen());
  }
  void TearDown() override {
    Log::UninitLog();
    crash::CrashReporter::Reset();
    EngineTest::TearDown();
  }
  std::string File() { return testenv::ReadFile(Log::FilePath()); }
  // A script line whose whole buffered form takes `units` UTF-16 units.
  static std::string LineOfUnits(int units, char fill = 'a') { return std::string(units - kTagUnits - 1, fill); }
};

}  // namespace

TEST(LogText, Utf16LengthCountsCodeUnits) {
  // Counts follow UTF-16, not bytes: a two- or three-byte sequence here is one unit, while the
  // four-byte one lies above U+FFFF and takes a surrogate pair. With a and z round it that makes 1
  // + 2 + 1 = 4.
  struct Case {
    std::string text;
    int units;
  } cases[] = {{"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xE4\xB8\xAD", 1}, {"\xF0\x9F\x98\x80", 2}, {"a\xF0\x9F\x98\x80z", 4}};
  for (auto& c : cases) EXPECT_EQ(Log::Utf16Length(c.text), c.units) << c.text;
}

TEST(LogText, FormatSubstitutesOnlyWithArguments) {
  EXPECT_EQ(Core::Format("a {0} {1} {0}", {"x", "y"}), "a x y x");
  // Doubled braces become single ones, while an index with no argument and a name that is not a
  // number stay as written.
  EXPECT_EQ(Core::Format("{{0}} {2} {x}", {"x"}), "{0} {2} {x}");
  EXPECT_EQ(Core::Format("{0,5:D} left", {"7"}), "7 left");
}

TEST_F(LogTest, NewFileStartsWithBomAndLinesCarryTheTimeTagAndHostPrefix) {
  Log::ReleaseLog("Game started!!!");
  Log::ReleaseLog("n={0} ok={1}", 5, true);
  Log::ReleaseLog("{0} untouched");
  Log::ReleaseLogInternal("from script", false);
  // Closing writes the buffered lines out, so the file is complete when it is read.
  Log::UninitLog();
  std::string f = File();
  ASSERT_EQ(f.substr(0, 3), kBom);
  std::regex line(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\](.*)$)");
  std::vector<std::string> bodies;
  std::stringstream ss(f.substr(3));
  for (std::string l; std::getline(ss, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    bodies.push_back(m[1]);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"[Host ] Game started!!!", "[Host ] n=5 ok=True", "[Host ] {0} untouched",
                                               "from script"}));
}

TEST_F(LogTest, BufferBoundaryAt2047And2048Units) {
  Log::ReleaseLogInternal(LineOfUnits(2000), false);
  EXPECT_EQ(Log::BufferedUnits(), 2000);
  Log::ReleaseLogInternal(LineOfUnits(47, 'b'), false);
  EXPECT_EQ(Log::BufferedUnits(), 2047) << "46 characters and the line feed still fit";
  EXPECT_EQ(File(), kBom) << "nothing reaches the file while it fits";

  Log::UninitLog();
  Log::InitLog();
  Log::ReleaseLogInternal(LineOfUnits(2000), false);
  Log::ReleaseLogInternal(LineOfUnits(48, 'c'), false);
  EXPECT_EQ(Log::BufferedUnits(), 0);
  std::string f = File();
  // LineOfUnits leaves 2000 - 25 - 1 = 1974 and 48 - 25 - 1 = 22 letters.
  size_t a = f.find(std::string(1974, 'a')), c = f.find(std::string(22, 'c') + "\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(c, std::string::npos) << "the buffer, then the line, then a flush";
  EXPECT_LT(a, c);
}

TEST_F(LogTest, LongLineIsWrittenDirectlyAndErrorsAreOnDiskBeforeReturning) {
  Log::ReleaseLogInternal(std::string(3000, 'z'), false);
  EXPECT_NE(File().find(std::string(3000, 'z') + "\n"), std::string::npos);
  EXPECT_EQ(Log::BufferedUnits(), 0);

  Log::ReleaseLog("buffered first");
  Log::ErrorLog("x");
  std::string f = File();
  EXPECT_NE(f.find("[Host ] buffered first\n"), std::string::npos);
  // The 11 characters are the tag's closing bracket, the prefix, x and the line feed, so nothing
  // may follow the error line.
  EXPECT_TRUE(f.size() >= 11 && f.compare(f.size() - 11, 11, "][Host ] x\n") == 0) << f;
}

TEST_F(LogTest, TimedFlushNeedsBufferedTextAndMoreThanASecond) {
  Log::Update(5.0f);  // empty buffer: no flush, and the time is not counted
  Log::ReleaseLog("tick");
  Log::Update(0.6f);
  EXPECT_EQ(File().find("tick"), std::string::npos);
  // In float arithmetic 0.6f + 0.4f rounds to exactly 1.0f, so this hits the limit itself.
  Log::Update(0.4f);
  EXPECT_EQ(File().find("tick"), std::string::npos) << "exactly 1.0 is not past the second";
  Log::Update(0.01f);
  EXPECT_NE(File().find("tick"), std::string::npos);
}

TEST_F(LogTest, RotationAtExactlyTenMebibytes) {
  struct Case {
    long long size;
    bool rotated;
  } cases[] = {{10485760, true}, {10485759, false}};
  for (auto& c : cases) {
    Log::UninitLog();
    fs::remove(Log::PreviousFilePath());
    testenv::WriteFile(Log::PreviousFilePath(), "old previous");
    testenv::WriteFile(Log::FilePath(), "");
    // Growing the empty file pads it with zero bytes up to the wanted size; 10485760 is 10 * 1024
    // * 1024.
    fs::resize_file(Log::FilePath(), static_cast<uintmax_t>(c.size));
    Log::InitLog();
    Log::ReleaseLog("after");
    Log::UninitLog();
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(Log::PreviousFilePath()), static_cast<uintmax_t>(c.size));
      std::string f = File();
      EXPECT_EQ(f.substr(0, 3), kBom);
      // The byte order mark, the tag and the text with its line feed come to 3 + 25 + 14 = 42
      // bytes.
      EXPECT_LT(f.size(), 100u);
    } else {
      EXPECT_EQ(testenv::ReadFile(Log::PreviousFilePath()), "old previous");
      EXPECT_GT(fs::file_size(Log::FilePath()), static_cast<uintmax_t>(c.size));
    }
    Log::InitLog();
  }
}

TEST_F(LogTest, CrashReportSplitsMessageAndScriptStack) {
  crash::CrashReporter::SetReportDirectory(dir_ / "reports");
  crash::CrashReporter::InitWithAppId("t");
  // The text is split at its first line break, and a carriage return before the break is dropped.
  // The title depends on the message alone: with LUA-ERROR only in the second line the report
  // stays a host report.
  struct Case {
    std::string text, title, message, stackStart;
  } cases[] = {
      {"LUA-ERROR boom\nat a.lua:1\nat b.lua:2", "Lua report", "LUA-ERROR boom", "at a.lua:1\nat b.lua:2\nHost stack:\n"},
      {"plain failure", "Host report", "plain failure", "Host stack:\n"},
      {"inside LUA-ERROR text", "Lua report", "inside LUA-ERROR text", "Host stack:\n"},
      {"ends\r\n", "Host report", "ends", "Host stack:\n"},
      {"first\r\nLUA-ERROR second", "Host report", "first", "LUA-ERROR second\nHost stack:\n"},
  };
  for (auto& c : cases) {
    // Leaves a single report per pass, so the first directory entry is the one just written.
    fs::remove_all(dir_ / "reports");
    Log::CrashReport(c.text);
    ASSERT_TRUE(fs::exists(dir_ / "reports")) << c.text;
    auto it = fs::directory_iterator(dir_ / "reports");
    auto j = nlohmann::json::parse(testenv::ReadFile(it->path().string()));
    EXPECT_EQ(j["title"], c.title) << c.text;
    EXPECT_EQ(j["message"], c.message) << c.text;
    std::string stack = j["stack"];
    EXPECT_EQ(stack.substr(0, c.stackStart.size()), c.stackStart) << c.text;
    EXPECT_GT(stack.size(), c.stackStart.size()) << "the host stack follows";
  }
  fs::remove_all(dir_ / "reports");
  Log::ErrorLog("bad {0}", 1);
  auto j = nlohmann::json::parse(testenv::ReadFile(fs::directory_iterator(dir_ / "reports")->path().string()));
  EXPECT_EQ(j["message"], "[Host ] bad 1");
}

TEST_F(LogTest, EightThreadsLoseNoLineAndTearNone) {
  constexpr int kThreads = 8, kLines = 3000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Every 500th line goes through the error call, 6 per thread, so that both kinds of write
        // interleave.
        if (i % 500 == 0)
          Log::ErrorLogInternal("T" + std::to_string(t) + " L" + std::to_string(i) + " error", false, false);
        else
          Log::ReleaseLog("T{0} L{1} {2}", t, i, std::string(static_cast<size_t>(i % 97), '#'));
      }
    });
  for (auto& th : ts) th.join();
  Log::UninitLog();
  std::stringstream ss(File().substr(3));
  // The prefix is optional because the internal error call adds none, and the run of # may be
  // empty, as it is for i = 97.
  std::regex re(R"(^\[[^\]]{23}\](\[Host \] )?T(\d+) L(\d+) (#*|error)$)");
  std::set<std::pair<int, int>> seen;
  for (std::string l; std::getline(ss, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, re)) << "torn line: " << l;
    // Insert reports false for a pair already seen, so a line written twice fails here; the count
    // of 24000 below shows that none is lost.
    EXPECT_TRUE(seen.insert({std::stoi(m[2]), std::stoi(m[3])}).second) << l;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, ExtraInfoListsTheVersionsAndPrintsNullAsNothing) {
  using C = Core::ConstInfo;
  C::SetRawVersion("1.0.0.0");
  C::SetVersion("1.0.2.0");
  C::SetRawSvnNo("11");
  C::SetRawBranch("main");
  C::SetRawPlatform("android");
  C::SetSvnNo("12");
  C::SetBranch("hot");
  C::SetPlatform("android");
  C::SetServerIP("10.1.1.1");
  C::SetGameName(std::nullopt);
  C::SetRawGameVersion("2");
  C::SetCrashReportMixInfo("uid=9");
  EXPECT_EQ(Log::GetExtraInfo(),
            "rawVersion(1.0.0.0) Version(1.0.2.0) rawSvnNo(11) rawBranch(main) rawPlatform(android) SvnNo(12) "
            "Branch(hot) Platform(android) Server(10.1.1.1) gameName() rawGameVersion(2) gameVersion() "
            "rawGameSvnNo() gameSvnNo() uid=9");
  EXPECT_TRUE(std::regex_match(Log::GetTimeTag(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
}

TEST_F(LogTest, ClosedLogWritesNothingAndAnUnwritableDirectoryTurnsLoggingOff) {
  Log::UninitLog();
  Log::ReleaseLog("lost");
  Log::ErrorLog("lost too");
  EXPECT_EQ(File().find("lost"), std::string::npos);
  EXPECT_FALSE(Log::IsOpen());
  // The log file path taken by a directory: open fails, logging stays off, nothing throws.
  fs::remove(Log::FilePath());
  fs::create_directories(Log::FilePath());
  Log::InitLog();
  EXPECT_FALSE(Log::IsOpen());
  Log::ReleaseLog("nowhere");
  // 2.0 is past the flush limit, so the timer is tried on a closed log too.
  Log::Update(2.0f);
  fs::remove_all(Log::FilePath());
}
