// Which version is in use: package info, the active-version record and the
// downloaded version folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/const_info.h"
#include "res/user_info.h"
#include "storage/file_stream_native.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Core::ConstInfo;

// Points the game's file access at a content folder inside the test directory and writes the
// inputs that UserInfo::Init works from: the base package info, the record of the active version
// and the downloaded version folders. The tests read the results back from the static ConstInfo
// values.
class UserInfoTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    content_ = dir_ / "content";
    fs::create_directories(content_);
    // The root is set before GameInitialize and reset after GameCleanup, so it stays in place for
    // as long as the file layer is up.
    Core::FileStreamNative::GameSetContentRoot(content_);
    Core::FileStreamNative::GameInitialize();
  }
  void TearDown() override {
    Core::FileStreamNative::GameCleanup();
    Core::FileStreamNative::GameSetContentRoot("");
    EngineTest::TearDown();
  }
  void BasePackage(const std::string& json) { testenv::WriteFile(content_ + "/" + ConstInfo::RawPackageInfoPath(), json); }
  void Record(const std::string& json) { testenv::WriteFile(ConstInfo::UserDefaultPath(), json); }
  std::string VersionFolder(const std::string& v) { return ConstInfo::HotUpdatePath() + "/" + v; }
  void DownloadedVersion(const std::string& v, const std::string& packageInfo) {
    testenv::WriteFile(VersionFolder(v) + "/" + ConstInfo::PackageInfo(), packageInfo);
  }

  std::string content_;
  Core::UserInfo info_;
};

// The record picks the version and its folder, so the folder's own Version of 9.9.9 has no say.
// SvnNo, Branch, Platform and CrashReportAppID come from the folder's package info, while Server
// and ObbName stay those of the base package even though the folder gives others.
TEST_F(UserInfoTest, ActiveDownloadedVersionWithItsBuildValues) {
  BasePackage(R"({"Version":"1.2.0","SvnNo":"100","Branch":"main","Platform":"android","Server":"10.0.0.1",
                  "ObbName":"main.obb","CrashReportAppID":"base-id","Extra":"ignored"})");
  Record(R"({"RawVersion":"1.2.0","Version":"1.2.5"})");
  DownloadedVersion("1.2.5", R"({"Version":"9.9.9","SvnNo":"125","Branch":"hotfix","Platform":"android2",
                                  "CrashReportAppID":"hot-id","Server":"unused","ObbName":"unused"})");
  info_.Init();
  EXPECT_EQ(ConstInfo::RawVersion(), "1.2.0");
  EXPECT_EQ(ConstInfo::Version(), "1.2.5");
  EXPECT_EQ(ConstInfo::HotUpdateVersionPath(), VersionFolder("1.2.5"));
  EXPECT_EQ(ConstInfo::VersionPackageInfoPath(), VersionFolder("1.2.5") + "/" + ConstInfo::PackageInfo());
  EXPECT_EQ(ConstInfo::RawSvnNo(), "100");
  EXPECT_EQ(ConstInfo::SvnNo(), "125");
  EXPECT_EQ(ConstInfo::RawBranch(), "main");
  EXPECT_EQ(ConstInfo::Branch(), "hotfix");
  EXPECT_EQ(ConstInfo::Platform(), "android2");
  EXPECT_EQ(ConstInfo::CrashReportAppID(), "hot-id");
  EXPECT_EQ(ConstInfo::ServerIP(), "10.0.0.1");
  EXPECT_EQ(ConstInfo::ObbName(), "main.obb");
}

// The record's RawVersion has to match the base package. Here 1.2.0 meets a package of 1.3.0, so
// the recorded 1.2.5 is not used and both version folders go. The record file itself stays as it
// was, and so does a plain file lying beside the folders.
TEST_F(UserInfoTest, UpdatedBasePackageClearsVersionFoldersButKeepsLooseFiles) {
  BasePackage(R"({"Version":"1.3.0"})");
  Record(R"({"RawVersion":"1.2.0","Version":"1.2.5"})");
  DownloadedVersion("1.2.5", "{}");
  DownloadedVersion("1.2.4", "{}");
  testenv::WriteFile(ConstInfo::HotUpdatePath() + "/notes.txt", "keep me");
  info_.Init();
  EXPECT_EQ(ConstInfo::Version(), "1.3.0");
  EXPECT_EQ(ConstInfo::HotUpdateVersionPath(), std::nullopt);
  EXPECT_FALSE(fs::exists(VersionFolder("1.2.5")));
  EXPECT_FALSE(fs::exists(VersionFolder("1.2.4")));
  EXPECT_EQ(testenv::ReadFile(ConstInfo::UserDefaultPath()), R"({"RawVersion":"1.2.0","Version":"1.2.5"})");
  EXPECT_EQ(testenv::ReadFile(ConstInfo::HotUpdatePath() + "/notes.txt"), "keep me");
  // No temporary folder may be left behind by the clearing.
  EXPECT_FALSE(fs::exists(ConstInfo::WritablePath() + "/TempVersions"));
}

TEST_F(UserInfoTest, RecordsThatDoNotFitClearTheVersions) {
  struct Case {
    const char* record;
    const char* why;
  };
  const Case cases[] = {
      {R"({"RawVersion":"1.2.0","Version":"1.1.9"})", "older than the package"},
      {R"({"Version":"1.2.5"})", "no RawVersion"},
      {R"({"RawVersion":null,"Version":"1.2.5"})", "null RawVersion"},
  };
  for (const Case& c : cases) {
    // Init removes the version folders in each pass, so the inputs are written again for the next
    // one.
    BasePackage(R"({"Version":"1.2.0"})");
    Record(c.record);
    DownloadedVersion("1.2.5", "{}");
    DownloadedVersion("1.1.9", "{}");
    info_.Init();
    EXPECT_EQ(ConstInfo::Version(), "1.2.0") << c.why;
    EXPECT_FALSE(fs::exists(VersionFolder("1.2.5"))) << c.why;
    EXPECT_FALSE(fs::exists(VersionFolder("1.1.9"))) << c.why;
    EXPECT_TRUE(fs::exists(ConstInfo::UserDefaultPath())) << c.why;
  }
}

TEST_F(UserInfoTest, FallsBackToThePackageVersion) {
  // A record naming a version whose folder is missing.
  BasePackage(R"({"Version":"1.2.0","ObbName":""})");
  Record(R"({"RawVersion":"1.2.0","Version":"1.2.7"})");
  info_.Init();
  EXPECT_EQ(ConstInfo::Version(), "1.2.0");
  EXPECT_EQ(ConstInfo::HotUpdateVersionPath(), std::nullopt);
  EXPECT_EQ(ConstInfo::ObbName(), std::nullopt);
  // No record: the package version's folder is used when it exists.
  fs::remove(ConstInfo::UserDefaultPath());
  DownloadedVersion("1.2.0", R"({"SvnNo":"7"})");
  info_.Init();
  EXPECT_EQ(ConstInfo::HotUpdateVersionPath(), VersionFolder("1.2.0"));
  EXPECT_EQ(ConstInfo::SvnNo(), "7");
  // No base package info at all: the defaults, nothing carried over.
  fs::remove(content_ + "/" + ConstInfo::RawPackageInfoPath());
  // The same info_ runs Init a third time here: SvnNo 7 and the 1.2.0 folder path set by the run
  // before must both be gone.
  info_.Init();
  EXPECT_EQ(ConstInfo::RawVersion(), "1.0.0.0");
  EXPECT_EQ(ConstInfo::Version(), "1.0.0.0");
  EXPECT_EQ(ConstInfo::SvnNo(), "");
  EXPECT_EQ(ConstInfo::HotUpdateVersionPath(), std::nullopt);
}

TEST_F(UserInfoTest, InvalidJsonFailsInit) {
  BasePackage("{\"Version\": ");
  try {
    info_.Init();
    // FAIL records the failure and returns, so the handler below deals with Init's own exception.
    FAIL() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("is not valid JSON"), std::string::npos) << e.what();
  }
  BasePackage(R"({"Version":"1.2.0"})");
  Record("[1, 2]");
  // A well-formed array is refused just like broken text. The package info is valid by now, so the
  // record alone causes this exception.
  EXPECT_THROW(info_.Init(), std::invalid_argument);
}

}  // namespace
