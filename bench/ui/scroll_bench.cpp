// The virtualised scroll view: (a) one scroll step (the content moved by one
// row, then RefreshCellVisible) with 1,000 to 1,000,000 cells, which must not
// grow with the cell count; (c) a whole frame of a dragged list showing 60
// cells, against the same frame with the UI switched off.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "platform/engine/ui/scroll_rect.h"
#include "res/prefab_pool.h"
#include "res/res_components.h"
#include "res/res_manager.h"
#include "storage/file_stream_native.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "tools/contentpack/contentpack.h"
#include "ui/scroll_view.h"
#include "ui/ui_components.h"

namespace {

namespace fs = std::filesystem;
using engine::Vector2;

void Write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << s;
}

// A cell of a fixed size: no template is measured while the list is built.
class FixedCell : public Core::ScrollViewCell {
 public:
  void OnFreshSize() override {
    Width = 100;
    Height = 50;
  }
};

ui::RectTransform* MakeRect(const std::string& name, engine::Transform* parent, Vector2 size) {
  auto* so = engine::SceneObject::Create(name);
  auto* rt = so->AddComponent<ui::RectTransform>();
  if (parent) rt->SetParent(parent, false);
  rt->SetAnchorMin({0, 1});
  rt->SetAnchorMax({0, 1});
  rt->SetPivot({0, 1});
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition({0, 0});
  return rt;
}

// A package with the cell template, the pool over it, and a canvas.
struct World {
  benchsupport::ScratchRuntime scratch{"scroll-bench"};
  std::unique_ptr<Core::ResManager> mgr;
  std::unique_ptr<Core::PrefabPool> pool;
  ui::RectTransform* canvas = nullptr;

  World() {
    fs::path src = scratch.Dir() / "src", pkg = scratch.Dir() / "pkg";
    Write(src / "package.json", R"({"Version":"1.0.0"})");
    Write(src / "bundles/ui/Cell.json", R"({"objects":[{"type":"template","name":"ui/Cell","root":{"name":"Cell",
        "components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],
                        "sizeDelta":[100,50]}},{"type":"RRPrefab"},{"type":"Image"}]}}]})");
    ui::RegisterComponents();
    Core::RegisterResComponents();
    contentpack::Pack(src.string(), pkg.string());
    Core::FileStreamNative::GameSetContentRoot(pkg.string());
    Core::FileStreamNative::GameInitialize();
    mgr = std::make_unique<Core::ResManager>();
    mgr->Init();
    pool = std::make_unique<Core::PrefabPool>();
    pool->Init();
    Core::RegisterUIComponents([this] { return pool.get(); });
    canvas = MakeRect("Canvas", nullptr, {0, 0});
    canvas->GetSceneObject()->AddComponent<ui::Canvas>();
  }
  ~World() {
    Core::RegisterUIComponents(nullptr);
    pool.reset();
    mgr.reset();
    scratch.Stop();
    Core::FileStreamNative::GameCleanup();
  }
};

World& W() {
  static World w;
  return w;
}

struct List {
  Core::ScrollViewControl* control;
  ui::RectTransform* content;
  ui::RectTransform* view;
};

List MakeList(Vector2 viewSize, int cells) {
  ui::RectTransform* view = MakeRect("View", W().canvas->GetTransform(), viewSize);
  auto* so = view->GetSceneObject();
  so->AddComponent<ui::Image>();
  auto* sr = so->AddComponent<ui::ScrollRect>();
  sr->SetHorizontal(false);
  sr->SetInertia(false);
  sr->SetMovementType(ui::ScrollRect::MovementType::Unrestricted);
  ui::RectTransform* content = MakeRect("Content", view, {viewSize.x, 0});
  sr->SetContent(content);
  auto* ctl = so->AddComponent<Core::ScrollViewControl>();
  ctl->InitControl();
  for (int i = 0; i < cells; ++i) {
    auto c = std::make_shared<FixedCell>();
    c->SetPrefabName("ui/Cell");
    ctl->AddCellBack(std::move(c));
  }
  ctl->RefreshCellVisible();
  return {ctl, content, view};
}

// (a) One row down and back, alternately: three cells leave and three enter.
void BM_ScrollStep(benchmark::State& state) {
  World& w = W();
  List l = MakeList({300, 500}, static_cast<int>(state.range(0)));
  // Far into the list, so that the search is a full one.
  float base = 50.0f * static_cast<float>(state.range(0) / 3 / 2);
  l.content->SetAnchoredPosition({0, base});
  l.control->RefreshCellVisible();
  float y = base;
  for (auto _ : state) {
    y = y == base ? base + 50 : base;
    l.content->SetAnchoredPosition({0, y});
    l.control->RefreshCellVisible();
    benchmark::DoNotOptimize(l.control->VisibleStart());
  }
  l.control->RemoveAllCells();
  engine::Object::Destroy(l.view->GetSceneObject());
  w.scratch.Rt().RunFrame(0);
}
BENCHMARK(BM_ScrollStep)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// (c) A list of 10,000 cells showing 60 (six a row, ten rows), dragged up and
// down by a row every frame.
struct Dragged {
  List list;
  Dragged() : list(MakeList({600, 500}, 10000)) {}
};

Dragged& D() {
  static Dragged d;
  return d;
}

void BM_FrameDraggingList(benchmark::State& state) {
  World& w = W();
  Dragged& d = D();
  engine::Runtime& rt = w.scratch.Rt();
  using K = ui::PointerCommand::Kind;
  d.list.view->GetSceneObject()->SetActive(true);
  // A fresh press each run: switching the list off in between ends its drag.
  ui::EventSystem::QueuePointer({K::Down, {300, 400}, 0});
  rt.RunFrame(1.0 / 60);
  ui::EventSystem::QueuePointer({K::Move, {300, 460}, 0});  // past the threshold
  rt.RunFrame(1.0 / 60);
  float y = 460, moved = 0, from = d.list.content->AnchoredPosition().y;
  for (auto _ : state) {
    y = y == 460 ? 510 : 460;
    ui::EventSystem::QueuePointer({K::Move, {300, y}, 0});
    rt.RunFrame(1.0 / 60);
    float now = d.list.content->AnchoredPosition().y;
    moved += now > from ? now - from : from - now;
    from = now;
  }
  ui::EventSystem::QueuePointer({K::Up, {300, y}, 0});
  rt.RunFrame(1.0 / 60);
  state.counters["visible"] = static_cast<double>(d.list.control->VisibleCells().size());
  state.counters["rows_moved_per_frame"] = moved / 50 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameDraggingList)->Unit(benchmark::kMicrosecond);

void BM_FrameWithoutUI(benchmark::State& state) {
  World& w = W();
  Dragged& d = D();
  engine::Runtime& rt = w.scratch.Rt();
  d.list.view->GetSceneObject()->SetActive(false);
  for (auto _ : state) rt.RunFrame(1.0 / 60);
  d.list.view->GetSceneObject()->SetActive(true);
}
BENCHMARK(BM_FrameWithoutUI)->Unit(benchmark::kMicrosecond);

}  // namespace

GC_BENCH_RATIOS({{"BM_ScrollStep/1000000", "BM_ScrollStep/1000", "real_time", "scroll step, 1,000,000 vs 1,000 cells"},
                 {"BM_ScrollStep/100000", "BM_ScrollStep/1000", "real_time", "scroll step, 100,000 vs 1,000 cells"},
                 {"BM_FrameDraggingList", "BM_FrameWithoutUI", "real_time", "frame, dragged 60-cell list vs no UI"}});
