// The host as a user runs it: a real process, its exit code and its files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/texture.h"
#include "host/host_process.h"
#include "platform/render/image_compare.h"
#include "support/test_env.h"
#include "support/virtual_display.h"
#include "tools/contentpack/contentpack.h"
#include "tools/gameserver/sample_server.h"

namespace {

// Lua for the packages below: Button(name, anchorMin, anchorMax, position,
// size) puts an image with a button on it, pivot at its bottom left, on one
// canvas made at the first call; it returns the image, the button and the
// object.
const std::string kButtonLua = R"lua(
local canvasRoot
function Button(name, anchorMin, anchorMax, position, size)
  if not canvasRoot then
    local canvas = Engine.SceneObject("Canvas")
    canvasRoot = canvas:AddComponent(Engine.RectTransform)
    canvas:AddComponent(Engine.Canvas)
  end
  local o = Engine.SceneObject(name)
  local r = o:AddComponent(Engine.RectTransform)
  r:SetParent(canvasRoot, false)
  r.AnchorMin, r.AnchorMax, r.Pivot = anchorMin, anchorMax, Engine.Vector2(0, 0)
  r.SizeDelta, r.AnchoredPosition = size, position
  return o:AddComponent(Engine.Image), o:AddComponent(Engine.Button), o
end
local V = Engine.Vector2
)lua";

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
  // A package that prints the frame every command lands on: a button on a
  // 720x1280 screen at (10..110, 1200..1250), the application events, GM
  // commands (a long one by its length), platform messages and the tear-down.
  std::vector<std::string> FramePackage() {
    testenv::WriteFile(dir_ / "src/package.json", R"({"Version": "1.0.0.1"})");
    testenv::WriteFile(dir_ / "src/lua/Main.lua", kButtonLua + R"lua(
      local function at() return " at " .. Engine.Time.FrameCount end
      function GlobalInit()
        local _, button = Button("Button", V(0, 0), V(0, 0), V(10, 1200), V(100, 50))
        button.OnClick:AddListener(function() print("event: click" .. at()) end)
      end
      function GlobalUpdate() end
      function GlobalOnApplicationFocus(f) print("event: focus " .. tostring(f) .. at()) end
      function GlobalOnApplicationPause(p) print("event: pause " .. tostring(p) .. at()) end
      function GlobalGMCommand(c) print("event: gm " .. (#c > 100 and (#c .. " bytes") or c) .. at()) end
      function GlobalReceivePlatformMsg(m) print("event: msg " .. m .. at()) return true end
      function GlobalDestroy() print("event: destroy" .. at()) end
    )lua");
    contentpack::Pack(dir_ / "src", dir_ / "pkg");
    return {"--content", dir_ / "pkg", "--data", dir_ / "data", "--screen", "720x1280", "--dt", "0.05"};
  }
  void WaitUntilBooted() {
    for (int i = 0; i < 250 && GameLog().find("Base manager init finished") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  testenv::TempDir dir_;
};

}  // namespace

// Ten frames bound the run, so a plain Wait is enough. Exit code 0 also covers the teardown,
// because a crash there would show as 128 plus the signal.
TEST_F(GamehostTest, RunsTheFramesAndTearsDownCleanly) {
  auto args = Base();
  args.insert(args.end(), {"--frames", "10", "--dt", "0.05", "--platform-out", dir_ / "platform.out"});
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err")), 0) << testenv::ReadFile(dir_ / "err");
  std::string log = GameLog();
  const char* order[] = {"[Host ] Game started!!!", "[Host ] Base manager init finished!!!", "[Host ] Game quit!!!",
                         "[Host ] Game destroy!!!"};
  size_t at = 0;
  for (auto* line : order) {
    // Each search starts where the previous line was found, so the four lines must appear in this
    // order and not merely exist. Starting at `p` itself is enough, as the lines differ and cannot
    // match at the same place.
    size_t p = log.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << "\n" << log;
    at = p;
  }
}

TEST_F(GamehostTest, UsageErrorsExitWithTwo) {
  // The cases cover missing options, an unknown option, an option without its value, and numbers
  // out of range. "nan" needs a case of its own because it compares false with everything, so a
  // test like dt <= 0 does not catch it; "1e999" overflows a double.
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
    // The wait is bounded because a wrongly accepted case has no usable frame limit and would run
    // on forever. It would then give -1 here instead of blocking the test.
    EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err"), 30), 2);
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find("usage: gamehost"), std::string::npos);
  }
}

// --help and the README show the same synopsis and say the same of when
// commands start.
TEST_F(GamehostTest, HelpAndReadmeAgree) {
  ASSERT_EQ(Wait(Spawn({"--help"}, dir_ / "err", "/dev/null", dir_ / "out")), 0);
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  const std::string help = words(testenv::ReadFile(dir_ / "out"));
  const std::string readme = words(testenv::ReadFile(std::string(DEMO_DIR) + "/../README.md"));
  auto synopsis = [](const std::string& text) {
    size_t from = text.find("gamehost --content"), to = text.find("[--help]", from);
    return from == std::string::npos || to == std::string::npos ? std::string() : text.substr(from, to - from);
  };
  ASSERT_FALSE(synopsis(help).empty()) << help;
  EXPECT_EQ(synopsis(help), synopsis(readme));
  for (const char* said : {"apply from the second frame on, after the host's own start-up focus, strictly in",
                           "1000000", "waits for each stdin line, or the end of stdin"}) {
    EXPECT_NE(help.find(said), std::string::npos) << said;
    EXPECT_NE(readme.find(said), std::string::npos) << said;
  }
}

TEST_F(GamehostTest, TerminationSignalQuitsThenTearsDown) {
  pid_t pid = Spawn(Base(), dir_ / "err");
  // The pid must be checked before it reaches kill: kill(-1, ...) signals every process the caller
  // is permitted to signal.
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 100 && GameLog().find("Base manager init finished") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  // Zero shows that the host handled the signal and left in its own way. Had SIGTERM (15) killed
  // it, the result would be 143.
  EXPECT_EQ(Wait(pid), 0);
  std::string log = GameLog();
  size_t quit = log.find("Game quit!!!"), destroy = log.find("Game destroy!!!");
  ASSERT_NE(quit, std::string::npos) << log;
  ASSERT_NE(destroy, std::string::npos);
  EXPECT_LT(quit, destroy);
}

TEST_F(GamehostTest, CommandsOnStdinRunOnTheMainThreadAndQuitEndsTheRun) {
  // The unknown word stands before "quit" on purpose: the run reaches its end only if a bad line
  // is reported and then passed over.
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

TEST_F(DemoPlayTest, RestartsFromTheFatalErrorPageOnACleanScene) {
  std::string out = Play(true);
  EXPECT_EQ(Count(out, "demo: fatal error from host"), 1) << out;
  EXPECT_EQ(Count(out, "demo: versions raw"), 2) << "booted again after the page's button";
  EXPECT_EQ(Count(out, "shows 'Hello \u53E3 world \u53E3' in 12 quads"), 2) << out;
  EXPECT_EQ(Count(out, "demo: destroyed after"), 2);
  EXPECT_EQ(Count(out, "demo: quitting after"), 0);
}

// The demo played from its own input, drawn: the list gliding after a fling
// (rows cut by its rect mask), the pager half way through a swipe (pages
// cut by its mask) and the name field typed into (its caret). The
// references were drawn one call per run of equal draws, in the order of
// the draw list; the renderer may merge and reorder draws only where the
// picture stays the same: a pixel differs when a channel differs by more
// than 8, and at most 0.1 % of a frame's pixels may.
TEST_F(GamehostTest, TheDemosFramesLookAsTheirReferences) {
  contentpack::Pack(DEMO_DIR, dir_ / "demo");
  const int frames[] = {30, 50, 104};
  std::vector<std::string> args = {"--content", dir_ / "demo", "--data", dir_ / "data", "--frames", "105", "--dt",
                                   "0.05", "--input", std::string(DEMO_DIR) + "/input.txt", "--render", "--stats"};
  for (int f : frames) args.insert(args.end(), {"--snapshot-at", std::to_string(f), dir_ / (std::to_string(f) + ".png")});
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out"), 120), 0) << testenv::ReadFile(dir_ / "err");
  if (testenv::ReadFile(dir_ / "err").find("cannot draw") != std::string::npos) GTEST_SKIP() << testenv::ReadFile(dir_ / "err");
  for (int f : frames) {
    auto frame = engine::Texture2D::Create(1, 1);
    ASSERT_TRUE(frame->LoadImage(rendertest::ReadFile(dir_ / (std::to_string(f) + ".png")))) << f;
    EXPECT_TRUE(rendertest::MatchesReference(*frame, "demo_frame_" + std::to_string(f), 8, 0.001));
  }
  // The references took 124 to 128 calls a frame: two cameras of 30 each
  // and the UI's runs. Now each camera draws its opaque meshes at once, the
  // fog's veil, the grid fog and the path, and the UI a run per clip state
  // and texture that cannot meet.
  const std::string out = testenv::ReadFile(dir_ / "out");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("draw calls \\(at most (\\d+)\\)"))) << out;
  EXPECT_LE(std::stoi(m[1]), 16) << out;
  // The start and the peak of every memory area are told.
  EXPECT_TRUE(std::regex_search(out, std::regex("stats: start \\d+\\.\\d ms to the first frame drawn\n"))) << out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("peak memory Lua heap ([0-9.]+) MiB, textures ([0-9.]+) MiB, glyph "
                                                   "atlases ([0-9.]+) MiB, audio ([0-9.]+) MiB, bundles ([0-9.]+) "
                                                   "MiB; process ([0-9.]+) MiB resident at most")))
      << out;
  for (size_t i = 1; i < m.size(); ++i) EXPECT_GT(std::stod(m[i]), 0) << i << ": " << out;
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

  // A recording cut short, here by a file size limit the host inherits (and
  // SIGXFSZ ignored), fails the run.
  args.back() = dir_ / "cut.wav";
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64 << 10;
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  pid_t cut = Spawn(args, dir_ / "err");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(Wait(cut), 1);
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("gamehost: Writing the audio output to " + args.back() + " failed"),
            std::string::npos)
      << testenv::ReadFile(dir_ / "err");
}

TEST_F(GamehostTest, ScriptsBuildAUIThatTheInputFileTaps) {
  testenv::TempDir src;
  testenv::WriteFile(src / "package.json", R"({"Version":"1.0.0"})");
  std::filesystem::create_directories(src / "lua");
  testenv::WriteFile(src / "lua/Main.lua", kButtonLua + R"(
function GlobalInit()
  local image, button, b = Button("Play", V(0, 0), V(0, 0), V(10, 1200), V(100, 50))
  print("screen " .. Engine.Screen.Width .. "x" .. Engine.Screen.Height .. ", " .. image.Mesh.VertexCount .. " vertices")
  local function never() print("removed listener ran") end
  button.OnClick:AddListener(never)
  button.OnClick:AddListener(function()
    local hit = Core.LuaUtil.CheckPointOnGameObject(Engine.Vector2(20, 1210), b)
    print("clicked on frame " .. Engine.Time.FrameCount .. ", hit " .. tostring(hit))
  end)
  button.OnClick:RemoveListener(never)
end
function GlobalUpdate() end
)");
  contentpack::Pack(src / ".", dir_ / "ui");
  testenv::WriteFile(dir_ / "input", "# a tap on the button\ntap 20 1210\nbogus 1 2\ndrag 1 2\ntap 500 500\n");
  std::vector<std::string> args = {"--content", dir_ / "ui", "--data", dir_ / "data", "--frames", "8", "--dt", "0.05",
                                   "--screen", "720x1280", "--input", dir_ / "input"};
  ASSERT_EQ(Wait(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out")), 0) << testenv::ReadFile(dir_ / "err");
  std::string out = testenv::ReadFile(dir_ / "out"), err = testenv::ReadFile(dir_ / "err");
  EXPECT_NE(out.find("screen 720x1280, 4 vertices"), std::string::npos) << out;
  EXPECT_NE(out.find("clicked on frame 3, hit true"), std::string::npos) << "down on 2, up on 3\n" << out;
  EXPECT_EQ(out.find("removed listener ran"), std::string::npos) << out;
  EXPECT_EQ(out.find("clicked on frame 5"), std::string::npos) << out;  // the second tap misses
  EXPECT_NE(err.find("input:3: unknown command: bogus"), std::string::npos) << err;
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
  // The whole list is compared, so a lost, repeated or reordered event fails as well. "focus true"
  // is the host's own start-up event and "focus false" comes from the command.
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
      {"SIGTERM while --dt waits for a stdin line", {"--dt", "0.05"}, "pipe", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(dir_ / "data");
    testenv::WriteFile(dir_ / "commands", c.stdin_);
    auto a = args;
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    int feed = -1;  // a pipe left open: no line, no end
    pid_t pid = Spawn(a, dir_ / "err", dir_ / "commands", dir_ / "out", c.stdin_ == "pipe" ? &feed : nullptr);
    ASSERT_GT(pid, 0);
    if (c.signal) {
      WaitUntilBooted();
      kill(pid, c.signal);
    }
    const int rc = WaitAtMost(pid, 30);
    if (feed >= 0) close(feed);
    ASSERT_EQ(rc, 0) << testenv::ReadFile(dir_ / "err");
    EXPECT_EQ(Events(), std::vector<std::string>{"focus true"});
    std::string log = GameLog();
    EXPECT_NE(log.find("Game quit!!!"), std::string::npos) << log;
  }
}

// The last line runs without its line feed; a line past the cap is dropped
// with a report, and the lines after it still run.
TEST_F(GamehostTest, StdinLastLineRunsAndOverlongLinesAreDropped) {
  auto args = EventPackage();
  // Each long line has 5 MiB, one more than the cap. The first command ends in a carriage return
  // and a line feed, and the script must see neither. The closing "quit" has no line feed and
  // there is no --frames, so the run ends in time only if that last piece is executed.
  testenv::WriteFile(dir_ / "commands",
                     "gm first\r\n" + std::string(5u << 20, 'x') + "\ngm after\n" + std::string(5u << 20, 'y') + "\nquit");
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "commands", dir_ / "out"), 60), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"focus true", "gm first", "gm after"}));
  std::string err = testenv::ReadFile(dir_ / "err");
  // The part of a long line beyond the cap must be discarded too; taken as a new line, it would be
  // reported as an unknown command.
  EXPECT_EQ(err.find("unknown command"), std::string::npos);
  size_t first = err.find("command line longer than 4 MiB dropped");
  // Only the first 200 characters are shown, as an echoed line would flood the failure message
  // with megabytes.
  ASSERT_NE(first, std::string::npos) << err.substr(0, 200);
  EXPECT_NE(err.find("command line longer than 4 MiB dropped", first + 1), std::string::npos);
  for (char c : {'x', 'y'}) EXPECT_EQ(err.find(std::string(64, c)), std::string::npos);  // not echoed
}

// With --dt every command lands on a frame fixed by the lines before it,
// however slowly stdin brings them, and the same lines in --input land on
// the same frames. Instant commands share the frame they reach; a step or a
// wait takes its frames, and what follows starts after them.
TEST_F(GamehostTest, CommandsLandOnTheSameFramesInEveryRun) {
  std::signal(SIGPIPE, SIG_IGN);  // a line written after the host quit fails with EPIPE instead
  auto args = FramePackage();
  args.insert(args.end(), {"--frames", "40"});
  const std::vector<std::string> lines = {
      "gm a", "tap 20 1210", "gm b", "wait 3", "focus 0", "drag 500 500 600 600 2", "pause 1", "msg {\"k\":1}",
      "gm c", "quit", "gm never"};
  const std::vector<std::string> expected = {
      "focus true at 1", "gm a at 2",  "click at 3", "gm b at 4", "focus false at 7", "pause true at 11",
      "msg {\"k\":1} at 11", "gm c at 11", "destroy at 11"};
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove_all(dir_ / "data");
    int feed = -1;
    pid_t pid = Spawn(args, dir_ / "err", "", dir_ / "out", &feed);
    ASSERT_GT(pid, 0);
    bool quitSent = false;
    for (const std::string& l : lines) {  // a line at a time, while the host runs
      std::string line = l + "\n";
      const ssize_t n = write(feed, line.data(), line.size());
      if (n < 0 && errno == EPIPE && quitSent) break;  // the host may be gone after its quit
      ASSERT_EQ(n, static_cast<ssize_t>(line.size()));
      quitSent = quitSent || l == "quit";
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (run % 3)));
    }
    close(feed);
    ASSERT_EQ(WaitAtMost(pid, 30), 0) << testenv::ReadFile(dir_ / "err");
    ASSERT_EQ(Events(), expected);
  }
  std::string file;
  for (const std::string& l : lines) file += l + "\n";
  testenv::WriteFile(dir_ / "input", file);
  std::filesystem::remove_all(dir_ / "data");
  args.insert(args.end(), {"--input", dir_ / "input"});
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out"), 30), 0) << testenv::ReadFile(dir_ / "err");
  EXPECT_EQ(Events(), expected) << "--input takes every command, on the same frames";
}

// --input reads whole lines: a long one is one command, an overlong or a bad
// one is reported with its own number and skipped; what is not a regular
// file is refused.
TEST_F(GamehostTest, InputFilesAreReadInWholeLines) {
  auto args = FramePackage();
  testenv::WriteFile(dir_ / "input", "# line 1\r\ngm " + std::string(100000, 'x') + "\r\n" +
                                         std::string(5u << 20, 'y') + "\nbogus\n" + std::string("gm a\0b\n", 7) +
                                         "wheel 640 400 1e300\ndrag 0 0 1e300 0 3\ntype " + std::string(5000, 'z') +
                                         "\ngm last\nquit");
  args.insert(args.end(), {"--frames", "10", "--input", dir_ / "input"});
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", "/dev/null", dir_ / "out"), 30), 0) << testenv::ReadFile(dir_ / "err");
  EXPECT_EQ(Events(), (std::vector<std::string>{"focus true at 1", "gm 100000 bytes at 2", "gm last at 3",
                                                "destroy at 3"}))
      << "the type step takes frame 2";
  std::string err = testenv::ReadFile(dir_ / "err");
  for (const char* report : {"input:3: command line longer than 4 MiB dropped\n", "input:4: unknown command: bogus\n",
                             "input:5: a NUL in the line\n", "input:6: wheel takes X Y DY", "input:7: drag takes"})
    EXPECT_NE(err.find(report), std::string::npos) << report << "\n" << err.substr(0, 2000);
  std::regex reports("(^|\n)gamehost: ");  // the log's error lines reach stderr too
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), reports), std::sregex_iterator()), 5)
      << err.substr(0, 2000);

  std::filesystem::create_directories(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* bad : {"folder", "fifo", "missing"}) {
    args.back() = dir_ / bad;
    EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err"), 30), 1) << bad;
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find("cannot read --input"), std::string::npos) << bad;
  }
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("No such file"), std::string::npos);
}

namespace {

// A package whose script shows a camera's background and one red image in
// the bottom left quarter, green once tapped, and prints the draw counters
// on a GM command.
std::string DrawingPackage(const std::filesystem::path& dir) {
  testenv::WriteFile(dir / "src/package.json", R"({"Version":"1.0.0"})");
  testenv::WriteFile(dir / "src/lua/Main.lua", kButtonLua + R"(
function GlobalInit()
  local cam = Engine.SceneObject("Camera"):AddComponent(Engine.Camera)
  cam.BackgroundColor = Engine.Color(0, 0, 1, 1)
  local image, button = Button("Red", V(0, 0), V(0.5, 0.5), V(0, 0), V(0, 0))
  image.Color = Engine.Color(1, 0, 0, 1)
  button.OnClick:AddListener(function() image.Color = Engine.Color(0, 1, 0, 1) end)
end
function GlobalUpdate() end
function GlobalGMCommand()
  print("counters " .. Engine.Renderer.DrawCalls .. " " .. Engine.Renderer.Triangles)
end
)");
  contentpack::Pack(dir / "src", dir / "pkg");
  return dir / "pkg";
}

std::shared_ptr<engine::Texture2D> ReadPng(const std::filesystem::path& png) {
  auto t = engine::Texture2D::Create(1, 1);
  std::string bytes = testenv::ReadFile(png);
  if (!t->LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) return nullptr;
  return t;
}

// The snapshot shows the quarter (red, or green once tapped) over the blue background.
void ExpectDrawingSnapshot(const std::filesystem::path& png, engine::Color quarter = engine::Color(1, 0, 0, 1)) {
  auto t = ReadPng(png);
  ASSERT_TRUE(t) << png;
  ASSERT_EQ(t->Width(), 160);
  ASSERT_EQ(t->Height(), 120);
  EXPECT_EQ(t->GetPixel(20, 100), quarter) << png;  // rows from the top
  EXPECT_EQ(t->GetPixel(140, 20), engine::Color(0, 0, 1, 1)) << png;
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
    ASSERT_EQ(Wait(Spawn(args, dir_ / "err", dir_ / "in", dir_ / "out")), 1) << "the picture asked for is missing";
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

// "tap, snapshot, quit" keep their order: the picture shows the tap's
// effect. Every picture asked for is written, several of one frame too; one
// that cannot be is reported and the exit code says so, and nothing but a
// regular file is ever replaced.
TEST_F(GamehostTest, SnapshotsKeepTheirOrderAndEveryOneIsWrittenOrReported) {
  const std::string pkg = DrawingPackage(std::filesystem::path(std::string(dir_ / "")));
  std::vector<std::string> base = {"--content", pkg, "--data", dir_ / "data", "--dt", "0.05",
                                   "--screen", "160x120", "--render"};

  testenv::WriteFile(dir_ / "in", "tap 20 20\nsnapshot " + std::string(dir_ / "cmd.png") + "\nquit\n");
  auto args = base;
  for (auto [at, png] : {std::pair{"2", "at2.png"}, {"4", "at4a.png"}, {"4", "at4b.png"}})
    args.insert(args.end(), {"--snapshot-at", at, dir_ / png});
  ASSERT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "in"), 30), 0) << testenv::ReadFile(dir_ / "err");
  std::string err = testenv::ReadFile(dir_ / "err");
  if (err.find("cannot draw") != std::string::npos) GTEST_SKIP() << err;
  ExpectDrawingSnapshot(dir_ / "at2.png");  // frame 2: the tap is down
  for (const char* png : {"cmd.png", "at4a.png", "at4b.png"}) ExpectDrawingSnapshot(dir_ / png, engine::Color(0, 1, 0, 1));
  EXPECT_NE(err.find("snapshot of frame 4 written to " + std::string(dir_ / "cmd.png")), std::string::npos) << err;

  // What cannot be written: exit code 1, a report, the path as it was.
  testenv::WriteFile(dir_ / "kept", "kept");
  std::filesystem::create_symlink(dir_ / "kept", dir_ / "link");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const bool device = mknod((dir_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as root only
  struct Case {
    std::string commands;
    std::vector<std::string> extra;
    const char* report;
  } cases[] = {
      {"snapshot " + std::string(dir_ / "link") + "\n", {}, "link: not a regular file"},
      {"snapshot " + std::string(dir_ / "fifo") + "\n", {}, "fifo: not a regular file"},
      {device ? "snapshot " + std::string(dir_ / "null") + "\n" : "", {}, device ? "null: not a regular file" : ""},
      {"snapshot " + std::string(dir_ / "no/such/dir/x.png") + "\n", {}, "cannot write the snapshot"},
      {"", {"--snapshot-at", "99", dir_ / "late.png"}, "the run ended before frame 99"},
  };
  for (const Case& c : cases) {
    if (!*c.report) continue;
    SCOPED_TRACE(c.report);
    testenv::WriteFile(dir_ / "in", c.commands);
    args = base;
    args.insert(args.end(), {"--frames", "5"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "in"), 30), 1);
    EXPECT_NE(testenv::ReadFile(dir_ / "err").find(c.report), std::string::npos) << testenv::ReadFile(dir_ / "err");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link"));
  EXPECT_EQ(testenv::ReadFile(dir_ / "kept"), "kept");
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(!device || std::filesystem::is_character_file(dir_ / "null"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "late.png"));

  // A NUL in a line refuses the line.
  testenv::WriteFile(dir_ / "in", std::string("snapshot ") + std::string(dir_ / "a") + std::string("\0b.png\n", 7));
  args = base;
  args.insert(args.end(), {"--frames", "5"});
  EXPECT_EQ(WaitAtMost(Spawn(args, dir_ / "err", dir_ / "in"), 30), 0);
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("stdin:1: a NUL in the line"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
}

TEST_F(GamehostTest, WindowModeShowsFramesUnderAVirtualDisplay) {
  // The display has to stay up until the host has exited, so the object lives for the whole test.
  testenv::VirtualDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  setenv("DISPLAY", x.Name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const std::string pkg = DrawingPackage(std::filesystem::path(std::string(dir_ / "")));
  // The snapshot is asked for on frame 3 of 4, so it falls within the run.
  std::vector<std::string> args = {"--content", pkg, "--data", dir_ / "data", "--dt", "0.05", "--screen", "160x120",
                                   "--window", "--frames", "4", "--snapshot-at", "3", dir_ / "win.png"};
  // What SDL's X11 and D-Bus libraries keep for the process' life shows as
  // leaks from unnamed modules (see the window test); the host's other runs
  // keep leak checking.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  // The exit code is kept and checked only after the variables are removed, since an ASSERT at
  // this point would return and leave them set for later tests.
  const int rc = Wait(Spawn(args, dir_ / "err"));
  unsetenv("LSAN_OPTIONS");
  unsetenv("DISPLAY");
  std::string err = testenv::ReadFile(dir_ / "err");
  // Looked at before the exit code, so that a display the host cannot draw on skips the test
  // instead of failing it.
  if (err.find("cannot draw") != std::string::npos) GTEST_SKIP() << err;
  ASSERT_EQ(rc, 0) << err;
  ExpectDrawingSnapshot(dir_ / "win.png");
}
