// The quadtree: placement and splits, queries, the walk and the map loader.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "geom/map_file.h"
#include "geom/quad_tree.h"

using namespace Core;
using engine::Vector2;

namespace {

std::shared_ptr<PolyBox> Rect(float x, float y, float w, float h, int id = 0) {
  auto b = std::make_shared<PolyBox>();
  b->SetP0({x, y});
  b->SetP1({x + w, y});
  b->SetP2({x + w, y + h});
  b->SetP3({x, y + h});
  b->SetID(id);
  return b;
}

// id -> (depth, region) as the walk reports them.
std::map<int, std::pair<int, int>> Where(const QuadTree& t) {
  std::map<int, std::pair<int, int>> out;
  t.Traverse([&](QuadTreeNode*, QuadTreeNode* parent, const PolygonPtr& obj, int deep, int region) {
    EXPECT_EQ(parent == nullptr, deep == 1);
    out[obj->ID()] = {deep, region};
  });
  return out;
}

class MapText : public ::testing::Test {
 protected:
  void SetUp() override {
    MapFileText::SetLoader([this](const std::string& name) -> std::optional<std::string> {
      auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
  }
  void TearDown() override { MapFileText::SetLoader({}); }
  std::map<std::string, std::string> files;
};

}  // namespace

TEST(QuadTreeTest, NinthBoxSplitsAndStraddlingBoxStays) {
  QuadTree t(0, 0, 16, 16, 4);
  // Eight boxes: one per quarter pair, the last across the centre.
  const float spots[8][2] = {{1, 1}, {9, 1}, {1, 9}, {9, 9}, {2, 2}, {10, 2}, {2, 10}, {7, 7}};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(t.Add(Rect(spots[i][0], spots[i][1], 2, 2, i), 0));
  EXPECT_EQ(t.Root()->ObjList().size(), 8u);
  EXPECT_FALSE(t.Root()->ChildList());

  ASSERT_TRUE(t.Add(Rect(12, 12, 1, 1, 8), 0));
  ASSERT_TRUE(t.Root()->ChildList());
  auto w = Where(t);
  EXPECT_EQ(w[7], std::make_pair(1, -1));  // across the centre: stays at the root
  EXPECT_EQ(w[0], std::make_pair(2, QuadTreeNode::LB));
  EXPECT_EQ(w[4], std::make_pair(2, QuadTreeNode::LB));
  EXPECT_EQ(w[1], std::make_pair(2, QuadTreeNode::RB));
  EXPECT_EQ(w[2], std::make_pair(2, QuadTreeNode::LT));
  EXPECT_EQ(w[3], std::make_pair(2, QuadTreeNode::RT));
  EXPECT_EQ(w[8], std::make_pair(2, QuadTreeNode::RT));
  EXPECT_EQ(t.Root()->ObjList().size(), 1u);
  // Child rectangles are the quarters.
  const auto& ch = *t.Root()->ChildList();
  EXPECT_EQ(ch[QuadTreeNode::LT]->GetAABB().Bottom(), 8);
  EXPECT_EQ(ch[QuadTreeNode::RB]->GetAABB().Left(), 8);
  EXPECT_EQ(ch[QuadTreeNode::RB]->GetAABB().Width(), 8);

  // A box that fits no child of a split node is stored at that node.
  ASSERT_TRUE(t.Add(Rect(6, 1, 4, 1, 9), 0));
  EXPECT_EQ(Where(t)[9], std::make_pair(1, -1));
  // Partly outside the root: refused, nothing stored.
  EXPECT_FALSE(t.Add(Rect(15, 15, 2, 2, 10), 0));
  EXPECT_EQ(Where(t).count(10), 0u);
}

TEST(QuadTreeTest, DepthRequestsAndLimit) {
  QuadTree t(0, 0, 16, 16, 8);
  ASSERT_TRUE(t.Add(Rect(1, 1, 1, 1, 1), 3));
  EXPECT_EQ(Where(t)[1], std::make_pair(3, QuadTreeNode::LB));
  ASSERT_TRUE(t.Add(Rect(13, 1, 1, 1, 2), -1));  // as deep as it fits: 16 -> 8 -> 4 -> 2 -> 1
  EXPECT_EQ(Where(t)[2].first, 5);

  QuadTree unlimited(0, 0, 16, 16, -1);  // never splits on its own
  for (int i = 0; i < 20; ++i) unlimited.Add(Rect(1, 1, 1, 1, i), 0);
  EXPECT_EQ(unlimited.Root()->ObjList().size(), 20u);
  EXPECT_FALSE(unlimited.Root()->ChildList());

  // A point-sized box with a deep request stops where the rectangle can no
  // longer be halved instead of splitting forever.
  QuadTree deep(0, 0, 1, 1, 8);
  auto dot = Rect(0, 0, 0, 0, 3);
  EXPECT_TRUE(deep.Add(dot, 1 << 30));
  EXPECT_GT(Where(deep)[3].first, 100);
  QuadTree same(0, 0, 1, 1, 1 << 30);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(same.Add(Rect(0, 0, 0, 0, i), 0));
}

TEST(QuadTreeTest, Queries) {
  QuadTree empty;
  PolyCircle c;
  c.SetCenter({2, 2});
  c.SetRadius(1);
  EXPECT_FALSE(empty.Add(Rect(0, 0, 1, 1), 0));
  EXPECT_FALSE(empty.FindCollision(c, nullptr));
  EXPECT_FALSE(empty.IsBoxBlockPoint({0, 0}));
  int calls = 0;
  empty.Traverse([&](auto*, auto*, auto&, int, int) { ++calls; });
  EXPECT_EQ(calls, 0);

  QuadTree t(0, 0, 16, 16, 4);
  EXPECT_FALSE(t.IsBoxBlockPoint({5, 5}));  // root without children or boxes
  for (int i = 0; i < 12; ++i) t.Add(Rect(static_cast<float>(i), static_cast<float>(i), 0.5f, 0.5f, i), 0);
  std::vector<PolygonPtr> hits;
  c.SetCenter({3.25f, 3.25f});
  c.SetRadius(1.2f);
  EXPECT_TRUE(t.FindCollision(c, &hits));
  ASSERT_EQ(hits.size(), 3u);  // boxes 2, 3 and 4
  std::vector<int> ids;
  for (auto& h : hits) ids.push_back(h->ID());
  // The split moved the root's boxes down from the last to the first.
  EXPECT_EQ(ids, (std::vector<int>{4, 3, 2}));
  EXPECT_TRUE(t.FindCollision(c, &hits));  // appended, not emptied
  EXPECT_EQ(hits.size(), 6u);
  EXPECT_TRUE(t.FindCollision(c, nullptr));
  c.SetCenter({30, 30});
  EXPECT_FALSE(t.FindCollision(c, nullptr));
  c.SetCenter({1.75f, 1.75f});
  c.SetRadius(0.2f);  // between boxes 1 and 2
  EXPECT_FALSE(t.FindCollision(c, nullptr));

  // A circle centred on the corner shared by the root's quarters.
  QuadTree q(0, 0, 16, 16, 4);
  for (int i = 0; i < 9; ++i) q.Add(Rect(9.0f + (i % 3) * 2, 9.0f + (i / 3) * 2, 1, 1, i), 0);
  ASSERT_TRUE(q.Root()->ChildList());
  PolyCircle atCorner;
  atCorner.SetCenter({8, 8});
  atCorner.SetRadius(2);
  hits.clear();
  EXPECT_TRUE(q.FindCollision(atCorner, &hits));
  EXPECT_EQ(hits.size(), 1u);

  EXPECT_TRUE(t.IsBoxBlockPoint({5.5f, 5.25f}));  // on an edge
  EXPECT_FALSE(t.IsBoxBlockPoint({5.75f, 5.25f}));
  EXPECT_FALSE(t.IsBoxBlockPoint({-1, 0}));
  // Other shapes do not block points.
  auto circle = std::make_shared<PolyCircle>();
  circle->SetCenter({14, 2});
  circle->SetRadius(1);
  t.Add(circle, 0);
  EXPECT_FALSE(t.IsBoxBlockPoint({14, 2}));
}

TEST_F(MapText, LoadsMapFiles) {
  files["one.json"] = R"({"MinX":0,"MinY":0,"Width":16,"Height":16,"CollisionObjs":[
      {"Deep":0,"ID":7,"Points":[{"x":1,"y":1},{"x":2,"y":1},{"x":2,"y":2},{"x":1,"y":2},{"x":9,"y":9}]}]})";
  files["deep.json"] = R"({"MinX":0,"MinY":0,"Width":16,"Height":16,"CollisionObjs":[
      {"Deep":0,"ID":1,"Points":[{"x":1,"y":1},{"x":2,"y":1},{"x":2,"y":2},{"x":1,"y":2}]},
      {"Deep":2,"ID":2,"Points":[{"x":12,"y":1},{"x":13,"y":1},{"x":13,"y":2},{"x":12,"y":2}]},
      {"Deep":0,"ID":3,"Points":[{"x":20,"y":1},{"x":21,"y":1},{"x":21,"y":2},{"x":20,"y":2}]}]})";
  QuadTree t;
  t.InitFromFile("one.json");
  EXPECT_EQ(t.MaxDeep(), 8);
  EXPECT_EQ(Where(t)[7], std::make_pair(1, -1));
  t.InitFromFile("deep.json");  // replaces the previous tree
  auto w = Where(t);
  EXPECT_EQ(w.size(), 2u);  // box 3 lies outside the root and is dropped
  EXPECT_EQ(w[1], std::make_pair(1, -1));
  EXPECT_EQ(w[2], std::make_pair(2, QuadTreeNode::RB));
}

TEST_F(MapText, BadMapFilesFailAsStated) {
  files["short.json"] = R"({"MinX":0,"MinY":0,"Width":16,"Height":16,"CollisionObjs":[
      {"Deep":0,"ID":1,"Points":[{"x":1,"y":1},{"x":2,"y":1},{"x":2,"y":2},{"x":1,"y":2}]},
      {"Deep":0,"ID":2,"Points":[{"x":1,"y":1},{"x":2,"y":1},{"x":2,"y":2}]}]})";
  files["empty.json"] = "";
  QuadTree t;
  EXPECT_THROW(t.InitFromFile("short.json"), IndexOutOfRangeError);
  EXPECT_EQ(Where(t).size(), 1u);  // the box before the short one is in

  EXPECT_THROW(t.InitFromFile("missing.json"), MapFileError);
  EXPECT_EQ(t.Root(), nullptr);
  t.Init(0, 0, 1, 1, 1);
  EXPECT_THROW(t.InitFromFile("empty.json"), MapFileError);
  EXPECT_EQ(t.Root(), nullptr);

  for (const char* bad : {"{", "[1,2]", R"({"Width":"wide"})", R"({"CollisionObjs":{}})",
                          R"({"CollisionObjs":[{"Deep":1e20,"Points":[]}]})", R"({"CollisionObjs":[3]})",
                          R"({"CollisionObjs":[{"Points":[1,2,3,4]}]})"}) {
    files["bad.json"] = bad;
    t.Init(0, 0, 1, 1, 1);
    EXPECT_THROW(t.InitFromFile("bad.json"), MapFormatError) << bad;
    EXPECT_EQ(t.Root(), nullptr) << bad;
  }
}

namespace {

// The query as a plain walk of the nodes: each node's rectangle against the
// collider, then each shape's x/y extents and the full test, in node order.
void WalkQuery(const QuadTreeNode* node, const Polygon& collider, std::vector<int>& out) {
  float x0, x1, y0, y1;
  collider.Project({1, 0}, x0, x1);
  collider.Project({0, 1}, y0, y1);
  const AABB& r = node->GetAABB();
  if (!Polygon::IsOverlap(x0, x1, r.Left(), r.Right()) || !Polygon::IsOverlap(y0, y1, r.Bottom(), r.Top())) return;
  if (!collider.IsCollidedAABB(r)) return;
  for (const auto& obj : node->ObjList()) {
    float a0, a1, b0, b1;
    obj->XYBounds(a0, a1, b0, b1);
    if (Polygon::IsOverlap(x0, x1, a0, a1) && Polygon::IsOverlap(y0, y1, b0, b1) && collider.IsCollided(*obj))
      out.push_back(obj->ID());
  }
  if (const auto& children = node->ChildList())
    for (const auto& child : *children)
      if (child) WalkQuery(child.get(), collider, out);
}

PolygonPtr TurnedBox(Vector2 c, float hw, float hh, float a, int id) {
  Vector2 ux{std::cos(a), std::sin(a)}, uy{-ux.y, ux.x};
  auto b = std::make_shared<PolyBox>();
  b->SetP0(c - ux * hw - uy * hh);
  b->SetP1(c + ux * hw - uy * hh);
  b->SetP2(c + ux * hw + uy * hh);
  b->SetP3(c - ux * hw + uy * hh);
  b->SetID(id);
  return b;
}

}  // namespace

// Shapes of every size (long ones straddle the split lines and stay high up),
// requested depths, and colliders of every kind: the query answers exactly
// what the walk of the nodes answers, in the same order.
TEST(QuadTreeTest, QueriesAnswerWhatTheWalkOfTheNodesAnswers) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0, 200), ang(0, 3.14159f), unit(0, 1);
  for (int scene = 0; scene < 4; ++scene) {
    QuadTree t(0, 0, 200, 200, scene == 3 ? 3 : 8);
    int id = 0;
    for (int i = 0; i < 3000; ++i) {
      const float size = unit(rng) < 0.05f ? 40 * unit(rng) : 3 * unit(rng);
      const int deep = i % 7 == 0 ? static_cast<int>(rng() % 6) - 1 : 0;
      if (i % 11 == 0) {
        auto tri = std::make_shared<PolyTriangle>();
        Vector2 c{pos(rng), pos(rng)};
        tri->SetP0(c);
        tri->SetP1(c + Vector2{size, 0.3f});
        tri->SetP2(c + Vector2{0.2f, size});
        tri->SetID(id++);
        t.Add(tri, deep);
      } else {
        t.Add(TurnedBox({pos(rng), pos(rng)}, size / 2 + 0.01f, size / 3 + 0.01f, ang(rng), id++), deep);
      }
    }
    for (int q = 0; q < 2000; ++q) {
      std::unique_ptr<Polygon> collider;
      const Vector2 c{pos(rng) * 1.1f - 10, pos(rng) * 1.1f - 10};
      switch (q % 4) {
        case 0:
        case 1: {
          auto circle = std::make_unique<PolyCircle>();
          circle->SetCenter(c);
          circle->SetRadius(q % 8 == 1 ? -5 : 12 * unit(rng));  // a negative radius reaches as far as its size
          collider = std::move(circle);
          break;
        }
        case 2: {
          auto box = std::make_unique<PolyBox>();
          *box = *std::static_pointer_cast<PolyBox>(TurnedBox(c, 8 * unit(rng), 3, ang(rng), 0));
          collider = std::move(box);
          break;
        }
        default: {
          auto seg = std::make_unique<PolySegment>();
          seg->SetP0(c);
          seg->SetP1(c + Vector2{30 * unit(rng), 10 * unit(rng)});
          collider = std::move(seg);
        }
      }
      std::vector<int> expect;
      WalkQuery(t.Root(), *collider, expect);
      std::vector<PolygonPtr> hits;
      EXPECT_EQ(t.FindCollision(*collider, &hits), !expect.empty());
      EXPECT_EQ(t.FindCollision(*collider, nullptr), !expect.empty());
      std::vector<int> got;
      for (auto& h : hits) got.push_back(h->ID());
      ASSERT_EQ(got, expect) << "scene " << scene << " query " << q;
    }
  }
}

TEST(QuadTreeTest, AMovedShapeIsFoundWhereItIsAfterRefresh) {
  QuadTree t(0, 0, 16, 16, 4);
  auto box = Rect(1, 1, 1, 1, 1);
  ASSERT_TRUE(t.Add(box, 0));
  PolyCircle c;
  c.SetCenter({10.5f, 1.5f});
  c.SetRadius(1);
  EXPECT_FALSE(t.FindCollision(c, nullptr));
  *box = *Rect(10, 1, 1, 1, 1);  // moved, still in the same node
  t.Refresh();
  EXPECT_TRUE(t.FindCollision(c, nullptr));
  t.Add(Rect(10, 3, 1, 1, 2), 0);  // a change through the tree is seen at once
  c.SetCenter({10.5f, 3.5f});
  std::vector<PolygonPtr> hits;
  EXPECT_TRUE(t.FindCollision(c, &hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->ID(), 2);
}
