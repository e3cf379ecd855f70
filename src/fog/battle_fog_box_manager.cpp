/*
 * Builds the area hidden from one viewer by nearby boxes, as a flat triangle list. Compute takes
 * candidates from the quadtree, lets the optional filter edit them and, unless a box contains the
 * viewer, passes each box to AddTriangle, which appends one fan per accepted edge, reaching out to
 * a square of half side ShadowRadius. Regions 0 top, 1 right, 2 bottom and 3 left, split by the
 * diagonals, link the helpers. Both result lists are refilled in place, and IsInShadow searches
 * them.
 */
#include "fog/battle_fog_box_manager.h"

#include <cmath>
#include <limits>

#include "base/log.h"

namespace Core {

using engine::Vector2;

namespace {
inline float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
}  // namespace

// Clockwise from the upper left, so region r lies between directions r and r + 1, modulo 4. The
// switches in AddTrianglePoints depend on this order.
BattleFogBoxManager::BattleFogBoxManager()
    : _RegionSplitDir{Vector2(-1, 1).Normalized(), Vector2(1, 1).Normalized(), Vector2(1, -1).Normalized(),
                      Vector2(-1, -1).Normalized()} {}

void BattleFogBoxManager::SetVisibleRadius(float v) {
  _VisibleRadius = v;
  if (_ShadowRadius < v) SetShadowRadius(v);
}

void BattleFogBoxManager::SetShadowRadius(float v) {
  if (_VisibleRadius > v) return;
  _ShadowRadius = v;
  // Distance from the viewer to a corner of the square: a radius of 5 gives about 7.07, which puts
  // the upper left corner at (-5, 5).
  _RegionSplitLength = v * kSqrt2;
}

bool BattleFogBoxManager::Init() {
  _RegionSplitLength = _ShadowRadius * kSqrt2;
  return true;
}

void BattleFogBoxManager::Clear() {
  _BattleFogGenerated = false;
  _BattleFogQuadTree.reset();
  _TrianglePoints->clear();
  _TriangleIndices->clear();
}

bool BattleFogBoxManager::Compute(float x, float y) {
  if (!_BattleFogQuadTree) return false;
  const Vector2 p(x, y);
  // A repeated position keeps the lists and returns false; SetBattleFogGenerated(false) forces a
  // new pass.
  if (_BattleFogGenerated && p.x == _ComputePos.x && p.y == _ComputePos.y) return false;
  _BattleFogGenerated = true;
  _ComputePos = p;
  _TrianglePoints->clear();
  _TriangleIndices->clear();

  PolyCircle circle;
  circle.SetCenter(p);
  circle.SetRadius(_ShadowRadius);
  std::vector<PolygonPtr> list;
  _BattleFogQuadTree->FindCollision(circle, &list);
  if (list.empty()) return true;
  if (_LuaFilterColliders) _LuaFilterColliders(list);

  // Every candidate must be a box; check them all before anything is added.
  std::vector<const PolyBox*> boxes;
  boxes.reserve(list.size());
  for (const PolygonPtr& obj : list) {
    if (!obj) throw InvalidCastError("box fog: a null entry among the obstacles");
    auto* box = dynamic_cast<const PolyBox*>(obj.get());
    if (!box) throw InvalidCastError("box fog: an obstacle that is not a PolyBox");
    boxes.push_back(box);
  }
  for (const PolyBox* box : boxes) {
    // A viewer inside a box sees nothing, so the whole square becomes shadow and the other boxes
    // add nothing.
    if (box->IsContainPoint(p)) {
      for (int j = 0; j < 4; ++j) _TrianglePoints->push_back(p + _RegionSplitDir[j] * _RegionSplitLength);
      _TriangleIndices->insert(_TriangleIndices->end(), {0, 1, 2, 0, 2, 3});
      return true;
    }
  }
  for (const PolyBox* box : boxes) AddTriangle(p, *box);
  return true;
}

void BattleFogBoxManager::AddTriangle(Vector2 origin, const PolyBox& box) {
  const auto& pts = box.Point();
  const int n = box.PointCount();
  for (int j = 0; j < n; ++j) {
    const Vector2 pt0 = pts[j], pt1 = pts[(j + 1) % n];
    if (!IsLineVisible(origin, pt0, pt1)) continue;
    const int32_t base = static_cast<int32_t>(_TrianglePoints->size());
    int32_t s, e;
    GetLineIntersectRegion(origin, pt0, pt1, s, e);
    if (s < 0 || e < 0) continue;  // an end (almost) at the viewer has no direction
    // Keeps the clockwise walk rising across the wrap: from 3 to 0 becomes 3 to 4, which adds one
    // corner, direction 4 % 4 = 0.
    if (e < s) e += 4;
    AddTrianglePoints(s, true, origin, pt0, pt1);
    for (int32_t r = s + 1; r <= e; ++r) _TrianglePoints->push_back(origin + _RegionSplitDir[r % 4] * _RegionSplitLength);
    AddTrianglePoints(e % 4, false, origin, pt1, pt0);
    const int32_t m = static_cast<int32_t>(_TrianglePoints->size());
    for (int32_t k = base + 2; k < m; ++k) _TriangleIndices->insert(_TriangleIndices->end(), {base, k - 1, k});
  }
}

// Accepts an edge that runs clockwise round the origin and whose line passes nearer than
// ShadowRadius. With origin (0, 0) and edge (-1, 2) to (1, 2), the first cross product is 4 and
// the second, 2 * (2 - radius), is negative only for a radius above 2. An edge in line with the
// origin fails the first test.
bool BattleFogBoxManager::IsLineVisible(Vector2 origin, Vector2 pt0, Vector2 pt1) const {
  const Vector2 e = pt1 - pt0, w = pt0 - origin;
  if (e.x * w.y - e.y * w.x <= 0) return false;
  const Vector2 n = Vector2(-e.y, e.x).Normalized();
  const Vector2 c = origin + n * _ShadowRadius;
  const Vector2 r = pt0 - c;
  return e.x * r.y - e.y * r.x < 0;
}

// A direction with no negative product against two neighbouring diagonals lies between them: (0,
// 1) fits 0 and 1, hence region 0. A zero direction gives -1.
int32_t BattleFogBoxManager::RegionOf(Vector2 d, int32_t from) const {
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t r = (from + k) % 4;
    if (Dot(_RegionSplitDir[r], d) > 0) return Dot(_RegionSplitDir[(r + 1) % 4], d) >= 0 ? r : (r + 3) % 4;
  }
  return -1;
}

void BattleFogBoxManager::GetLineIntersectRegion(Vector2 origin, Vector2 pt0, Vector2 pt1, int32_t& startRegion,
                                                 int32_t& endRegion) const {
  startRegion = -1;
  endRegion = -1;
  const Vector2 d0 = (pt0 - origin).Normalized();
  const Vector2 d1 = (pt1 - origin).Normalized();
  startRegion = RegionOf(d0, 0);
  endRegion = RegionOf(d1, startRegion < 0 ? 0 : startRegion);
}

void BattleFogBoxManager::AddTrianglePoints(int32_t region, bool start, Vector2 origin, Vector2 pt, Vector2 otherPt) {
  const float S = _ShadowRadius;
  const Vector2 v = pt - origin;
  Vector2 q;
  switch (region) {
    case 0: q = {v.x * S / v.y, S}; break;
    case 1: q = {S, v.y * S / v.x}; break;
    case 2: q = {v.x * (-S) / v.y, -S}; break;
    default: q = {-S, v.y * (-S) / v.x}; break;
  }
  const float q2 = q.SqrMagnitude(), v2 = v.SqrMagnitude();
  if (std::fabs(q2 - v2) < std::numeric_limits<float>::denorm_min()) {
    _TrianglePoints->push_back(origin + q);
    return;
  }
  // The end lies beyond the square, so the edge itself is cut at that side. The divisor is not
  // zero here: an edge parallel to the side and beyond it would be too far away for IsLineVisible.
  if (q2 < v2) {
    const Vector2 d = otherPt - pt;
    Vector2 c;
    switch (region) {
      case 0: c.y = origin.y + S; c.x = pt.x + (c.y - pt.y) / d.y * d.x; break;
      case 1: c.x = origin.x + S; c.y = pt.y + (c.x - pt.x) / d.x * d.y; break;
      case 2: c.y = origin.y - S; c.x = pt.x + (c.y - pt.y) / d.y * d.x; break;
      default: c.x = origin.x - S; c.y = pt.y + (c.x - pt.x) / d.x * d.y; break;
    }
    _TrianglePoints->push_back(c);
    return;
  }
  // The order keeps the outline unbroken for the fan: near point, side, corners, side, near point.
  if (start) {
    _TrianglePoints->push_back(pt);
    _TrianglePoints->push_back(origin + q);
  } else {
    _TrianglePoints->push_back(origin + q);
    _TrianglePoints->push_back(pt);
  }
}

bool BattleFogBoxManager::IsInShadow(float x, float y) const {
  if (_TriangleIndices->size() < 3) return false;
  const auto count = static_cast<int32_t>(_TrianglePoints->size());
  PolyTriangle tri;
  for (size_t i = 0; i + 2 < _TriangleIndices->size(); i += 3) {
    const int32_t i0 = (*_TriangleIndices)[i], i1 = (*_TriangleIndices)[i + 1], i2 = (*_TriangleIndices)[i + 2];
    if (i0 < 0 || i0 >= count || i1 < 0 || i1 >= count || i2 < 0 || i2 >= count) {
      Log::ErrorLog("index is invalid index0:{0}, index1:{1}, index2:{2}", i0, i1, i2);
      return true;
    }
    tri.SetP0((*_TrianglePoints)[i0]);
    tri.SetP1((*_TrianglePoints)[i1]);
    tri.SetP2((*_TrianglePoints)[i2]);
    if (tri.IsContainPoint({x, y})) return true;
  }
  return false;
}

}  // namespace Core
