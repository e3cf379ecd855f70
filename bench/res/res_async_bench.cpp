// Asynchronous loading of 2,000 small bundles through the read queue (32
// reads at once), against loading the same bundles synchronously and against
// raw parallel reads of the same stored files on the same worker threads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/async_ops.h"
#include "platform/content/bundle_format.h"
#include "platform/engine/runtime.h"
#include "base/file_name_hash.h"
#include "res/manifest.h"
#include "res/res_manager.h"
#include "storage/file_stream_native.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 2000;

// The fixture all three benchmarks share: the bundles on disk, a manager started on their
// manifest, one record per bundle and the stored paths for the raw reads. Both loading benchmarks
// must leave every record unloaded, or the next iteration would not measure loading.
struct World {
  benchsupport::ScratchRuntime scratch{"res-async-bench"};
  // Refers into scratch, which must therefore be declared first.
  const fs::path& root = scratch.Dir();
  std::unique_ptr<Core::ResManager> mgr;
  std::vector<Core::ResRef> recs;
  std::vector<std::string> storedPaths;

  World() {

    const fs::path base = root / "pkg" / "Resources" / "Base";
    fs::create_directories(base);
    std::vector<Core::ManifestEntry> entries;
    for (int i = 0; i < kBundles; ++i) {
      content::BundleDesc b;
      b.name = "b/bundle" + std::to_string(i) + ".ab";
      content::ObjectDesc t;
      t.kind = content::ObjectKind::Text;
      t.name = "t";
      // One letter repeated, cycling through the alphabet: bundle 27 is filled with 'b', as 27 %
      // 26 is 1.
      t.bytes.assign(4096, static_cast<uint8_t>('a' + i % 26));
      b.objects.push_back(t);
      // Files are stored under the hash of their logical name; the manifest below is stored the
      // same way.
      fs::path p = base / Core::GetFileNameMD5(b.name);
      auto bytes = content::EncodeBundle(b);
      FILE* f = std::fopen(p.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      storedPaths.push_back(p.string());
      entries.push_back({b.name, 1, std::nullopt});
    }
    auto manifest = Core::EncodeManifest(entries);
    FILE* f = std::fopen((base / Core::GetFileNameMD5("bundleresources.tavik3d")).c_str(), "wb");
    std::fwrite(manifest.data(), 1, manifest.size(), f);
    std::fclose(f);
    // The bundles and the manifest are on disk by now. The content root is set before the file
    // layer starts, and the manager comes after both.
    Core::FileStreamNative::GameSetContentRoot((root / "pkg").string());
    Core::FileStreamNative::GameInitialize();
    mgr = std::make_unique<Core::ResManager>();
    mgr->Init();
    mgr->SetMaxBatchLoadCount(32);
    // Uses the same numbers, 0 to 1999, that gave the bundles their order in the manifest.
    for (int i = 0; i < kBundles; ++i) recs.push_back(mgr->GetResource(static_cast<int32_t>(i), true));
    for (auto& r : recs) (void)r->Path();  // the location is found once per record, not per load
  }
  // Takes things down in order: background work finishes first, then the manager goes while the
  // runtime and the file layer are still up.
  ~World() {
    content::BackgroundWorkers::WaitIdle();
    mgr.reset();
    scratch.Stop();
    Core::FileStreamNative::GameCleanup();
  }
  // The frame, with a zero time step, frees what the closed bundles left.
  void UnloadAll() {
    for (auto& r : recs) mgr->UnloadResource(r, true);
    scratch.Rt().RunFrame(0.0);
  }
};

World& W() {
  static World w;
  return w;
}

void BM_AsyncLoad2000(benchmark::State& state) {
  World& w = W();
  long frames = 0;
  for (auto _ : state) {
    // The callbacks hold references to these locals, so the loop below must not end before all
    // 2,000 have reported.
    int done = 0, failed = 0;
    for (auto& r : w.recs)
      w.mgr->LoadResourceAsync(r, [&](bool ok, const Core::ResRef&) {
        // A failed load counts as done too; otherwise one failure would keep the frame loop
        // running forever.
        ++done;
        failed += !ok;
      });
    // Frames as fast as they come, until the last completion arrives.
    while (done < kBundles) { w.scratch.Rt().RunFrame(0.0); ++frames; }
    if (failed) state.SkipWithError("a load failed");
    // Unloading is kept out of the measured time.
    state.PauseTiming();
    w.UnloadAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
  // The average per iteration: 60 frames over 3 iterations give 20.
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_SyncLoad2000(benchmark::State& state) {
  World& w = W();
  for (auto _ : state) {
    // Unlike the asynchronous case, no frame runs inside the timed part.
    for (auto& r : w.recs) w.mgr->LoadResource(r);
    state.PauseTiming();
    w.UnloadAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}

void BM_RawParallelReads2000(benchmark::State& state) {
  World& w = W();
  std::atomic<size_t> bytes{0};
  // One job per worker, each taking the next file until none is left: the
  // workers read without a hand-off per file.
  const size_t workers = std::max<size_t>(1, content::BackgroundWorkers::ThreadCount());
  for (auto _ : state) {
    // Starts at zero in each iteration, so every file is read again.
    std::atomic<size_t> next{0};
    std::vector<std::function<void()>> jobs;
    for (size_t k = 0; k < workers; ++k)
      jobs.emplace_back([&bytes, &next, &w] {
        // Kept across a worker's files, so its memory is reused once it is large enough.
        std::vector<uint8_t> buf;
        // fetch_add hands each index to exactly one worker. Each worker stops at its first index
        // past the end, so with 4 workers the counter finishes at 2004.
        for (size_t i; (i = next.fetch_add(1)) < w.storedPaths.size();) {
          FILE* f = std::fopen(w.storedPaths[i].c_str(), "rb");
          std::fseek(f, 0, SEEK_END);
          long n = std::ftell(f);
          std::fseek(f, 0, SEEK_SET);
          buf.resize(static_cast<size_t>(n));
          bytes += std::fread(buf.data(), 1, buf.size(), f);
          std::fclose(f);
        }
      });
    content::BackgroundWorkers::RunAll(jobs);
    // The jobs use next by reference, so none may still be running when the iteration ends and it
    // goes out of scope.
    content::BackgroundWorkers::WaitIdle();
  }
  benchmark::DoNotOptimize(bytes.load());
  state.SetItemsProcessed(state.iterations() * kBundles);
}

}  // namespace

// Much of the work is on other threads, which the main thread's CPU time would not show, so wall
// time is used.
BENCHMARK(BM_AsyncLoad2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncLoad2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawParallelReads2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// These names must match the registered ones, including the suffix that UseRealTime adds.
GC_BENCH_RATIOS({{"BM_AsyncLoad2000/real_time", "BM_RawParallelReads2000/real_time", "real_time"},
                 {"BM_AsyncLoad2000/real_time", "BM_SyncLoad2000/real_time", "real_time"}});
