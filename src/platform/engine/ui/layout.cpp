/*
 * Resizes rectangles so that width over height matches a set ratio. Enabled fitters register in a
 * list kept for the current runtime, and UpdateAll runs UpdateRect over it; enabling a fitter or
 * calling a setter runs it at once too. UpdateRect compares the rectangle with the wanted one and
 * writes only what differs, so repeated passes settle.
 */
#include "platform/engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"

namespace ui {

namespace {
struct State {
  engine::Runtime* owner = nullptr;
  std::vector<AspectRatioFitter*> fitters;
};
std::vector<AspectRatioFitter*>& Fitters() {
  static State s;
  // When the current runtime changes, the list starts empty, so fitters registered under the
  // previous one are no longer updated.
  if (s.owner != engine::Runtime::Current()) s = State{engine::Runtime::Current(), {}};
  return s.fitters;
}
}  // namespace

void AspectRatioFitter::SetAspectMode(AspectMode m) {
  mode_ = m;
  UpdateRect();
}

void AspectRatioFitter::SetAspectRatio(float r) {
  // A zero, negative or NaN ratio fails this test and the old one stays, which keeps the divisor
  // in UpdateRect positive.
  if (r > 0) ratio_ = r;
  UpdateRect();
}

void AspectRatioFitter::UpdateRect() {
  auto* rt = dynamic_cast<RectTransform*>(GetTransform());
  if (!rt || !IsActiveAndEnabled() || ratio_ <= 0) return;
  using Axis = RectTransform::Axis;
  Rect r = rt->GetRect();
  auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
  switch (mode_) {
    case AspectMode::None:
      break;
    case AspectMode::WidthControlsHeight:
      if (!near(r.height, r.width / ratio_)) rt->SetSizeWithCurrentAnchors(Axis::Vertical, r.width / ratio_);
      break;
    case AspectMode::HeightControlsWidth:
      if (!near(r.width, r.height * ratio_)) rt->SetSizeWithCurrentAnchors(Axis::Horizontal, r.height * ratio_);
      break;
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent: {
      Rect p = rt->ParentRect();
      bool fit = mode_ == AspectMode::FitInParent;
      // Fitting takes the smaller of the two sizes, enveloping the larger.
      bool byHeight = (p.height * ratio_ < p.width) == fit;
      Vector2 size = byHeight ? Vector2{p.height * ratio_, p.height} : Vector2{p.width, p.width / ratio_};
      // With anchors stretched over the parent, the size delta is the size minus the parent's. For
      // a 200 by 100 parent and ratio 1, fitting gives 100 by 100, delta (-100, 0); enveloping
      // gives 200 by 200, delta (0, 100).
      Vector2 delta = size - Vector2{p.width, p.height};
      if (!(rt->AnchorMin() == Vector2{0, 0})) rt->SetAnchorMin({0, 0});
      if (!(rt->AnchorMax() == Vector2{1, 1})) rt->SetAnchorMax({1, 1});
      if (!(rt->AnchoredPosition() == Vector2{0, 0})) rt->SetAnchoredPosition({0, 0});
      if (!near(rt->SizeDelta().x, delta.x) || !near(rt->SizeDelta().y, delta.y)) rt->SetSizeDelta(delta);
      break;
    }
  }
}

void AspectRatioFitter::UpdateAll() {
  // Walks a copy, so a fitter enabled or disabled during the loop does not invalidate the
  // iteration.
  auto list = Fitters();
  for (AspectRatioFitter* f : list) f->UpdateRect();
}

void AspectRatioFitter::OnEnable() {
  auto& f = Fitters();
  if (std::find(f.begin(), f.end(), this) == f.end()) f.push_back(this);
  UISystem::InstallFrameSystems();
  UpdateRect();
}

void AspectRatioFitter::OnDisable() { std::erase(Fitters(), this); }

std::shared_ptr<engine::Component> AspectRatioFitter::Clone() const {
  auto c = std::make_shared<AspectRatioFitter>();
  c->mode_ = mode_;
  c->ratio_ = ratio_;
  return c;
}

void AspectRatioFitter::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  int m = ReadInt(j, "aspectMode", static_cast<int>(mode_));
  // A number outside the enum's range leaves the mode as it was.
  if (m >= 0 && m <= 4) mode_ = static_cast<AspectMode>(m);
  float r = ReadFloat(j, "aspectRatio", ratio_);
  if (r > 0) ratio_ = r;
}

std::optional<engine::FieldDecls> AspectRatioFitter::RestoredFields() const {
  return engine::FieldDecls{{"aspectMode", kAspectModeMembers}, {"aspectRatio"}};
}

}  // namespace ui
