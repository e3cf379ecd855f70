/*
 * Tests two oriented rectangles for overlap and finds where the line between their centres enters
 * the other one. Centre, axes and corners are computed from the transform on every call, so
 * nothing has to be refreshed after the object moves. IsCollided works from axes and half sizes,
 * while GetIntersectPoint walks the four corners and hands each side to the static segment
 * helpers.
 */
#include "geom/obb_collider_2d.h"

#include <cmath>

namespace Core {

using engine::Vector2;
using engine::Vector3;

namespace {
inline Vector2 XY(Vector3 v) { return {v.x, v.y}; }
inline float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
}  // namespace

// Only the size is copied here; the copy has no geometry of its own until it has a transform.
std::shared_ptr<engine::Component> OBBCollider2D::Clone() const {
  auto c = std::make_shared<OBBCollider2D>();
  c->_Size = _Size;
  return c;
}

// Every geometric query goes through here, so a collider without a transform throws instead of
// returning a made-up position.
engine::Transform& OBBCollider2D::T() const {
  engine::Transform* t = GetTransform();
  if (!t) throw engine::NullReferenceError("The object of type OBBCollider2D has been destroyed but you are still trying to access it");
  return *t;
}

Vector3 OBBCollider2D::Center() const { return T().TransformPoint({0, 0, 0}); }
Vector3 OBBCollider2D::AxisX() const { return T().TransformDirection({1, 0, 0}); }
Vector3 OBBCollider2D::AxisY() const { return T().TransformDirection({0, 1, 0}); }

Vector2 OBBCollider2D::Corner(float sx, float sy) const {
  return XY(T().TransformPoint({sx * _Size.x * 0.5f, sy * _Size.y * 0.5f, 0}));
}

// Half the length of the rectangle's shadow on the axis: each half side counts by how far it
// points along that axis.
float OBBCollider2D::GetProjectionRadius(const Vector2& axis) const {
  return std::fabs(Dot(axis, XY(AxisX()))) * HalfWidth() + std::fabs(Dot(axis, XY(AxisY()))) * HalfHeight();
}

bool OBBCollider2D::IsCollided(const OBBCollider2D& obb) const {
  const Vector2 d = XY(Center() - obb.Center());
  const Vector2 axes[4] = {XY(AxisX()), XY(AxisY()), XY(obb.AxisX()), XY(obb.AxisY())};
  // One axis with a gap is enough to prove separation. With centres 2 apart and radii 1 and 1, 2 <
  // 2 fails, so touching rectangles do not collide.
  for (const Vector2& a : axes)
    if (!(std::fabs(Dot(d, a)) < GetProjectionRadius(a) + obb.GetProjectionRadius(a))) return false;
  return true;
}

// Tells whether c and d lie on opposite sides of the endless line through a and b, by the signs of
// two cross products. For a (0,0), b (4,0), c (1,2), d (1,-2) they are -8 and 8, and the negative
// product means a crossing.
bool OBBCollider2D::LineIntersectSide(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d,
                                      bool& sameLine) {
  sameLine = false;
  float kc = (a.x - b.x) * (c.y - a.y) - (a.y - b.y) * (c.x - a.x);
  float kd = (a.x - b.x) * (d.y - a.y) - (a.y - b.y) * (d.x - a.x);
  float k = kc * kd;
  if (std::fabs(static_cast<double>(k)) < 1e-5) {
    sameLine = true;
    return true;
  }
  return k <= 0;
}

bool OBBCollider2D::SameLineIntersect(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d,
                                      Vector2& intersectPoint) {
  intersectPoint = {0, 0};
  // Points are compared along the longer extent of c-d, so a vertical side does not collapse to a
  // single coordinate.
  const bool alongX = std::fabs(c.x - d.x) > std::fabs(c.y - d.y);
  auto coord = [alongX](const Vector2& p) { return alongX ? p.x : p.y; };
  const Vector2& lo = coord(c) < coord(d) ? c : d;
  const Vector2& hi = coord(c) < coord(d) ? d : c;
  const Vector2& first = coord(a) < coord(b) ? a : b;
  const Vector2& second = coord(a) < coord(b) ? b : a;
  auto within = [&](const Vector2& p) { return coord(lo) <= coord(p) && coord(p) <= coord(hi); };
  if (within(first)) {
    intersectPoint = hi;
    return true;
  }
  if (within(second)) {
    intersectPoint = lo;
    return true;
  }
  return false;
}

bool OBBCollider2D::SideIntersectSide(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d,
                                      Vector2& intersectPoint) {
  intersectPoint = {0, 0};
  bool sameLine = false;
  if (!LineIntersectSide(a, b, c, d, sameLine)) return false;
  if (sameLine) return SameLineIntersect(a, b, c, d, intersectPoint);
  bool ignored = false;
  // The first test treated a-b as endless; swapping the roles makes sure the crossing lies within
  // a-b as well.
  if (!LineIntersectSide(c, d, a, b, ignored)) return false;
  // t is the fraction of the way from a to b. For a (0,0), b (4,0), c (1,2), d (1,-2) it is 4 / 16
  // = 0.25, giving (1,0).
  float t = ((a.x - c.x) * (d.y - c.y) + (d.x - c.x) * (c.y - a.y)) /
            ((b.y - a.y) * (d.x - c.x) - (b.x - a.x) * (d.y - c.y));
  intersectPoint = a + (b - a) * t;
  return true;
}

// Sides are tried in corner order, the last one closing back to the first corner, and the first
// crossing found is returned.
Vector2 OBBCollider2D::GetIntersectPoint(const OBBCollider2D& obb) const {
  const Vector2 a = XY(Center()), b = XY(obb.Center());
  const Vector2 corners[4] = {obb.P0(), obb.P1(), obb.P2(), obb.P3()};
  Vector2 p;
  for (int i = 0; i < 4; ++i)
    if (SideIntersectSide(a, b, corners[i], corners[(i + 1) % 4], p)) return p;
  return {0, 0};
}

}  // namespace Core
