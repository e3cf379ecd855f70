// gamehost: the headless host. It stands where the engine's player would:
// sets up the application's directories, the platform layer and the
// crash-reporting SDK, makes the first scene with the root component, runs
// the frame loop and tears everything down.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/const_info.h"
#include "app/game_main.h"
#include "host/api_defs.h"
#include "host/dev_host.h"
#include "host/host_checks.h"
#include "host/host_commands.h"
#include "host/host_render.h"
#include "host/replay_host.h"
#include "platform/android/tavik_message.h"
#include "platform/crash/crash_reporter.h"
#include "platform/dap/debugger.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/register.h"
#include "platform/web/web_request.h"
#include "app/bind_game_main.h"
#include "platform/lua/luabind.h"

namespace {

// A volatile sig_atomic_t is what a signal handler can portably write, so the handler does no more
// than set it. The frame loop, the wait for stdin and the debugger's callback look at it, and a
// signal thus ends the run through the normal teardown.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// Goes to stdout with exit code 0 for --help, and to stderr with code 2 through Usage. The options
// are parsed by hand in main, so a new one has to be added in both places.
const char* kUsage =
    "usage: gamehost --content PATH|--dev SRC --data DIR [--cache DIR] [--app-id ID]\n"
    "                [--crash-app-id ID] [--frames N] [--dt SECONDS] [--platform-out FILE] [--crash-dir DIR] [--ca-file FILE]\n"
    "                [--screen WxH] [--input FILE] [--audio-out FILE.wav] [--strict]\n"
    "                [--render] [--snapshot-at N FILE.png]... [--window] [--stats]\n"
    "                [--record FILE | --replay FILE [--replay-any-content]]\n"
    "                [--debug PORT [--debug-wait] [--debug-source-root DIR]] [--help]\n"
    "       gamehost --api | --api-defs FILE | --api-doc FILE\n"
    "\n"
    "  --content PATH       content package root (a folder or a ZIP archive)\n"
    "  --dev SRC            run from the source folder SRC: packed into DIR/DevContent of --data (again\n"
    "                       only when it changed), watched while the game runs; a changed module is\n"
    "                       swapped in, any other change restarts the scripts (docs/scripting.md)\n"
    "  --strict             the first uncaught error ends the run, with exit code 1\n"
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
    "  --input FILE         host commands, one per line, played before those on stdin\n"
    "  --render             draw every frame through OpenGL ES (off: nothing is drawn)\n"
    "  --snapshot-at N FILE write frame N as a PNG file (draws); may be given more than once\n"
    "  --window             show the frames in a window; the mouse touches, the keyboard types (draws)\n"
    "  --stats              print the draw calls and triangles per frame (counted without drawing\n"
    "                       unless drawing is on), the time to the first frame and the peak memory\n"
    "                       per area at the end\n"
    "  --record FILE        record everything the run takes from outside, frame by frame, to FILE\n"
    "  --replay FILE        run a recording again: its clock, commands, network answers and\n"
    "                       readings, nothing from outside, unpaced; needs an empty --data folder;\n"
    "                       the first difference from the recorded run ends it (docs/replay.md)\n"
    "  --replay-any-content replay a recording made with other content\n"
    "  --debug PORT         debug the scripts from an editor over the Debug Adapter Protocol on\n"
    "                       127.0.0.1:PORT (0: any free port, printed); see docs/debugging.md\n"
    "  --debug-wait         hold the start until a debugger client has attached and configured\n"
    "  --debug-source-root DIR  where the scripts' sources are (default: the folder packed)\n"
    "  --api                the script API: every bound class and member, one per line, described\n"
    "  --api-defs FILE      the same as Lua type definitions for an editor's language server\n"
    "  --api-doc FILE       the same as the Markdown reference (docs/api.md)\n"
    "\n"
    "Host commands, one per line, from --input FILE and then stdin, apply from the second frame on,\n"
    "after the host's own start-up focus, strictly in order:\n"
    "  msg <json>, gm <cmd>, focus 0|1, pause 0|1   apply in the frame they reach\n"
    "  quit                                       the run ends after that frame\n"
    "  reload                                     the scripts restart in that frame (with --dev,\n"
    "                                             on the source folder as it is)\n"
    "  snapshot FILE.png                          writes that frame (with --render); what follows\n"
    "                                             starts on the next frame\n"
    "  wait N                                     N frames pass\n"
    "  down X Y, move X Y, up X Y, wheel X Y DY   one frame each (screen pixels, origin bottom left,\n"
    "                                             numbers within +-1000000)\n"
    "  tap X Y                                    down, then up on the next frame\n"
    "  drag X0 Y0 X1 Y1 FRAMES                    down, FRAMES (1 to 100000) evenly spaced moves, up\n"
    "  type TEXT, key backspace|delete|left|right|home|end|enter|escape\n"
    "                                             one frame each, to the focused input field\n"
    "With --dt (and no --window) the host waits for each stdin line, or the end of stdin, before\n"
    "the frame it applies in, so the run is a function of its input. A line is at most 4 MiB;\n"
    "blank lines and lines starting with # are skipped, a bad line is reported and skipped.\n"
    "Exit code 0, 1 when the run could not start, a snapshot asked for was not written or, with\n"
    "--strict, an error was not caught, 2 for a usage error, a source folder given as --content or\n"
    "a recording that cannot be replayed, 3 when a replay diverged.\n";

// Negative numbers stand for options not given: frames -1 runs until something ends the loop, dt
// -1 takes the real clock and debugPort -1 starts no debugger, while port 0 is a valid request.
// crashAppId is optional so that an empty ID differs from none.
struct Options {
  std::string content, data, cache, appId = "com.example.game", platformOut = "-", crashDir, caFile, audioOut;
  std::optional<std::string> crashAppId;
  long long frames = -1;
  double dt = -1;
  int screenWidth = 1280, screenHeight = 720;
  std::string input;
  host::RenderOptions render;
  host::ReplayOptions replay;
  int debugPort = -1;  // --debug
  bool debugWait = false;
  std::string debugSourceRoot;
  std::string dev;  // --dev
  bool strict = false;
};

// Drawing, when asked for.
std::unique_ptr<host::HostRender> gRender;
// Running from a source folder, when asked for.
std::unique_ptr<host::DevHost> gDev;

// A command's part when its turn comes: what goes to the scripts runs in
// the coming frame, before its update, in the order given.
void Run(const host::Command& c, bool& snapshotFailed) {
  using K = host::Command::Kind;
  engine::Runtime& rt = engine::Runtime::Get();
  switch (c.kind) {
    case K::Msg:
      // The text is copied into the closure because the command may be gone when the closure runs.
      // GameMain is looked up at that time too, and the message is dropped when there is no
      // instance.
      engine::Runtime::PostToMain([m = c.text] {
        if (GameMain* g = GameMain::Instance()) g->TavikReceivePlatformMsg(m);
      });
      break;
    case K::Gm:
      engine::Runtime::PostToMain([m = c.text] {
        if (Core::LuaState* ls = GameMain::LuaState()) ls->CallGMCommand(m);
      });
      break;
    case K::Focus:
      engine::Runtime::PostToMain([on = c.on] { engine::Runtime::Get().SendFocus(on); });
      break;
    case K::Pause:
      engine::Runtime::PostToMain([on = c.on] { engine::Runtime::Get().SendPause(on); });
      break;
    case K::Quit:
      // Takes effect at the end of the frame: main looks at QuitRequested after RunFrame, so the
      // frame this command belongs to is still completed.
      rt.RequestQuit();
      break;
    case K::Reload:
      // With a source folder this just sets a flag; AtFrameBoundary, which main calls after the
      // commands of the same frame, packs and posts the restart before that frame runs.
      if (gDev) gDev->RequestRestart();
      else host::RestartScripts();
      break;
    case K::Snapshot:
      // A refused snapshot does not stop the run; the flag turns the exit code to 1 at the end.
      if (!gRender || !gRender->RequestSnapshot(c.text)) {
        std::fprintf(stderr, "gamehost: snapshot needs --render; nothing written to %s\n", c.text.c_str());
        snapshotFailed = true;
      }
      break;
    case K::Wait:
    case K::Input:
      break;  // the queue plays them
  }
}

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "gamehost: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// A finite number, the whole of `s`.
bool ParseNumber(const std::string& s, double& out) {
  char* end = nullptr;
  // strtod stops at the first character it cannot use, so 12x leaves end on the x and is refused.
  // Exponents are accepted: 1e3 is 1000. Infinity and NaN parse but fail the last test, and out is
  // written even when the result is false.
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 && std::isfinite(out);
}

bool ParseScreen(const std::string& s, int& w, int& h) {
  size_t x = s.find('x');
  double a = 0, b = 0;
  if (x == std::string::npos || !ParseNumber(s.substr(0, x), a) || !ParseNumber(s.substr(x + 1), b)) return false;
  // The range is tested before the casts, which keeps them within int, and the comparisons after
  // it refuse fractions. So 1280x720 passes, while 0x720 and 1280.5x720 do not.
  if (a < 1 || b < 1 || a > 16384 || b > 16384 || a != static_cast<int>(a) || b != static_cast<int>(b)) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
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
    // Options without a value are handled ahead of the test for a missing one, since what comes
    // after that test consumes the next argument.
    if (a == "--replay-any-content") {
      o.replay.anyContent = true;
      continue;
    }
    if (a == "--debug-wait") {
      o.debugWait = true;
      continue;
    }
    if (a == "--strict") {
      o.strict = true;
      continue;
    }
    if (a == "--render" || a == "--window" || a == "--stats") {
      (a == "--render" ? o.render.render : a == "--window" ? o.render.window : o.render.stats) = true;
      continue;
    }
    // Acts as soon as it is met, so options after it are not looked at, and neither --content nor
    // --data is needed.
    if (a == "--api") {  // every bound class with its members, one per line, each described
      luabind::State vm;
      Core::Bindings::BindScriptApi(vm);
      for (const std::string& line : vm.ApiLines()) std::printf("%s\n", line.c_str());
      return 0;
    }
    if (i + 1 >= argc) return Usage(("missing value for " + a).c_str());
    if (a == "--api-defs" || a == "--api-doc")  // the same as Lua type definitions, or as Markdown
      return host::WriteApiFile(a == "--api-defs", argv[i + 1]);
    std::string v = argv[++i];
    double num = 0;
    if (a == "--content") o.content = v;
    else if (a == "--data") o.data = v;
    else if (a == "--dev") o.dev = v;
    else if (a == "--cache") o.cache = v;
    else if (a == "--app-id") o.appId = v;
    else if (a == "--crash-app-id") o.crashAppId = v;
    else if (a == "--platform-out") o.platformOut = v;
    else if (a == "--crash-dir") o.crashDir = v;
    else if (a == "--ca-file") o.caFile = v;
    else if (a == "--audio-out") o.audioOut = v;
    else if (a == "--input") o.input = v;
    else if (a == "--record") o.replay.record = v;
    else if (a == "--replay") o.replay.replay = v;
    else if (a == "--debug-source-root") o.debugSourceRoot = v;
    else if (a == "--debug") {
      // Port 0 is let through as a request for any free port; the one obtained is printed later
      // from debugger->Port().
      if (!ParseNumber(v, num) || num < 0 || num > 65535 || num != std::floor(num)) return Usage("--debug takes a port");
      o.debugPort = static_cast<int>(num);
    }
    else if (a == "--snapshot-at") {
      // This option takes two values: i already stands on the frame number, so the file must be at
      // i + 1. The limit 9e15 lies below 2^53, about 9.007e15, up to which a double holds whole
      // numbers exactly, so the cast to long long loses nothing.
      if (!ParseNumber(v, num) || num < 1 || num > 9e15 || num != std::floor(num) || i + 1 >= argc)
        return Usage("--snapshot-at takes a frame number and a file");
      o.render.snapshotsAt.emplace_back(static_cast<long long>(num), argv[++i]);
    }
    else if (a == "--screen") {
      if (!ParseScreen(v, o.screenWidth, o.screenHeight)) return Usage("--screen takes WIDTHxHEIGHT in pixels");
    }
    else if (a == "--frames") {
      // Zero is allowed: the loop body does not run, but the root object is still made and torn
      // down.
      if (!ParseNumber(v, num) || num < 0 || num > 9e15 || num != std::floor(num)) return Usage("--frames takes a count");
      o.frames = static_cast<long long>(num);
    } else if (a == "--dt") {
      if (!ParseNumber(v, num) || num <= 0) return Usage("--dt takes a positive number of seconds");
      o.dt = num;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  // Equal emptiness means that both or neither were given, and either case is an error.
  if (o.content.empty() == o.dev.empty()) return Usage("one of --content and --dev is required");
  if (!o.dev.empty() && (!o.replay.record.empty() || !o.replay.replay.empty()))
    return Usage("--dev takes changes no recording holds: it excludes --record and --replay");
  if (o.debugPort < 0 && (o.debugWait || !o.debugSourceRoot.empty()))
    return Usage("--debug-wait and --debug-source-root need --debug");
  if (o.data.empty()) return Usage("--data is required");
  if (!o.replay.record.empty() && !o.replay.replay.empty()) return Usage("--record and --replay exclude each other");
  if (!o.replay.replay.empty() && !o.input.empty()) return Usage("a replay takes its commands from the recording, not --input");
  if (!o.dev.empty()) {
    try {
      // Packing happens here, before the runtime exists, and the packed folder then takes the
      // place of --content for what follows.
      gDev = std::make_unique<host::DevHost>(o.dev, o.data);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gamehost: %s\n", e.what());
      return 1;
    }
    o.content = gDev->Content();
  }
  if (!std::filesystem::exists(o.content)) {
    std::fprintf(stderr, "gamehost: content package %s does not exist\n", o.content.c_str());
    return 1;
  }
  if (o.dev.empty() && host::IsSourceFolder(o.content)) {
    std::fprintf(stderr, "gamehost: %s: this is a source folder: pack it with contentpack, or run it with --dev\n",
                 o.content.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.data, ec);
  if (ec) {
    std::fprintf(stderr, "gamehost: cannot create %s: %s\n", o.data.c_str(), ec.message().c_str());
    return 1;
  }
  // Trailing slashes go before the default cache path is built from this one, so /tmp/d/ gives
  // /tmp/d/cache without a doubled slash.
  o.data = std::filesystem::absolute(o.data).lexically_normal().string();
  while (o.data.size() > 1 && o.data.back() == '/') o.data.pop_back();
  if (o.cache.empty()) o.cache = o.data + "/cache";
  std::filesystem::create_directories(o.cache, ec);

  // The option wins over the environment variable. A file that yields no certificate ends the run
  // instead of letting it go on with the system's roots alone.
  if (o.caFile.empty())
    if (const char* env = std::getenv("GAMEHOST_CA_FILE")) o.caFile = env;
  if (!o.caFile.empty() && !web::SetExtraCaFile(o.caFile)) {
    std::fprintf(stderr, "gamehost: no certificate read from %s\n", o.caFile.c_str());
    return 1;
  }

  host::ReplayHost recorder;
  // A non-zero result is the exit code of a recording or replay that cannot start; the runtime has
  // not been made yet, so leaving here needs no teardown of it.
  if (int rc = recorder.Start(o.replay, o.content, o.data, o.cache, o.screenWidth, o.screenHeight, o.dt)) return rc;
  const bool replaying = recorder.Replaying();

  engine::RuntimeConfig cfg;
  cfg.persistentDataPath = o.data;
  cfg.temporaryCachePath = o.cache;
  cfg.identifier = o.appId;
  cfg.screenWidth = o.screenWidth;
  cfg.screenHeight = o.screenHeight;
  cfg.contentRoot = std::filesystem::absolute(o.content).lexically_normal().string();
  // Declared before the mixer and the debugger, so that on each way out of main those two are
  // destroyed while the runtime is still there.
  engine::Runtime rt(cfg);
  Core::ConstInfo::Reinitialise();
  // Component types have to be registered before content that names them is loaded, so this comes
  // ahead of the root object.
  engine::RegisterCameraComponents();
  engine::RegisterPhysicsComponents();
  ui::RegisterComponents();
  // One door for every command: --input's first, then stdin's and the window's as they come.
  bool snapshotFailed = false;
  host::CommandQueue commands([&](const host::Command& c) { Run(c, snapshotFailed); });
  if (recorder.Active()) commands.OnTake([&recorder](const host::Command& c) { recorder.Taken(c); });
  if (!o.input.empty()) {
    std::deque<host::Command> lines;
    std::string why;
    // The whole file is read before the first frame, so its commands stand ahead of those from
    // stdin, and an unreadable file stops the run before the scene is made.
    if (!host::LoadCommandFile(o.input, lines, why)) {
      std::fprintf(stderr, "gamehost: cannot read --input %s: %s\n", o.input.c_str(), why.c_str());
      return 1;
    }
    for (host::Command& c : lines) commands.Push(std::move(c));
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

  // Installed only now, so a signal during the start-up above ends the process at once; from here
  // on it is noted in gStop and the run leaves in order.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  try {
    gRender = host::HostRender::Create(o.render, o.screenWidth, o.screenHeight, [&](const std::string& line) {
      host::Command c;
      // A replay takes its commands from the recording, so lines from the window are dropped then;
      // otherwise they join the same queue as those of --input and stdin.
      if (!replaying && host::TakeLine({line, 0, false}, "window", c)) commands.Push(std::move(c));
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost: cannot draw: %s\n", e.what());
    return 1;
  }

  std::unique_ptr<dap::Debugger> debugger;
  if (o.debugPort >= 0) {
    try {
      // The first callback reports whether the run should go on: it turns false after a signal or
      // once the renderer no longer keeps showing. The second lets the debugger end the run
      // through the normal quit.
      debugger = std::make_unique<dap::Debugger>(dap::DebuggerOptions{
          o.debugPort, o.debugSourceRoot, [] { return !gStop && (!gRender || gRender->KeepShowing()); },
          [&rt] { rt.RequestQuit(); }});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gamehost: %s\n", e.what());
      return 1;
    }
    std::fprintf(stderr, "gamehost: debugger listening on 127.0.0.1:%d\n", debugger->Port());
    // Waits before the root component is added, so that the client's breakpoints are in place when
    // the scripts start.
    if (o.debugWait) debugger->WaitForConfiguration();
  }

  std::optional<host::StrictWatch> strict;
  // Made before the root object, so that it is already watching when the root component starts.
  if (o.strict) strict.emplace();
  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  // stdin is read on this thread, a line when the queue needs one. With a
  // fixed frame time the host waits for it, so that each line applies at a
  // frame fixed by the lines before it; in real time (or with a window,
  // whose input is live) a line applies at the first frame after it came.
  host::DescriptorLines in(0);
  const bool waitForLines = o.dt > 0 && !o.render.window;
  // Gives the queue its next command, or false when no line has one to offer. Lines that TakeLine
  // refuses are passed over, and with a fixed frame time Next may block, which is why it also gets
  // the stop flag.
  auto fromStdin = [&](host::Command& c) {
    if (replaying) return recorder.NextCommand(c);  // stdin is not read
    for (host::LineSplitter::Line line; in.Next(line, waitForLines, &gStop);)
      if (host::TakeLine(line, "stdin", c)) return true;
    return false;
  };

  using clock = std::chrono::steady_clock;
  const double frameBudget = 1.0 / 30.0;
  auto last = clock::now();
  for (long long frame = 0; o.frames < 0 || frame < o.frames; ++frame) {
    // Moving last forward by the stopped time leaves it out of now - last: after a 10 s stop and
    // 33 ms of running, dt is about 0.033 and not 10.033.
    if (debugger)  // the time stopped in the debugger is no frame time
      last += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(debugger->BeforeFrame()));
    double dt = o.dt;
    int width = rt.ScreenWidth(), height = rt.ScreenHeight();
    if (replaying) {  // the recorded clock and screen, unpaced
      // Fills dt, width and height from the recording; false leaves the loop, and the usual
      // teardown follows.
      if (!recorder.NextFrame(dt, width, height)) break;
      if (width != rt.ScreenWidth() || height != rt.ScreenHeight()) rt.SetScreenSize(width, height);
    } else if (dt < 0) {
      auto now = clock::now();
      // The first frame has no earlier one to measure from, so it gets the budget of 1/30 s.
      dt = frame == 0 ? frameBudget : std::chrono::duration<double>(now - last).count();
      last = now;
    }
    // Commands start on the second frame, once the host's own start-up focus is out.
    if (frame > 0) commands.StartFrame(fromStdin);
    // A signal can arrive while StartFrame waits for a line; the frame is then not run, since its
    // commands may be incomplete.
    if (gStop) break;
    // Comes after the commands, so that a reload given in this frame is seen, and before RunFrame,
    // so that swapped code or a posted restart is there for it.
    if (gDev) gDev->AtFrameBoundary();
    recorder.BeginFrame(dt, width, height);
    rt.RunFrame(dt);
    if (strict && strict->Tripped()) {
      std::fprintf(stderr, "gamehost: --strict: an uncaught error at frame %lld ends the run\n", frame);
      // Keeps BeginFrame and EndFrame paired on this way out of the loop as well.
      recorder.EndFrame();
      break;
    }
    // AfterFrame returning false means the window was closed. That answer goes through the
    // recorder, and what the recorder returns decides whether to quit.
    if (recorder.WindowClosed(gRender && !gRender->AfterFrame())) rt.RequestQuit();
    // The start-up focus follows the first frame and commands begin with the second, so a focus 0
    // command cannot be undone by it.
    if (frame == 0) rt.SendFocus(true);
    recorder.EndFrame();
    if (gStop || rt.QuitRequested()) break;
    // Waits out the rest of the frame: one that took 10 ms sleeps about 23 ms, while one that took
    // 50 ms does not sleep and shows up as a longer next dt. Fixed-step and replayed runs are not
    // paced.
    if (o.dt < 0 && !replaying) std::this_thread::sleep_until(last + std::chrono::duration_cast<clock::duration>(
                                                         std::chrono::duration<double>(frameBudget)));
  }

  // Quitting is the quit event alone: no focus loss or pause is made up.
  recorder.BeforeTearDown();
  // The quit event goes out while the scene and the renderer still exist; the root is destroyed
  // after it, and the runtime is shut down after that.
  rt.SendQuit();
  if (gRender && !gRender->Finish()) snapshotFailed = true;
  engine::Object::Destroy(root);
  rt.Shutdown();
  // The renderer and the source watcher are globals; reset here, they go before main's locals such
  // as the runtime, and not during static destruction after main.
  gRender.reset();
  gDev.reset();
  android::TavikMessageHost::Uninstall();
  // A recording that could not be written whole fails the run.
  mixer.Device().Close();
  const int recorded = recorder.Finish();
  // Read after the device's Close, so that a failure in completing the file is seen too.
  if (std::string e = mixer.Device().Error(); !e.empty()) {
    std::fprintf(stderr, "gamehost: %s\n", e.c_str());
    return 1;
  }
  return snapshotFailed || recorded || (strict && strict->Tripped()) ? 1 : 0;
}
