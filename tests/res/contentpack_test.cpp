/*
 * Packs small source trees and checks what the packer writes, what it refuses, and what Verify
 * finds wrong in a package that was changed afterwards. Sources go under src_ and the package is
 * made at pkg_; the damage tests then edit the stored files, found through Stored(), and verify
 * again. Steps within a test share both directories, so a bad source or an old package has to be
 * replaced or removed before the next step is judged. The last test runs the same work through the
 * command line and looks only at exit status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_name_hash.h"
#include "platform/content/bundle_format.h"
#include "platform/content/stream.h"
#include "res/manifest.h"
#include "res_fixture.h"

namespace fs = std::filesystem;

namespace {

class ContentPackTest : public restest::PackageTest {
 protected:
  // The tree left here packs without error, so a failure in a test comes from what that test adds
  // or changes.
  void SetUp() override {
    PackageTest::SetUp();
    Src("img/a.png", restest::Png(8, 8));
    Src("raw/emoji.txt", "e");
    Src("bundles/a.json", R"({"objects":[{"type":"texture","name":"a","file":"img/a.png"}]})");
  }
  // The error text of a pack that must fail; OUT must be untouched.
  std::string PackError() {
    // The type is written with its namespace because this method has the same name.
    try {
      contentpack::Pack(src_, pkg_);
    } catch (const contentpack::PackError& e) {
      // Callers must have no package at pkg_ when they call this, which is why tests that packed
      // earlier remove it first.
      EXPECT_FALSE(fs::exists(pkg_));
      // Temporary output is looked for beside the package, by the .tmp- in its name.
      for (auto& e2 : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e2.path().filename().string().find(".tmp-"), std::string::npos) << e2.path();
      return e.what();
    }
    // A fatal assertion needs a function returning void, so this records the failure and returns
    // an empty string.
    ADD_FAILURE() << "the pack succeeded";
    return {};
  }
};

TEST_F(ContentPackTest, BadInputIsAnErrorNamingTheFile) {
  Src("bundles/b.json", R"({"objects":[{"type":"texture","name":"b","file":"img/none.png"}]})");
  EXPECT_NE(PackError().find("img/none.png"), std::string::npos);
  // b:m points to c:x, and the next source points c:x back to b:m, which closes the loop b, c, b.
  Src("bundles/b.json", R"({"objects":[{"type":"material","name":"m","shader":"s","properties":{"t":{"$asset":"c:x"}}}]})");
  Src("bundles/c.json", R"({"objects":[{"type":"material","name":"x","shader":"s","properties":{"t":{"$asset":"b:m"}}}]})");
  std::string cycle = PackError();
  EXPECT_NE(cycle.find("cycle"), std::string::npos) << cycle;
  // c.json refers to b:m, which the next b.json no longer holds, so it would fail the pack for
  // another reason.
  fs::remove(src_ + "/bundles/c.json");
  Src("bundles/b.json", R"({"objects":[{"type":"text","name":"t","text":"x"}]})");
  Src("raw/b", "clash");  // raw/b and bundles/b.json are both listed as b.ab
  std::string twice = PackError();
  EXPECT_NE(twice.find("b.ab is listed twice"), std::string::npos) << twice;
  fs::remove(src_ + "/raw/b");
  Src("bundles/b.json", "{ not json");
  EXPECT_NE(PackError().find("bundles/b.json"), std::string::npos);
  // The template's only node is r, so the reference to a node called missing cannot be resolved.
  Src("bundles/b.json", R"({"objects":[{"type":"template","name":"t","root":{"name":"r",
      "components":[{"type":"DoorObject","fields":{"_DoorLeft":{"$node":"missing"}}}]}}]})");
  EXPECT_NE(PackError().find("missing"), std::string::npos);
}

TEST_F(ContentPackTest, PacksFontFilesAsFontObjects) {
  // The test needs this system font to be installed.
  const std::string ttf = testenv::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(ttf.empty());
  Src("fonts/ui.ttf", ttf);
  Src("bundles/f.json", R"({"objects":[{"type":"font","name":"ui","file":"fonts/ui.ttf"}]})");
  contentpack::Pack(src_, pkg_);
  const std::string stored = testenv::ReadFile(Stored("Resources/Base", "f.ab"));
  content::MemoryStream in(std::vector<uint8_t>(stored.begin(), stored.end()));
  content::BundleDesc b = content::DecodeBundle(in);
  ASSERT_EQ(b.objects.size(), 1u);
  EXPECT_EQ(b.objects[0].kind, content::ObjectKind::Font);
  // The font object carries the file's bytes unchanged.
  EXPECT_EQ(std::string(b.objects[0].bytes.begin(), b.objects[0].bytes.end()), ttf);
  // A file that is not a font is refused, naming it.
  Src("fonts/ui.ttf", "not a font at all");
  // PackError() expects nothing at pkg_, and the pack above succeeded.
  fs::remove_all(pkg_);
  EXPECT_NE(PackError().find("fonts/ui.ttf is not a TrueType or OpenType font"), std::string::npos);
}

TEST_F(ContentPackTest, AFailedPackLeavesAnEarlierPackageAsItWas) {
  contentpack::Pack(src_, pkg_);
  const std::string manifest = Stored("Resources/Base", "bundleresources.tavik3d");
  const std::string before = testenv::ReadFile(manifest);
  Src("bundles/b.json", R"({"objects":[{"type":"texture","name":"b","file":"img/none.png"}]})");
  // PackError() does not fit here, since it requires that no package exists.
  EXPECT_THROW(contentpack::Pack(src_, pkg_), contentpack::PackError);
  EXPECT_EQ(testenv::ReadFile(manifest), before);
}

TEST_F(ContentPackTest, VerifyFindsMissingRenamedAndDamagedFiles) {
  contentpack::Pack(src_, pkg_);
  contentpack::Verify(pkg_);
  const std::string bundle = Stored("Resources/Base", "a.ab");
  const std::string bytes = testenv::ReadFile(bundle);
  // Cuts the last three bytes, so the file is present but short.
  testenv::WriteFile(bundle, bytes.substr(0, bytes.size() - 3));
  EXPECT_THROW(contentpack::Verify(pkg_), contentpack::PackError);
  // The listed path is now empty while the file sits under another name; removing it next leaves
  // the bundle simply missing.
  fs::rename(bundle, pkg_ + "/Resources/Base/0123456789abcdef0123456789abcdef");
  EXPECT_THROW(contentpack::Verify(pkg_), contentpack::PackError);
  fs::remove(pkg_ + "/Resources/Base/0123456789abcdef0123456789abcdef");
  EXPECT_THROW(contentpack::Verify(pkg_), contentpack::PackError);
}

// The content list beside each manifest catches a file damaged in place, and
// every Lua source must compile.
TEST_F(ContentPackTest, VerifyChecksSizesDigestsAndCompilesTheLuaSources) {
  Src("lua/game/main.lua", "local M = {}\nfunction M.f() return 1 end\nreturn M\n");
  Src("games/g/lua/g.lua", "return 2\n");
  contentpack::Pack(src_, pkg_);
  contentpack::Verify(pkg_);
  const std::string lua = Stored("Resources/Base", "game.main.ab"), raw = Stored("Resources/Base", "emoji.txt.ab");
  const std::string list = pkg_ + "/Resources/Base/contents.md5";
  // An entry is the digest, the size, the kind and the stored file name, separated by spaces.
  EXPECT_NE(testenv::ReadFile(list).find(" lua " + fs::path(lua).filename().string() + "\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(pkg_ + "/Resources/Games/g/contents.md5"));
  // Runs Verify anew at each call and gives "verified" when nothing is thrown.
  auto failure = [&] {
    try {
      contentpack::Verify(pkg_);
    } catch (const contentpack::PackError& e) {
      return std::string(e.what());
    }
    return std::string("verified");
  };
  // These copies let each kind of damage be undone before the next is tried.
  const std::string luaBytes = testenv::ReadFile(lua), listBytes = testenv::ReadFile(list);
  testenv::WriteFile(lua, "garbage");
  EXPECT_NE(failure().find("is damaged"), std::string::npos) << failure();
  testenv::WriteFile(lua, luaBytes);
  testenv::WriteFile(raw, "E");  // same size, other bytes
  EXPECT_NE(failure().find("(emoji.txt.ab) is damaged"), std::string::npos) << failure();
  testenv::WriteFile(raw, "e");
  // The added entry has four hex digits where an MD5 digest has 32.
  testenv::WriteFile(list, listBytes + "0123 1 - x\n");
  EXPECT_NE(failure().find("line"), std::string::npos) << failure();
  // A package made before the list still verifies, its Lua not compiled.
  fs::remove(list);
  testenv::WriteFile(lua, "garbage");
  EXPECT_EQ(failure(), "verified");

  // A source that does not compile fails the pack with its path, line and
  // Lua's words; one spoilt after packing fails verify.
  contentpack::Pack(src_, pkg_);
  testenv::WriteFile(lua, "garbage");
  testenv::WriteFile(list, listBytes);
  std::string listed = testenv::ReadFile(list);
  const std::string old = Core::Md5Hex(luaBytes) + " " + std::to_string(luaBytes.size()) + " ";
  // The entry must match the spoilt file, or Verify would report damage before compiling.
  // "garbage" is 7 bytes, so the digest and size become its MD5 and 7, while the kind and name
  // after them stay.
  listed.replace(listed.find(old), old.size(), Core::Md5Hex("garbage") + " 7 ");
  testenv::WriteFile(list, listed);
  EXPECT_NE(failure().find("(game.main.ab) does not compile"), std::string::npos) << failure();
  fs::remove_all(pkg_);
  // The stray = is on the third line, hence the :3: expected in the message.
  Src("lua/game/main.lua", "local M = {}\nfunction M.f()\n  return = 1\nend\n");
  EXPECT_NE(PackError().find("lua/game/main.lua:3: unexpected symbol near '='"), std::string::npos);
}

// Covers a zipped pack and its verification, then two runs that must fail: a package that does not
// exist, and no arguments.
TEST_F(ContentPackTest, CommandLine) {
  const std::string exe = CONTENTPACK_EXE;
  EXPECT_EQ(std::system((exe + " " + src_ + " " + pkg_ + ".zip --zip 2>/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((exe + " verify " + pkg_ + ".zip 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((exe + " verify " + dir_ / "none" + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((exe + " 2>/dev/null").c_str()), 0);
}

}  // namespace
