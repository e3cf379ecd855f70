// The mistakes a newcomer makes, run as a developer runs them: what the host
// prints on stderr and how it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_env.h"
#include "tools/contentpack/contentpack.h"
#include "tools/contentpack/starter.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class HostErrorsTest : public ::testing::Test {
 protected:
  // A game of one Main.lua (and whatever else was written under src/), packed.
  void Game(const std::string& mainLua) {
    testenv::WriteFile(dir_ / "src/package.json", R"({"Version": "1.0.0.1"})");
    testenv::WriteFile(dir_ / "src/raw/filter.txt", "badword\n");
    testenv::WriteFile(dir_ / "src/lua/Main.lua", mainLua);
    contentpack::Pack(dir_ / "src", dir_ / "pkg");
  }
  // Runs the host on `content` for `frames` frames; the exit code, stderr in err_.
  int Run(const std::string& content, int frames, const std::string& extra = "") {
    // `content` is a package, or "--dev SRC" for a source folder.
    const std::string from = content.rfind("--dev ", 0) == 0 ? content : " --content '" + content + "'";
    const std::string cmd = std::string(GAMEHOST_PATH) + " " + from + " --data '" + (dir_ / "data") +
                            "' --frames " + std::to_string(frames) + " --dt 0.05 " + extra + " </dev/null >'" + (dir_ / "out") +
                            "' 2>'" + (dir_ / "err") + "'";
    const int status = std::system(cmd.c_str());
    err_ = testenv::ReadFile(dir_ / "err");
    out_ = testenv::ReadFile(dir_ / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testenv::TempDir dir_;
  std::string err_, out_;
};

}  // namespace

// A typo'd function in GlobalUpdate: the trace names the name and the
// script once, and every restart of the error route gets its own line.
TEST_F(HostErrorsTest, AScriptErrorIsLoudAndStrictEndsTheRun) {
  Game("function GlobalInit() end\nfunction GlobalUpdate(dt)\n  GameMain.ResManager:LoadResorce('x')\nend\n");
  ASSERT_EQ(Run(dir_ / "pkg", 7), 0) << err_;
  EXPECT_EQ(Count(err_, "method 'LoadResorce'"), 1u) << err_;
  EXPECT_TRUE(std::regex_search(err_, std::regex("Main(\\.lua)?:3: "))) << err_;
  for (const char* line : {"script error in GlobalUpdate; restarting the scripts (1st time)\n",
                           "script error in GlobalUpdate; restarting the scripts (2nd time)\n",
                           "script error in GlobalUpdate; restarting the scripts (3rd time)\n"})
    EXPECT_EQ(Count(err_, line), 1u) << line << err_;
  EXPECT_NE(err_.find("repeats of the lines above were left out here"), std::string::npos) << err_;

  ASSERT_EQ(Run(dir_ / "pkg", 7, "--strict"), 1) << err_;
  EXPECT_EQ(Count(err_, "restarting the scripts"), 1u) << err_;
  EXPECT_NE(err_.find("gamehost: --strict: an uncaught error at frame 0 ends the run"), std::string::npos) << err_;
}

// A start-up that fails alike on every restart: one trace, one line with
// the count of the restarts that failed the same way.
TEST_F(HostErrorsTest, AStartUpFailingAlikeIsReportedOnceWithACount) {
  Game("function GlobalInit()\n  local cfg = nil\n  print(cfg.title)\nend\nfunction GlobalUpdate(dt) end\n");
  ASSERT_EQ(Run(dir_ / "pkg", 20), 0) << err_;
  EXPECT_EQ(Count(err_, ":3: attempt to index a nil value (local 'cfg')"), 1u) << err_;
  EXPECT_EQ(Count(err_, "script error in GlobalInit; restarting the scripts (1st time)"), 1u) << err_;
  EXPECT_EQ(Count(err_, "restarting the scripts"), 1u) << err_;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err_, m, std::regex("the same start-up failure again on (\\d+) more restarts")))
      << err_;
  EXPECT_GE(std::stoi(m[1]), 18);
  // Missing GlobalInit: the same route, named.
  Game("function GlobalUpdate(dt) end\n");
  ASSERT_EQ(Run(dir_ / "pkg", 3, "--strict"), 1) << err_;
  EXPECT_NE(err_.find("The script defines no global function GlobalInit"), std::string::npos) << err_;
  EXPECT_NE(err_.find("script error in GlobalInit; restarting the scripts (1st time)"), std::string::npos) << err_;
}

// Names that find nothing answer nil as before, and each is reported once,
// with the listed name that was probably meant.
TEST_F(HostErrorsTest, NamesThatFindNothingSayWhatWasMeant) {
  testenv::WriteFile(dir_ / "src/raw/motd.txt", "hello");
  testenv::WriteFile(dir_ / "src/bundles/art/Hero.json", R"({"objects": [
    {"type": "text", "name": "hero", "text": "a hero"},
    {"type": "template", "name": "art/Hero", "root": {"name": "Hero"}}]})");
  Game(R"lua(
function GlobalInit()
  local R, answers = GameMain.ResManager, {}
  for i = 1, 3 do  -- asked again and again, told once
    local hero = R:LoadResource("art/Hero")
    answers[#answers + 1] = hero:GetObject("heroo") == nil
    answers[#answers + 1] = R:LoadResource("art/Heroo") == nil
    answers[#answers + 1] = R:CreateFromPrefab("art/Heor") == nil
    answers[#answers + 1] = R:LoadTextFlatten("motd.tx") == nil
    answers[#answers + 1] = GameMain.PrefabPool:CreatePrefab("art/hero") == nil
    answers[#answers + 1] = R:LoadTextFlatten("nothing/like/it") == nil
    answers[#answers + 1] = R:CreateFromPrefab("art/Hero") ~= nil
  end
  for _, ok in ipairs(answers) do assert(ok) end
end
function GlobalUpdate(dt) end
)lua");
  ASSERT_EQ(Run(dir_ / "pkg", 2, "--strict"), 0) << err_;
  for (const char* line : {"GetObject: no object heroo in art/Hero; did you mean hero?\n",
                           "LoadResource: no resource art/Heroo is listed; did you mean art/Hero?\n",
                           "CreateFromPrefab: no resource art/Heor is listed; did you mean art/Hero?\n",
                           "LoadTextFlatten: no resource motd.tx is listed; did you mean motd.txt?\n",
                           "CreatePrefab: no resource art/hero is listed; did you mean art/Hero?\n",
                           "LoadTextFlatten: no resource nothing/like/it is listed\n"})
    EXPECT_EQ(Count(err_, line), 1u) << line << err_;
  const std::string log = testenv::ReadFile(dir_ / "data/VDXFiles/Game.log");
  EXPECT_EQ(Count(log, "[Host ] warning: GetObject: no object heroo in art/Hero"), 1u) << log;
  EXPECT_EQ(Count(log, "[Host ] Cannot find prefab art/hero"), 3u) << log;  // the pool's own error, every time
}

// A source folder where a package belongs is named for what it is; --dev
// packs it and runs it.
TEST_F(HostErrorsTest, ASourceFolderAsContentIsNamed) {
  Game("function GlobalInit() print('up') end\nfunction GlobalUpdate(dt) end\n");
  ASSERT_EQ(Run(dir_ / "src", 2), 2) << err_;
  EXPECT_NE(err_.find("src: this is a source folder: pack it with contentpack, or run it with --dev"),
            std::string::npos)
      << err_;
  EXPECT_EQ(Run("--dev '" + (dir_ / "src") + "'", 2, "--strict"), 0) << err_;
  // A source that does not pack stops a --dev run before it starts, naming the file.
  testenv::WriteFile(dir_ / "src/lua/Broken.lua", "local x = = 1\n");
  EXPECT_EQ(Run("--dev '" + (dir_ / "src") + "'", 2), 1) << err_;
  EXPECT_NE(err_.find("lua/Broken.lua:1:"), std::string::npos) << err_;
}

// The starter game packs, verifies and runs without a warning; it is not
// written over anything.
TEST_F(HostErrorsTest, TheStarterGamePacksVerifiesAndRunsStrictly) {
  contentpack::NewGame(dir_ / "game");
  contentpack::Pack(dir_ / "game", dir_ / "pkg");
  contentpack::Verify(dir_ / "pkg");
  ASSERT_EQ(Run(dir_ / "pkg", 30, "--strict"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find("title screen up: My Game, 3 items"), std::string::npos) << out_;
  EXPECT_THROW(contentpack::NewGame(dir_ / "game"), contentpack::PackError);
}

// The demo's arena wall blocks sight: its ranges are half-open, one cell each.
TEST(DemoContent, TheArenaWallBlocksItsCells) {
  const auto map = nlohmann::json::parse(testenv::ReadFile(std::string(DEMO_DIR) + "/raw/maps/arena.json"));
  std::set<int> blocked;
  for (const auto& r : map["BlockRanges"])
    for (int i = r["MinIndex"].get<int>(); i < r["MaxIndex"].get<int>(); ++i) blocked.insert(i);
  std::set<int> wall;
  for (int y = 4; y <= 11; ++y) wall.insert(10 + y * map["XCount"].get<int>());
  EXPECT_EQ(blocked, wall);
}
