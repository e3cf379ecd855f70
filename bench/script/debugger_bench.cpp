// The cost of the script debugger on the host frame of 1,000 Lua components,
// each a table that moves a scene object of its own every frame (a method,
// a helper, the transform's property): with a client attached and no
// breakpoint, and with a breakpoint in a script that is loaded but does not
// run, each against the same frame without the debugger. The last pair is
// the worst case of the breakpoint's call hook, components that only count
// (no scene object): see docs/debugging.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/game_main.h"
#include "platform/dap/debugger.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "tools/contentpack/contentpack.h"

namespace {

const char* kMain = R"lua(Bench = require('Bench')
local Mover = require('game.mover')
local Idle = require('game.idle')
local comps = {}
function GlobalInit()
  local objects = Bench.Objects
  for i = 1, 1000 do comps[i] = Mover.new(i, objects) end
end
function GlobalUpdate(dt)
  for i = 1, #comps do comps[i]:Update(dt) end
end
)lua";

const char* kMover = R"lua(local Mover = {}
Mover.__index = Mover
function Mover.new(i, objects)
  local m = { x = i % 100, y = i % 37, vx = 1 + i % 3, vy = 2 - i % 5, t = 0, turns = 0 }
  if objects then m.transform = Engine.SceneObject('mover' .. i).Transform end
  return setmetatable(m, Mover)
end
local function bounce(p, v, lo, hi)
  if p < lo then return lo, -v end
  if p > hi then return hi, -v end
  return p, v
end
function Mover:Update(dt)
  self.t = self.t + dt
  self.x, self.vx = bounce(self.x + self.vx * dt, self.vx, 0, 100)
  self.y, self.vy = bounce(self.y + self.vy * dt, self.vy, 0, 100)
  if self.t > 1 then self.t = self.t - 1 self.turns = self.turns + 1 end
  if self.transform then self.transform.LocalPosition = Engine.Vector3(self.x, self.y, 0) end
end
return Mover
)lua";

// Loaded, never called by the frame.
const char* kIdle = R"lua(local M = {}
function M.Report(list)
  local n = 0
  for _ = 1, #list do n = n + 1 end
  return n
end
return M
)lua";

// A client on a plain socket: sends requests, reads what comes back.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
  }
  ~Client() { ::close(fd_); }
  int Send(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    std::string body = nlohmann::json{{"type", "request"}, {"seq", ++seq_}, {"command", command}, {"arguments", args}}.dump();
    std::string msg = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd_, msg.data(), msg.size(), 0) != static_cast<ssize_t>(msg.size())) throw std::runtime_error("send");
    return seq_;
  }
  // Whether the response to `seq` came (reads what is there without waiting).
  bool Answered(int seq) {
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) in_.append(buf, static_cast<size_t>(n));
    return in_.find("\"request_seq\":" + std::to_string(seq) + ",") != std::string::npos;
  }

 private:
  int fd_ = -1, seq_ = 0;
  std::string in_;
};

enum class Mode { Off, Attached, IdleBreakpoint };

void Frame(benchmark::State& state, Mode mode, bool objects) {
  benchsupport::ScratchRuntime scratch("gc-dapbench", "pkg");
  const std::filesystem::path& dir = scratch.Dir();
  std::filesystem::create_directories(dir / "src/lua/game");
  std::ofstream(dir / "src/lua/Main.lua") << kMain;
  std::ofstream(dir / "src/lua/game/mover.lua") << kMover;
  std::ofstream(dir / "src/lua/game/idle.lua") << kIdle;
  std::ofstream(dir / "src/package.json") << "{\"Version\":\"1.0.0.0\"}";
  std::ofstream(dir / "src/lua/Bench.lua") << (objects ? "return { Objects = true }" : "return {}");
  contentpack::Pack((dir / "src").string(), (dir / "pkg").string());

  std::unique_ptr<dap::Debugger> debugger;
  std::unique_ptr<Client> client;
  if (mode != Mode::Off) {
    debugger = std::make_unique<dap::Debugger>(dap::DebuggerOptions{});
    client = std::make_unique<Client>(debugger->Port());
    client->Send("initialize", {{"adapterID", "bench"}});
    client->Send("attach");
  }
  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  auto frame = [&] {
    if (debugger) debugger->BeforeFrame();
    scratch.Rt().RunFrame(1.0 / 30);
  };
  frame();  // the scripts start
  if (client) {
    if (mode == Mode::IdleBreakpoint)
      client->Send("setBreakpoints", {{"source", {{"path", (dir / "src/lua/game/idle.lua").string()}}},
                                      {"breakpoints", {{{"line", 4}}}}});
    int done = client->Send("configurationDone");
    while (!client->Answered(done)) frame();
  }
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations());
  engine::Object::Destroy(root);
  scratch.Rt().RunFrame(1.0 / 30);
  client.reset();
}

void BM_Frame1000Components(benchmark::State& state) { Frame(state, Mode::Off, true); }
void BM_Frame1000ComponentsAttached(benchmark::State& state) { Frame(state, Mode::Attached, true); }
void BM_Frame1000ComponentsIdleBreakpoint(benchmark::State& state) { Frame(state, Mode::IdleBreakpoint, true); }
void BM_Frame1000Counters(benchmark::State& state) { Frame(state, Mode::Off, false); }
void BM_Frame1000CountersIdleBreakpoint(benchmark::State& state) { Frame(state, Mode::IdleBreakpoint, false); }

BENCHMARK(BM_Frame1000Components);
BENCHMARK(BM_Frame1000ComponentsAttached);
BENCHMARK(BM_Frame1000ComponentsIdleBreakpoint);
BENCHMARK(BM_Frame1000Counters);
BENCHMARK(BM_Frame1000CountersIdleBreakpoint);

}  // namespace

// Seconds per frame, over the frame without the debugger: 1.0 is no cost.
GC_BENCH_RATIOS({{"BM_Frame1000ComponentsAttached", "BM_Frame1000Components", "real_time",
                  "frame of 1,000 Lua components, debugger attached, no breakpoint"},
                 {"BM_Frame1000ComponentsIdleBreakpoint", "BM_Frame1000Components", "real_time",
                  "the same with a breakpoint in a loaded script that does not run"},
                 {"BM_Frame1000CountersIdleBreakpoint", "BM_Frame1000Counters", "real_time",
                  "1,000 components without scene objects, breakpoint in a loaded script that does not run"}})
