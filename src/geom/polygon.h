// Convex shapes of the map plane with separating-axis overlap tests:
// segment, triangle, box (four corners counter-clockwise) and circle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geom/aabb.h"
#include "platform/engine/math.h"

namespace Core {

class Polygon {
 public:
  virtual ~Polygon() = default;

  // The point array itself (its length is the shape's point count).
  std::span<engine::Vector2> Point() { return {_P.data(), _N}; }
  std::span<const engine::Vector2> Point() const { return {_P.data(), _N}; }
  int32_t ID() const { return _ID; }
  void SetID(int32_t id) { _ID = id; }

  virtual int PointCount() const = 0;
  virtual int AxisCount() const = 0;
  // Extent of the shape along `axis`.
  virtual void Project(const engine::Vector2& axis, float& min, float& max) const;
  // Appends this shape's candidate separating axes for a test against `other`.
  virtual void GetAxes(std::vector<engine::Vector2>& axes, const Polygon& other) const;
  virtual bool IsCollided(const Polygon& other) const;
  virtual bool IsCollidedAABB(const AABB& aabb) const;

  // Extent along x and y (what Project gives on the two axes), without the
  // virtual calls: for the quadtree's first look at a shape.
  void XYBounds(float& minX, float& maxX, float& minY, float& maxY) const {
    const size_t n = _N;
    if (n == 0) {
      minX = maxX = minY = maxY = 0;
      return;
    }
    minX = maxX = _P[0].x;
    minY = maxY = _P[0].y;
    for (size_t i = 1; i < n; ++i) {
      const engine::Vector2 p = _P[i];
      minX = p.x < minX ? p.x : minX;
      maxX = p.x > maxX ? p.x : maxX;
      minY = p.y < minY ? p.y : minY;
      maxY = p.y > maxY ? p.y : maxY;
    }
    minX -= _BoundsPad;
    maxX += _BoundsPad;
    minY -= _BoundsPad;
    maxY += _BoundsPad;
  }

  // Strict: touching intervals do not overlap.
  static bool IsOverlap(float aMin, float aMax, float bMin, float bMax) { return aMax > bMin && aMin < bMax; }

 protected:
  static constexpr size_t kMaxPoints = 4;
  explicit Polygon(size_t pointCount) : _N(pointCount < kMaxPoints ? pointCount : kMaxPoints) {}

  // Points are kept inside the shape, so that a look at a shape's points
  // costs no further indirection.
  std::array<engine::Vector2, kMaxPoints> _P{};
  size_t _N;
  int32_t _ID = 0;
  float _BoundsPad = 0;  // a circle's |radius|
};

class PolySegment : public Polygon {
 public:
  PolySegment() : Polygon(2) {}
  engine::Vector2 P0() const { return _P[0]; }
  void SetP0(engine::Vector2 p) { _P[0] = p; }
  engine::Vector2 P1() const { return _P[1]; }
  void SetP1(engine::Vector2 p) { _P[1] = p; }
  int PointCount() const override { return 2; }
  int AxisCount() const override { return 1; }
};

class PolyTriangle : public Polygon {
 public:
  PolyTriangle() : Polygon(3) {}
  engine::Vector2 P0() const { return _P[0]; }
  void SetP0(engine::Vector2 p) { _P[0] = p; }
  engine::Vector2 P1() const { return _P[1]; }
  void SetP1(engine::Vector2 p) { _P[1] = p; }
  engine::Vector2 P2() const { return _P[2]; }
  void SetP2(engine::Vector2 p) { _P[2] = p; }
  int PointCount() const override { return 3; }
  int AxisCount() const override { return 3; }
  // Barycentric, edges and vertices included; a degenerate triangle contains nothing.
  bool IsContainPoint(engine::Vector2 pt) const;
};

class PolyBox : public Polygon {
 public:
  PolyBox() : Polygon(4) {}
  engine::Vector2 P0() const { return _P[0]; }
  void SetP0(engine::Vector2 p) { _P[0] = p; }
  engine::Vector2 P1() const { return _P[1]; }
  void SetP1(engine::Vector2 p) { _P[1] = p; }
  engine::Vector2 P2() const { return _P[2]; }
  void SetP2(engine::Vector2 p) { _P[2] = p; }
  engine::Vector2 P3() const { return _P[3]; }
  void SetP3(engine::Vector2 p) { _P[3] = p; }

  engine::Vector2 Center() const { return (_P[0] + _P[2]) * 0.5f; }
  float HalfWidth() const { return (_P[1] - _P[0]).Magnitude() * 0.5f; }
  float HalfHeight() const { return (_P[3] - _P[0]).Magnitude() * 0.5f; }
  engine::Vector2 AxisX() const { return (_P[1] - _P[0]).Normalized(); }
  engine::Vector2 AxisY() const { return (_P[3] - _P[0]).Normalized(); }

  int PointCount() const override { return 4; }
  int AxisCount() const override { return 2; }
  bool IsCollided(const Polygon& other) const override;
  bool IsCollidedAABB(const AABB& aabb) const override;
  // Box against box by projection radii on the four box axes.
  bool IsCollidedFast(const PolyBox& other) const;
  // Edges included.
  bool IsContainPoint(engine::Vector2 pt) const;
  bool IsContainPolygon(const Polygon& poly) const;

 private:
  float GetProjectionRadius(engine::Vector2 axis) const;
  static float GetProjectionRadius(engine::Vector2 axis, const AABB& aabb);
  static bool IsAABBContain(float x, float y, float x1, float y1, float x2, float y2) {
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
  }
};

class PolyCircle : public Polygon {
 public:
  PolyCircle() : Polygon(1) {}
  engine::Vector2 Center() const { return _P[0]; }
  void SetCenter(engine::Vector2 p) { _P[0] = p; }
  float Radius() const { return _Radius; }
  void SetRadius(float r) {
    _Radius = r;
    _BoundsPad = r < 0 ? -r : r;
  }

  int PointCount() const override { return 1; }
  int AxisCount() const override { return 1; }
  void Project(const engine::Vector2& axis, float& min, float& max) const override;
  void GetAxes(std::vector<engine::Vector2>& axes, const Polygon& other) const override;

 private:
  float _Radius = 0;
};

}  // namespace Core
