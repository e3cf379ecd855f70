// A 1280x720 frame of a UI of 2,000 raw images on one canvas through the
// scene walk (draw list, graphic meshes, batching, the OpenGL ES backend):
// batched against one draw call per quad. The images come in runs of 50
// sharing a texture, four textures in turn, so the batched frame needs 40
// calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/render/scene_walk.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "render/bench_frame.h"
#include "support/ratio_main.h"

namespace {

using namespace engine;
using namespace engine::render;

constexpr int kImages = 2000, kRun = 50;

void Frame(benchmark::State& state, bool batching) {
  std::unique_ptr<Renderer> r = benchframe::GLOrSkip(state, batching);
  if (!r) return;
  RuntimeConfig cfg;
  cfg.screenWidth = 1280;
  cfg.screenHeight = 720;
  Runtime rt(cfg);
  const auto textures = benchframe::FourTextures();
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<ui::RectTransform>();
  canvas->AddComponent<ui::Canvas>();
  for (int i = 0; i < kImages; ++i) {
    SceneObject* o = SceneObject::Create("Image");
    auto* rect = o->AddComponent<ui::RectTransform>();
    rect->SetParent(canvas->GetTransform(), false);
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({0, 0});
    rect->SetPivot({0, 0});
    rect->SetAnchoredPosition({static_cast<float>((i * 37) % 1240), static_cast<float>((i * 53) % 680)});
    rect->SetSizeDelta({32, 32});
    auto* image = o->AddComponent<ui::RawImage>();
    image->SetTexture(textures[(i / kRun) % 4].get());
    image->SetColor({1, 1, 1, 0.8f});
  }
  rt.RunFrame(1.0 / 30);
  SceneWalk walk(*r);
  for (auto _ : state) {
    walk.DrawFrame();
    r->ReadPixels();  // waits for the GPU, so the frame time is the whole frame
  }
  state.counters["draw_calls"] = r->LastFrame().drawCalls;
  state.counters["triangles"] = r->LastFrame().triangles;
  rt.Shutdown();
}

void BM_SceneWalkUIBatched(benchmark::State& state) { Frame(state, true); }
void BM_SceneWalkUIUnbatched(benchmark::State& state) { Frame(state, false); }
BENCHMARK(BM_SceneWalkUIBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneWalkUIUnbatched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

GC_BENCH_RATIOS({{"BM_SceneWalkUIBatched/real_time", "BM_SceneWalkUIUnbatched/real_time", "draw_calls"},
                 {"BM_SceneWalkUIBatched/real_time", "BM_SceneWalkUIUnbatched/real_time", "real_time"}});
