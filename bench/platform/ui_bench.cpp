// One pointer event through the event system with 10,000 UI graphics on
// screen, against a plain loop that tests the same rectangles top first.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "support/ratio_main.h"

namespace {

constexpr int kCols = 100, kRows = 100;  // 10,000 graphics of 12 x 7 px

// The positions the pointer visits: one per cell of a coarse walk, so that
// most events also leave one graphic and enter another.
std::vector<engine::Vector2> Walk() {
  std::vector<engine::Vector2> p;
  for (int i = 0; i < 997; ++i) p.push_back({static_cast<float>((i * 37) % 1200) + 3, static_cast<float>((i * 53) % 700) + 3});
  return p;
}

void BM_EventSystemPointerMove(benchmark::State& state) {
  engine::RuntimeConfig cfg;
  engine::Runtime rt(cfg);
  engine::SceneObject* canvasObj = engine::SceneObject::Create("Canvas");
  auto* root = canvasObj->AddComponent<ui::RectTransform>();
  canvasObj->AddComponent<ui::Canvas>()->UpdateLayout();
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) {
      engine::SceneObject* so = engine::SceneObject::Create("G");
      auto* r = so->AddComponent<ui::RectTransform>();
      r->SetParent(root, false);
      r->SetAnchorMin({0, 0});
      r->SetAnchorMax({0, 0});
      r->SetPivot({0, 0});
      r->SetSizeDelta({12, 7});
      r->SetAnchoredPosition({static_cast<float>(x * 12), static_cast<float>(y * 7)});
      so->AddComponent<ui::Image>();
    }
  ui::EventSystem* es = ui::EventSystem::Ensure();
  rt.RunFrame(0.016);
  auto walk = Walk();
  size_t i = 0;
  for (auto _ : state) {
    es->ProcessPointer({ui::PointerCommand::Kind::Move, walk[i], 0});
    benchmark::DoNotOptimize(es->Pointer()->pointerEnter.Get());
    i = (i + 1) % walk.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventSystemPointerMove);

void BM_PlainRectLoop(benchmark::State& state) {
  std::vector<engine::Rect> rects;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) rects.push_back({static_cast<float>(x * 12), static_cast<float>(y * 7), 12, 7});
  auto walk = Walk();
  size_t i = 0;
  for (auto _ : state) {
    int hit = -1;
    for (size_t k = rects.size(); k-- > 0;)
      if (rects[k].Contains(walk[i])) {
        hit = static_cast<int>(k);
        break;
      }
    benchmark::DoNotOptimize(hit);
    i = (i + 1) % walk.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRectLoop);

}  // namespace

GC_BENCH_RATIOS({{"BM_EventSystemPointerMove", "BM_PlainRectLoop", "real_time"}});
