// The demo's start, as far as its first frame: from its source folder with
// gamehost --dev and a warm cache (nothing changed since the last pack)
// against from a package made beforehand. The goal is at most 1.5 times.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/run_host.h"
#include "support/ratio_main.h"
#include "tools/contentpack/contentpack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using benchhost::Run;

struct Demo {
  fs::path dir;
  Demo() : dir(fs::temp_directory_path() / ("dev-start-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    contentpack::Pack(DEMO_DIR, (dir / "pkg").string());
  }
  ~Demo() { fs::remove_all(dir); }
  std::vector<std::string> Frames() { return {"--frames", "1", "--dt", "0.033"}; }
};

Demo& TheDemo() {
  static Demo d;
  return d;
}

void Start(benchmark::State& state, std::vector<std::string> args) {
  Demo& d = TheDemo();
  for (auto& a : d.Frames()) args.push_back(a);
  if (Run(args) != 0) return state.SkipWithError("the run failed");  // the cache warm, the data folder made
  for (auto _ : state)
    if (Run(args) != 0) state.SkipWithError("the run failed");
}

void BM_DemoStartFromSource(benchmark::State& state) {
  Demo& d = TheDemo();
  Start(state, {"--dev", DEMO_DIR, "--data", (d.dir / "data-dev").string()});
}

void BM_DemoStartFromPackage(benchmark::State& state) {
  Demo& d = TheDemo();
  Start(state, {"--content", (d.dir / "pkg").string(), "--data", (d.dir / "data-pkg").string()});
}

}  // namespace

BENCHMARK(BM_DemoStartFromSource)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoStartFromPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

GC_BENCH_RATIOS({{"BM_DemoStartFromSource/real_time", "BM_DemoStartFromPackage/real_time", "real_time",
                  "the demo's start, --dev with a warm cache vs a package"}});
