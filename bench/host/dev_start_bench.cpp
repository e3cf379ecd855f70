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

#include "support/ratio_main.h"
#include "tools/contentpack/contentpack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(GAMEHOST_PATH)};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, GAMEHOST_PATH, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
