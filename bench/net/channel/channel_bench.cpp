// Frames per second and bytes per second through the channel manager to the
// sample server and back over loopback, against a minimal blocking-socket
// client doing the same exchange (the same number of frames in flight).
// Both clients are served at the sample server's rate, one server thread per
// connection, so the two are only comparable when they meet the same
// server: its connections get buffers of one fixed size (buffers the kernel
// sizes per connection differed from run to run), and the server threads run
// on one processor and the benchmark's thread on another (where the kernel
// put each server thread relative to the client changed its rate by a third).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/const_info.h"
#include "app/game_main.h"
#include "net/channel/network_manager.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "tools/gameserver/sample_server.h"

namespace {

constexpr int kWindow = 32;  // frames in flight
constexpr int kServerBuffer = 256 * 1024;

// Stands in for the script side, so no script work is timed. The count is never reset, so users
// must compare it with a value taken at their start.
struct CountingLuaState : Core::LuaState {
  int64_t received = 0;
  void ProtectedCallGlobalNetMessage(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t) override {
    ++received;
  }
};

// Runs the calling thread, and the threads it starts from then on, on the
// processors of `cpus`.
void RunOn(const cpu_set_t& cpus) { sched_setaffinity(0, sizeof cpus, &cpus); }

struct World {
  benchsupport::ScratchRuntime scratch{"gc-chbench"};
  std::unique_ptr<sample::SampleServer> server;
  CountingLuaState* lua = nullptr;
  Core::NetworkManager* net = nullptr;

  World() {
    // The first two processors allowed: the server's threads on the second,
    // this thread (both clients) on the first; the socket service's threads
    // keep them all.
    cpu_set_t all, client, serving;
    CPU_ZERO(&all);
    CPU_ZERO(&client);
    CPU_ZERO(&serving);
    sched_getaffinity(0, sizeof all, &all);
    for (int c = 0, k = 0; c < CPU_SETSIZE && k < 2; ++c)
      if (CPU_ISSET(c, &all)) CPU_SET(c, k++ == 0 ? &client : &serving);
    const bool pin = CPU_COUNT(&serving) == 1;
    if (pin) RunOn(serving);
    server = std::make_unique<sample::SampleServer>(0, false, kServerBuffer);  // its threads stay there
    if (pin) RunOn(all);
    GameMain::SetLuaStateFactory([this] {
      auto l = std::make_unique<CountingLuaState>();
      lua = l.get();
      return l;
    });
    engine::SceneObject::Create("GameMain")->AddComponent<GameMain>();
    scratch.Rt().RunFrame(0.01);
    net = GameMain::NetworkManager();
    net->Start(1);
    net->Connect("127.0.0.1", server->Port(), 0);
    while (!net->IsConnect(0)) {
      net->OnUpdate(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (pin) RunOn(client);
  }
};

World& W() {
  static World w;
  return w;
}

void BM_NetworkManager(benchmark::State& state) {
  World& w = W();
  std::vector<uint8_t> body(static_cast<size_t>(state.range(0)), 0x42);
  int64_t sent = 0, start = w.lua->received;
  for (auto _ : state) {
    // Tops the window up to 32 unanswered messages. With 40 sent and 12 received since the start,
    // 28 are under way and four more go out.
    while (sent - (w.lua->received - start) < kWindow) {
      w.net->SendSerializedMsg(7, body, 0, 0);
      ++sent;
    }
    w.net->OnUpdate(kWindow);
  }
  while (w.lua->received - start < sent) w.net->OnUpdate(kWindow);
  // All replies are in by now, so the next run starts with nothing under way.
  state.SetItemsProcessed(sent);
  // Counts the 8-byte header and both directions: a 64-byte body makes 144 bytes per message.
  state.SetBytesProcessed(sent * static_cast<int64_t>(body.size() + 8) * 2);
}

struct BlockingClient {
  int fd = -1;
  explicit BlockingClient(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Turns off Nagle's algorithm, so small frames leave at once instead of waiting for earlier
    // data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~BlockingClient() { ::close(fd); }
  // send may take only part of the data, so it repeats from where it stopped.
  void SendAll(const uint8_t* p, size_t n) {
    while (n) {
      ssize_t k = ::send(fd, p, n, 0);
      if (k <= 0) throw std::runtime_error("send");
      p += k;
      n -= static_cast<size_t>(k);
    }
  }
  void RecvFrame(std::vector<uint8_t>& buf) {
    uint8_t head[8];
    RecvAll(head, 8);
    // Bytes 4 to 7 hold the body length, highest byte first and without the header: 0, 0, 64, 0
    // means 16384.
    uint32_t len = (uint32_t{head[4]} << 24) | (uint32_t{head[5]} << 16) | (uint32_t{head[6]} << 8) | head[7];
    buf.resize(len);
    RecvAll(buf.data(), len);
  }
  void RecvAll(uint8_t* p, size_t n) {
    while (n) {
      ssize_t k = ::recv(fd, p, n, 0);
      // Zero means the peer closed the connection, which in mid-frame is an error like any other.
      if (k <= 0) throw std::runtime_error("recv");
      p += k;
      n -= static_cast<size_t>(k);
    }
  }
};

void BM_BlockingClient(benchmark::State& state) {
  static BlockingClient client(W().server->Port());
  auto frame = sample::MakeFrame(7, std::string(static_cast<size_t>(state.range(0)), 'B'));
  std::vector<uint8_t> in;
  // Fills the window up front. Each pass then reads one frame and sends one, so 32 stay under way
  // until the reads after the loop drain them. The static client needs that drain, because the
  // next size uses the same socket.
  for (int i = 0; i < kWindow; ++i) client.SendAll(frame.data(), frame.size());
  int64_t done = 0;
  for (auto _ : state) {
    client.RecvFrame(in);
    client.SendAll(frame.data(), frame.size());
    ++done;
  }
  for (int i = 0; i < kWindow; ++i) client.RecvFrame(in);
  state.SetItemsProcessed(done);
  state.SetBytesProcessed(done * static_cast<int64_t>(frame.size()) * 2);
}

BENCHMARK(BM_NetworkManager)->Arg(64)->Arg(16384)->UseRealTime();
BENCHMARK(BM_BlockingClient)->Arg(64)->Arg(16384)->UseRealTime();

}  // namespace

GC_BENCH_RATIOS({{"BM_NetworkManager/64/real_time", "BM_BlockingClient/64/real_time", "items_per_second"},
                 {"BM_NetworkManager/16384/real_time", "BM_BlockingClient/16384/real_time", "items_per_second"}})
