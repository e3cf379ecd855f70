// Line-of-sight fog among box obstacles for one viewer: the shadow of every
// obstacle near the viewer, clipped to a square round it, as triangles.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "geom/polygon.h"
#include "geom/quad_tree.h"
#include "platform/engine/math.h"

namespace Core {

// An obstacle that is not a box (or a null entry) among the candidates.
class InvalidCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BattleFogBoxManager {
 public:
  // The script filter: may remove (or add) candidates in place.
  using ColliderFilter = std::function<void(std::vector<PolygonPtr>& colliders)>;

  static constexpr float kSqrt2 = 1.4142135f;

  BattleFogBoxManager();

  const std::shared_ptr<QuadTree>& BattleFogQuadTree() const { return _BattleFogQuadTree; }
  void SetBattleFogQuadTree(std::shared_ptr<QuadTree> t) { _BattleFogQuadTree = std::move(t); }
  float VisibleRadius() const { return _VisibleRadius; }
  // Raises ShadowRadius with it when needed.
  void SetVisibleRadius(float v);
  float ShadowRadius() const { return _ShadowRadius; }
  // Ignored when below VisibleRadius.
  void SetShadowRadius(float v);
  float FadeStartRadius() const { return _FadeStartRadius; }
  void SetFadeStartRadius(float v) { _FadeStartRadius = v; }
  float FadeEndRadius() const { return _FadeEndRadius; }
  void SetFadeEndRadius(float v) { _FadeEndRadius = v; }
  bool BattleFogGenerated() const { return _BattleFogGenerated; }
  void SetBattleFogGenerated(bool v) { _BattleFogGenerated = v; }
  engine::Vector2 ComputePos() const { return _ComputePos; }
  const std::vector<engine::Vector2>& TrianglePoints() const { return *_TrianglePoints; }
  const std::vector<int32_t>& TriangleIndices() const { return *_TriangleIndices; }
  // The same lists, for holders that see them rebuilt in place.
  const std::shared_ptr<std::vector<engine::Vector2>>& TrianglePointsList() const { return _TrianglePoints; }
  const std::shared_ptr<std::vector<int32_t>>& TriangleIndicesList() const { return _TriangleIndices; }
  const ColliderFilter& LuaFilterColliders() const { return _LuaFilterColliders; }
  void SetLuaFilterColliders(ColliderFilter f) { _LuaFilterColliders = std::move(f); }

  bool Init();
  void Clear();
  bool Compute(float x, float y);
  bool IsInShadow(float x, float y) const;
  bool IsLineVisible(engine::Vector2 origin, engine::Vector2 pt0, engine::Vector2 pt1) const;
  void GetLineIntersectRegion(engine::Vector2 origin, engine::Vector2 pt0, engine::Vector2 pt1, int32_t& startRegion,
                              int32_t& endRegion) const;

  // For tools and tests: the four unit diagonals and the corner distance.
  const std::array<engine::Vector2, 4>& RegionSplitDir() const { return _RegionSplitDir; }
  float RegionSplitLength() const { return _RegionSplitLength; }
  // The shadow of one box as Compute makes it, appended to the lists (the
  // reference for measuring the quadtree's benefit).
  void AddBoxShadow(engine::Vector2 origin, const PolyBox& box) { AddTriangle(origin, box); }

 private:
  void AddTriangle(engine::Vector2 origin, const PolyBox& box);
  void AddTrianglePoints(int32_t region, bool start, engine::Vector2 origin, engine::Vector2 pt,
                         engine::Vector2 otherPt);
  int32_t RegionOf(engine::Vector2 d, int32_t from) const;

  std::shared_ptr<QuadTree> _BattleFogQuadTree;
  float _VisibleRadius = 1.0f;
  float _ShadowRadius = 1.0f;
  float _FadeStartRadius = 1.0f;
  float _FadeEndRadius = 2.0f;
  std::array<engine::Vector2, 4> _RegionSplitDir;
  float _RegionSplitLength = kSqrt2;
  bool _BattleFogGenerated = false;
  engine::Vector2 _ComputePos{};
  std::shared_ptr<std::vector<engine::Vector2>> _TrianglePoints = std::make_shared<std::vector<engine::Vector2>>();
  std::shared_ptr<std::vector<int32_t>> _TriangleIndices = std::make_shared<std::vector<int32_t>>();
  ColliderFilter _LuaFilterColliders;
};

}  // namespace Core
