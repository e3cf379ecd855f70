// Resource manager against plain containers and plain file reads, in one run:
//  - GetResource lookups on manifests of 1k, 10k and 100k entries, against a
//    plain hash-map lookup of the same listed names;
//  - synchronous LoadResource of 2,000 small bundles, against reading the
//    same stored files whole with fopen/fread.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

struct World {
  benchsupport::ScratchRuntime scratch{"res-bench"};
  const fs::path& root = scratch.Dir();
  std::unique_ptr<Core::ResManager> mgr;
  std::vector<std::string> lookupNames;  // logical names, as scripts pass them
  std::vector<std::string> storedPaths;  // the bundles' stored files
  std::unordered_map<std::string, int> plain;
  std::vector<Core::ManifestEntry> bundles;
  int size = 0;

  World() {
    const fs::path base = root / "pkg" / "Resources" / "Base";
    std::vector<Core::ManifestEntry> entries;
    for (int i = 0; i < kBundles; ++i) {
      content::BundleDesc b;
      b.name = "b/bundle" + std::to_string(i) + ".ab";
      content::ObjectDesc t;
      t.kind = content::ObjectKind::Text;
      t.name = "t";
      t.bytes.assign(200, static_cast<uint8_t>('a' + i % 26));
      b.objects.push_back(t);
      fs::path p = base / Core::GetFileNameMD5(b.name);
      WriteBytes(p, content::EncodeBundle(b));
      storedPaths.push_back(p.string());
      entries.push_back({b.name, 1, std::nullopt});
    }
    bundles = entries;
    Core::FileStreamNative::GameSetContentRoot((root / "pkg").string());
    Core::FileStreamNative::GameInitialize();
    mgr = std::make_unique<Core::ResManager>();
    Resize(10000);
  }
  // The manager started again on a manifest of n entries (the bundles
  // first), with the lookup names and the plain map of the same names.
  void Resize(int n) {
    if (n == size) return;
    size = n;
    std::vector<Core::ManifestEntry> entries(bundles.begin(), bundles.begin() + std::min(n, kBundles));
    for (int i = kBundles; static_cast<int>(entries.size()) < n; ++i)
      entries.push_back({"ui/file" + std::to_string(i) + ".txt.ab", 0, std::nullopt});
    lookupNames.clear();
    plain.clear();
    for (int i = 0; i < n; i += 7) {
      std::string listed = entries[static_cast<size_t>(i)].name;
      lookupNames.push_back(listed.substr(0, listed.size() - 3));
    }
    for (size_t i = 0; i < entries.size(); ++i) plain.emplace(entries[i].name, static_cast<int>(i));
    WriteBytes(root / "pkg" / "Resources" / "Base" / Core::GetFileNameMD5("bundleresources.tavik3d"),
               Core::EncodeManifest(entries));
    mgr->Destroy();
    mgr->Init();
    mgr->SetLanguage("");  // plain names only, like the map it is measured against
  }
  ~World() {
    mgr.reset();
    scratch.Stop();
    Core::FileStreamNative::GameCleanup();
  }
};

World& W() {
  static World w;
  return w;
}

void BM_GetResource(benchmark::State& state) {
  World& w = W();
  w.Resize(static_cast<int>(state.range(0)));
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    hits += w.mgr->GetResource(w.lookupNames[i], std::string()) != nullptr;
    if (++i == w.lookupNames.size()) i = 0;
  }
  if (hits == 0) state.SkipWithError("no hits");
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainMapLookup(benchmark::State& state) {
  World& w = W();
  w.Resize(static_cast<int>(state.range(0)));
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    hits += w.plain.count(w.lookupNames[i] + ".ab");
    if (++i == w.lookupNames.size()) i = 0;
  }
  if (hits == 0) state.SkipWithError("no hits");
  state.SetItemsProcessed(state.iterations());
}

void BM_LoadResource2000(benchmark::State& state) {
  World& w = W();
  w.Resize(10000);
  std::vector<Core::ResRef> recs;
  for (int i = 0; i < kBundles; ++i) recs.push_back(w.mgr->GetResource(static_cast<int32_t>(i), true));
  for (auto& r : recs) (void)r->Path();  // the location is found once per record, not per load
  for (auto _ : state) {
    for (auto& r : recs) w.mgr->LoadResource(r);
    state.PauseTiming();
    for (auto& r : recs) w.mgr->UnloadResource(r, true);
    w.scratch.Rt().RunFrame(0.0);  // frees what the closed bundles left
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}

void BM_ReadFiles2000(benchmark::State& state) {
  World& w = W();
  std::vector<uint8_t> buf;
  for (auto _ : state) {
    for (auto& p : w.storedPaths) {
      FILE* f = std::fopen(p.c_str(), "rb");
      std::fseek(f, 0, SEEK_END);
      long n = std::ftell(f);
      std::fseek(f, 0, SEEK_SET);
      buf.resize(static_cast<size_t>(n));
      size_t got = std::fread(buf.data(), 1, buf.size(), f);
      std::fclose(f);
      benchmark::DoNotOptimize(got);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}

}  // namespace

// Each size's pair runs back to back, on the same manifest.
BENCHMARK(BM_GetResource)->Arg(1000);
BENCHMARK(BM_PlainMapLookup)->Arg(1000);
BENCHMARK(BM_GetResource)->Arg(10000);
BENCHMARK(BM_PlainMapLookup)->Arg(10000);
BENCHMARK(BM_GetResource)->Arg(100000);
BENCHMARK(BM_PlainMapLookup)->Arg(100000);
BENCHMARK(BM_LoadResource2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFiles2000)->Unit(benchmark::kMillisecond);

GC_BENCH_RATIOS({{"BM_GetResource/1000", "BM_PlainMapLookup/1000", "items_per_second"},
                 {"BM_GetResource/10000", "BM_PlainMapLookup/10000", "items_per_second"},
                 {"BM_GetResource/100000", "BM_PlainMapLookup/100000", "items_per_second"},
                 {"BM_LoadResource2000", "BM_ReadFiles2000", "real_time"}});
