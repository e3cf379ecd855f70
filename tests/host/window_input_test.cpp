// A person at the host's window: real X events (xdotool on a private Xvfb)
// type into a focused input field, correct and move with the editing keys,
// confirm it, and turn the mouse wheel over a scroll list; the script prints
// what came of it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "support/virtual_display.h"
#include "tools/contentpack/contentpack.h"

extern char** environ;

namespace {

// A child process with stdout and stderr to files; stdin from a pipe whose
// write end goes to `feed` when given, else from /dev/null. -1 when the
// program is not there.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& out,
            const std::string& err, int* feed = nullptr) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int pipeFds[2] = {-1, -1};
  if (feed && pipe2(pipeFds, O_CLOEXEC) == 0)
    posix_spawn_file_actions_adddup2(&fa, pipeFds[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (pipeFds[0] >= 0) {
    close(pipeFds[0]);
    *feed = pipeFds[1];
  }
  return pid;
}

// Polls `done` every 20 ms for at most `seconds`.
bool Within(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The exit code, or -1 for a process still running after `seconds` (it is killed).
int Finish(pid_t pid, double seconds) {
  int status = 0;
  if (!Within(seconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A 200x160 screen: an input field across the top (focused again whenever
// an edit ends) and below it a scroll list whose viewport is 180x100 and
// whose content 400 high. Prints "event: " lines: the field's focus, the
// text of every ended edit, the content's position after each scroll.
const char* kMainLua = R"lua(
local V = Engine.Vector2
local canvas, field, content, lastY
local function Rect(name, parent, x, y, w, h)
  local o = Engine.SceneObject(name)
  local r = o:AddComponent(Engine.RectTransform)
  r:SetParent(parent, false)
  r.AnchorMin, r.AnchorMax, r.Pivot = V(0, 0), V(0, 0), V(0, 0)
  r.SizeDelta, r.AnchoredPosition = V(w, h), V(x, y)
  return o, r
end
function GlobalInit()
  local c = Engine.SceneObject("Canvas")
  canvas = c:AddComponent(Engine.RectTransform)
  c:AddComponent(Engine.Canvas)
  Engine.SceneObject("Camera"):AddComponent(Engine.Camera)
  Engine.EventSystem.Ensure()

  local fieldObj, fieldRect = Rect("Field", canvas, 10, 120, 180, 30)
  fieldObj:AddComponent(Engine.Image)
  field = fieldObj:AddComponent(Engine.InputField)
  local label = Rect("Label", fieldRect, 0, 0, 180, 30):AddComponent(Engine.Text)
  label.RaycastTarget, label.FontSize, label.Color = false, 20, Engine.Color(0, 0, 0, 1)
  field.TextComponent = label
  field.OnEndEdit:AddListener(function(v) print("event: end " .. v) end)

  local listObj, listRect = Rect("List", canvas, 10, 10, 180, 100)
  listObj:AddComponent(Engine.Image).Color = Engine.Color(0.2, 0.2, 0.2, 1)
  local sr = listObj:AddComponent(Engine.ScrollRect)
  sr.Horizontal, sr.Vertical, sr.Inertia = false, true, false
  sr.MovementType = Engine.ScrollRect.MovementType.Clamped
  local contentObj = Engine.SceneObject("Content")
  content = contentObj:AddComponent(Engine.RectTransform)
  content:SetParent(listRect, false)
  content.AnchorMin, content.AnchorMax, content.Pivot = V(0, 1), V(0, 1), V(0, 1)
  content.SizeDelta, content.AnchoredPosition = V(180, 400), V(0, 0)
  sr.Content = content
end
function GlobalUpdate()
  if not field.IsFocused then
    field:ActivateInputField()
    print("event: focused")
  end
  local y = content.AnchoredPosition.y
  if lastY and y ~= lastY then print(string.format("event: scroll %g", y)) end
  lastY = y
end
)lua";

class WindowInputTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) { return dir_ / rel; }
  // The "event: " lines the host printed so far.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    std::istringstream in(testenv::ReadFile(Path("out")));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("event: ", 0) == 0) out.push_back(line.substr(7));
    return out;
  }
  size_t Count(const std::string& event) {
    size_t n = 0;
    for (const std::string& e : Events()) n += e == event;
    return n;
  }
  // Runs xdotool with `args` to its end (at most 30 s); its stdout.
  std::string Xdotool(const std::vector<std::string>& args) {
    const pid_t pid = Start("xdotool", args, Path("xdo.out"), Path("xdo.err"));
    EXPECT_GT(pid, 0);
    if (pid <= 0) return "";
    EXPECT_EQ(Finish(pid, 30), 0) << "xdotool " << args.front() << ": " << testenv::ReadFile(Path("xdo.err"));
    return testenv::ReadFile(Path("xdo.out"));
  }
  // Waits (at most 30 s) until the host printed `event` `n` times.
  void Await(const std::string& event, size_t n = 1) {
    ASSERT_TRUE(Within(30, [&] { return Count(event) >= n; }))
        << "no \"" << event << "\" (" << n << ") in:\n"
        << testenv::ReadFile(Path("out")) << testenv::ReadFile(Path("err"));
  }

  testenv::TempDir dir_;
};

TEST_F(WindowInputTest, KeysAndTheWheelReachTheFieldAndTheListThroughRealXEvents) {
  testenv::VirtualDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  setenv("DISPLAY", x.Name().c_str(), 1);
  {
    const pid_t probe = Start("xdotool", {"version"}, "/dev/null", "/dev/null");
    if (probe <= 0) GTEST_SKIP() << "xdotool is not installed";
    Finish(probe, 10);
  }
  testenv::WriteFile(Path("src/package.json"), R"({"Version": "1.0.0.1"})");
  testenv::WriteFile(Path("src/lua/Main.lua"), kMainLua);
  contentpack::Pack(Path("src"), Path("pkg"));

  setenv("SDL_VIDEODRIVER", "x11", 1);
  // What SDL's X11 and D-Bus libraries keep for the process' life shows as
  // leaks from unnamed modules (see the window test).
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  int feed = -1;
  const pid_t host = Start(GAMEHOST_PATH,
                           {"--content", Path("pkg"), "--data", Path("data"), "--screen", "200x160", "--window",
                            "--render"},
                           Path("out"), Path("err"), &feed);
  unsetenv("LSAN_OPTIONS");
  ASSERT_GT(host, 0);
  ASSERT_GE(feed, 0);
  struct Reap {  // a host left running by a failed step goes
    pid_t pid;
    int feed;
    ~Reap() {
      if (feed >= 0) close(feed);
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{host, feed};

  std::string window = Xdotool({"search", "--sync", "--name", "^gamehost$"});
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << testenv::ReadFile(Path("err"));
  ASSERT_NO_FATAL_FAILURE(Await("focused"));
  Xdotool({"windowfocus", "--sync", window});

  // Type, correct, move about and confirm: "helo", back one, "lo x"; two
  // left (before " x"), delete the space, right past "x", back over it;
  // ">" at the start, "!" at the end, Return.
  // (xdotool's type takes the rest of its line: one run for each.)
  for (std::vector<std::string> step : std::vector<std::vector<std::string>>{
           {"type", "helo"},
           {"key", "BackSpace"},
           {"type", "lo x"},
           {"key", "Left", "Left", "Delete", "Right", "BackSpace", "Home"},
           {"type", ">"},
           {"key", "End"},
           {"type", "!"},
           {"key", "Return"}})
    Xdotool(step);
  ASSERT_NO_FATAL_FAILURE(Await("end >hello!"));
  // Escape gives back the text the field had when it was focused; keypad
  // Enter confirms as Return does.
  ASSERT_NO_FATAL_FAILURE(Await("focused", 2));
  Xdotool({"type", "ab"});
  Xdotool({"key", "Escape"});
  ASSERT_NO_FATAL_FAILURE(Await("end >hello!", 2));
  ASSERT_NO_FATAL_FAILURE(Await("focused", 3));
  Xdotool({"type", "z"});
  Xdotool({"key", "KP_Enter"});
  ASSERT_NO_FATAL_FAILURE(Await("end >hello!z"));
  ASSERT_NO_FATAL_FAILURE(Await("focused", 4));

  // Over the list (window row 100 is frame row 59): two notches down move
  // the content up by 40 each, one up brings it back by 40.
  Xdotool({"mousemove", "--window", window, "100", "100", "click", "5", "click", "5", "click", "4"});
  ASSERT_NO_FATAL_FAILURE(Await("scroll 40", 2));

  ASSERT_EQ(write(feed, "quit\n", 5), 5);
  EXPECT_EQ(Finish(host, 20), 0) << testenv::ReadFile(Path("err"));
  const std::vector<std::string> expected = {"focused",      "end >hello!", "focused",   "end >hello!",
                                             "focused",      "end >hello!z", "focused",  "scroll 40",
                                             "scroll 80",    "scroll 40"};
  std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), expected.size()) << testenv::ReadFile(Path("out"));
  events.resize(expected.size());  // the quit may end the last edit
  EXPECT_EQ(events, expected) << testenv::ReadFile(Path("out"));
  EXPECT_EQ(testenv::ReadFile(Path("err")).find("gamehost: window:"), std::string::npos)
      << "a window command was refused:\n"
      << testenv::ReadFile(Path("err"));
}

}  // namespace
