// VectorLines drawing 1,000 dashed lines in one frame, against emitting the
// same vertices, computed beforehand, in a plain loop.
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
  std::vector<Vector3> vertices;  // what the lines emit, in order
  std::shared_ptr<engine::Material> material = engine::Material::Create("lines");
  Core::VectorLines* drawer = nullptr;

  Scene() {
    engine::SceneObject::Create("camera")->AddComponent<engine::Camera>()->SetIsMain(true);
    drawer = Core::VectorLines::instance();
    drawer->lineMaterial = material;
    // A fixed seed, so that repeated runs of one build draw the same lines.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(-50, 50);
    for (int i = 0; i < kLines; ++i) {
      auto pts = std::make_shared<std::vector<Vector3>>();
      for (int k = 0; k < 3; ++k) pts->push_back({at(rng), 0, at(rng)});
      lines.push_back(Core::Line::Create(Core::LineType::Dashed, pts, 4));
    }
    // Draws frame 0 once, untimed, to record what the drawer emits; the benchmarks then number
    // their own frames from 1.
    engine::ImmediateDrawing::BeginFrame(0);
    drawer->OnPostRender();
    for (const auto& s : engine::ImmediateDrawing::Current().segments) {
      // Flattened to end points in pairs: segment k becomes vertices 2k and 2k + 1, the order in
      // which GL::Lines takes them back in BM_PlainLoop.
      vertices.push_back(s.from);
      vertices.push_back(s.to);
    }
  }
};

Scene& Get() {
  static Scene s;
  return s;
}

void BM_VectorLines(benchmark::State& state) {
  Scene& s = Get();
  int64_t frame = 1;
  for (auto _ : state) {
    engine::ImmediateDrawing::BeginFrame(frame++);
    s.drawer->OnPostRender();
  }
  // The items are vertices, not lines. Both benchmarks count the same number per frame, so their
  // rates compare as their frame times do: 2 us here against 1 us there is a ratio of 0.5.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.vertices.size()));
}

void BM_PlainLoop(benchmark::State& state) {
  Scene& s = Get();
  int64_t frame = 1;
  for (auto _ : state) {
    engine::ImmediateDrawing::BeginFrame(frame++);
    // One pass, one Begin and one colour serve all the vertices, so this loop costs little beyond
    // the Vertex calls themselves.
    engine::GL::SetPass(s.material, 0);
    engine::GL::Begin(engine::GL::Lines);
    engine::GL::Color({0.5f, 0.5f, 0.5f, 1});
    for (const Vector3& v : s.vertices) engine::GL::Vertex(v);
    engine::GL::End();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.vertices.size()));
}

BENCHMARK(BM_VectorLines);
BENCHMARK(BM_PlainLoop);

}  // namespace

GC_BENCH_RATIOS({{"BM_VectorLines", "BM_PlainLoop", "items_per_second", "1,000 dashed lines a frame"}});
