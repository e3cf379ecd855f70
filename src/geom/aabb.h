// Axis-aligned rectangle of the map plane (x right, y up).
#pragma once

#include <memory>

#include "platform/engine/math.h"

namespace Core {

class Polygon;
class PolyBox;

class AABB {
 public:
  AABB() = default;
  AABB(float x, float y, float width, float height) : _X(x), _Y(y), _Width(width), _Height(height) {}

  float Left() const { return _X; }
  void SetLeft(float v) { _X = v; }
  float Bottom() const { return _Y; }
  void SetBottom(float v) { _Y = v; }
  float Right() const { return _X + _Width; }
  float Top() const { return _Y + _Height; }
  engine::Vector2 Center() const { return {_X + _Width * 0.5f, _Y + _Height * 0.5f}; }
  float Width() const { return _Width; }
  void SetWidth(float v) { _Width = v; }
  float Height() const { return _Height; }
  void SetHeight(float v) { _Height = v; }
  float HalfWidth() const { return _Width * 0.5f; }
  float HalfHeight() const { return _Height * 0.5f; }
  engine::Vector2 AxisX() const { return {1, 0}; }
  engine::Vector2 AxisY() const { return {0, 1}; }

  // All four bounds inclusive; a NaN coordinate is never contained.
  bool IsContain(engine::Vector2 point) const {
    return _X <= point.x && point.x <= _X + _Width && _Y <= point.y && point.y <= _Y + _Height;
  }
  // Every point of the shape inside; true for a shape without points.
  bool IsContain(const Polygon& polygon) const;
  bool IsCollidedBox(const PolyBox& box) const;

 private:
  float _X = 0;
  float _Y = 0;
  float _Width = 0;
  float _Height = 0;
};

}  // namespace Core
