// AABB and the convex shapes: containment and separating-axis overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/aabb.h"
#include "geom/polygon.h"

using namespace Core;
using engine::Vector2;

namespace {

PolyBox Box(Vector2 p0, Vector2 p1, Vector2 p2, Vector2 p3) {
  PolyBox b;
  b.SetP0(p0);
  b.SetP1(p1);
  b.SetP2(p2);
  b.SetP3(p3);
  return b;
}
PolyBox Rect(float x, float y, float w, float h) { return Box({x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}); }
// Box of size w x h with P0 at `at`, turned by `deg` about P0.
PolyBox Turned(Vector2 at, float w, float h, float deg) {
  float c = std::cos(deg * 3.14159265f / 180), s = std::sin(deg * 3.14159265f / 180);
  Vector2 ux{c, s}, uy{-s, c};
  return Box(at, at + ux * w, at + ux * w + uy * h, at + uy * h);
}
PolyCircle Circle(Vector2 c, float r) {
  PolyCircle k;
  k.SetCenter(c);
  k.SetRadius(r);
  return k;
}

}  // namespace

TEST(AABBTest, ContainmentIsInclusiveAndLooksOnlyAtPoints) {
  AABB r(0, 0, 2, 1);
  EXPECT_EQ(r.Right(), 2);
  EXPECT_EQ(r.Top(), 1);
  EXPECT_EQ(r.Center(), Vector2(1, 0.5f));
  for (Vector2 p : {Vector2{0, 0}, Vector2{2, 1}, Vector2{1, 0}, Vector2{2, 0.5f}, Vector2{0, 1}})
    EXPECT_TRUE(r.IsContain(p)) << p.x << "," << p.y;
  for (Vector2 p : {Vector2{-0.001f, 0}, Vector2{2.001f, 1}, Vector2{1, 1.001f}})
    EXPECT_FALSE(r.IsContain(p)) << p.x << "," << p.y;
  EXPECT_FALSE(r.IsContain(Vector2{std::nanf(""), 0.5f}));

  EXPECT_TRUE(r.IsContain(Rect(0, 0, 2, 1)));  // corners on the edges
  EXPECT_FALSE(r.IsContain(Rect(0, 0, 2.5f, 1)));
  EXPECT_TRUE(r.IsContain(Circle({1, 0.5f}, 10)));  // centre only

  AABB line(1, 0, 0, 1);  // zero width: only x = 1
  EXPECT_TRUE(line.IsContain(Vector2{1, 0.5f}));
  EXPECT_FALSE(line.IsContain(Vector2{1.0001f, 0.5f}));
  AABB negative(0, 0, -1, 1);
  EXPECT_FALSE(negative.IsContain(Vector2{-0.5f, 0.5f}));
  EXPECT_TRUE(r.IsCollidedBox(Rect(1.5f, 0.5f, 1, 1)));
  EXPECT_FALSE(r.IsCollidedBox(Rect(2, 0, 1, 1)));  // touching
}

TEST(PolygonTest, OverlapIsStrict) {
  EXPECT_FALSE(Polygon::IsOverlap(0, 1, 1, 2));
  EXPECT_TRUE(Polygon::IsOverlap(0, 1, 0.5f, 2));

  PolyBox a = Rect(0, 0, 1, 1), sharing = Rect(1, 0, 1, 1), over = Rect(0.999f, 0, 1, 1);
  EXPECT_FALSE(a.IsCollidedFast(sharing));
  EXPECT_FALSE(a.Polygon::IsCollided(sharing));
  EXPECT_FALSE(a.IsCollided(sharing));
  EXPECT_TRUE(a.IsCollidedFast(over));
  EXPECT_TRUE(a.Polygon::IsCollided(over));
  EXPECT_FALSE(a.IsCollidedAABB(AABB(1, 0, 1, 1)));
  EXPECT_TRUE(a.IsCollidedAABB(AABB(0.5f, 0.5f, 1, 1)));
  EXPECT_FALSE(a.Polygon::IsCollidedAABB(AABB(1, 0, 1, 1)));

  // Circle rim touching the box edge x = 1.
  EXPECT_FALSE(Circle({2, 0.5f}, 1).IsCollided(a));
  EXPECT_FALSE(a.IsCollided(Circle({2, 0.5f}, 1)));
  EXPECT_TRUE(Circle({1.99f, 0.5f}, 1).IsCollided(a));
  // Near a corner the corner axis separates although both edge normals overlap.
  EXPECT_FALSE(Circle({1.8f, 1.8f}, 1).IsCollided(a));
  EXPECT_TRUE(Circle({1.6f, 1.6f}, 1).IsCollided(a));
  // Circle against a rectangle: nearest corner axis plus two edge normals.
  EXPECT_FALSE(Circle({1.8f, 1.8f}, 1).IsCollidedAABB(AABB(0, 0, 1, 1)));
  EXPECT_TRUE(Circle({1.6f, 1.6f}, 1).IsCollidedAABB(AABB(0, 0, 1, 1)));
  std::vector<Vector2> axes;
  PolyCircle c = Circle({3, 4}, 1);
  c.GetAxes(axes, a);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_NEAR(axes[0].x, 2 / std::sqrt(13.0f), 1e-6);
  a.GetAxes(axes, c);
  EXPECT_EQ(axes.size(), 3u);  // box: normals of P0P1 and P1P2 only

  PolySegment cross, parallel;
  cross.SetP0({-1, 0.5f});
  cross.SetP1({2, 0.5f});
  parallel.SetP0({-1, 1.5f});
  parallel.SetP1({2, 1.5f});
  EXPECT_TRUE(cross.IsCollided(a));
  EXPECT_TRUE(a.IsCollided(cross));
  EXPECT_FALSE(parallel.IsCollided(a));
  EXPECT_FALSE(a.IsCollided(parallel));
}

TEST(PolygonTest, ContainsPointsOnTheBoundary) {
  PolyBox axis = Rect(0, 0, 2, 1);
  PolyBox turned = Turned({0, 0}, 2, 1, 30);
  float c = std::cos(30 * 3.14159265f / 180), s = std::sin(30 * 3.14159265f / 180);
  auto rot = [&](Vector2 p) { return Vector2{p.x * c - p.y * s, p.x * s + p.y * c}; };
  struct Case {
    Vector2 p;
    bool inside;
  } cases[] = {{{1, 0.5f}, true},    {{0, 0}, true},        {{2, 1}, true},      {{2, 0.5f}, true},
               {{1, 0}, true},       {{-0.1f, 0.5f}, false}, {{1, 1.1f}, false}, {{2.1f, 0.5f}, false},
               {{0.1f, 0.9f}, true}, {{1.9f, -0.1f}, false}};
  for (const Case& k : cases) {
    EXPECT_EQ(axis.IsContainPoint(k.p), k.inside) << k.p.x << "," << k.p.y;
    // Turned about P0 the same points, turned along, are clearly inside or
    // outside except those exactly on the boundary.
    bool onEdge = k.p.x == 0 || k.p.x == 2 || k.p.y == 0 || k.p.y == 1;
    if (!onEdge) {
      EXPECT_EQ(turned.IsContainPoint(rot(k.p)), k.inside) << k.p.x << "," << k.p.y;
    }
  }
  EXPECT_FALSE(turned.IsContainPoint({std::nanf(""), 0}));
  EXPECT_TRUE(axis.IsContainPolygon(Rect(0, 0, 2, 1)));
  EXPECT_FALSE(axis.IsContainPolygon(Rect(0, 0, 2.1f, 1)));
  // Clockwise corners: nothing inside.
  PolyBox cw = Box({0, 0}, {0, 1}, {2, 1}, {2, 0});
  EXPECT_FALSE(cw.IsContainPoint({1, 0.5f}));

  PolyTriangle t;
  t.SetP0({0, 0});
  t.SetP1({2, 0});
  t.SetP2({0, 2});
  for (Vector2 p : {Vector2{0, 0}, Vector2{2, 0}, Vector2{1, 1}, Vector2{0.5f, 0.5f}, Vector2{1, 0}})
    EXPECT_TRUE(t.IsContainPoint(p)) << p.x << "," << p.y;
  for (Vector2 p : {Vector2{1.01f, 1.01f}, Vector2{-0.01f, 1}, Vector2{1, -0.01f}})
    EXPECT_FALSE(t.IsContainPoint(p)) << p.x << "," << p.y;
  PolyTriangle flat;
  flat.SetP0({0, 0});
  flat.SetP1({1, 1});
  flat.SetP2({2, 2});
  EXPECT_FALSE(flat.IsContainPoint({1, 1}));
  EXPECT_FALSE(flat.IsContainPoint({0, 0}));
}

TEST(PolygonTest, DerivedBoxValuesAndZeroAxes) {
  PolyBox b = Turned({1, 1}, 4, 2, 90);
  EXPECT_NEAR(b.Center().x, 0, 1e-5);
  EXPECT_NEAR(b.Center().y, 3, 1e-5);
  EXPECT_FLOAT_EQ(b.HalfWidth(), 2);
  EXPECT_FLOAT_EQ(b.HalfHeight(), 1);
  EXPECT_NEAR(b.AxisX().y, 1, 1e-6);
  // A circle centred on a vertex gets a zero axis, which is skipped: the
  // other axes decide.
  EXPECT_TRUE(Circle({0, 0}, 0.5f).IsCollided(Rect(0, 0, 1, 1)));
  EXPECT_TRUE(Circle({1, 1}, 0.5f).IsCollidedAABB(AABB(1, 1, 2, 2)));
  EXPECT_FALSE(Circle({0, 0}, 0.5f).IsCollided(Rect(0.6f, 0, 1, 1)));
  // A shape without any extent (all points equal) collides with nothing.
  PolyBox point;
  EXPECT_FALSE(point.IsCollided(Rect(-1, -1, 2, 2)));
}
