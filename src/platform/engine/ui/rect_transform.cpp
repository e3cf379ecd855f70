#include "platform/engine/ui/rect_transform.h"

#include <cmath>

#include "platform/engine/camera.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/restore.h"

namespace ui {

namespace {
Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }
Vector2 Mul(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
}  // namespace

// A null transform fails the cast as well, so a root element gets the zero rectangle.
Rect RectOf(const engine::Transform* t) {
  if (auto* rt = dynamic_cast<const RectTransform*>(t)) return rt->GetRect();
  return {};
}

Rect RectTransform::ParentRect() const { return RectOf(Parent()); }

Rect RectTransform::GetRect() const {
  Rect p = ParentRect();
  // With a parent 200 wide, anchors 0 to 1 and a size delta of -20, the width is 180, and a pivot
  // of 0.5 puts the left edge at -90.
  Vector2 size = Mul({p.width, p.height}, anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector3 RectTransform::LocalPosition() const {
  Rect p = ParentRect();
  Vector2 ref = Vector2{p.x, p.y} + Mul({p.width, p.height}, Lerp(anchorMin_, anchorMax_, pivot_));
  return {ref.x + anchored_.x, ref.y + anchored_.y, z_};
}

void RectTransform::SetLocalPosition(Vector3 pos) {
  Rect p = ParentRect();
  // Must use the same reference point as LocalPosition, or a position that is set would not read
  // back.
  Vector2 ref = Vector2{p.x, p.y} + Mul({p.width, p.height}, Lerp(anchorMin_, anchorMax_, pivot_));
  anchored_ = Vector2{pos.x, pos.y} - ref;
  z_ = pos.z;
  engine::TouchSceneRevision();
}

Vector2 RectTransform::OffsetMin() const { return anchored_ - Mul(sizeDelta_, pivot_); }
Vector2 RectTransform::OffsetMax() const { return anchored_ + Mul(sizeDelta_, Vector2{1, 1} - pivot_); }

void RectTransform::SetOffsetMin(Vector2 v) {
  // Moves one corner and leaves the opposite one. With size delta 100, pivot 0.5 and anchored 0,
  // the offsets are -50 and 50; setting the minimum to -30 gives size delta 80 and anchored 10, so
  // the maximum stays 50.
  Vector2 off = v - OffsetMin();
  sizeDelta_ -= off;
  anchored_ += Mul(off, Vector2{1, 1} - pivot_);
  engine::TouchSceneRevision();
}

void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 off = v - OffsetMax();
  sizeDelta_ += off;
  anchored_ += Mul(off, pivot_);
  engine::TouchSceneRevision();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Rect p = ParentRect();
  // For a parent 200 wide and anchors 0.25 to 0.75, a size of 150 stores a delta of 50.
  if (axis == Axis::Horizontal) sizeDelta_.x = size - p.width * (anchorMax_.x - anchorMin_.x);
  else sizeDelta_.y = size - p.height * (anchorMax_.y - anchorMin_.y);
  engine::TouchSceneRevision();
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
  Rect r = GetRect();
  return {Vector3{r.xMin(), r.yMin()}, Vector3{r.xMin(), r.yMax()}, Vector3{r.xMax(), r.yMax()},
          Vector3{r.xMax(), r.yMin()}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  auto c = GetLocalCorners();
  engine::Matrix4x4 m = LocalToWorldMatrix();
  for (auto& p : c) p = m.MultiplyPoint(p);
  return c;
}

bool RectTransform::ScreenPointToLocal(Vector2 screen, Vector2& local) const {
  // Screen-space canvases put the screen in the world's z = 0 plane; a line
  // along z through the point meets the rectangle's plane. On a world-space
  // canvas the event camera's ray through the point must meet it ahead.
  Vector3 origin{screen.x, screen.y, 0}, dir{0, 0, 1};
  bool ahead = false;
  if (Canvas* c = Canvas::RootOf(this); c && c->IsWorldSpace()) {
    engine::Camera* cam = c->EventCamera();
    if (!cam) return false;
    engine::Ray ray = cam->ScreenPointToRay({screen.x, screen.y, 0});
    origin = ray.origin;
    dir = ray.direction;
    ahead = true;
  }
  engine::Matrix4x4 inv = WorldToLocalMatrix();
  Vector3 o = inv.MultiplyPoint(origin);
  Vector3 d = inv.MultiplyVector(dir);
  if (std::fabs(d.z) < 1e-9f) {
    if (ahead || std::fabs(o.z) > 1e-6f) return false;
    local = {o.x, o.y};
    return true;
  }
  float t = -o.z / d.z;
  if (ahead && t < 0) return false;
  local = {o.x + d.x * t, o.y + d.y * t};
  return true;
}

bool RectTransform::ContainsScreenPoint(Vector2 screen) const {
  Vector2 l;
  return ScreenPointToLocal(screen, l) && GetRect().Contains(l);
}

void RectTransform::OnReplacedTransform(const engine::Transform&, Vector3 position) {
  // A new rectangle keeps the position of the transform it replaces; a copy
  // made by Instantiate keeps the layout of its original.
  if (cloned_) cloned_ = false;
  else SetLocalPosition(position);
}

std::shared_ptr<engine::Component> RectTransform::Clone() const {
  auto c = std::make_shared<RectTransform>();
  c->anchorMin_ = anchorMin_;
  c->anchorMax_ = anchorMax_;
  c->pivot_ = pivot_;
  c->anchored_ = anchored_;
  c->sizeDelta_ = sizeDelta_;
  c->z_ = z_;
  // Used up by the first OnReplacedTransform; later replacements take over the old position again.
  c->cloned_ = true;
  return c;
}

void RectTransform::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  anchorMin_ = ReadVector2(j, "anchorMin", anchorMin_);
  anchorMax_ = ReadVector2(j, "anchorMax", anchorMax_);
  pivot_ = ReadVector2(j, "pivot", pivot_);
  // Placed by its fields alone, as one made in code: the local position it
  // took over from the node's plain transform (under a parent already laid
  // out) is not an anchored position; only its z stays.
  anchored_ = ReadVector2(j, "anchoredPosition", Vector2{});
  sizeDelta_ = ReadVector2(j, "sizeDelta", sizeDelta_);
  engine::TouchSceneRevision();
}

std::optional<engine::FieldDecls> RectTransform::RestoredFields() const {
  return engine::FieldDecls{{"anchorMin"}, {"anchorMax"}, {"pivot"}, {"anchoredPosition"}, {"sizeDelta"}};
}

}  // namespace ui
