// The demo's frames as the main job plays them (the sample game server, a
// web server for its picture, its pointer input), at a fixed frame time and
// unpaced: recorded with --record against the same frames without, and the
// recording replayed, with how many times faster than real time it ran.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/replay/format.h"
#include "host/run_host.h"
#include "support/ratio_main.h"
#include "tools/contentpack/contentpack.h"
#include "tools/gameserver/sample_server.h"

// Times gamehost as a child process, so a measured run covers process start, the frames and exit.
// One Demo, built on first use and shared by the three benchmarks, packs the content, runs both
// servers inside this process and writes the input script that tells the child their ports. The
// recorded and plain runs each begin with a deleted data folder. The replay benchmark first makes
// and parses a recording of its own, then times runs that get that file in place of the input
// script.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Passed on through std::to_string, which keeps six decimals: the child gets 0.033333, so 900
// frames make 29.9997 s of game time.
constexpr double kDt = 1.0 / 30;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers every request on 127.0.0.1 with one body.
class PictureServer {
 public:
  explicit PictureServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back for Port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 16);
    // Started last, when the socket already listens and the body is set. Connections are served
    // one at a time until accept fails.
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        char buf[4096];
        std::string req;
        // Searches all that has arrived so far, so a blank line split between two reads is still
        // found.
        while (req.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
        std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                          "\r\nConnection: close\r\n\r\n" + body_;
        // send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an error
        // return; a SIGPIPE would end the whole benchmark.
        for (size_t at = 0; at < out.size();) {
          ssize_t n = ::send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        ::close(c);
      }
    });
  }
  // On Linux the shutdown wakes a blocked accept, which close alone does not, and join needs the
  // loop to end.
  ~PictureServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  std::string body_;
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

using benchhost::Run;

// Both servers are members, so they are up before the constructor body writes their ports into
// input.txt.
struct Demo {
  fs::path dir;
  sample::SampleServer server;
  PictureServer web{ReadAll(std::string(DEMO_DIR) + "/web/spinner.gif")};
  Demo() : dir(fs::temp_directory_path() / ("replay-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    contentpack::Pack(DEMO_DIR, (dir / "pkg").string());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child reads it.
    std::ofstream(dir / "input.txt") << "msg {\"quitWhenDone\":true}\n"
                                     << "msg {\"server\":\"127.0.0.1\",\"port\":" << server.Port() << "}\n"
                                     << "msg {\"gif\":\"http://127.0.0.1:" << web.Port() << "/spinner.gif\"}\n"
                                     << ReadAll(std::string(DEMO_DIR) + "/input.txt");
  }
  ~Demo() { fs::remove_all(dir); }
  // Deletes the named data folder as a side effect, so call it anew for each run that must start
  // without saved data.
  std::vector<std::string> Args(const std::string& data) {
    fs::remove_all(dir / data);
    return {"--content", (dir / "pkg").string(), "--data", (dir / data).string(), "--frames", "900", "--dt",
            std::to_string(kDt), "--input", (dir / "input.txt").string()};
  }
};

Demo& TheDemo() {
  static Demo d;
  return d;
}

void BM_DemoRecorded(benchmark::State& state) {
  Demo& d = TheDemo();
  for (auto _ : state) {
    auto args = d.Args("data-rec");
    args.insert(args.end(), {"--record", (d.dir / "demo.rec").string()});
    if (Run(args) != 0) state.SkipWithError("the recorded run failed");
  }
}

void BM_DemoPlain(benchmark::State& state) {
  Demo& d = TheDemo();
  for (auto _ : state)
    if (Run(d.Args("data-plain")) != 0) state.SkipWithError("the run failed");
}

// A recording of the demo replayed. Its counter times_real_time is the
// recorded game time (the sum of the frames' time steps) over the wall time
// a replay took.
void BM_DemoReplay(benchmark::State& state) {
  Demo& d = TheDemo();
  // The recording is made before the timed loop; the library may call this function several times,
  // and each call records again.
  const fs::path rec = d.dir / "replayed.rec";
  auto args = d.Args("data-first");
  args.insert(args.end(), {"--record", rec.string()});
  replay::Recording r;
  std::string why;
  if (Run(args) != 0 || !replay::ParseRecording(ReadAll(rec.string()), r, why))
    return state.SkipWithError("the recorded run failed");
  double gameTime = 0;
  // Summed from the recording, not from 900 times kDt, so it follows the frames that were really
  // recorded.
  for (const replay::Frame& f : r.frames) gameTime += f.dt;
  double seconds = 0;
  for (auto _ : state) {
    fs::remove_all(d.dir / "data-replay");
    // This clock starts after the folder is deleted, so the counter leaves the deletion out, while
    // the benchmark's own time includes it.
    const auto t0 = std::chrono::steady_clock::now();
    if (Run({"--content", (d.dir / "pkg").string(), "--data", (d.dir / "data-replay").string(), "--replay",
             rec.string()}) != 0)
      state.SkipWithError("the replay failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frames"] = static_cast<double>(r.frames.size());
  // With 30 s of game time and 3 replays taking 6 s together, this is 30 * 3 / 6 = 15.
  state.counters["times_real_time"] = seconds > 0 ? gameTime * static_cast<double>(state.iterations()) / seconds : 0;
}

}  // namespace

// The work is done in a child process, so this process's CPU time would miss it. UseRealTime also
// adds the "/real_time" suffix that the ratio below looks up.
BENCHMARK(BM_DemoRecorded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

GC_BENCH_RATIOS({{"BM_DemoRecorded/real_time", "BM_DemoPlain/real_time", "real_time", "the demo's frames, --record vs without"}});
