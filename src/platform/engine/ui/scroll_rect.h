// The scroll rect: a content rectangle moved inside a viewport by dragging
// and the wheel, gliding with inertia after release and springing back when
// pulled past its edges (elastic), or held inside them (clamped). Motion runs
// once per frame on unscaled time. The viewport clips the content: a scroll
// rect gives its viewport a rect mask (mask.h) when it has neither a rect
// mask nor a mask of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/ui_event.h"

namespace ui {

class RectTransform;
using engine::Vector2;

class ScrollRect : public engine::Component,
                   public content::RestorableComponent,
                   public InitializePotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
 public:
  static constexpr const char* kTypeName = "ScrollRect";
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  std::string TypeName() const override { return kTypeName; }

  RectTransform* Content() const;
  void SetContent(RectTransform* c);
  // The viewport; its own rectangle when unset. Enabling the scroll rect or
  // setting the viewport gives the viewport its rect mask.
  RectTransform* Viewport() const;
  void SetViewport(RectTransform* v);
  bool Horizontal() const { return horizontal_; }
  void SetHorizontal(bool on) { horizontal_ = on; }
  bool Vertical() const { return vertical_; }
  void SetVertical(bool on) { vertical_ = on; }
  MovementType GetMovementType() const { return movementType_; }
  void SetMovementType(MovementType m) { movementType_ = m; }
  float Elasticity() const { return elasticity_; }  // seconds of the spring back
  void SetElasticity(float e) { elasticity_ = e; }
  bool Inertia() const { return inertia_; }
  void SetInertia(bool on) { inertia_ = on; }
  // The share of the velocity left after one second.
  float DecelerationRate() const { return decelerationRate_; }
  void SetDecelerationRate(float r) { decelerationRate_ = r; }
  float ScrollSensitivity() const { return scrollSensitivity_; }  // content units per wheel step
  void SetScrollSensitivity(float s) { scrollSensitivity_ = s; }
  Vector2 Velocity() const { return velocity_; }
  void SetVelocity(Vector2 v) { velocity_ = v; }
  bool IsDragging() const { return dragging_; }

  // 0 at the left/bottom end, 1 at the right/top end.
  Vector2 NormalizedPosition();
  void SetNormalizedPosition(Vector2 p);
  float HorizontalNormalizedPosition();
  void SetHorizontalNormalizedPosition(float v);
  float VerticalNormalizedPosition();
  void SetVerticalNormalizedPosition(float v);
  void StopMovement() { velocity_ = {}; }
  // Told of every change of the position, with the normalised position.
  Event<Vector2>& OnValueChanged() { return onValueChanged_; }

  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;

  // One frame of motion over dt seconds (the UI runs it with unscaled time).
  virtual void UpdateMotion(float dt);
  static void UpdateAll();

  void OnEnable() override;
  void OnDisable() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 protected:
  void CopyScrollRectTo(ScrollRect& to) const;
  void SetContentAnchoredPosition(Vector2 p);
  void UpdateBounds();
  Vector2 CalculateOffset(Vector2 delta) const;

 private:
  void SetAxisNormalizedPosition(int axis, float v);
  struct Box {
    Vector2 min, max;
    Vector2 Size() const { return max - min; }
    bool operator==(const Box&) const = default;
  };
  bool LocalCursor(Vector2 screen, Vector2& out) const;
  // Gives the viewport a rect mask unless it has a rect mask or a mask; one
  // this scroll rect added to a former viewport goes.
  void ClipViewport();

  // Held by their objects, whose transform may be replaced after they were set.
  engine::Handle<engine::SceneObject> content_, viewport_;
  engine::Handle<engine::Component> addedMask_;
  bool horizontal_ = true, vertical_ = true;
  MovementType movementType_ = MovementType::Elastic;
  float elasticity_ = 0.1f;
  bool inertia_ = true;
  float decelerationRate_ = 0.135f, scrollSensitivity_ = 1;
  Vector2 velocity_{};
  bool dragging_ = false;
  Vector2 pointerStart_{}, contentStart_{};
  Box view_{}, contentBox_{}, prevView_{}, prevContent_{};
  Vector2 prevPosition_{};
  bool havePrev_ = false;
  Event<Vector2> onValueChanged_;
};

// ScrollRect::MovementType, by the names the scripts use.
inline constexpr engine::EnumMember kMovementTypeMembers[] = {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}};

}  // namespace ui
