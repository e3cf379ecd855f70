// An oriented rectangle of a set size on a scene object, centred on it and
// turned with it, in the world x/y plane.
#pragma once

#include "platform/engine/math.h"
#include "platform/engine/scene.h"

namespace Core {

class OBBCollider2D : public engine::Component {
 public:
  std::string TypeName() const override { return "OBBCollider2D"; }
  std::shared_ptr<engine::Component> Clone() const override;

  engine::Vector2 _Size{};

  engine::Vector2 Size() const { return _Size; }
  void SetSize(engine::Vector2 s) { _Size = s; }

  engine::Vector3 Center() const;
  float HalfWidth() const { return _Size.x * 0.5f; }
  float HalfHeight() const { return _Size.y * 0.5f; }
  engine::Vector3 AxisX() const;
  engine::Vector3 AxisY() const;

  // Separating-axis test of the two rectangles; touching ones do not overlap.
  bool IsCollided(const OBBCollider2D& obb) const;
  // Where the segment from this centre to obb's centre crosses obb's
  // boundary; (0, 0) when it does not.
  engine::Vector2 GetIntersectPoint(const OBBCollider2D& obb) const;

 private:
  engine::Vector2 Corner(float sx, float sy) const;
  engine::Vector2 P0() const { return Corner(-1, -1); }
  engine::Vector2 P1() const { return Corner(1, -1); }
  engine::Vector2 P2() const { return Corner(1, 1); }
  engine::Vector2 P3() const { return Corner(-1, 1); }
  float GetProjectionRadius(const engine::Vector2& axis) const;
  static bool LineIntersectSide(const engine::Vector2& a, const engine::Vector2& b, const engine::Vector2& c,
                                const engine::Vector2& d, bool& sameLine);
  static bool SameLineIntersect(const engine::Vector2& a, const engine::Vector2& b, const engine::Vector2& c,
                                const engine::Vector2& d, engine::Vector2& intersectPoint);
  static bool SideIntersectSide(const engine::Vector2& a, const engine::Vector2& b, const engine::Vector2& c,
                                const engine::Vector2& d, engine::Vector2& intersectPoint);
  engine::Transform& T() const;
};

}  // namespace Core
