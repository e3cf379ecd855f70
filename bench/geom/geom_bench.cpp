// Circle queries over 10,000 boxes: our quadtree against the physics
// library's dynamic tree query plus its overlap test, on the same shapes.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <random>

#include "geom/quad_tree.h"

namespace {

struct Scene {
  Core::QuadTree tree{0, 0, 1000, 1000, 8};
  std::vector<b2PolygonShape> shapes;
  b2DynamicTree dyn;
  std::vector<std::pair<engine::Vector2, float>> queries;
  Scene() {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(1, 999), ext(0.5f, 4), ang(0, 3.14159f), rad(0.5f, 6);
    shapes.reserve(10000);
    while (shapes.size() < 10000) {
      engine::Vector2 c{pos(rng), pos(rng)};
      float hw = ext(rng) / 2, hh = ext(rng) / 2, a = ang(rng);
      engine::Vector2 ux{std::cos(a), std::sin(a)}, uy{-ux.y, ux.x};
      auto b = std::make_shared<Core::PolyBox>();
      b->SetP0(c - ux * hw - uy * hh);
      b->SetP1(c + ux * hw - uy * hh);
      b->SetP2(c + ux * hw + uy * hh);
      b->SetP3(c - ux * hw + uy * hh);
      if (!tree.Add(b, 0)) continue;
      b2PolygonShape s;
      s.SetAsBox(hw, hh, {c.x, c.y}, a);
      s.m_radius = 0;
      shapes.push_back(s);
    }
    b2Transform id;
    id.SetIdentity();
    for (size_t i = 0; i < shapes.size(); ++i) {
      b2AABB box;
      shapes[i].ComputeAABB(&box, id, 0);
      dyn.CreateProxy(box, &shapes[i]);
    }
    for (int i = 0; i < 100000; ++i) queries.push_back({{pos(rng), pos(rng)}, rad(rng)});
  }
};
Scene& S() {
  static Scene s;
  return s;
}

void BM_QuadTreeFindCollision(benchmark::State& state) {
  Scene& s = S();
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
BENCHMARK(BM_QuadTreeFindCollision)->Unit(benchmark::kMillisecond);

struct Collector {
  const b2CircleShape* circle;
  std::vector<const b2PolygonShape*>* hits;
  b2Transform id;
  b2DynamicTree* tree;
  bool QueryCallback(int32 proxyId) {
    auto* shape = static_cast<const b2PolygonShape*>(tree->GetUserData(proxyId));
    if (b2TestOverlap(circle, 0, shape, 0, id, id)) hits->push_back(shape);
    return true;
  }
};

void BM_Box2DTreeQueryOverlap(benchmark::State& state) {
  Scene& s = S();
  std::vector<const b2PolygonShape*> hits;
  for (auto _ : state) {
    size_t total = 0;
    b2CircleShape c;
    Collector col{&c, &hits, {}, &s.dyn};
    col.id.SetIdentity();
    for (auto& [p, r] : s.queries) {
      c.m_p = {p.x, p.y};
      c.m_radius = r;
      hits.clear();
      b2AABB box{{p.x - r, p.y - r}, {p.x + r, p.y + r}};
      s.dyn.Query(&col, box);
      total += hits.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * s.queries.size());
}
BENCHMARK(BM_Box2DTreeQueryOverlap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
