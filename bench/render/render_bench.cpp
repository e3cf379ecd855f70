// 2,000 UI quads in a 1280x720 frame on the OpenGL ES backend: batched (one
// draw call per run of material and texture) against one call per quad.
// The quads come in runs of 50 sharing a texture, four textures in turn, so
// the batched frame needs 40 calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "platform/engine/render/renderer.h"
#include "render/bench_frame.h"
#include "support/ratio_main.h"

namespace {

using namespace engine;
using namespace engine::render;

constexpr int kQuads = 2000, kRun = 50;

void Frame(benchmark::State& state, bool batching) {
  std::unique_ptr<Renderer> r = benchframe::GLOrSkip(state, batching);
  if (!r) return;
  const auto textures = benchframe::FourTextures();
  content::Material ui("ui", "UI/Default");
  std::vector<UIVertex> quads;
  for (int i = 0; i < kQuads; ++i) {
    const float x = static_cast<float>((i * 37) % 1240), y = static_cast<float>((i * 53) % 680);
    const Color c{1, 1, 1, 0.8f};
    quads.push_back({{x, y + 32, 0}, c, {0, 1}, {0, 1}});
    quads.push_back({{x + 32, y + 32, 0}, c, {1, 1}, {1, 1}});
    quads.push_back({{x + 32, y, 0}, c, {1, 0}, {1, 0}});
    quads.push_back({{x, y, 0}, c, {0, 0}, {0, 0}});
  }
  for (auto _ : state) {
    r->BeginFrame(1280, 720, {0, 0, 0, 1});
    r->SetCamera(Matrix4x4{}, ScreenSpace(1280, 720));
    for (int i = 0; i < kQuads; ++i)
      r->DrawUIQuads(std::span(quads).subspan(static_cast<size_t>(i) * 4, 4), &ui, textures[(i / kRun) % 4].get());
    r->EndFrame();
    r->ReadPixels();  // waits for the GPU, so the frame time is the whole frame
  }
  state.counters["draw_calls"] = r->LastFrame().drawCalls;
  state.counters["triangles"] = r->LastFrame().triangles;
}

void BM_UIQuadsBatched(benchmark::State& state) { Frame(state, true); }
void BM_UIQuadsUnbatched(benchmark::State& state) { Frame(state, false); }
BENCHMARK(BM_UIQuadsBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UIQuadsUnbatched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

GC_BENCH_RATIOS({{"BM_UIQuadsBatched/real_time", "BM_UIQuadsUnbatched/real_time", "draw_calls"},
                 {"BM_UIQuadsBatched/real_time", "BM_UIQuadsUnbatched/real_time", "real_time"}});
