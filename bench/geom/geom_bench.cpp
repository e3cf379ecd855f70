// Circle queries over 1k, 10k and 100k boxes: our quadtree against the
// physics library's dynamic tree query plus its overlap test, on the same
// shapes. The boxes keep one density: the map grows with their count.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "geom/quad_tree.h"
#include "support/ratio_main.h"

namespace {

// Times batches of 100,000 circle queries against a set of rotated boxes. A Scene holds every box
// twice, as a polygon in the quadtree and as a Box2D shape behind a tree proxy, along with the
// query list. S() builds one Scene per box count on first request and keeps it, so both benchmarks
// of a size run the same queries on the same boxes. Each pass runs the whole list and adds up the
// hits.
constexpr int kQueries = 100000;

struct Scene {
  Core::QuadTree tree;
  std::vector<b2PolygonShape> shapes;
  b2DynamicTree dyn;
  std::vector<std::pair<engine::Vector2, float>> queries;
  explicit Scene(size_t count) {
    // 10,000 boxes on 1000 x 1000, the others scaled to the same density.
    const float side = 1000 * std::sqrt(static_cast<float>(count) / 10000);
    tree.Init(0, 0, side, side, 8);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(1, side - 1), ext(0.5f, 4), ang(0, 3.14159f), rad(0.5f, 6);
    shapes.reserve(count);
    while (shapes.size() < count) {
      engine::Vector2 c{pos(rng), pos(rng)};
      float hw = ext(rng) / 2, hh = ext(rng) / 2, a = ang(rng);
      engine::Vector2 ux{std::cos(a), std::sin(a)}, uy{-ux.y, ux.x};
      auto b = std::make_shared<Core::PolyBox>();
      b->SetP0(c - ux * hw - uy * hh);
      b->SetP1(c + ux * hw - uy * hh);
      b->SetP2(c + ux * hw + uy * hh);
      b->SetP3(c - ux * hw + uy * hh);
      // A box the quadtree refuses is skipped before its Box2D twin is made, which keeps both sets
      // equal.
      if (!tree.Add(b, 0)) continue;
      b2PolygonShape s;
      s.SetAsBox(hw, hh, {c.x, c.y}, a);
      // Box2D gives polygons a thin skin that its overlap test and bounding boxes include. Zero
      // leaves the exact edges that the quadtree's polygon has.
      s.m_radius = 0;
      shapes.push_back(s);
    }
    // The shapes already contain their position and angle, so the transform must add nothing.
    b2Transform id;
    id.SetIdentity();
    // The proxies store raw pointers into shapes, so they are made only after it is full. Growing
    // shapes later, or copying a Scene, would leave them pointing at the wrong memory.
    for (size_t i = 0; i < shapes.size(); ++i) {
      b2AABB box;
      shapes[i].ComputeAABB(&box, id, 0);
      dyn.CreateProxy(box, &shapes[i]);
    }
    for (int i = 0; i < kQueries; ++i) queries.push_back({{pos(rng), pos(rng)}, rad(rng)});
  }
};
Scene& S(int64_t count) {
  static std::map<int64_t, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[count];
  if (!s) s = std::make_unique<Scene>(static_cast<size_t>(count));
  return *s;
}

void BM_QuadTreeFindCollision(benchmark::State& state) {
  Scene& s = S(state.range(0));
  std::vector<Core::PolygonPtr> hits;
  for (auto _ : state) {
    size_t total = 0;
    Core::PolyCircle c;
    for (auto& [p, r] : s.queries) {
      c.SetCenter(p);
      c.SetRadius(r);
      hits.clear();
      s.tree.FindCollision(c, &hits);
      total += hits.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * s.queries.size());
}
BENCHMARK(BM_QuadTreeFindCollision)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

struct Collector {
  const b2CircleShape* circle;
  std::vector<const b2PolygonShape*>* hits;
  b2Transform id;
  b2DynamicTree* tree;
  // Called for each proxy whose stored bounding box meets the query box. Those boxes are
  // axis-aligned and padded, so the exact circle test decides what counts as a hit. Returning true
  // continues the query, while false would end it early.
  bool QueryCallback(int32 proxyId) {
    auto* shape = static_cast<const b2PolygonShape*>(tree->GetUserData(proxyId));
    if (b2TestOverlap(circle, 0, shape, 0, id, id)) hits->push_back(shape);
    return true;
  }
};

void BM_Box2DTreeQueryOverlap(benchmark::State& state) {
  Scene& s = S(state.range(0));
  std::vector<const b2PolygonShape*> hits;
  for (auto _ : state) {
    size_t total = 0;
    b2CircleShape c;
    // Holds pointers to c and hits, so changing the circle in the loop is enough to set up the
    // next query.
    Collector col{&c, &hits, {}, &s.dyn};
    col.id.SetIdentity();
    for (auto& [p, r] : s.queries) {
      c.m_p = {p.x, p.y};
      c.m_radius = r;
      hits.clear();
      // The square around the circle: centre (10, 20) with radius 3 gives (7, 17) to (13, 23).
      b2AABB box{{p.x - r, p.y - r}, {p.x + r, p.y + r}};
      s.dyn.Query(&col, box);
      total += hits.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * s.queries.size());
}
BENCHMARK(BM_Box2DTreeQueryOverlap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

GC_BENCH_RATIOS({{"BM_QuadTreeFindCollision/1000", "BM_Box2DTreeQueryOverlap/1000", "real_time", "quadtree circle queries, 1k boxes"},
                 {"BM_QuadTreeFindCollision/10000", "BM_Box2DTreeQueryOverlap/10000", "real_time",
                  "quadtree circle queries, 10k boxes"},
                 {"BM_QuadTreeFindCollision/100000", "BM_Box2DTreeQueryOverlap/100000", "real_time",
                  "quadtree circle queries, 100k boxes"}})
