// Rectangles of UI elements. A rect transform places a rectangle inside its
// parent's: the anchors (fractions of the parent's rectangle, min and max)
// give a reference area, the size delta adds to its size, the pivot is the
// point of the rectangle (fractions of its size) that the anchored position
// puts at the anchors' reference point. Under a parent without a rectangle
// the anchors refer to a zero-size rectangle at the parent's origin.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/content/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"

namespace ui {

using engine::Rect;
using engine::Vector2;
using engine::Vector3;

class RectTransform : public engine::Transform, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "RectTransform";
  enum class Axis { Horizontal = 0, Vertical = 1 };
  std::string TypeName() const override { return kTypeName; }

  Vector2 AnchorMin() const { return anchorMin_; }
  void SetAnchorMin(Vector2 v) { Change(anchorMin_, v); }
  Vector2 AnchorMax() const { return anchorMax_; }
  void SetAnchorMax(Vector2 v) { Change(anchorMax_, v); }
  Vector2 Pivot() const { return pivot_; }
  void SetPivot(Vector2 v) { Change(pivot_, v); }
  Vector2 AnchoredPosition() const { return anchored_; }
  void SetAnchoredPosition(Vector2 v) { Change(anchored_, v); }
  Vector2 SizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vector2 v) { Change(sizeDelta_, v); }
  // Offsets of the rectangle's corners from the anchors' corners.
  Vector2 OffsetMin() const;
  void SetOffsetMin(Vector2 v);
  Vector2 OffsetMax() const;
  void SetOffsetMax(Vector2 v);

  // The rectangle in its own space (the pivot at the origin).
  Rect GetRect() const;
  // The rectangle of the parent in the parent's space (zero size without one).
  Rect ParentRect() const;
  // Makes the size along `axis` `size` with the current anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Corners in world space: bottom left, top left, top right, bottom right.
  std::array<Vector3, 4> GetWorldCorners() const;
  std::array<Vector3, 4> GetLocalCorners() const;

  // The local position is the anchors' reference point plus the anchored
  // position (z as set); setting it sets the anchored position.
  Vector3 LocalPosition() const override;
  void SetLocalPosition(Vector3 p) override;

  // Whether the screen point (pixels) lies inside the rectangle, seen as its
  // canvas sees the screen (overlay canvases: world space is the screen;
  // world-space canvases: through the event camera).
  bool ContainsScreenPoint(Vector2 screen) const;
  // The screen point in the rectangle's own space; false when the plane is
  // seen edge-on, and on a world-space canvas when there is no event camera
  // or the plane lies behind it.
  bool ScreenPointToLocal(Vector2 screen, Vector2& local) const;

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void OnReplacedTransform(const engine::Transform& old, Vector3 position) override;

 private:
  void Change(Vector2& field, Vector2 v) {
    field = v;
    engine::TouchSceneRevision();
  }
  Vector2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
  Vector2 anchored_{}, sizeDelta_{100, 100};
  float z_ = 0;
  bool cloned_ = false;  // a copy keeps its own layout when it replaces a transform
};

// The rectangle of `t` in its own space when it has one; otherwise a zero rect.
Rect RectOf(const engine::Transform* t);

}  // namespace ui
