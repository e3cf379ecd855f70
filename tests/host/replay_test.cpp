// --record and --replay as a user runs them: a recorded run played back with
// no server and no network gives the same output, byte for byte; a changed
// script is caught at its frame; a recording that cannot be replayed is
// refused before the first frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_process.h"
#include "net/http/http_test_support.h"
#include "platform/replay/format.h"
#include "support/test_env.h"
#include "tools/contentpack/contentpack.h"
#include "tools/gameserver/sample_server.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& p) { return testenv::ReadFile(p); }

// Every file under `root` but the log files, relative path -> bytes.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel.ends_with("Game.log") || rel.ends_with("GamePre.log")) continue;
    out[rel] = Read(it->path());
  }
  return out;
}

// A game that reads every door a content-only game has: the wall clock,
// the random numbers, the platform's answers, host commands and pointer
// input; and whose output depends on the order pairs() walks string and
// table keys, and on what tostring shows of a table.
const char* kDoorsLua = R"lua(
local n = 0
local function keys()
  local t, objs = {}, {}
  for _, k in ipairs{"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta"} do t[k] = #k end
  for i = 1, 8 do objs[{}] = i end
  local a, b = {}, {}
  for k in pairs(t) do a[#a + 1] = k end
  for _, v in pairs(objs) do b[#b + 1] = v end
  return table.concat(a, " ") .. " / " .. table.concat(b, " ") .. " / " .. tostring({})
end
function GlobalInit()
  print("init: " .. keys())
  print("random: " .. (STABLE and "-" or math.random(1, 1000000)))
  print("time: " .. (STABLE and tostring(os.time() > 0) or os.time() .. " " .. os.date("%c") .. " " .. os.clock()))
  print("disk: " .. (STABLE and tostring(GameMain.GetFreeDiskSpace() > 0) or GameMain.GetFreeDiskSpace()))
  print("guid: " .. (STABLE and "-" or Core.LuaUtil.GetGuid()))
end
function GlobalUpdate(dt)
  n = n + 1
  local rt = Engine.Time.RealTime
  if n % 7 == 0 then print("frame " .. n .. " dt " .. dt .. " " .. (STABLE and keys() or rt)) end
  if n == CHANGED_AT then print("the line a replay of other content changes") end
end
function GlobalGMCommand(c) print("gm " .. c .. " at " .. n) end
function GlobalOnApplicationFocus(f) print("focus " .. tostring(f) .. " at " .. n) end
function GlobalReceivePlatformMsg(m) print("msg " .. m .. " at " .. n) return true end
function GlobalDestroy() print("destroy at " .. n) end
)lua";

class ReplayTest : public ::testing::Test {
 protected:
  // The doors game, packed; `stable` keeps recorded readings out of its output.
  std::string Pack(const std::string& name, bool stable, int changedAt = 12, const std::string& changedText = "") {
    std::string lua = std::string("STABLE = ") + (stable ? "true" : "false") +
                      "\nCHANGED_AT = " + std::to_string(changedAt) + "\n" + kDoorsLua;
    if (!changedText.empty()) {
      const std::string from = "the line a replay of other content changes";
      lua.replace(lua.find(from), from.size(), changedText);
    }
    testenv::WriteFile(dir_ / (name + "-src/package.json"), R"({"Version": "1.0.0.1"})");
    testenv::WriteFile(dir_ / (name + "-src/lua/Main.lua"), lua);
    testenv::WriteFile(dir_ / (name + "-src/raw/filter.txt"), "badword\n");
    contentpack::Pack(dir_ / (name + "-src"), dir_ / name);
    return dir_ / name;
  }
  std::string Commands() {
    testenv::WriteFile(dir_ / "commands", "gm one\nfocus 0\nwait 3\nfocus 1\nmsg {\"a\":1}\ntap 10 10\ngm two\n");
    return dir_ / "commands";
  }
  int Record(const std::string& pkg, const std::string& tag, int frames = 30) {
    return Wait(Spawn({"--content", pkg, "--data", dir_ / ("data-" + tag), "--frames", std::to_string(frames), "--dt",
                       "0.05", "--input", Commands(), "--record", dir_ / (tag + ".rec"), "--platform-out",
                       dir_ / (tag + ".platform")},
                      dir_ / (tag + ".err"), "/dev/null", dir_ / (tag + ".out")));
  }
  int Replay(const std::string& pkg, const std::string& rec, const std::string& tag,
             std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--content", pkg, "--data", dir_ / ("data-" + tag), "--replay", rec,
                                      "--platform-out", dir_ / (tag + ".platform")};
    args.insert(args.end(), more.begin(), more.end());
    return Wait(Spawn(args, dir_ / (tag + ".err"), "/dev/null", dir_ / (tag + ".out")));
  }
  // The digests of a recording, frame by frame.
  std::vector<std::string> Digests(const std::string& rec) {
    replay::Recording r;
    std::string why;
    EXPECT_TRUE(replay::ParseRecording(Read(rec), r, why)) << why;
    std::vector<std::string> out;
    for (const replay::Frame& f : r.frames)
      for (const replay::Entry& e : f.entries)
        if (e.door == replay::Door::Digest) out.push_back(e.bytes);
    return out;
  }
  testenv::TempDir dir_;
};

TEST_F(ReplayTest, AReplayPrintsWritesAndSendsWhatTheRecordedRunDid) {
  const std::string pkg = Pack("pkg", false);
  ASSERT_EQ(Record(pkg, "a"), 0) << Read(dir_ / "a.err");
  ASSERT_EQ(Replay(pkg, dir_ / "a.rec", "b"), 0) << Read(dir_ / "b.err");
  EXPECT_NE(Read(dir_ / "b.err").find("replay identical: 30 frames"), std::string::npos) << Read(dir_ / "b.err");
  const std::string out = Read(dir_ / "a.out");
  for (const char* line : {"random: ", "gm one at 1", "focus false at 1", "msg {\"a\":1} at 4", "destroy at 30"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(Read(dir_ / "b.out"), out);
  EXPECT_EQ(Read(dir_ / "b.platform"), Read(dir_ / "a.platform"));
  EXPECT_EQ(Files(dir_ / "data-b"), Files(dir_ / "data-a"));
}

// Two recordings of the same input: what the run produced is the same frame
// for frame. A door the recorder missed would show up here.
TEST_F(ReplayTest, TwoRecordingsOfTheSameInputProduceTheSameFrames) {
  const std::string pkg = Pack("pkg", true);
  ASSERT_EQ(Record(pkg, "a"), 0) << Read(dir_ / "a.err");
  ASSERT_EQ(Record(pkg, "b"), 0) << Read(dir_ / "b.err");
  EXPECT_EQ(Read(dir_ / "a.out"), Read(dir_ / "b.out"));
  const auto a = Digests(dir_ / "a.rec"), b = Digests(dir_ / "b.rec");
  EXPECT_EQ(a.size(), 30u);
  EXPECT_EQ(a, b);
}

TEST_F(ReplayTest, ChangedContentDivergesAtTheFrameOfTheChange) {
  const std::string pkg = Pack("pkg", false, 12);
  ASSERT_EQ(Record(pkg, "a"), 0) << Read(dir_ / "a.err");
  // One line of other text (of the same length, so that the VM hands out the same addresses).
  const std::string other = Pack("other", false, 12, "THE LINE A REPLAY OF OTHER CONTENT CHANGES");
  EXPECT_EQ(Replay(other, dir_ / "a.rec", "b"), 2);
  EXPECT_NE(Read(dir_ / "b.err").find("recorded with other content"), std::string::npos) << Read(dir_ / "b.err");
  EXPECT_EQ(Replay(other, dir_ / "a.rec", "c", {"--replay-any-content"}), 3);
  EXPECT_EQ(Read(dir_ / "c.err"),
            "replay diverged at frame 12: script output differs (recorded 1 line, now the same number, changed)\n");
}

TEST_F(ReplayTest, AKilledRecordingReplaysToItsLastWholeFrame) {
  const std::string pkg = Pack("pkg", false);
  // With a fixed frame time the host waits for each stdin line: after the
  // wait it stops, its frames on disk, and is killed there.
  int feed = -1;
  pid_t pid = Spawn({"--content", pkg, "--data", dir_ / "data-a", "--dt", "0.05", "--record", dir_ / "a.rec"},
                    dir_ / "a.err", "", dir_ / "a.out", &feed);
  ASSERT_GT(pid, 0);
  const std::string lines = "gm one\nwait 20\n";
  ASSERT_EQ(write(feed, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  for (int i = 0; i < 500 && Read(dir_ / "a.out").find("frame 21") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGKILL);
  Wait(pid);
  close(feed);
  const std::string killed = Read(dir_ / "a.out");
  ASSERT_NE(killed.find("frame 21"), std::string::npos) << killed;
  ASSERT_EQ(Replay(pkg, dir_ / "a.rec", "b"), 0) << Read(dir_ / "b.err");
  EXPECT_NE(Read(dir_ / "b.err").find("without its end"), std::string::npos) << Read(dir_ / "b.err");
  EXPECT_EQ(Read(dir_ / "b.out").substr(0, killed.size()), killed);
}

TEST_F(ReplayTest, ARecordingThatCannotBeReplayedIsRefusedBeforeTheFirstFrame) {
  const std::string pkg = Pack("pkg", false);
  ASSERT_EQ(Record(pkg, "a", 5), 0) << Read(dir_ / "a.err");
  const std::string good = Read(dir_ / "a.rec");
  testenv::WriteFile(dir_ / "full/VDXFiles/x.txt", "x");
  std::string newer = good;
  newer[8] = 9;
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  struct Case {
    const char* what;
    std::string bytes;  // the recording; empty: none there
    const char* reason;
    std::string data = "";
  } cases[] = {
      {"missing", "", "No such file"},
      {"foreign", "#!/bin/sh\necho not a recording\n", "not a replay recording"},
      {"newer", newer, "format version 9"},
      {"cut in the header", good.substr(0, 40), "truncated"},
      {"corrupted", flipped, "corrupted"},
      {"data folder in use", good, "is not empty", dir_ / "full"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string rec = dir_ / ("bad" + std::to_string(i));
    if (!c.bytes.empty()) testenv::WriteFile(rec, c.bytes);
    std::vector<std::string> args = {"--content", pkg, "--data", c.data.empty() ? dir_ / ("d" + std::to_string(i)) : c.data,
                                     "--replay", rec};
    EXPECT_EQ(Wait(Spawn(args, dir_ / "bad.err", "/dev/null", dir_ / "bad.out")), 2) << c.what;
    const std::string err = Read(dir_ / "bad.err");
    EXPECT_EQ(err.rfind("gamehost: cannot replay " + rec + ": ", 0), 0u) << c.what << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_EQ(Read(dir_ / "bad.out"), "") << c.what;
    ++i;
  }
}

// The demo against the sample server and a web server for its picture:
// recorded, the servers stopped, replayed; the same lines, sound and files.
TEST_F(ReplayTest, TheDemoReplaysWithoutItsServers) {
  contentpack::Pack(DEMO_DIR, dir_ / "demo");
  std::string gif = Read(std::string(DEMO_DIR) + "/web/spinner.gif");
  {
    sample::SampleServer server;
    httptest::FaultServer web([&](const httptest::Seen&) {
      httptest::Plan p;
      p.body = gif;
      return p;
    });
    testenv::WriteFile(dir_ / "commands", "msg {\"quitWhenDone\":true}\nmsg {\"server\":\"127.0.0.1\",\"port\":" + std::to_string(server.Port()) +
                                              "}\nmsg {\"gif\":\"" + web.Url("/spinner.gif") + "\"}\n" +
                                              Read(std::string(DEMO_DIR) + "/input.txt"));
    ASSERT_EQ(Wait(Spawn({"--content", dir_ / "demo", "--data", dir_ / "data-a", "--frames", "900", "--dt", "0.0333",
                          "--input", dir_ / "commands", "--audio-out", dir_ / "a.wav", "--record", dir_ / "a.rec"},
                         dir_ / "a.err", "/dev/null", dir_ / "a.out")),
              0)
        << Read(dir_ / "a.err");
  }
  const std::string out = Read(dir_ / "a.out");
  for (const char* line : {"demo: echo #1 on channel 0: hello server", "demo: pushed #4: 8 bytes", "demo: gif loaded: true",
                           "demo: downloaded a copy of the gif: true", "demo: name field now 'Ann'", "rolled a"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  ASSERT_EQ(Wait(Spawn({"--content", dir_ / "demo", "--data", dir_ / "data-b", "--audio-out", dir_ / "b.wav",
                        "--replay", dir_ / "a.rec"},
                       dir_ / "b.err", "/dev/null", dir_ / "b.out")),
            0)
      << Read(dir_ / "b.err");
  EXPECT_EQ(Read(dir_ / "b.out"), out);
  EXPECT_EQ(Read(dir_ / "b.wav"), Read(dir_ / "a.wav"));
  EXPECT_EQ(Files(dir_ / "data-b"), Files(dir_ / "data-a"));
  // The demo greeting the server with one letter less: its first frame out
  // is the one that differs.
  fs::copy(DEMO_DIR, dir_ / "demo2-src", fs::copy_options::recursive);
  std::string state = Read(dir_ / "demo2-src/lua/demo/state.lua");
  state.replace(state.find("\"hello server\""), 14, "\"hello serve\"");
  testenv::WriteFile(dir_ / "demo2-src/lua/demo/state.lua", state);
  contentpack::Pack(dir_ / "demo2-src", dir_ / "demo2");
  EXPECT_EQ(Wait(Spawn({"--content", dir_ / "demo2", "--data", dir_ / "data-c", "--replay", dir_ / "a.rec",
                        "--replay-any-content"},
                       dir_ / "c.err", "/dev/null", dir_ / "c.out")),
            3);
  EXPECT_NE(Read(dir_ / "c.err").find(": outgoing channel frame 1 differs (recorded 20 bytes, now 19)\n"),
            std::string::npos)
      << Read(dir_ / "c.err");
}

}  // namespace
