// gamehost: the headless host. It stands where the engine's player would:
// sets up the application's directories, the platform layer and the
// crash-reporting SDK, makes the first scene with the root component, runs
// the frame loop and tears everything down.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/const_info.h"
#include "app/game_main.h"
#include "host/host_render.h"
#include "platform/android/tavik_message.h"
#include "platform/crash/crash_reporter.h"
#include "platform/dap/debugger.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/pointer_script.h"
#include "platform/engine/ui/register.h"
#include "platform/web/web_request.h"
#include "app/bind_game_main.h"
#include "platform/lua/luabind.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

const char* kUsage =
    "usage: gamehost --content PATH --data DIR [--cache DIR] [--app-id ID] [--crash-app-id ID]\n"
    "                [--frames N] [--dt SECONDS] [--platform-out FILE] [--crash-dir DIR] [--ca-file FILE]\n"
    "                [--audio-out FILE.wav] [--help]\n"
    "                [--screen WxH] [--input FILE] [--render] [--snapshot-at N FILE.png] [--window]\n"
    "                [--stats] [--debug PORT [--debug-wait] [--debug-source-root DIR]] [--help]\n"
    "       gamehost --api\n"
    "\n"
    "  --content PATH       content package root (a folder or a ZIP archive)\n"
    "  --data DIR           persistent data directory; the writable directory is DIR/VDXFiles\n"
    "  --cache DIR          temporary cache directory (default: DIR/cache of --data)\n"
    "  --app-id ID          application identifier (default: com.example.game)\n"
    "  --crash-app-id ID    crash-report application id answered by the platform layer\n"
    "  --frames N           run N frames, then quit and tear down (default: until a signal)\n"
    "  --dt SECONDS         fixed frame time (default: real time at 30 frames per second)\n"
    "  --platform-out FILE  where messages to the platform layer go, one per line (default: stdout)\n"
    "  --crash-dir DIR      crash-report folder (default: <writable directory>/CrashReports)\n"
    "  --ca-file FILE       PEM file of further trusted roots for HTTPS, beside the system's\n"
    "                       (default: the GAMEHOST_CA_FILE environment variable)\n"
    "  --audio-out FILE     record the whole mix of the run as a 48 kHz stereo WAV file\n"
    "  --screen WxH         screen size in pixels (default: 1280x720)\n"
    "  --input FILE         pointer commands, one per line, applied one step per frame from the first\n"
    "  --render             draw every frame through OpenGL ES (off: nothing is drawn)\n"
    "  --snapshot-at N FILE write frame N as a PNG file (draws)\n"
    "  --window             show the frames in a window; the mouse touches, the keyboard types (draws)\n"
    "  --stats              print the draw calls and triangles per frame at the end (counted without\n"
    "                       drawing unless drawing is on)\n"
    "  --debug PORT         debug the scripts from an editor over the Debug Adapter Protocol on\n"
    "                       127.0.0.1:PORT (0: any free port, printed); see docs/debugging.md\n"
    "  --debug-wait         hold the start until a debugger client has attached and configured\n"
    "  --debug-source-root DIR  where the scripts' sources are (default: the folder packed)\n"
    "\n"
    "Commands on stdin, one per line: msg <json>, gm <cmd>, focus 0|1, pause 0|1, quit,\n"
    "snapshot FILE.png (the next frame drawn, with --render),\n"
    "and the pointer commands (screen pixels, origin bottom left, one step per frame):\n"
    "down X Y, move X Y, up X Y, tap X Y, drag X0 Y0 X1 Y1 FRAMES, wheel X Y DY,\n"
    "type TEXT, key backspace|delete|left|right|home|end|enter|escape (to the focused input field).\n";

struct Options {
  std::string content, data, cache, appId = "com.example.game", platformOut = "-", crashDir, caFile, audioOut;
  std::optional<std::string> crashAppId;
  long long frames = -1;
  double dt = -1;
  int screenWidth = 1280, screenHeight = 720;
  std::string input;
  host::RenderOptions render;
  int debugPort = -1;  // --debug
  bool debugWait = false;
  std::string debugSourceRoot;
};

// Pointer steps from stdin and --input, one step applied per frame.
ui::PointerScript gPointer;
// Drawing, when asked for.
std::unique_ptr<host::HostRender> gRender;

// Reads host commands from stdin, one per line (the last one may lack its
// line feed), and runs each on the main thread at the next frame; a line
// longer than kMaxLine is dropped with a report on stderr:
//   msg <json>   a platform message to the root
//   gm <cmd>     a GM command to the scripts
//   focus 0|1, pause 0|1
//   quit         quit at the end of the frame, then tear down
class CommandReader {
 public:
  static constexpr size_t kMaxLine = 4u << 20;

  CommandReader() : thread_([this] { Run(); }) {}
  ~CommandReader() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::string pending;
    bool dropping = false;  // within a line past kMaxLine, up to its line feed
    char buf[4096];
    while (!stop_) {
      pollfd p{0, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r <= 0) continue;
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {  // end of input: the host goes on without commands
        if (!dropping && !pending.empty()) Post(std::move(pending));
        return;
      }
      std::string_view in(buf, static_cast<size_t>(n));
      for (size_t lf; (lf = in.find('\n')) != std::string_view::npos; in.remove_prefix(lf + 1)) {
        Append(pending, in.substr(0, lf), dropping);
        if (!dropping) Post(std::move(pending));
        pending.clear();
        dropping = false;
      }
      Append(pending, in, dropping);
    }
  }

  static void Append(std::string& line, std::string_view part, bool& dropping) {
    if (dropping) return;
    if (line.size() + part.size() > kMaxLine) {
      std::fprintf(stderr, "gamehost: command line longer than %zu MiB dropped\n", kMaxLine >> 20);
      line.clear();
      dropping = true;
      return;
    }
    line.append(part);
  }

  static void Post(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    engine::Runtime::PostToMain([line = std::move(line)] { Execute(line); });
  }

 public:
  static void Execute(const std::string& line) {
    engine::Runtime& rt = engine::Runtime::Get();
    size_t sp = line.find(' ');
    std::string cmd = line.substr(0, sp), arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    if (cmd == "msg") {
      if (GameMain* g = GameMain::Instance()) g->TavikReceivePlatformMsg(arg);
    } else if (cmd == "gm") {
      if (Core::LuaState* ls = GameMain::LuaState()) ls->CallGMCommand(arg);
    } else if (cmd == "focus" && (arg == "0" || arg == "1")) {
      rt.SendFocus(arg == "1");
    } else if (cmd == "pause" && (arg == "0" || arg == "1")) {
      rt.SendPause(arg == "1");
    } else if (cmd == "quit") {
      rt.RequestQuit();
    } else if (cmd == "snapshot" && !arg.empty()) {
      if (!gRender || !gRender->RequestSnapshot(arg)) std::fprintf(stderr, "gamehost: snapshot needs --render\n");
    } else if (ui::PointerScript::IsPointerCommand(line)) {
      std::string why;
      if (!gPointer.Append(line, why)) std::fprintf(stderr, "gamehost: %s: %s\n", why.c_str(), line.c_str());
    } else if (!cmd.empty()) {
      std::fprintf(stderr, "gamehost: unknown command: %s\n", line.c_str());
    }
  }

 private:

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "gamehost: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// A finite number, the whole of `s`.
bool ParseNumber(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 && std::isfinite(out);
}

bool ParseScreen(const std::string& s, int& w, int& h) {
  size_t x = s.find('x');
  double a = 0, b = 0;
  if (x == std::string::npos || !ParseNumber(s.substr(0, x), a) || !ParseNumber(s.substr(x + 1), b)) return false;
  if (a < 1 || b < 1 || a > 16384 || b > 16384 || a != static_cast<int>(a) || b != static_cast<int>(b)) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

// Queues the pointer commands of the file; a bad line is reported and skipped.
bool LoadInput(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[4096];
  int lineNo = 0;
  while (std::fgets(buf, sizeof buf, f)) {
    ++lineNo;
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    std::string why;
    if (!gPointer.Append(line, why)) std::fprintf(stderr, "gamehost: %s:%d: %s\n", path.c_str(), lineNo, why.c_str());
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--debug-wait") {
      o.debugWait = true;
      continue;
    }
    if (a == "--render" || a == "--window" || a == "--stats") {
      (a == "--render" ? o.render.render : a == "--window" ? o.render.window : o.render.stats) = true;
      continue;
    }
    if (a == "--api") {  // every bound class with its members, one per line
      luabind::State vm;
      Core::Bindings::BindScriptApi(vm);
      for (const std::string& line : vm.ApiLines()) std::printf("%s\n", line.c_str());
      return 0;
    }
    if (i + 1 >= argc) return Usage(("missing value for " + a).c_str());
    std::string v = argv[++i];
    double num = 0;
    if (a == "--content") o.content = v;
    else if (a == "--data") o.data = v;
    else if (a == "--cache") o.cache = v;
    else if (a == "--app-id") o.appId = v;
    else if (a == "--crash-app-id") o.crashAppId = v;
    else if (a == "--platform-out") o.platformOut = v;
    else if (a == "--crash-dir") o.crashDir = v;
    else if (a == "--ca-file") o.caFile = v;
    else if (a == "--audio-out") o.audioOut = v;
    else if (a == "--input") o.input = v;
    else if (a == "--debug-source-root") o.debugSourceRoot = v;
    else if (a == "--debug") {
      if (!ParseNumber(v, num) || num < 0 || num > 65535 || num != std::floor(num)) return Usage("--debug takes a port");
      o.debugPort = static_cast<int>(num);
    }
    else if (a == "--snapshot-at") {
      if (!ParseNumber(v, num) || num < 1 || num > 9e15 || num != std::floor(num) || i + 1 >= argc)
        return Usage("--snapshot-at takes a frame number and a file");
      o.render.snapshotAt = static_cast<long long>(num);
      o.render.snapshotAtFile = argv[++i];
    }
    else if (a == "--screen") {
      if (!ParseScreen(v, o.screenWidth, o.screenHeight)) return Usage("--screen takes WIDTHxHEIGHT in pixels");
    }
    else if (a == "--frames") {
      if (!ParseNumber(v, num) || num < 0 || num > 9e15 || num != std::floor(num)) return Usage("--frames takes a count");
      o.frames = static_cast<long long>(num);
    } else if (a == "--dt") {
      if (!ParseNumber(v, num) || num <= 0) return Usage("--dt takes a positive number of seconds");
      o.dt = num;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (o.content.empty()) return Usage("--content is required");
  if (o.debugPort < 0 && (o.debugWait || !o.debugSourceRoot.empty()))
    return Usage("--debug-wait and --debug-source-root need --debug");
  if (o.data.empty()) return Usage("--data is required");
  if (!std::filesystem::exists(o.content)) {
    std::fprintf(stderr, "gamehost: content package %s does not exist\n", o.content.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.data, ec);
  if (ec) {
    std::fprintf(stderr, "gamehost: cannot create %s: %s\n", o.data.c_str(), ec.message().c_str());
    return 1;
  }
  o.data = std::filesystem::absolute(o.data).lexically_normal().string();
  while (o.data.size() > 1 && o.data.back() == '/') o.data.pop_back();
  if (o.cache.empty()) o.cache = o.data + "/cache";
  std::filesystem::create_directories(o.cache, ec);

  if (o.caFile.empty())
    if (const char* env = std::getenv("GAMEHOST_CA_FILE")) o.caFile = env;
  if (!o.caFile.empty() && !web::SetExtraCaFile(o.caFile)) {
    std::fprintf(stderr, "gamehost: no certificate read from %s\n", o.caFile.c_str());
    return 1;
  }

  engine::RuntimeConfig cfg;
  cfg.persistentDataPath = o.data;
  cfg.temporaryCachePath = o.cache;
  cfg.identifier = o.appId;
  cfg.screenWidth = o.screenWidth;
  cfg.screenHeight = o.screenHeight;
  cfg.contentRoot = std::filesystem::absolute(o.content).lexically_normal().string();
  engine::Runtime rt(cfg);
  Core::ConstInfo::Reinitialise();
  engine::RegisterCameraComponents();
  engine::RegisterPhysicsComponents();
  ui::RegisterComponents();
  if (!o.input.empty() && !LoadInput(o.input)) {
    std::fprintf(stderr, "gamehost: cannot read %s\n", o.input.c_str());
    return 1;
  }

  // No sound card: the mix goes nowhere, or to the file asked for.
  std::unique_ptr<engine::AudioDevice> audioOut;
  if (!o.audioOut.empty()) {
    try {
      audioOut = std::make_unique<engine::WavFileDevice>(o.audioOut, engine::AudioMixer::kSampleRate);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gamehost: %s\n", e.what());
      return 1;
    }
  }
  engine::AudioMixer mixer(std::move(audioOut));

  crash::CrashReporter::SetReportDirectory(o.crashDir.empty() ? Core::ConstInfo::WritablePath() + "/CrashReports"
                                                              : o.crashDir);
  android::TavikMessageHost::Install({o.platformOut, Core::ConstInfo::WritablePath(), o.crashAppId});

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  try {
    gRender = host::HostRender::Create(o.render, o.screenWidth, o.screenHeight, CommandReader::Execute);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost: cannot draw: %s\n", e.what());
    return 1;
  }

  std::unique_ptr<dap::Debugger> debugger;
  if (o.debugPort >= 0) {
    try {
      debugger = std::make_unique<dap::Debugger>(dap::DebuggerOptions{
          o.debugPort, o.debugSourceRoot, [] { return !gStop && (!gRender || gRender->KeepShowing()); },
          [&rt] { rt.RequestQuit(); }});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gamehost: %s\n", e.what());
      return 1;
    }
    std::fprintf(stderr, "gamehost: debugger listening on 127.0.0.1:%d\n", debugger->Port());
    if (o.debugWait) debugger->WaitForConfiguration();
  }

  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  std::optional<CommandReader> commands;  // read once the host's own start-up events are out

  using clock = std::chrono::steady_clock;
  const double frameBudget = 1.0 / 30.0;
  auto last = clock::now();
  for (long long frame = 0; o.frames < 0 || frame < o.frames; ++frame) {
    if (debugger)  // the time stopped in the debugger is no frame time
      last += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(debugger->BeforeFrame()));
    double dt = o.dt;
    if (dt < 0) {
      auto now = clock::now();
      dt = frame == 0 ? frameBudget : std::chrono::duration<double>(now - last).count();
      last = now;
    }
    gPointer.ApplyNextFrame();
    rt.RunFrame(dt);
    if (gRender && !gRender->AfterFrame()) rt.RequestQuit();
    if (frame == 0) {
      rt.SendFocus(true);
      commands.emplace();
    }
    if (gStop || rt.QuitRequested()) break;
    if (o.dt < 0) std::this_thread::sleep_until(last + std::chrono::duration_cast<clock::duration>(
                                                         std::chrono::duration<double>(frameBudget)));
  }

  // Quitting is the quit event alone: no focus loss or pause is made up.
  rt.SendQuit();
  if (gRender) gRender->Finish();
  engine::Object::Destroy(root);
  rt.Shutdown();
  gRender.reset();
  android::TavikMessageHost::Uninstall();
  return 0;
}
