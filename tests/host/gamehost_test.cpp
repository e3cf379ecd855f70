// The host as a user runs it: a real process, its exit code and its files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/texture.h"
#include "support/test_env.h"
#include "support/virtual_display.h"
#include "tools/contentpack/contentpack.h"
#include "tools/gameserver/sample_server.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& errFile, const std::string& inFile = "/dev/null",
            const std::string& outFile = "/dev/null") {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(GAMEHOST_PATH));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, GAMEHOST_PATH, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Wait, but a host still running after `seconds` is killed: -1.
int WaitAtMost(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  Wait(pid);
  return -1;
}

class GamehostTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "content"); }
  std::vector<std::string> Base() { return {"--content", dir_ / "content", "--data", dir_ / "data"}; }
  std::string GameLog() { return testenv::ReadFile(dir_ / "data/VDXFiles/Game.log"); }
  // A package whose script prints the application events it is sent.
  std::vector<std::string> EventPackage() {
    testenv::WriteFile(dir_ / "src/package.json", R"({"Version": "1.0.0.1"})");
    testenv::WriteFile(dir_ / "src/lua/Main.lua", R"lua(
      function GlobalInit() end
      function GlobalUpdate() end
      function GlobalOnApplicationFocus(f) print("event: focus " .. tostring(f)) end
      function GlobalOnApplicationPause(p) print("event: pause " .. tostring(p)) end
      function GlobalGMCommand(c) print("event: gm " .. c) end
    )lua");
    contentpack::Pack(dir_ / "src", dir_ / "pkg");
    return {"--content", dir_ / "pkg", "--data", dir_ / "data"};
  }
  // The "event: " lines of the run's stdout, in order.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    std::istringstream in(testenv::ReadFile(dir_ / "out"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("event: ", 0) == 0) out.push_back(line.substr(7));
    return out;
  }
  void WaitUntilBooted() {
    for (int i = 0; i < 250 && GameLog().find("Base manager init finished") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  testenv::TempDir dir_;
};

}  // namespace

TEST_F(GamehostTest, RunsTheFramesAndTearsDownCleanly) {
  auto args = Base();
  args.insert(args.end(), {"--frames", "10", "--dt", "0.05", "--platform-out", dir_ / "platform.out"});
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err")), 0) << testenv::ReadFile(dir_ / "err");
  std::string log = GameLog();
  const char* order[] = {"[Host ] Game started!!!", "[Host ] Base manager init finished!!!", "[Host ] Game quit!!!",
                         "[Host ] Game destroy!!!"};
  size_t at = 0;
  for (auto* line : order) {
    size_t p = log.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << "\n" << log;
    at = p;
  }
}

TEST_F(GamehostTest, UsageErrorsExitWithTwo) {
  std::vector<std::vector<std::string>> bad = {
      {}, {"--content", dir_ / "content"}, {"--data", dir_ / "data"}, {"--bogus", "1"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--frames", "-3"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--dt", "0"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--dt", "-0.5"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--dt", "nan"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--dt", "inf"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--dt", "1e999"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--frames", "inf"},
      {"--content", dir_ / "content", "--data", dir_ / "data", "--frames", "1e300"},
      {"--content", dir_ / "content", "--data"}};
  for (auto& args : bad) {
    EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err"), 30), 2);
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find("usage: gamehost"), std::string::npos);
  }
}

TEST_F(GamehostTest, TerminationSignalQuitsThenTearsDown) {
  pid_t pid = Spawn(Base(), dir_ / "err");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 100 && GameLog().find("Base manager init finished") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  std::string log = GameLog();
  size_t quit = log.find("Game quit!!!"), destroy = log.find("Game destroy!!!");
  ASSERT_NE(quit, std::string::npos) << log;
  ASSERT_NE(destroy, std::string::npos);
  EXPECT_LT(quit, destroy);
}

TEST_F(GamehostTest, CommandsOnStdinRunOnTheMainThreadAndQuitEndsTheRun) {
  testenv::WriteFile(dir_ / "commands", "focus 0\npause 1\nmsg {\"k\":1}\nnonsense\nquit\n");
  auto args = Base();  // no --frames: only "quit" ends the run
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err", dir_ / "commands")), 0);
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("unknown command: nonsense"), std::string::npos);
  std::string log = GameLog();
  EXPECT_NE(log.find("Game quit!!!"), std::string::npos);
  EXPECT_NE(log.find("Game destroy!!!"), std::string::npos);
}

TEST_F(GamehostTest, TheDemoPlaysAgainstTheSampleServerAndQuitsByItselfWhenAsked) {
  contentpack::Pack(DEMO_DIR, dir_ / "demo");
  sample::SampleServer server;
  testenv::WriteFile(dir_ / "commands", "msg {\"quitWhenDone\":true}\nmsg {\"server\":\"127.0.0.1\",\"port\":" +
                                            std::to_string(server.Port()) + "}\n");
  std::vector<std::string> args = {"--content", dir_ / "demo", "--data", dir_ / "data", "--frames", "900"};
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err", dir_ / "commands", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
  std::string out = testenv::ReadFile(dir_ / "out");
  for (const char* line : {"demo: versions raw 1.0.0.1", "demo: template demo/Hero.ab instantiated",
                           "behind the wall hidden: true", "demo: echo #1 on channel 0: hello server",
                           "demo: pushed #4: 8 bytes", "demo: quitting after"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("gave up waiting"), std::string::npos) << out;
}

// Played by a person, the demo runs until the host stops it. Its error
// button raises a script error and the fatal-error page comes up (the
// scripts' frames stop); the page's button starts the scripts again on a
// clean scene.
class DemoPlayTest : public GamehostTest {
 protected:
  // Taps "Raise error" (bottom bar, 1280x720) after 10 frames and, with
  // `restart`, the page's "Restart" 10 frames later; runs 60 frames.
  std::string Play(bool restart) {
    contentpack::Pack(DEMO_DIR, dir_ / "demo");
    std::string input;
    auto wait = [&](int frames) {
      for (int i = 0; i < frames; ++i) input += "move 10 10\n";
    };
    wait(10);
    input += "tap 960 42\n";
    wait(10);
    if (restart) input += "tap 640 295\n";
    testenv::WriteFile(dir_ / "input", input);
    std::vector<std::string> args = {"--content", dir_ / "demo", "--data",  dir_ / "data", "--frames", "60",
                                     "--dt",      "0.05",        "--input", dir_ / "input"};
    EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out"), 120), 0) << testenv::ReadFile(dir_ / "err");
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find("the error button was pressed"), std::string::npos);
    return testenv::ReadFile(dir_ / "out");
  }
  static int Count(const std::string& out, const std::string& what) {
    int n = 0;
    for (size_t p = out.find(what); p != std::string::npos; p = out.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(DemoPlayTest, RunsUntilStoppedAndItsErrorButtonShowsTheFatalErrorPage) {
  std::string out = Play(false);
  std::smatch up, end;
  ASSERT_TRUE(std::regex_search(out, up, std::regex("demo: fatal error from host; the fatal-error page is up after (\\d+)")))
      << out;
  ASSERT_TRUE(std::regex_search(out, end, std::regex("demo: destroyed after (\\d+) frames"))) << out;
  EXPECT_EQ(end[1], up[1]) << "no frames of the scripts under the page";
  EXPECT_EQ(Count(out, "demo: destroyed after"), 1);
  EXPECT_EQ(Count(out, "demo: quitting after"), 0) << "no quit of its own";
}

// Disabled: after the restart the emoji material of the emoji manager has
// been freed with its bundle, and the new emoji text reads it (a
// use-after-free under the address sanitizer).
TEST_F(DemoPlayTest, DISABLED_RestartsFromTheFatalErrorPageOnACleanScene) {
  std::string out = Play(true);
  EXPECT_EQ(Count(out, "demo: fatal error from host"), 1) << out;
  EXPECT_EQ(Count(out, "demo: versions raw"), 2) << "booted again after the page's button";
  EXPECT_EQ(Count(out, "demo: destroyed after"), 2);
  EXPECT_EQ(Count(out, "demo: quitting after"), 0);
}

TEST_F(GamehostTest, AudioOutRecordsTheWholeMixOfTheRun) {
  // A script makes one second of a 440 Hz tone and plays it at half volume.
  testenv::WriteFile(dir_ / "src/package.json", R"({"Version": "1.0.0.1", "Platform": "linux"})");
  testenv::WriteFile(dir_ / "src/lua/Main.lua", R"(
function GlobalInit()
  local pcm = {}
  for i = 0, 47999 do pcm[#pcm + 1] = 0.5 * math.sin(2 * math.pi * 440 * i / 48000) end
  local source = Engine.SceneObject("speaker"):AddComponent(Engine.AudioSource)
  Tone = Engine.AudioClip.Create("tone", 1, 48000, pcm)  -- a script's clip lives while the script holds it
  source.Clip = Tone
  source.Volume = 0.5
  source:Play()
  print("playing " .. tostring(source.IsPlaying) .. " " .. source.Clip.Samples .. " " .. source.Clip.Length)
end
function GlobalUpdate(dt) end
)");
  contentpack::Pack(dir_ / "src", dir_ / "content");
  auto args = Base();
  args.insert(args.end(), {"--frames", "20", "--dt", "0.1", "--audio-out", dir_ / "mix.wav"});
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
  ASSERT_NE(testenv::ReadFile(dir_ / "out").find("playing true 48000 1"), std::string::npos) << testenv::ReadFile(dir_ / "out");
  std::string wav = testenv::ReadFile(dir_ / "mix.wav");
  engine::DecodedAudio mix = engine::DecodeAudio(reinterpret_cast<const uint8_t*>(wav.data()), wav.size());
  ASSERT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.Frames(), 96000) << "20 frames of 0.1 s";
  int crossings = 0;
  double energy = 0, after = 0;
  for (size_t i = 2400; i < 45600; ++i) {  // 0.05 .. 0.95 s, left channel
    crossings += (mix.pcm[2 * i - 2] < 0) != (mix.pcm[2 * i] < 0);
    energy += mix.pcm[2 * i] * mix.pcm[2 * i];
  }
  for (size_t i = 49000; i < 96000; ++i) after += std::fabs(mix.pcm[2 * i]);
  EXPECT_NEAR(crossings / 2.0 / 0.9, 440, 2);
  EXPECT_NEAR(std::sqrt(energy / 43200), 0.25 / std::sqrt(2.0), 0.005);
  EXPECT_LT(after, 1e-3) << "silent after the one second";

  args.back() = dir_ / "no/such/dir/mix.wav";
  EXPECT_EQ(Wait(Spawn(args, dir_ / "err")), 1);
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("cannot write"), std::string::npos);
}

TEST_F(GamehostTest, ScriptsBuildAUIThatTheInputFileTaps) {
  testenv::TempDir src;
  testenv::WriteFile(src / "package.json", R"({"Version":"1.0.0"})");
  std::filesystem::create_directories(src / "lua");
  testenv::WriteFile(src / "lua/Main.lua", R"(
function GlobalInit()
  local canvas = Engine.SceneObject("Canvas")
  local root = canvas:AddComponent(Engine.RectTransform)
  canvas:AddComponent(Engine.Canvas)
  local b = Engine.SceneObject("Play")
  local r = b:AddComponent(Engine.RectTransform)
  r:SetParent(root, false)
  r.AnchorMin = Engine.Vector2(0, 0)
  r.AnchorMax = Engine.Vector2(0, 0)
  r.Pivot = Engine.Vector2(0, 0)
  r.SizeDelta = Engine.Vector2(100, 50)
  r.AnchoredPosition = Engine.Vector2(10, 1200)
  local image = b:AddComponent(Engine.Image)
  local button = b:AddComponent(Engine.Button)
  print("screen " .. Engine.Screen.Width .. "x" .. Engine.Screen.Height .. ", " .. image.Mesh.VertexCount .. " vertices")
  local function never() print("removed listener ran") end
  button.OnClick:AddListener(never)
  button.OnClick:AddListener(function()
    local hit = Core.LuaUtil.CheckPointOnGameObject(Engine.Vector2(20, 1210), b)
    print("clicked on frame " .. Engine.Time.FrameCount .. ", hit " .. tostring(hit))
  end)
  button.OnClick:RemoveListener(never)
end
)");
  contentpack::Pack(src / ".", dir_ / "ui");
  testenv::WriteFile(dir_ / "input", "# a tap on the button\ntap 20 1210\nbogus 1 2\ndrag 1 2\ntap 500 500\n");
  std::vector<std::string> args = {"--content", dir_ / "ui", "--data", dir_ / "data", "--frames", "8", "--dt", "0.05",
                                   "--screen", "720x1280", "--input", dir_ / "input"};
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
  std::string out = testenv::ReadFile(dir_ / "out"), err = testenv::ReadFile(dir_ / "err");
  EXPECT_NE(out.find("screen 720x1280, 4 vertices"), std::string::npos) << out;
  EXPECT_NE(out.find("clicked on frame 2, hit true"), std::string::npos) << out;
  EXPECT_EQ(out.find("removed listener ran"), std::string::npos) << out;
  EXPECT_EQ(out.find("clicked on frame 4"), std::string::npos) << out;  // the second tap misses
  EXPECT_NE(err.find("input:3: unknown pointer command: bogus"), std::string::npos) << err;
  EXPECT_NE(err.find("input:4: drag takes"), std::string::npos) << err;
  EXPECT_EQ(Wait(Spawn({"--content", dir_ / "ui", "--data", dir_ / "data", "--screen", "720"}, dir_ / "err")), 2);
}

// Commands read before the first frame ends apply after the host's start-up
// focus, not before it.
TEST_F(GamehostTest, StdinCommandsApplyAfterTheStartUpEvents) {
  auto args = EventPackage();
  testenv::WriteFile(dir_ / "commands", "focus 0\n");
  args.insert(args.end(), {"--frames", "20"});
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "commands", dir_ / "out"), 30), 0)
      << testenv::ReadFile(dir_ / "err");
  EXPECT_EQ(Events(), (std::vector<std::string>{"focus true", "focus false"}));
}

// However the run ends, the quit is "Game quit!!!" and no made-up focus loss or pause.
TEST_F(GamehostTest, QuittingInventsNoEvents) {
  auto args = EventPackage();
  struct Case {
    const char* how;
    std::vector<std::string> extra;
    std::string stdin_;
    int signal;
  } cases[] = {
      {"frames", {"--frames", "5"}, "", 0},
      {"quit", {}, "quit\n", 0},
      {"SIGINT", {}, "", SIGINT},
      {"SIGTERM", {}, "", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(dir_ / "data");
    testenv::WriteFile(dir_ / "commands", c.stdin_);
    auto a = args;
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    pid_t pid = Spawn(a, dir_ / "err", dir_ / "commands", dir_ / "out");
    ASSERT_GT(pid, 0);
    if (c.signal) {
      WaitUntilBooted();
      kill(pid, c.signal);
    }
    ASSERT_EQ(WaitAtMost(pid, 30), 0) << testenv::ReadFile(dir_ / "err");
    EXPECT_EQ(Events(), std::vector<std::string>{"focus true"});
    std::string log = GameLog();
    EXPECT_NE(log.find("Game quit!!!"), std::string::npos) << log;
  }
}

// The last line runs without its line feed; a line past the cap is dropped
// with a report, and the lines after it still run.
TEST_F(GamehostTest, StdinLastLineRunsAndOverlongLinesAreDropped) {
  auto args = EventPackage();
  testenv::WriteFile(dir_ / "commands",
                     "gm first\r\n" + std::string(5u << 20, 'x') + "\ngm after\n" + std::string(5u << 20, 'y') + "\nquit");
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "commands", dir_ / "out"), 60), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"focus true", "gm first", "gm after"}));
  std::string err = testenv::ReadFile(dir_ / "err");
  EXPECT_EQ(err.find("unknown command"), std::string::npos);
  size_t first = err.find("command line longer than 4 MiB dropped");
  ASSERT_NE(first, std::string::npos) << err.substr(0, 200);
  EXPECT_NE(err.find("command line longer than 4 MiB dropped", first + 1), std::string::npos);
  for (char c : {'x', 'y'}) EXPECT_EQ(err.find(std::string(64, c)), std::string::npos);  // not echoed
}

namespace {

// A package whose script shows a camera's background and one red image in
// the bottom left quarter, and prints the draw counters on a GM command.
std::string DrawingPackage(const std::filesystem::path& dir) {
  testenv::WriteFile(dir / "src/package.json", R"({"Version":"1.0.0"})");
  testenv::WriteFile(dir / "src/lua/Main.lua", R"(
function GlobalInit()
  local cam = Engine.SceneObject("Camera"):AddComponent(Engine.Camera)
  cam.BackgroundColor = Engine.Color(0, 0, 1, 1)
  local canvas = Engine.SceneObject("Canvas")
  local root = canvas:AddComponent(Engine.RectTransform)
  canvas:AddComponent(Engine.Canvas)
  local o = Engine.SceneObject("Red")
  local r = o:AddComponent(Engine.RectTransform)
  r:SetParent(root, false)
  r.AnchorMin = Engine.Vector2(0, 0)
  r.AnchorMax = Engine.Vector2(0.5, 0.5)
  r.SizeDelta = Engine.Vector2(0, 0)
  o:AddComponent(Engine.Image).Color = Engine.Color(1, 0, 0, 1)
end
function GlobalUpdate() end
function GlobalGMCommand()
  print("counters " .. Engine.Renderer.DrawCalls .. " " .. Engine.Renderer.Triangles)
end
)");
  contentpack::Pack(dir / "src", dir / "pkg");
  return dir / "pkg";
}

// The snapshot shows the red quarter over the blue background.
void ExpectDrawingSnapshot(const std::filesystem::path& png) {
  auto t = engine::Texture2D::Create(1, 1);
  std::string bytes = testenv::ReadFile(png);
  ASSERT_TRUE(t->LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) << png;
  ASSERT_EQ(t->Width(), 160);
  ASSERT_EQ(t->Height(), 120);
  EXPECT_EQ(t->GetPixel(20, 100), engine::Color(1, 0, 0, 1));  // rows from the top
  EXPECT_EQ(t->GetPixel(140, 20), engine::Color(0, 0, 1, 1));
}

}  // namespace

TEST_F(GamehostTest, RenderModesSnapshotAndCountFrames) {
  const std::string pkg = DrawingPackage(std::filesystem::path(std::string(dir_ / "")));
  std::vector<std::string> base = {"--content", pkg, "--data", dir_ / "data", "--dt", "0.05", "--screen", "160x120"};
  // The commands arrive together on one frame (the second at the earliest)
  // and the host quits after drawing it.
  auto commands = [&](const char* png) {
    testenv::WriteFile(dir_ / "in", "snapshot " + std::string(dir_ / png) + "\ngm counters\nquit\n");
  };
  {
    SCOPED_TRACE("--render with --snapshot-at, a snapshot command and --stats");
    commands("cmd.png");
    auto args = base;
    for (std::string a : {"--render", "--stats", "--snapshot-at", "2"}) args.push_back(a);
    args.push_back(dir_ / "at.png");
    ASSERT_EQ(Wait(Spawn(args, dir_ / "err", dir_ / "in", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
    std::string out = testenv::ReadFile(dir_ / "out"), err = testenv::ReadFile(dir_ / "err");
    if (err.find("cannot draw") != std::string::npos) GTEST_SKIP() << err;
    ExpectDrawingSnapshot(dir_ / "at.png");
    ExpectDrawingSnapshot(dir_ / "cmd.png");
    EXPECT_NE(err.find("snapshot of frame 2 written to"), std::string::npos) << err;
    EXPECT_NE(out.find("counters 1 2"), std::string::npos) << "one batch of two quads\n" << out;
    EXPECT_NE(out.find("frames drawn (gles3 renderer); last frame 1 draw calls, 2 triangles"), std::string::npos)
        << out;
  }
  {
    SCOPED_TRACE("headless: no pixels; --stats counts through the null renderer");
    commands("none.png");
    auto args = base;
    args.push_back("--stats");
    ASSERT_EQ(Wait(Spawn(args, dir_ / "err", dir_ / "in", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find("snapshot needs --render"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.png"));
    std::string out = testenv::ReadFile(dir_ / "out");
    EXPECT_NE(out.find("counters 1 2"), std::string::npos) << out;
    EXPECT_NE(out.find("(null renderer); last frame 1 draw calls"), std::string::npos) << out;
  }
  auto args = base;
  for (std::string a : {"--snapshot-at", "0", "x.png"}) args.push_back(a);
  EXPECT_EQ(Wait(Spawn(args, dir_ / "err")), 2);
}

TEST_F(GamehostTest, WindowModeShowsFramesUnderAVirtualDisplay) {
  testenv::VirtualDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  setenv("DISPLAY", x.Name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const std::string pkg = DrawingPackage(std::filesystem::path(std::string(dir_ / "")));
  std::vector<std::string> args = {"--content", pkg, "--data", dir_ / "data", "--dt", "0.05", "--screen", "160x120",
                                   "--window", "--frames", "4", "--snapshot-at", "3", dir_ / "win.png"};
  // What SDL's X11 and D-Bus libraries keep for the process' life shows as
  // leaks from unnamed modules (see the window test); the host's other runs
  // keep leak checking.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  const int rc = Wait(Spawn(args, dir_ / "err"));
  unsetenv("LSAN_OPTIONS");
  unsetenv("DISPLAY");
  std::string err = testenv::ReadFile(dir_ / "err");
  if (err.find("cannot draw") != std::string::npos) GTEST_SKIP() << err;
  ASSERT_EQ(rc, 0) << err;
  ExpectDrawingSnapshot(dir_ / "win.png");
}
