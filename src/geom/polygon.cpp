/*
 * Decides whether convex shapes overlap or contain points, mostly by looking for an axis on which
 * their projections leave a gap. The general test in Polygon::IsCollided collects candidate axes
 * from both shapes and compares the extents that Project gives. PolyBox replaces it with cheaper
 * centre-distance tests when the other side is a box or an AABB, and PolyCircle supplies its own
 * axis and extent. Overlap is strict, so touching shapes do not collide, while the point
 * containment tests of triangle and box include the edges.
 */
#include "geom/polygon.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace Core {

using engine::Vector2;

namespace {

// Scratch list for the axes of one test. Tests on the main thread reuse it
// instead of allocating; a nested test appends after the outer one's axes.
std::vector<Vector2>& AxisScratch() {
  thread_local std::vector<Vector2> axes;
  return axes;
}

inline float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

}  // namespace

// ---------------------------------------------------------------- AABB

bool AABB::IsContain(const Polygon& polygon) const {
  const auto& pts = polygon.Point();
  // The count is capped at the points stored, and a negative one becomes zero. A shape without
  // points counts as contained.
  const size_t n = std::min(pts.size(), static_cast<size_t>(std::max(polygon.PointCount(), 0)));
  for (size_t i = 0; i < n; ++i)
    if (!IsContain(pts[i])) return false;
  return true;
}

bool AABB::IsCollidedBox(const PolyBox& box) const { return box.IsCollidedAABB(*this); }

// ---------------------------------------------------------------- Polygon

void Polygon::Project(const Vector2& axis, float& min, float& max) const {
  // A shape without points keeps the extent 0 to 0.
  min = max = 0;
  const size_t n = std::min(_N, static_cast<size_t>(std::max(PointCount(), 0)));
  for (size_t i = 0; i < n; ++i) {
    float d = Dot(axis, _P[i]);
    if (i == 0) {
      min = max = d;
    } else if (d < min) {
      min = d;
    } else if (d > max) {
      max = d;
    }
  }
}

void Polygon::GetAxes(std::vector<Vector2>& axes, const Polygon&) const {
  const int count = static_cast<int>(std::min(_N, static_cast<size_t>(std::max(PointCount(), 0))));
  if (count == 0) return;
  // AxisCount may be below the point count: a box gives only two axes because its opposite sides
  // are parallel.
  const int n = std::min(AxisCount(), count);
  for (int i = 0; i < n; ++i) {
    // The axis is the edge turned by a quarter. An edge from (0,0) to (2,0) has direction (-1,0)
    // and gives the axis (0,-1). Unit length matters because PolyCircle::Project scales the axis
    // by its radius.
    Vector2 e = (_P[i] - _P[(i + 1) % count]).Normalized();
    axes.emplace_back(-e.y, e.x);
  }
}

bool Polygon::IsCollided(const Polygon& other) const {
  auto& axes = AxisScratch();
  // Only entries from start onwards belong to this test. They are removed again at the end, which
  // leaves an outer test's axes untouched.
  const size_t start = axes.size();
  GetAxes(axes, other);
  other.GetAxes(axes, *this);
  bool hit = true;
  for (size_t i = start; i < axes.size(); ++i) {
    // A zero axis (a circle centred on a vertex of the other shape, two equal
    // points) separates nothing: it is skipped. Counting it as separating
    // would lose every quadtree node whose corner is a query circle's centre.
    if (axes[i].x == 0 && axes[i].y == 0) continue;
    float aMin, aMax, bMin, bMax;
    Project(axes[i], aMin, aMax);
    other.Project(axes[i], bMin, bMax);
    if (!(aMax > bMin && bMax > aMin)) {
      hit = false;
      break;
    }
  }
  axes.resize(start);
  return hit;
}

bool Polygon::IsCollidedAABB(const AABB& aabb) const {
  // The rectangle as a box; one per thread, reused (a test never nests here).
  thread_local PolyBox box;
  // Corners run counter-clockwise from the lower left, the order on which the box's axes and half
  // sizes rely.
  box.SetP0({aabb.Left(), aabb.Bottom()});
  box.SetP1({aabb.Right(), aabb.Bottom()});
  box.SetP2({aabb.Right(), aabb.Top()});
  box.SetP3({aabb.Left(), aabb.Top()});
  return IsCollided(box);
}

// ---------------------------------------------------------------- PolyTriangle

bool PolyTriangle::IsContainPoint(Vector2 pt) const {
  // Solves pt = P0 + u*s + w*t. For the triangle (0,0), (4,0), (0,4) and the point (1,2), det is
  // 256, u is 64 / 256 = 0.25 and w is 128 / 256 = 0.5. Their sum, 0.75, is at most 1, so the
  // point is inside.
  Vector2 s = _P[1] - _P[0], t = _P[2] - _P[0], r = pt - _P[0];
  float ss = Dot(s, s), st = Dot(s, t), sr = Dot(s, r), tt = Dot(t, t), tr = Dot(t, r);
  float det = ss * tt - st * st;
  if (det == 0) return false;  // three points on a line
  float inv = 1 / det;
  float u = (tt * sr - st * tr) * inv;
  if (!(u >= 0 && u <= 1)) return false;
  float w = (ss * tr - st * sr) * inv;
  if (!(w >= 0 && w <= 1)) return false;
  return u + w <= 1;
}

// ---------------------------------------------------------------- PolyBox

float PolyBox::GetProjectionRadius(Vector2 axis) const {
  return std::fabs(Dot(axis, AxisX())) * HalfWidth() + std::fabs(Dot(axis, AxisY())) * HalfHeight();
}

float PolyBox::GetProjectionRadius(Vector2 axis, const AABB& aabb) {
  return std::fabs(axis.x) * aabb.HalfWidth() + std::fabs(axis.y) * aabb.HalfHeight();
}

bool PolyBox::IsCollided(const Polygon& other) const {
  // Two boxes skip the general test and its scratch list; other shapes still need their own axes.
  if (auto* box = dynamic_cast<const PolyBox*>(&other)) return IsCollidedFast(*box);
  return Polygon::IsCollided(other);
}

bool PolyBox::IsCollidedFast(const PolyBox& other) const {
  // The boxes are apart on an axis when their centres lie at least the sum of both projection
  // radii apart. Two upright 2 by 2 boxes with centres 2 apart give 2 < 1 + 1, which fails, so
  // they only touch.
  const Vector2 d = Center() - other.Center();
  const Vector2 ax = AxisX(), ay = AxisY(), bx = other.AxisX(), by = other.AxisY();
  const float ahw = HalfWidth(), ahh = HalfHeight(), bhw = other.HalfWidth(), bhh = other.HalfHeight();
  const Vector2 axes[4] = {ax, ay, bx, by};
  for (const Vector2& a : axes) {
    float rThis = std::fabs(Dot(a, ax)) * ahw + std::fabs(Dot(a, ay)) * ahh;
    float rOther = std::fabs(Dot(a, bx)) * bhw + std::fabs(Dot(a, by)) * bhh;
    if (!(std::fabs(Dot(d, a)) < rThis + rOther)) return false;
  }
  return true;
}

bool PolyBox::IsCollidedAABB(const AABB& aabb) const {
  const Vector2 d = Center() - aabb.Center();
  const Vector2 ax = AxisX(), ay = AxisY();
  const float hw = HalfWidth(), hh = HalfHeight();
  // The AABB's axes are needed too: a turned box may be separated only along x or y.
  const Vector2 axes[4] = {ax, ay, aabb.AxisX(), aabb.AxisY()};
  for (const Vector2& a : axes) {
    float rThis = std::fabs(Dot(a, ax)) * hw + std::fabs(Dot(a, ay)) * hh;
    float rOther = GetProjectionRadius(a, aabb);
    if (!(std::fabs(Dot(d, a)) < rThis + rOther)) return false;
  }
  return true;
}

bool PolyBox::IsContainPoint(Vector2 pt) const {
  const Vector2 p0 = _P[0], p1 = _P[1], p2 = _P[2], p3 = _P[3];
  // No float is smaller than denorm_min except zero, so this holds only for an exactly level
  // bottom edge. Then P0 and P2 serve as the low and high corners, without any square root.
  if (p0.y < p3.y && std::fabs(p1.y - p0.y) < std::numeric_limits<float>::denorm_min())
    return IsAABBContain(pt.x, pt.y, p0.x, p0.y, p2.x, p2.y);
  float w = (p1 - p0).Magnitude();
  float h = (p2 - p1).Magnitude();
  Vector2 u = (p1 - p0) / w;
  Vector2 v = pt - p0;
  // a is the distance of the point along the bottom edge, b its height above that edge. The cross
  // product is positive on the left of P0 to P1, which is the inside for counter-clockwise
  // corners.
  float a = Dot(u, v);
  if (!(a >= 0 && a <= w)) return false;
  float b = u.x * v.y - u.y * v.x;
  return b >= 0 && b <= h;
}

bool PolyBox::IsContainPolygon(const Polygon& poly) const {
  for (const Vector2& p : poly.Point())
    if (!IsContainPoint(p)) return false;
  return true;
}

// ---------------------------------------------------------------- PolyCircle

void PolyCircle::Project(const Vector2& axis, float& min, float& max) const {
  const Vector2 a = _P[0] + axis * _Radius;
  const Vector2 b = _P[0] + axis * (-_Radius);
  float da = Dot(axis, a), db = Dot(axis, b);
  // A negative radius swaps the two ends, so they are ordered here.
  min = std::min(da, db);
  max = std::max(da, db);
}

void PolyCircle::GetAxes(std::vector<Vector2>& axes, const Polygon& other) const {
  const auto& pts = other.Point();
  const size_t n = std::min(pts.size(), static_cast<size_t>(std::max(other.PointCount(), 0)));
  if (n == 0) {
    axes.emplace_back();
    return;
  }
  size_t best = 0;
  // The axis runs from the nearest point of the other shape to the centre. Edge normals alone
  // would miss the gap between a circle and a corner. Squared distances give the same nearest
  // point without a root.
  float bestD = (_P[0] - pts[0]).SqrMagnitude();
  for (size_t i = 1; i < n; ++i) {
    float d = (_P[0] - pts[i]).SqrMagnitude();
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  axes.push_back((_P[0] - pts[best]).Normalized());
}

}  // namespace Core
