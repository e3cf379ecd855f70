/*
 * Supplies the state that clipping is decided from: a rect mask's screen bounds, and whether a
 * stencil mask has a usable graphic. No drawing happens here, and both answers are worked out
 * afresh on each call.
 */
#include "platform/engine/ui/mask.h"

#include <algorithm>

#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"

namespace ui {

engine::Rect CornerBounds(const RectTransform& rt) {
  auto c = rt.GetWorldCorners();
  // Starting from a real corner rather than zero keeps the origin out of the bounds. A rotated
  // rectangle gets its enclosing box: a side-2 square turned 45 degrees measures about 2.83 each
  // way.
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (auto& p : c) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

engine::Rect RectMask::ScreenRect() const {
  if (Canvas* c = Canvas::RootOf(GetTransform()); c && c->IsWorldSpace()) return {};
  auto* rt = dynamic_cast<RectTransform*>(GetTransform());
  return rt ? CornerBounds(*rt) : engine::Rect{};
}

std::shared_ptr<engine::Component> RectMask::Clone() const { return std::make_shared<RectMask>(); }

void Mask::SetShowMaskGraphic(bool on) {
  // Setting the same value again leaves the scene revision alone.
  if (showMaskGraphic_ == on) return;
  showMaskGraphic_ = on;
  engine::TouchSceneRevision();
}

Graphic* Mask::GetGraphic() const {
  engine::SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<Graphic>() : nullptr;
}

bool Mask::MaskEnabled() const {
  // Looked up on each call, so a graphic added or removed later counts without any notification.
  Graphic* g = GetGraphic();
  return IsActiveAndEnabled() && g && g->IsActiveAndEnabled();
}

std::shared_ptr<engine::Component> Mask::Clone() const {
  auto c = std::make_shared<Mask>();
  c->showMaskGraphic_ = showMaskGraphic_;
  return c;
}

void Mask::RestoreFields(const content::SerializedFields& fields) {
  showMaskGraphic_ = ReadBool(fields.Json(), "showMaskGraphic", showMaskGraphic_);
}

std::optional<engine::FieldDecls> Mask::RestoredFields() const {
  return engine::FieldDecls{{"showMaskGraphic"}};
}

}  // namespace ui
