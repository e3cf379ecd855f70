// The grid fog mesh rebuild (BattleFogGridMesh.RefreshVertices on a scene
// object) against building the same vertex and index arrays in a plain loop,
// for results of a 256x256 map with 30% walls.
#include <benchmark/benchmark.h>

#include <random>

#include "fog/battle_fog_mesh.h"
#include "platform/engine/bool8.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"

namespace {

// Times the step from a computed fog result to the vertex and index arrays of its mesh. 64
// managers are computed once and shared by both benchmarks, which take the next one on each pass,
// so consecutive rebuilds start from different results. The scene object version goes through the
// engine's components, while the plain loop builds a fan around the viewer's cell from the
// manager's list of cell pairs.
constexpr int kN = 256, kR = 32, kViewers = 64;

// Computed managers for viewers spread over the map.
struct Results {
  std::vector<std::shared_ptr<Core::BattleFogGridManager>> managers;
  Results() {
    auto blocks = std::make_shared<std::vector<engine::Bool8>>(kN * kN, engine::Bool8::False);
    std::mt19937 rng(3);
    std::bernoulli_distribution wall(0.3);
    for (auto& b : *blocks) b = engine::ToBool8(wall(rng));
    while (managers.size() < kViewers) {
      int x = rng() % kN, y = rng() % kN;
      // Wall cells hold no viewer. Nothing is added for them, so the loop goes on until 64
      // managers exist.
      if (engine::IsTrue((*blocks)[x + y * kN])) continue;
      auto m = std::make_shared<Core::BattleFogGridManager>();
      m->Init(0, 0, kN, kN, kN, kN, blocks);
      m->SetVisibleRadius(kR);
      m->Compute(x + 0.5f, y + 0.5f);
      managers.push_back(m);
    }
  }
};
const Results& Fans() {
  static Results r;
  return r;
}

void BM_GridFogMeshRefresh(benchmark::State& state) {
  benchsupport::ScratchRuntime rt("fogmesh");
  const Results& r = Fans();
  auto* go = engine::SceneObject::Create("fog");
  auto* filter = go->AddComponent<engine::MeshFilter>();
  go->AddComponent<engine::MeshRenderer>()->SetMaterial(std::make_shared<content::Material>("m", "Fog/Grid"));
  auto* fog = go->AddComponent<Core::BattleFogGridMesh>();
  size_t i = 0;
  for (auto _ : state) {
    fog->SetBFManager(r.managers[i++ % r.managers.size()]);
    fog->RefreshVertices();
    benchmark::DoNotOptimize(filter->GetMesh()->Triangles().data());
  }
}
BENCHMARK(BM_GridFogMeshRefresh);

// The same arrays straight from the pair lists: a flat cell-to-vertex table,
// the fan and its gap fill, then handed over as fresh arrays.
void BM_GridFogMeshPlainLoop(benchmark::State& state) {
  const Results& r = Fans();
  std::vector<int32_t> vertexOf(kN * kN, -1);
  std::vector<engine::Vector3> vertices;
  std::vector<int32_t> indices, used;
  size_t i = 0;
  for (auto _ : state) {
    const Core::BattleFogGridManager& m = *r.managers[i++ % r.managers.size()];
    // Resets only the entries the last pass touched, instead of refilling all 65,536.
    for (int32_t cell : used) vertexOf[cell] = -1;
    used.clear();
    vertices.clear();
    indices.clear();
    const auto& t = m.Triangles();
    const float g = m.GridSize();
    const int32_t xc = m.XCount();
    // Gives each cell one vertex at its centre, made on first use, and appends its index. With g =
    // 1 and xc = 256, cell 515 is column 3, row 2, and lands at (3.5, 0.966, 2.5).
    auto add = [&](int32_t cell) {
      int32_t& v = vertexOf[cell];
      if (v < 0) {
        v = static_cast<int32_t>(vertices.size());
        vertices.push_back({g * (cell % xc) + g * 0.5f, 0.966f, g * (cell / xc) + g * 0.5f});
        used.push_back(cell);
      }
      indices.push_back(v);
    };
    const int32_t o = m.ComputeOriginX() + m.ComputeOriginY() * xc;
    add(o);
    // Adding the origin first makes it vertex 0, which the fan below relies on. The index it
    // pushed belongs to no triangle and would shift all later ones, so it is dropped.
    indices.clear();
    const size_t pairs = t.size() / 2;
    for (size_t p = 0; p < pairs; ++p) {
      const int32_t a = t[2 * p], b = t[2 * p + 1];
      indices.push_back(0);
      add(a);
      add(b);
      // The last pair is followed by the first, so the seam of the fan gets the same gap test.
      const size_t j = p + 1 < pairs ? p + 1 : 0;
      if (t[2 * j] != b) continue;
      const int32_t c = t[2 * j + 1];
      const int s0x = a % xc - o % xc, s0y = a / xc - o / xc;
      // Projects the next edge b-c and the edge a-b on the direction from origin to a, and fills
      // when the next one heads further outward. With the origin at (0, 0), a = (4, 0), b = (4, 1)
      // and c = (5, 2), that is 4 > 0, so triangle origin-a-c is added.
      if (s0x * (c % xc - b % xc) + s0y * (c / xc - b / xc) > s0x * (b % xc - a % xc) + s0y * (b / xc - a / xc)) {
        indices.push_back(0);
        add(a);
        add(c);
      }
    }
    // Copies rather than moves, so the working vectors keep their capacity for the next pass.
    std::vector<engine::Vector3> outV = vertices;
    std::vector<int32_t> outI = indices;
    benchmark::DoNotOptimize(outV.data());
    benchmark::DoNotOptimize(outI.data());
  }
}
BENCHMARK(BM_GridFogMeshPlainLoop);

}  // namespace

GC_BENCH_RATIOS({{"BM_GridFogMeshRefresh", "BM_GridFogMeshPlainLoop", "real_time", "grid fog mesh rebuild, 256x256"}})
