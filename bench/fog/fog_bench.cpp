// Grid fog against the library's basic field of view on the same map, radius
// and viewer positions; box fog with and without the quadtree.
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <random>

#include "fog/battle_fog_box_manager.h"
#include "fog/battle_fog_grid_manager.h"
#include "support/ratio_main.h"

namespace {

// Times the visibility result for one viewer at a time, once on a wall grid and once among rotated
// boxes. Each map is built on first use from a fixed seed, so the two benchmarks of a pair get the
// same obstacles and walk the same viewer list in the same order. The grid pair feeds one block
// array to both libraries, while the box pair differs in whether a quadtree or a full scan picks
// the boxes that cast shadows.
constexpr int kN = 256, kR = 32;

struct GridMap {
  // Cell (x, y) sits at index x + y * kN, and True marks a wall.
  std::shared_ptr<std::vector<engine::Bool8>> blocks =
      std::make_shared<std::vector<engine::Bool8>>(kN * kN, engine::Bool8::False);
  std::vector<std::pair<int, int>> viewers;
  GridMap() {
    std::mt19937 rng(3);
    std::bernoulli_distribution wall(0.3);
    for (auto& b : *blocks) b = engine::ToBool8(wall(rng));
    // Draws cells until 1024 open ones are found. With about 30% walls that takes roughly 1460
    // tries, and a cell may appear twice.
    while (viewers.size() < 1024) {
      int x = rng() % kN, y = rng() % kN;
      if (!engine::IsTrue((*blocks)[x + y * kN])) viewers.emplace_back(x, y);
    }
  }
};
const GridMap& Map() {
  static GridMap m;
  return m;
}

void BM_GridFogCompute(benchmark::State& state) {
  const GridMap& g = Map();
  Core::BattleFogGridManager m;
  m.Init(0, 0, kN, kN, kN, kN, g.blocks);
  m.SetVisibleRadius(kR);
  size_t i = 0;
  for (auto _ : state) {
    auto [x, y] = g.viewers[i++ % g.viewers.size()];
    // The added 0.5 moves the viewer off the cell corner, so cell (3, 7) is computed from (3.5,
    // 7.5).
    m.Compute(x + 0.5f, y + 0.5f);
    benchmark::DoNotOptimize(m.Triangles().data());
  }
}
BENCHMARK(BM_GridFogCompute);

void BM_LibtcodFovBasic(benchmark::State& state) {
  const GridMap& g = Map();
  TCOD_Map* map = TCOD_map_new(kN, kN);
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) {
      bool open = !engine::IsTrue((*g.blocks)[x + y * kN]);
      TCOD_map_set_properties(map, x, y, open, open);
    }
  size_t i = 0;
  for (auto _ : state) {
    auto [x, y] = g.viewers[i++ % g.viewers.size()];
    // The true argument also lights the walls that border the view.
    TCOD_map_compute_fov(map, x, y, kR, true, FOV_BASIC);
    benchmark::DoNotOptimize(TCOD_map_is_in_fov(map, x, y));
  }
  TCOD_map_delete(map);
}
BENCHMARK(BM_LibtcodFovBasic);

struct BoxMap {
  std::shared_ptr<Core::QuadTree> tree = std::make_shared<Core::QuadTree>(0, 0, 1000, 1000, 8);
  std::vector<std::shared_ptr<Core::PolyBox>> boxes;
  std::vector<engine::Vector2> viewers;
  BoxMap() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(1, 999), ext(0.5f, 4), ang(0, 3.14159f);
    while (boxes.size() < 10000) {
      engine::Vector2 c{pos(rng), pos(rng)};
      float hw = ext(rng) / 2, hh = ext(rng) / 2, a = ang(rng);
      // uy is ux turned by 90 degrees, so the corners below run round the rectangle in order. With
      // a = 0, P0 is lower left, P1 lower right, P2 upper right and P3 upper left.
      engine::Vector2 ux{std::cos(a), std::sin(a)}, uy{-ux.y, ux.x};
      auto b = std::make_shared<Core::PolyBox>();
      b->SetP0(c - ux * hw - uy * hh);
      b->SetP1(c + ux * hw - uy * hh);
      b->SetP2(c + ux * hw + uy * hh);
      b->SetP3(c - ux * hw + uy * hh);
      // A box the tree rejects is left out of the list too, so the scan and the quadtree work on
      // the same set.
      if (tree->Add(b, 0)) boxes.push_back(b);
    }
    while (viewers.size() < 1024) {
      engine::Vector2 v{pos(rng), pos(rng)};
      if (!tree->IsBoxBlockPoint(v)) viewers.push_back(v);
    }
  }
};
const BoxMap& Boxes() {
  static BoxMap m;
  return m;
}

void BM_BoxFogCompute(benchmark::State& state) {
  const BoxMap& b = Boxes();
  Core::BattleFogBoxManager m;
  m.SetBattleFogQuadTree(b.tree);
  m.SetShadowRadius(15);
  m.Init();
  size_t i = 0;
  for (auto _ : state) {
    engine::Vector2 v = b.viewers[i++ % b.viewers.size()];
    m.Compute(v.x, v.y);
    benchmark::DoNotOptimize(m.TriangleIndices().data());
  }
}
BENCHMARK(BM_BoxFogCompute);

// The same shadows with every box tested against the query circle.
void BM_BoxFogEveryBox(benchmark::State& state) {
  const BoxMap& b = Boxes();
  Core::BattleFogBoxManager m;
  m.SetShadowRadius(15);
  m.Init();
  size_t i = 0;
  for (auto _ : state) {
    engine::Vector2 v = b.viewers[i++ % b.viewers.size()];
    Core::PolyCircle circle;
    circle.SetCenter(v);
    // Must equal the shadow radius set above and in BM_BoxFogCompute, or the two benchmarks would
    // pick different boxes.
    circle.SetRadius(15);
    m.Clear();
    for (const auto& box : b.boxes)
      if (circle.IsCollided(*box)) m.AddBoxShadow(v, *box);
    benchmark::DoNotOptimize(m.TriangleIndices().data());
  }
}
BENCHMARK(BM_BoxFogEveryBox);

}  // namespace

GC_BENCH_RATIOS({{"BM_GridFogCompute", "BM_LibtcodFovBasic", "real_time", "grid fog, one viewer"},
                 {"BM_BoxFogCompute", "BM_BoxFogEveryBox", "real_time", "box fog, quadtree vs every box"}})
