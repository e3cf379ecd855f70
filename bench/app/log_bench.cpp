// Log.ReleaseLog lines per second, from one thread and from four, against
// spdlog's basic file logger writing the same lines with the same prefix.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/const_info.h"
#include "base/log.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"

namespace {

// Times one formatted log line per iteration, through Core::Log in one benchmark and through an
// spdlog logger in the other. A static object opens both logs before main runs and closes them at
// exit, so the benchmark bodies do nothing but write. The ratio table then pairs the two by thread
// count on items per second.
std::shared_ptr<spdlog::logger> gSpd;

void BM_ReleaseLog(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) Core::Log::ReleaseLog("player {0} moved to cell {1} of the battle map", ++i, "north-east");
  state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) gSpd->info("player {} moved to cell {} of the battle map", ++i, "north-east");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReleaseLog)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Spdlog)->Threads(1)->Threads(4)->UseRealTime();

struct Setup {
  benchsupport::ScratchRuntime scratch{"gc-logbench"};
  Setup() {
    Core::Log::InitLog();
    gSpd = std::make_shared<spdlog::logger>(
        "bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>((scratch.Dir() / "spdlog.log").string(), true));
    gSpd->set_pattern("[%Y-%m-%d %H:%M:%S.%e][Host ] %v");
  }
  // Runs during static destruction. gSpd is declared before gSetup, so it still exists here, and
  // resetting it closes the log file before the scratch member is destroyed.
  ~Setup() {
    Core::Log::UninitLog();
    gSpd->flush();
    gSpd.reset();
  }
} gSetup;

}  // namespace

GC_BENCH_RATIOS({{"BM_ReleaseLog/real_time/threads:1", "BM_Spdlog/real_time/threads:1", "items_per_second"},
                 {"BM_ReleaseLog/real_time/threads:4", "BM_Spdlog/real_time/threads:4", "items_per_second"}})
