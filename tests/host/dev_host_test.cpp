// gamehost --dev: the host runs a source folder and takes its edits while
// the game runs. The test drives the host a command at a time over stdin
// (with --dt the host waits for each line) and edits the folder between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "host/host_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const char* kMain = R"lua(
local Mod = require("Mod")
local canvasRoot
local function Button(position, size)
  local canvas = Engine.SceneObject("Canvas")
  canvasRoot = canvas:AddComponent(Engine.RectTransform)
  canvas:AddComponent(Engine.Canvas)
  local o = Engine.SceneObject("Button")
  local r = o:AddComponent(Engine.RectTransform)
  r:SetParent(canvasRoot, false)
  r.AnchorMin, r.AnchorMax, r.Pivot = Engine.Vector2(0, 0), Engine.Vector2(0, 0), Engine.Vector2(0, 0)
  r.SizeDelta, r.AnchoredPosition = size, position
  o:AddComponent(Engine.Image)
  return o:AddComponent(Engine.Button)
end
local function at() return " at " .. Engine.Time.FrameCount end
function GlobalInit()
  local ok = pcall(require, "Extra")
  print("event: init MARK extra " .. tostring(ok) .. " data " .. tostring(GameMain.ResManager:LoadTextFlatten("data.txt")))
  Button(Engine.Vector2(10, 1200), Engine.Vector2(100, 50)).OnClick:AddListener(function() print("event: click " .. Mod.Name() .. at()) end)
end
function GlobalUpdate() end
function GlobalGMCommand(c) print("event: " .. c .. " " .. Mod.Name() .. at()) end
function GlobalReload(names) print("event: reloaded " .. table.concat(names, ",") .. at()) end
)lua";

std::string ModSource(const std::string& name) {
  return "local M = {}\nfunction M.Name() return \"" + name + "\" end\nreturn M\n";
}

class DevHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    testenv::WriteFile(src() / "package.json", R"({"Version":"1.0.0"})");
    testenv::WriteFile(src() / "lua/Main.lua", std::regex_replace(kMain, std::regex("MARK"), "one"));
    testenv::WriteFile(src() / "lua/Mod.lua", ModSource("v1"));
    testenv::WriteFile(src() / "raw/data.txt", "first");
  }
  void TearDown() override {
    if (feed_ >= 0) close(feed_);
    if (pid_ > 0) WaitAtMost(pid_, 30);
  }
  fs::path src() { return dir_ / "game"; }
  void Start() {
    pid_ = Spawn({"--dev", src(), "--data", dir_ / "data", "--dt", "0.05", "--screen", "720x1280", "--frames", "500"},
                 dir_ / "err", "", dir_ / "out", &feed_);
    ASSERT_GT(pid_, 0);
  }
  // Sends a command, then a frame: what it prints is in the output before the next step.
  std::string Step(const std::string& command) {
    const std::string lines = command + "\nwait 1\n";
    EXPECT_EQ(write(feed_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    return command.rfind("gm ", 0) == 0 ? WaitForOutput("event: " + command.substr(3) + " ") : std::string();
  }
  // The run's output once it holds `what` (after `seen_` bytes), waiting at most 20 s.
  std::string WaitForOutput(const std::string& what) {
    for (int i = 0; i < 1000; ++i) {
      std::string out = testenv::ReadFile(dir_ / "out");
      if (size_t at = out.find(what, seen_); !what.empty() && at != std::string::npos) {
        seen_ = at + what.size();
        size_t eol = out.find('\n', seen_);
        return out.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no \"" << what << "\" in\n" << testenv::ReadFile(dir_ / "out") << testenv::ReadFile(dir_ / "err");
    return {};
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string Err() { return testenv::ReadFile(dir_ / "err"); }
  std::string Out() { return testenv::ReadFile(dir_ / "out"); }

  testenv::TempDir dir_;
  pid_t pid_ = -1;
  int feed_ = -1;
  size_t seen_ = 0;
};

}  // namespace

// A module saved a hundred times is one swap, live in the next frame, seen by
// GlobalReload and by a listener registered before it; a save that does not
// compile keeps the old code and names its file and line; Main.lua restarts.
TEST_F(DevHostTest, ModulesSwapInPlaceAndMainRestarts) {
  Start();
  EXPECT_EQ(Step("gm a"), "event: a v1 at 2");
  for (int i = 0; i < 100; ++i) testenv::WriteFile(src() / "lua/Mod.lua", ModSource(i == 99 ? "v2" : "v" + std::to_string(100 + i)));
  EXPECT_EQ(Step("gm b"), "event: b v2 at 3");
  EXPECT_EQ(Count(Out(), "event: reloaded"), 1u) << Out();
  // Before the frame that takes it (whose counter is not yet advanced).
  EXPECT_NE(Out().find("event: reloaded Mod at 2\nevent: b v2 at 3"), std::string::npos) << Out();
  EXPECT_EQ(Count(Err(), "gamehost: dev: changed lua/Mod.lua: swapped Mod ("), 1u) << Err();
  Step("tap 20 1210");
  EXPECT_NE(WaitForOutput("event: click ").find("event: click v2"), std::string::npos);

  testenv::WriteFile(src() / "lua/Mod.lua", "local M = {}\nfunction M.Name() return 'v3'\nreturn M\n");
  EXPECT_EQ(Step("gm c").substr(0, 13), "event: c v2 a");
  EXPECT_NE(Err().find("gamehost: dev: lua/Mod.lua:3: 'end' expected"), std::string::npos) << Err();
  EXPECT_NE(Err().find("the old code stays"), std::string::npos) << Err();

  testenv::WriteFile(src() / "lua/Mod.lua", ModSource("v4"));
  testenv::WriteFile(src() / "lua/Main.lua", std::regex_replace(kMain, std::regex("MARK"), "two"));
  Step("gm d");
  WaitForOutput("event: init two");
  EXPECT_EQ(Step("gm e").substr(0, 11), "event: e v4");
  EXPECT_NE(Err().find("changed lua/Main.lua, lua/Mod.lua: the scripts restart"), std::string::npos) << Err();
}

// Files added, renamed and removed, a changed raw file and the reload
// command restart the scripts on the package as the folder is then.
TEST_F(DevHostTest, FilesAddedRenamedRemovedAndAssetsRestart) {
  Start();
  WaitForOutput("event: init one extra false data first");
  testenv::WriteFile(src() / "lua/Extra.lua", "return {}\n");
  Step("gm a");
  WaitForOutput("event: init one extra true data first");
  EXPECT_NE(Err().find("added lua/Extra.lua: the scripts restart"), std::string::npos) << Err();

  fs::create_directories(src() / "lua/sub");
  fs::rename(src() / "lua/Extra.lua", src() / "lua/sub/Extra.lua");  // a new folder, watched from then on
  Step("gm b");
  WaitForOutput("event: init one extra false");
  EXPECT_NE(Err().find("added lua/sub/Extra.lua; removed lua/Extra.lua"), std::string::npos) << Err();
  testenv::WriteFile(src() / "lua/sub/Extra.lua", "return {}\n-- again\n");
  Step("gm c");
  EXPECT_NE(Err().find("changed lua/sub/Extra.lua: no module swapped"), std::string::npos) << Err();
  fs::remove(src() / "lua/sub/Extra.lua");
  Step("gm d");
  EXPECT_NE(Err().find("removed lua/sub/Extra.lua: the scripts restart"), std::string::npos) << Err();

  testenv::WriteFile(src() / "raw/data.txt", "second");
  Step("gm e");
  WaitForOutput("event: init one extra false data second");
  Step("reload");
  WaitForOutput("event: init one extra false data second");
  EXPECT_NE(Err().find("gamehost: dev: reload: the scripts restart"), std::string::npos) << Err();
  Step("quit");
  EXPECT_EQ(WaitAtMost(pid_, 30), 0) << Err();
  pid_ = -1;
  // A second start reuses the package packed last.
  close(feed_);
  feed_ = -1;
  seen_ = 0;
  ASSERT_EQ(WaitAtMost(Spawn({"--dev", src(), "--data", dir_ / "data", "--frames", "2", "--dt", "0.05"}, dir_ / "err"), 30), 0);
  EXPECT_NE(Err().find("gamehost: dev: cached package from"), std::string::npos) << Err();
}
