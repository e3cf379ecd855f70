// A 256 MiB file from nginx on loopback, fetched by DownloadUnit into a file
// and by the curl command line tool (`curl -o`) from the same URL, in one run.
// Peak resident memory is reported for both: ours for this process, curl's
// for its child processes.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../../../tests/net/http/http_test_support.h"
#include "net/http/download_unit.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"

namespace {

// Times one 256 MiB download done two ways, inside this process and by a curl child process. E()
// prepares a temporary directory, a random file, an nginx serving it and the engine runtime on
// first use, and both benchmarks share them. DownloadUnit advances through runtime frames run in a
// loop until its callback fires, while curl is simply waited for.
constexpr int64_t kSize = 256ll << 20;

// Members are destroyed in reverse order, so nginx and the runtime go before the directory they
// use.
struct Env {
  std::unique_ptr<testenv::TempDir> dir;
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<httptest::Nginx> nginx;
  std::string url;
  Env() {
    dir = std::make_unique<testenv::TempDir>();
    std::filesystem::create_directories(*dir / "www");
    {
      // The inner scope closes the file, and so flushes it, before nginx starts. One random 1 MiB
      // block is written 256 times.
      std::ofstream out(*dir / "www/big.bin", std::ios::binary);
      std::string block = httptest::RandomBytes(1 << 20, 11);
      for (int64_t i = 0; i < kSize; i += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    engine::Debug::SetConsoleEnabled(false);
    engine::RuntimeConfig cfg;
    cfg.persistentDataPath = *dir / "data";
    std::filesystem::create_directories(cfg.persistentDataPath);
    rt = std::make_unique<engine::Runtime>(cfg);
    nginx = std::make_unique<httptest::Nginx>(*dir / "nginx", *dir / "www");
    url = nginx->Url("/big.bin");
  }
};

Env& E() {
  static Env e;
  return e;
}

// Linux reports ru_maxrss in KiB, so 51200 becomes 50 MiB. It is a high-water mark that never
// falls. For children it is the largest one already waited for, not a sum.
double MaxRssMiB(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_DownloadUnit(benchmark::State& state) {
  Env& e = E();
  std::string save = *e.dir / "ours/big.bin";
  for (auto _ : state) {
    bool done = false, ok = false;
    // The callback writes to the locals done and ok by reference, which holds because the pass
    // does not end before done is set.
    auto u = std::make_shared<Core::DownloadUnit>(e.url, save, -1, false, "", -1,
                                                  Core::DownloadUnit::HostComplete([&](Core::DownloadUnit& d) {
                                                    done = true;
                                                    ok = d.IsSuccess();
                                                  }));
    u->Start();
    while (!done) e.rt->RunFrame(0);
    if (!ok || std::filesystem::file_size(save) != static_cast<uintmax_t>(kSize)) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["peak_rss_MiB"] = MaxRssMiB(RUSAGE_SELF);
}

void BM_CurlCli(benchmark::State& state) {
  Env& e = E();
  std::string save = *e.dir / "curl.bin";
  std::string cmd = "curl -s -f -o " + save + " " + e.url;
  for (auto _ : state) {
    // With -f an HTTP error also gives a non-zero exit code. Starting the shell and curl is part
    // of the measured time.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["peak_rss_MiB"] = MaxRssMiB(RUSAGE_CHILDREN);
}

// curl's work is done in another process, so only wall time covers both sides. The iteration count
// is part of the benchmark name, and the ratio table must change with it.
BENCHMARK(BM_DownloadUnit)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCli)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

GC_BENCH_RATIOS({{"BM_DownloadUnit/iterations:4/real_time", "BM_CurlCli/iterations:4/real_time", "bytes_per_second"}})
