// Our overlap tests against an independent oracle: the overlap test of a 2D
// physics library, on random turned boxes, circles, triangles and segments.
// Pairs within 1e-4 of touching are left out: there the two float
// computations may fairly disagree.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "geom/polygon.h"

using namespace Core;
using engine::Vector2;

namespace {

constexpr double kNear = 1e-4;

// One figure held in both libraries' forms, built from the same float coordinates. kind must match
// the real type of ours, since Depth casts to PolyCircle on kind 1 alone.
struct Shape {
  std::shared_ptr<Polygon> ours;
  std::unique_ptr<b2Shape> theirs;
  int kind = 0;  // 0 box, 1 circle, 2 triangle, 3 segment
};

// The names stand in the order of Shape::kind; k must be 0 to 3, as nothing checks the index.
const char* KindName(int k) {
  static const char* names[] = {"box", "circle", "triangle", "segment"};
  return names[k];
}

Shape MakeShape(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<float> pos(0, 6), size(0.2f, 3), angle(0, 6.2831853f), rad(0.1f, 2);
  Shape s;
  s.kind = kind;
  if (kind == 0) {
    // Braces draw x before y; with parentheses the order of the two draws would be unspecified.
    Vector2 c{pos(rng), pos(rng)};
    float hw = size(rng) / 2, hh = size(rng) / 2, a = angle(rng);
    // uy is ux turned a quarter left, so P0 to P3 run counter-clockwise. With angle 0 and half
    // sizes 1 the corners are c plus (-1,-1), (1,-1), (1,1) and (-1,1).
    Vector2 ux{std::cos(a), std::sin(a)}, uy{-ux.y, ux.x};
    auto box = std::make_shared<PolyBox>();
    box->SetP0(c - ux * hw - uy * hh);
    box->SetP1(c + ux * hw - uy * hh);
    box->SetP2(c + ux * hw + uy * hh);
    box->SetP3(c - ux * hw + uy * hh);
    auto p = std::make_unique<b2PolygonShape>();
    b2Vec2 v[4];
    for (int i = 0; i < 4; ++i) v[i] = {box->Point()[i].x, box->Point()[i].y};
    p->Set(v, 4);
    // The library gives polygons a thin skin by default and counts it in overlap tests. It is
    // wider than kNear, so leaving it on would turn small gaps into overlaps.
    p->m_radius = 0;
    s.ours = box;
    s.theirs = std::move(p);
  } else if (kind == 1) {
    auto c = std::make_shared<PolyCircle>();
    c->SetCenter({pos(rng), pos(rng)});
    c->SetRadius(rad(rng));
    auto p = std::make_unique<b2CircleShape>();
    p->m_p = {c->Center().x, c->Center().y};
    p->m_radius = c->Radius();
    s.ours = c;
    s.theirs = std::move(p);
  } else if (kind == 2) {
    Vector2 q[3];
    // Redraws centre and corners until the triangle is neither a sliver nor short-edged. The edge
    // limit also keeps the divisions by edge length in SignedDistance and Depth away from zero.
    // The winding stays random.
    for (;;) {
      Vector2 c{pos(rng), pos(rng)};
      for (auto& v : q) v = c + Vector2{size(rng) - 1.6f, size(rng) - 1.6f};
      float area = std::fabs((q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x)) / 2;
      float minEdge = std::min({(q[1] - q[0]).Magnitude(), (q[2] - q[1]).Magnitude(), (q[0] - q[2]).Magnitude()});
      if (area > 0.1f && minEdge > 0.2f) break;
    }
    auto t = std::make_shared<PolyTriangle>();
    t->SetP0(q[0]);
    t->SetP1(q[1]);
    t->SetP2(q[2]);
    auto p = std::make_unique<b2PolygonShape>();
    b2Vec2 v[3] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}};
    p->Set(v, 3);
    p->m_radius = 0;
    s.ours = t;
    s.theirs = std::move(p);
  } else {
    Vector2 a{pos(rng), pos(rng)};
    // The length is at least about 0.5, so a segment never shrinks to a point.
    float len = size(rng) + 0.3f, an = angle(rng);
    Vector2 b = a + Vector2{std::cos(an), std::sin(an)} * len;
    auto seg = std::make_shared<PolySegment>();
    seg->SetP0(a);
    seg->SetP1(b);
    auto p = std::make_unique<b2EdgeShape>();
    p->SetTwoSided({a.x, a.y}, {b.x, b.y});
    p->m_radius = 0;
    s.ours = seg;
    s.theirs = std::move(p);
  }
  return s;
}

// Separation distance of two shapes (0 when they overlap), by the library.
double Distance(const Shape& a, const Shape& b) {
  b2DistanceInput in;
  // The proxy points into the shape's own vertices, so the shapes must outlive the b2Distance
  // call.
  in.proxyA.Set(a.theirs.get(), 0);
  in.proxyB.Set(b.theirs.get(), 0);
  in.transformA.SetIdentity();
  in.transformB.SetIdentity();
  // Measures from the circles' rims: centres 3 apart with radii 1 and 1.5 give 0.5.
  in.useRadii = true;
  b2SimplexCache cache;
  // The library reads the cache as a warm start; a zero count makes it begin afresh instead of
  // using uninitialised indices.
  cache.count = 0;
  b2DistanceOutput out;
  b2Distance(&out, &cache, &in);
  return out.distance;
}

// Penetration depth of overlapping shapes, in double precision, from first
// principles: for polygons (segments included) the shortest move along an edge
// normal of either that separates them, which is exact for convex polygons
// (a segment, having no width, must be moved off the other shape); for a circle its
// radius less the signed distance of its centre from the other shape.
struct P2 {
  double x, y;
};
std::vector<P2> Points(const Polygon& p) {
  std::vector<P2> out;
  for (const auto& v : p.Point()) out.push_back({v.x, v.y});
  return out;
}
// Takes the distance to the nearest edge and makes it negative when c is inside. For the unit
// square and c = (0.5, 0.25) the result is -0.25, so a circle of radius 1 there has depth 1.25.
double SignedDistance(P2 c, const std::vector<P2>& poly) {
  double best = 1e300;
  const size_t n = poly.size();
  // A segment has no inside, so its distance is never negative.
  bool inside = n >= 3;
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    P2 a = poly[i], b = poly[(i + 1) % n];
    // Sums to twice the signed area. Only the sign is used: it tells the winding, so the side test
    // below works for corners in either order.
    area += a.x * b.y - a.y * b.x;
  }
  // With two points the second edge is the first one reversed, so one pass is enough.
  for (size_t i = 0; i < (n == 2 ? 1 : n); ++i) {
    P2 a = poly[i], b = poly[(i + 1) % n];
    double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
    // Clamping holds the nearest point on the edge; beyond an end, the distance is to that corner.
    double t = std::clamp(((c.x - a.x) * ex + (c.y - a.y) * ey) / len2, 0.0, 1.0);
    double dx = c.x - (a.x + t * ex), dy = c.y - (a.y + t * ey);
    best = std::min(best, std::sqrt(dx * dx + dy * dy));
    double side = ex * (c.y - a.y) - ey * (c.x - a.x);
    if ((area > 0 && side < 0) || (area < 0 && side > 0)) inside = false;
  }
  return inside ? -best : best;
}
// The circle cases can come out negative for shapes apart; the callers ask only when the library
// reports an overlap.
double Depth(const Shape& a, const Shape& b) {
  if (a.kind == 1 && b.kind == 1) {
    auto& ca = static_cast<const PolyCircle&>(*a.ours);
    auto& cb = static_cast<const PolyCircle&>(*b.ours);
    double dx = double(ca.Center().x) - cb.Center().x, dy = double(ca.Center().y) - cb.Center().y;
    return double(ca.Radius()) + cb.Radius() - std::sqrt(dx * dx + dy * dy);
  }
  if (a.kind == 1 || b.kind == 1) {
    const Shape& circ = a.kind == 1 ? a : b;
    const Shape& other = a.kind == 1 ? b : a;
    auto& c = static_cast<const PolyCircle&>(*circ.ours);
    return double(c.Radius()) - SignedDistance({c.Center().x, c.Center().y}, Points(*other.ours));
  }
  auto pa = Points(*a.ours), pb = Points(*b.ours);
  double depth = 1e300;
  for (const auto* poly : {&pa, &pb}) {
    const size_t n = poly->size();
    for (size_t i = 0; i < (n == 2 ? 1 : n); ++i) {
      P2 p = (*poly)[i], q = (*poly)[(i + 1) % n];
      double nx = -(q.y - p.y), ny = q.x - p.x, len = std::sqrt(nx * nx + ny * ny);
      // Unit normals make the projections true lengths, comparable across edges and with kNear.
      nx /= len;
      ny /= len;
      double aMin = 1e300, aMax = -1e300, bMin = 1e300, bMax = -1e300;
      for (P2 v : pa) aMin = std::min(aMin, v.x * nx + v.y * ny), aMax = std::max(aMax, v.x * nx + v.y * ny);
      for (P2 v : pb) bMin = std::min(bMin, v.x * nx + v.y * ny), bMax = std::max(bMax, v.x * nx + v.y * ny);
      // Takes the shorter of the two ways out, not the length of the shared interval. For a =
      // [0,10] and b = [4,5] that is min(10 - 4, 5 - 0) = 5, though they share only 1.
      depth = std::min(depth, std::min(aMax - bMin, bMax - aMin));
    }
  }
  return depth;
}

}  // namespace

TEST(Box2DOracle, OverlapAgreesAwayFromTouching) {
  // The fixed seed repeats the run, but the standard leaves the distributions' algorithms open, so
  // another standard library may draw other shapes.
  std::mt19937 rng(20240611);
  int checked[4][4] = {}, skipped = 0, disagree = 0;
  for (int n = 0; n < 40000; ++n) {
    // Sixteen successive n cover every ordered pair of kinds once, 2500 times each in all; n = 6
    // gives triangle against circle.
    int ka = n % 4, kb = (n / 4) % 4;
    Shape a = MakeShape(rng, ka), b = MakeShape(rng, kb);
    b2Transform id;
    id.SetIdentity();
    const bool oracle = b2TestOverlap(a.theirs.get(), 0, b.theirs.get(), 0, id, id);
    const double dist = Distance(a, b);
    // Signed: positive is penetration, negative is the gap.
    const double depth = oracle ? Depth(a, b) : -dist;
    // Also drops pairs where the library's own two answers conflict, an overlap with a distance
    // above 0.
    if (std::fabs(depth) < kNear || (oracle && dist > 0) || (!oracle && dist <= kNear)) {
      ++skipped;
      continue;
    }
    ++checked[ka][kb];
    const bool ours = a.ours->IsCollided(*b.ours);
    if (ours != oracle) {
      ++disagree;
      ADD_FAILURE() << KindName(ka) << " vs " << KindName(kb) << ": ours " << ours << ", oracle " << oracle
                    << ", distance " << dist << ", depth " << depth;
    }
    if (ka == 0 && kb == 0) {  // the general test must agree with the box fast path
      // The qualified name bypasses virtual dispatch, so Polygon's own version runs although the
      // object is a PolyBox.
      EXPECT_EQ(a.ours->Polygon::IsCollided(*b.ours), oracle);
    }
  }
  int total = 0;
  for (auto& row : checked)
    for (int c : row) {
      // Guards against the skips hollowing out a pairing: over 500 of its 2500 must really be
      // compared.
      EXPECT_GT(c, 500);
      total += c;
    }
  std::printf("box2d oracle: %d pairs checked, %d disagree, %d skipped as within %.0e of touching\n", total,
              disagree, skipped, kNear);
}

// Builds each rectangle three times: as the AABB under test, as the library's polygon, and as a
// PolyBox that gives Depth its corners.
TEST(Box2DOracle, RectangleTestsAgree) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 6), size(0.2f, 3);
  int checked = 0;
  for (int n = 0; n < 8000; ++n) {
    Shape s = MakeShape(rng, n % 4);
    float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    AABB r(x, y, w, h);
    b2PolygonShape rect;
    // SetAsBox takes half sizes and a centre: x = 1, w = 2 gives half 1 round 2, so 1 to 3.
    rect.SetAsBox(w / 2, h / 2, {x + w / 2, y + h / 2}, 0);
    rect.m_radius = 0;
    Shape rs;
    rs.kind = 0;
    // Copies rect, so it must follow the radius reset; otherwise Distance would still count the
    // skin.
    rs.theirs = std::make_unique<b2PolygonShape>(rect);
    auto box = std::make_shared<PolyBox>();
    box->SetP0({x, y});
    box->SetP1({x + w, y});
    box->SetP2({x + w, y + h});
    box->SetP3({x, y + h});
    rs.ours = box;
    b2Transform id;
    id.SetIdentity();
    const bool oracle = b2TestOverlap(s.theirs.get(), 0, &rect, 0, id, id);
    const double dist = Distance(s, rs);
    const double depth = oracle ? Depth(s, rs) : -dist;
    if (std::fabs(depth) < kNear || (!oracle && dist <= kNear)) continue;
    ++checked;
    EXPECT_EQ(s.ours->IsCollidedAABB(r), oracle) << KindName(s.kind);
  }
  EXPECT_GT(checked, 4000);
}
