/*
 * Checks the paths ConstInfo gives out, mostly against values built from the fixture's temporary
 * directory. The tests cover the starting values, path normalisation, and the paths that follow
 * when the obb or game name is set. In the last one the steps build on each other, since each
 * setter call replaces the state left by the one before. Null and empty are told apart throughout.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/const_info.h"
#include "base/file_name_hash.h"
#include "support/test_env.h"

using Core::ConstInfo;

class ConstInfoTest : public testenv::EngineTest {};

TEST_F(ConstInfoTest, InitialValuesBeforePackageInfoRuns) {
  const std::string data = dir_ / "data";
  EXPECT_EQ(ConstInfo::WritablePath(), data + "/VDXFiles");
  EXPECT_EQ(ConstInfo::HotUpdatePath(), data + "/VDXFiles/Versions");
  EXPECT_EQ(ConstInfo::HotPkgPath(), data + "/VDXFiles/HotPkgs");
  EXPECT_EQ(ConstInfo::GamePkgPath(), data + "/VDXFiles/GamePkgs");
  EXPECT_EQ(ConstInfo::HotGamePath(), data + "/VDXFiles/Games");
  EXPECT_EQ(ConstInfo::UserDefaultPath(), data + "/VDXFiles/Versions/UserDefault.json");
  EXPECT_EQ(ConstInfo::BasePackagePath(), "Resources/Base");
  // The file name is a hash, so only its form is checked here: 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(ConstInfo::RawPackageInfoPath(), std::regex("Resources/Base/[0-9a-f]{32}")));
  EXPECT_EQ(ConstInfo::PackageInfo(), Core::GetFileNameMD5("PackageInfo.json.ab"));
  EXPECT_EQ(ConstInfo::ObbPath(), "ObbResource");
  // These start as null, unlike the strings below, which start empty. Taking addresses works
  // because the accessors return references.
  for (auto* v : {&ConstInfo::HotUpdateVersionPath(), &ConstInfo::HotGameVersionPath(), &ConstInfo::ObbName(),
                  &ConstInfo::ObbFilePath(), &ConstInfo::VersionPackageInfoPath(), &ConstInfo::RawGamePackageInfoPath(),
                  &ConstInfo::VersionGamePackageInfoPath()})
    EXPECT_FALSE(v->has_value());
  EXPECT_EQ(ConstInfo::Version(), "");
  EXPECT_EQ(ConstInfo::RawVersion(), "");
  EXPECT_EQ(ConstInfo::GamePackagePath(), "");
  EXPECT_TRUE(ConstInfo::UseStreamingAssets());
  EXPECT_TRUE(ConstInfo::MultiGameSupport());
  EXPECT_FALSE(ConstInfo::IsDebugMode());
  EXPECT_TRUE(ConstInfo::IsShippingBuild());
}

TEST_F(ConstInfoTest, ObbDirIsAbsoluteAndNormalised) {
  // data = <tmp>/data, so three steps up from it and then obb/<id>.
  std::string expected = Core::NormalizePath(dir_.path() + "/../../obb/com.example.test");
  EXPECT_EQ(ConstInfo::ObbDir(), expected);
  // The expected value went through NormalizePath as well, so these two checks test the result
  // without relying on it.
  EXPECT_EQ(ConstInfo::ObbDir().find(".."), std::string::npos);
  EXPECT_EQ(ConstInfo::ObbDir()[0], '/');

  // A ".." beyond the root is dropped, so the third one in "/a/b/../../../obb/x" has no effect. In
  // a relative path it has to stay: "a/../../b" becomes "../b". A trailing slash goes, except when
  // it is the whole path.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b/../../../obb/x", "/obb/x"}, {"/a/./b//c/", "/a/b/c"}, {"a/../../b", "../b"}, {"/", "/"}};
  for (auto& c : cases) EXPECT_EQ(Core::NormalizePath(c.in), c.out) << c.in;
}

TEST_F(ConstInfoTest, SettersRecomputeTheDerivedPaths) {
  ConstInfo::SetObbName(std::string("x.obb"));
  EXPECT_EQ(ConstInfo::ObbFilePath(), ConstInfo::ObbDir() + "/x.obb");
  // An empty name still counts as a name and gives the directory plus a slash; only null clears
  // the path.
  ConstInfo::SetObbName(std::string());
  EXPECT_EQ(ConstInfo::ObbFilePath(), ConstInfo::ObbDir() + "/");
  ConstInfo::SetObbName(std::nullopt);
  EXPECT_FALSE(ConstInfo::ObbFilePath().has_value());

  ConstInfo::SetGameName(std::string("abc"));
  EXPECT_EQ(ConstInfo::GameName(), "abc");
  EXPECT_EQ(ConstInfo::GamePackagePath(), "Resources/Games/abc");
  EXPECT_EQ(ConstInfo::HotPlayingGamePath(), ConstInfo::WritablePath() + "/Games/abc");
  EXPECT_EQ(ConstInfo::RawGamePackageInfoPath(), "Resources/Games/abc/" + ConstInfo::GamePackageInfo());

  // Clearing the name empties the whole path instead of leaving the "Resources/Games/" prefix.
  ConstInfo::SetGameName(std::nullopt);
  EXPECT_EQ(ConstInfo::GameName(), "");
  EXPECT_EQ(ConstInfo::GamePackagePath(), "");
  EXPECT_EQ(ConstInfo::HotPlayingGamePath(), "");
  ASSERT_TRUE(ConstInfo::RawGamePackageInfoPath().has_value()) << "cleared to empty, not null";
  EXPECT_EQ(*ConstInfo::RawGamePackageInfoPath(), "");
}
