// VectorLines drawing 1,000 dashed lines in one frame, against emitting the
// same vertices, computed beforehand, in a plain loop: with the same points
// every frame, and with every point moved each frame (each side copies the
// frame's points into the lists; only VectorLines reads them).
#include <random>

#include "platform/engine/camera.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "ui/vector_lines.h"

namespace {

using engine::Vector3;

constexpr int kLines = 1000;

struct Scene {
  benchsupport::ScratchRuntime rt{"vector-lines-bench"};
  std::vector<std::shared_ptr<Core::Line>> lines;
  std::vector<std::shared_ptr<std::vector<Vector3>>> lists;
  // The points of every line in two places, and what the lines emit, in
  // order, for each.
  std::vector<Vector3> points[2];
  std::vector<Vector3> vertices[2];
  std::shared_ptr<engine::Material> material = engine::Material::Create("lines");
  Core::VectorLines* drawer = nullptr;

  Scene() {
    engine::SceneObject::Create("camera")->AddComponent<engine::Camera>()->SetIsMain(true);
    drawer = Core::VectorLines::instance();
    drawer->lineMaterial = material;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(-50, 50);
    for (int i = 0; i < kLines; ++i) {
      auto pts = std::make_shared<std::vector<Vector3>>();
      for (int k = 0; k < 3; ++k) {
        pts->push_back({at(rng), 0, at(rng)});
        points[0].push_back(pts->back());
        points[1].push_back(pts->back() + Vector3{0.25f, 0, 0.5f});
      }
      lists.push_back(pts);
      lines.push_back(Core::Line::Create(Core::LineType::Dashed, pts, 4));
    }
    for (int place = 1; place >= 0; --place) {
      MoveTo(place);
      engine::ImmediateDrawing::BeginFrame(0);
      drawer->OnPostRender();
      for (const auto& s : engine::ImmediateDrawing::Current().segments) {
        vertices[place].push_back(s.from);
        vertices[place].push_back(s.to);
      }
    }
  }
  void MoveTo(int place) {
    const Vector3* p = points[place].data();
    for (auto& list : lists)
      for (Vector3& v : *list) v = *p++;
  }
};

Scene& Get() {
  static Scene s;
  return s;
}

void PlainLoop(const std::vector<Vector3>& vertices, const Scene& s) {
  engine::GL::SetPass(s.material, 0);
  engine::GL::Begin(engine::GL::Lines);
  engine::GL::Color({0.5f, 0.5f, 0.5f, 1});
  for (const Vector3& v : vertices) engine::GL::Vertex(v);
  engine::GL::End();
}

// Frames with the points in the first place, or moving them from one place
// to the other each frame; draw(scene, place) draws one.
template <class Draw>
void Frames(benchmark::State& state, bool moving, Draw draw) {
  Scene& s = Get();
  s.MoveTo(0);
  int64_t frame = 1, items = 0;
  for (auto _ : state) {
    const int place = moving ? static_cast<int>(frame & 1) : 0;
    if (moving) s.MoveTo(place);
    engine::ImmediateDrawing::BeginFrame(frame++);
    draw(s, place);
    items += static_cast<int64_t>(s.vertices[place].size());
  }
  state.SetItemsProcessed(items);
}

void Lines(Scene& s, int) { s.drawer->OnPostRender(); }
void Plain(Scene& s, int place) { PlainLoop(s.vertices[place], s); }

void BM_VectorLines(benchmark::State& state) { Frames(state, false, Lines); }
void BM_PlainLoop(benchmark::State& state) { Frames(state, false, Plain); }
void BM_VectorLinesMoving(benchmark::State& state) { Frames(state, true, Lines); }
void BM_PlainLoopMoving(benchmark::State& state) { Frames(state, true, Plain); }

BENCHMARK(BM_VectorLines);
BENCHMARK(BM_PlainLoop);
BENCHMARK(BM_VectorLinesMoving);
BENCHMARK(BM_PlainLoopMoving);

}  // namespace

GC_BENCH_RATIOS({{"BM_VectorLines", "BM_PlainLoop", "items_per_second", "1,000 dashed lines a frame"},
                 {"BM_VectorLinesMoving", "BM_PlainLoopMoving", "items_per_second",
                  "1,000 dashed lines a frame, every point moved each frame"}});
