// Box fog: the worked shadow polygons, regions, radii and the shadow test.
#include <gtest/gtest.h>

#include "fog/battle_fog_box_manager.h"
#include "support/test_env.h"

using namespace Core;
using engine::Vector2;

namespace {

std::shared_ptr<PolyBox> Rect(float x, float y, float w, float h) {
  auto b = std::make_shared<PolyBox>();
  b->SetP0({x, y});
  b->SetP1({x + w, y});
  b->SetP2({x + w, y + h});
  b->SetP3({x, y + h});
  return b;
}

BattleFogBoxManager Fog(std::vector<std::shared_ptr<Polygon>> boxes, float shadowRadius) {
  auto tree = std::make_shared<QuadTree>(-50, -50, 100, 100, 8);
  for (auto& b : boxes) EXPECT_TRUE(tree->Add(b, 0));
  BattleFogBoxManager m;
  m.SetBattleFogQuadTree(tree);
  m.SetShadowRadius(shadowRadius);
  m.Init();
  return m;
}

void ExpectPoints(const std::vector<Vector2>& got, const std::vector<Vector2>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << i;
  }
}

}  // namespace

TEST(BoxFogTest, ViewerUnderABoxEdge) {
  auto m = Fog({Rect(0, 2, 1, 1)}, 4);
  ASSERT_TRUE(m.Compute(0.5f, 0));
  ExpectPoints(m.TrianglePoints(), {{0, 2}, {-0.5f, 4}, {1.5f, 4}, {1, 2}});
  EXPECT_EQ(m.TriangleIndices(), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(m.IsInShadow(0.5f, 2.5f));  // the box itself
  EXPECT_TRUE(m.IsInShadow(0.5f, 3.9f));
  EXPECT_TRUE(m.IsInShadow(0, 2));        // on a triangle's edge
  EXPECT_FALSE(m.IsInShadow(0.5f, 1.9f));
  EXPECT_FALSE(m.IsInShadow(-0.4f, 2.5f));
  EXPECT_FALSE(m.Compute(0.5f, 0));  // same position
  EXPECT_TRUE(m.Compute(0.5f, 1e-6f));
}

TEST(BoxFogTest, ViewerBesideTheBox) {
  auto m = Fog({Rect(0, 2, 1, 1)}, 4);
  ASSERT_TRUE(m.Compute(3, 0));
  ExpectPoints(m.TrianglePoints(), {// bottom edge: left region to top region through the up-left corner
                                    {0, 2}, {-1, 2.6667f}, {-1, 4}, {-1, 4}, {1, 2},
                                    // right edge: within the top region
                                    {1, 2}, {-1, 4}, {0.3333f, 4}, {1, 3}});
  EXPECT_EQ(m.TriangleIndices(), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7, 5, 7, 8}));
  int s, e;
  m.GetLineIntersectRegion({3, 0}, {0, 2}, {1, 2}, s, e);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 0);
  EXPECT_TRUE(m.IsInShadow(0.5f, 3.5f));
  EXPECT_FALSE(m.IsInShadow(2, 3.5f));
}

TEST(BoxFogTest, ViewerInsideABoxAndNoObstacle) {
  auto m = Fog({Rect(0, 0, 2, 2)}, 3);
  ASSERT_TRUE(m.Compute(1, 1));
  const float c = 3;
  ExpectPoints(m.TrianglePoints(), {{1 - c, 1 + c}, {1 + c, 1 + c}, {1 + c, 1 - c}, {1 - c, 1 - c}});
  EXPECT_EQ(m.TriangleIndices(), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(m.Compute(0, 1));  // on the box's edge: inside, edges included
  EXPECT_EQ(m.TrianglePoints().size(), 4u);

  ASSERT_TRUE(m.Compute(10, 10));  // nothing within the radius
  EXPECT_TRUE(m.TrianglePoints().empty());
  EXPECT_TRUE(m.TriangleIndices().empty());
  EXPECT_FALSE(m.IsInShadow(10, 10));
  EXPECT_FALSE(m.IsInShadow(1, 1));

  m.Clear();
  EXPECT_FALSE(m.Compute(3, 3));  // no quadtree
  EXPECT_FALSE(m.BattleFogGenerated());
}

TEST(BoxFogTest, RadiiAndRegions) {
  BattleFogBoxManager m;
  EXPECT_FLOAT_EQ(m.RegionSplitLength(), 1.4142135f);
  m.SetVisibleRadius(5);
  EXPECT_EQ(m.ShadowRadius(), 5);
  EXPECT_FLOAT_EQ(m.RegionSplitLength(), 5 * 1.4142135f);
  m.SetShadowRadius(4);  // below VisibleRadius: ignored
  EXPECT_EQ(m.ShadowRadius(), 5);
  m.SetShadowRadius(6);
  EXPECT_EQ(m.ShadowRadius(), 6);
  m.SetVisibleRadius(2);
  EXPECT_EQ(m.ShadowRadius(), 6);

  struct Case {
    Vector2 d;
    int region;
  } cases[] = {{{-1, 1}, 0}, {{1, 1}, 1}, {{1, -1}, 2}, {{-1, -1}, 3},
               {{0, 1}, 0},  {{1, 0}, 1}, {{0, -1}, 2}, {{-1, 0}, 3}};
  for (const Case& k : cases) {
    int s, e;
    m.GetLineIntersectRegion({0, 0}, k.d, k.d, s, e);
    EXPECT_EQ(s, k.region) << k.d.x << "," << k.d.y;
    EXPECT_EQ(e, k.region);
  }
  int s, e;
  m.GetLineIntersectRegion({0, 0}, {0, 0}, {1, 1}, s, e);  // no direction
  EXPECT_EQ(s, -1);

  // Edge facing the viewer (viewer on its right) with its line nearer than
  // ShadowRadius; at exactly ShadowRadius, or facing away, no shadow.
  EXPECT_TRUE(m.IsLineVisible({0, 0}, {-1, 5.9f}, {1, 5.9f}));
  EXPECT_FALSE(m.IsLineVisible({0, 0}, {1, 5.9f}, {-1, 5.9f}));  // viewer on its left
  EXPECT_FALSE(m.IsLineVisible({0, 0}, {-1, 6}, {1, 6}));
  EXPECT_FALSE(m.IsLineVisible({0, 0}, {-1, 0}, {1, 0}));  // through the viewer
}

TEST(BoxFogTest, FilterAndBadCandidates) {
  auto near = Rect(0, 2, 1, 1), far = Rect(-3, -3, 1, 1);
  auto m = Fog({near, far}, 4);
  int calls = 0;
  m.SetLuaFilterColliders([&](std::vector<PolygonPtr>& list) {
    ++calls;
    EXPECT_EQ(list.size(), 2u);
    std::erase(list, far);
  });
  ASSERT_TRUE(m.Compute(0.5f, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.TrianglePoints().size(), 4u);  // only the near box

  m.SetLuaFilterColliders([](std::vector<PolygonPtr>& list) { list.push_back(nullptr); });
  EXPECT_THROW(m.Compute(0.5f, 0.1f), InvalidCastError);
  EXPECT_TRUE(m.TrianglePoints().empty());
  m.SetLuaFilterColliders([](std::vector<PolygonPtr>& list) { list.push_back(std::make_shared<PolyCircle>()); });
  EXPECT_THROW(m.Compute(0.5f, 0.2f), InvalidCastError);
  EXPECT_TRUE(m.TriangleIndices().empty());
}

TEST(BoxFogTest, EveryShadowPointLiesInTheSquare) {
  // Many boxes round the viewer: the shadow stays inside the square, a box's
  // own area is shadowed, and free points on the viewer's side of every box
  // are not.
  std::vector<std::shared_ptr<Polygon>> boxes;
  for (int i = 0; i < 6; ++i) boxes.push_back(Rect(-9.0f + 3 * i, 2.0f + (i % 3), 1.2f, 0.8f));
  auto m = Fog(boxes, 6);
  ASSERT_TRUE(m.Compute(0.3f, 0.1f));
  ASSERT_FALSE(m.TriangleIndices().empty());
  EXPECT_EQ(m.TriangleIndices().size() % 3, 0u);
  for (Vector2 p : m.TrianglePoints()) {
    EXPECT_LE(std::fabs(p.x - 0.3f), 6 + 1e-3);
    EXPECT_LE(std::fabs(p.y - 0.1f), 6 + 1e-3);
  }
  for (auto& b : boxes) {
    auto c = static_cast<PolyBox&>(*b).Center();
    if ((c - Vector2(0.3f, 0.1f)).Magnitude() < 5) {
      EXPECT_TRUE(m.IsInShadow(c.x, c.y));
    }
  }
  EXPECT_FALSE(m.IsInShadow(0.3f, 0.1f));
  EXPECT_FALSE(m.IsInShadow(0.3f, 1.5f));
}
