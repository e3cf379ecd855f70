/*
 * Scrolls a content rectangle inside a viewport by drag, wheel, inertia or a normalized position,
 * and reports changes to listeners. Enabled instances sit in a per-runtime list that UpdateAll
 * walks, calling UpdateMotion with the unscaled frame time. The calculations compare two boxes in
 * the viewport's space, view_ and contentBox_, which UpdateBounds must refresh before
 * CalculateOffset or a normalized position is worked out. Drag, wheel and motion then propose an
 * anchored position, correct it as the movement type asks, and pass it to
 * SetContentAnchoredPosition.
 */
#include "platform/engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"

namespace ui {

namespace {
// The enabled scroll rects together with the runtime they belong to.
struct State {
  engine::Runtime* owner = nullptr;
  std::vector<ScrollRect*> rects;
};
std::vector<ScrollRect*>& Rects() {
  static State s;
  // A change of the current runtime empties the list, so pointers registered under an earlier
  // runtime are not walked under the new one.
  if (s.owner != engine::Runtime::Current()) s = State{engine::Runtime::Current(), {}};
  return s.rects;
}

// Softens a pull past the edge: the result has the sign of over and stays below viewSize however
// far the pull goes. With a view of 100, a pull of 100 gives (1 - 1 / 1.55) * 100, about 35.
float RubberDelta(float over, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

// Critically damped spring towards target; e approximates exp(-x) by a polynomial. velocity
// carries the motion between calls, so the caller must keep it and pass it back.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2 / smoothTime, x = omega * dt;
  float e = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target, to = target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = current - change + (change + temp) * e;
  // True when the step went past the target, and also when current already is the target; both end
  // exactly on it with no velocity, so the spring doesn't swing back and forth.
  if ((to - current > 0) == (out > to)) {
    out = to;
    velocity = dt > 0 ? (out - to) / dt : 0;
  }
  return out;
}

bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

namespace {
// Handles hold the scene object, so its rectangle is looked up on each call; null when the handle
// is empty or the object has a plain transform.
RectTransform* RectOn(const engine::Handle<engine::SceneObject>& h) {
  engine::SceneObject* so = h.Get();
  return so ? dynamic_cast<RectTransform*>(so->GetTransform()) : nullptr;
}
}  // namespace

RectTransform* ScrollRect::Content() const { return RectOn(content_); }
void ScrollRect::SetContent(RectTransform* c) { content_ = c ? c->GetSceneObject() : nullptr; }

// Without a viewport of its own the scroll rect's own rectangle serves as the view.
RectTransform* ScrollRect::Viewport() const {
  if (RectTransform* v = RectOn(viewport_)) return v;
  return dynamic_cast<RectTransform*>(GetTransform());
}

void ScrollRect::SetViewport(RectTransform* v) {
  viewport_ = v ? v->GetSceneObject() : nullptr;
  // While disabled nothing is clipped yet; OnEnable does it later.
  if (IsActiveAndEnabled()) ClipViewport();
}

// Makes sure the viewport clips its children, tracking in addedMask_ the mask added here. When the
// viewport moves to another object that mask is destroyed, while masks placed by others are left
// alone and make a second one unnecessary.
void ScrollRect::ClipViewport() {
  RectTransform* v = Viewport();
  engine::SceneObject* so = v ? v->GetSceneObject() : nullptr;
  engine::Component* added = addedMask_.Get();
  if (added && added->GetSceneObject() == so) return;
  if (added) engine::Object::Destroy(added);
  addedMask_ = nullptr;
  if (so && !so->GetComponent<RectMask>() && !so->GetComponent<Mask>()) addedMask_ = so->AddComponent<RectMask>();
}

bool ScrollRect::LocalCursor(Vector2 screen, Vector2& out) const {
  RectTransform* v = Viewport();
  return v && v->ScreenPointToLocal(screen, out);
}

void ScrollRect::UpdateBounds() {
  RectTransform* v = Viewport();
  RectTransform* c = Content();
  if (!v) return;
  Rect vr = v->GetRect();
  view_ = {{vr.xMin(), vr.yMin()}, {vr.xMax(), vr.yMax()}};
  if (!c) {
    contentBox_ = {};
    return;
  }
  // Takes the content's corners through world space into the viewport's, so a scaled or rotated
  // content gets the box that encloses it there.
  engine::Matrix4x4 toView = v->WorldToLocalMatrix() * c->LocalToWorldMatrix();
  auto corners = c->GetLocalCorners();
  Vector2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
  for (auto p : corners) {
    engine::Vector3 q = toView.MultiplyPoint(p);
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  }
  // Content smaller than the view is treated as the view's size around its pivot.
  Vector2 size = hi - lo, centre = (lo + hi) * 0.5f, vsize = view_.Size(), pivot = c->Pivot();
  for (int a = 0; a < 2; ++a) {
    float excess = At(vsize, a) - At(size, a);
    if (excess > 0) {
      // Shifts the centre so that the added size spreads around the pivot. Content from 0 to 40
      // with pivot 0 in a view from 0 to 100 has an excess of 60; its centre goes from 20 to 50
      // and the box becomes 0 to 100, the left edge staying put.
      At(centre, a) -= excess * (At(pivot, a) - 0.5f);
      At(size, a) = At(vsize, a);
    }
  }
  contentBox_ = {centre - size * 0.5f, centre + size * 0.5f};
}

// The correction that closes the gap between content and view after a move by delta. With a view
// of 0 to 100 and content of 0 to 300, a delta of 20 bares the left edge and gives -20.
// UpdateBounds has made the content at least as large as the view, so an axis has a gap on one
// side at most.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 off{};
  if (movementType_ == MovementType::Unrestricted) return off;
  Vector2 lo = contentBox_.min + delta, hi = contentBox_.max + delta;
  if (horizontal_) {
    if (lo.x > view_.min.x) off.x = view_.min.x - lo.x;
    else if (hi.x < view_.max.x) off.x = view_.max.x - hi.x;
  }
  if (vertical_) {
    if (hi.y < view_.max.y) off.y = view_.max.y - hi.y;
    else if (lo.y > view_.min.y) off.y = view_.min.y - lo.y;
  }
  return off;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
  RectTransform* c = Content();
  if (!c) return;
  Vector2 cur = c->AnchoredPosition();
  // An axis that doesn't scroll keeps its present position, whatever the caller proposed.
  if (!horizontal_) p.x = cur.x;
  if (!vertical_) p.y = cur.y;
  // A move past float range (a huge wheel step or drag) is not made: the
  // content stays where it was and stops.
  if (!Finite(p)) {
    velocity_ = {};
    return;
  }
  // An unchanged position is not written, as each write marks the scene as changed.
  if (!(p == cur)) {
    c->SetAnchoredPosition(p);
    UpdateBounds();
  }
}

// A press alone stops content that is still gliding.
void ScrollRect::OnInitializePotentialDrag(PointerEventData&) { velocity_ = {}; }

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  if (!IsActiveAndEnabled() || !Content()) return;
  UpdateBounds();
  // Without a start point in the viewport's space there is nothing to measure the drag from, so
  // none begins.
  if (!LocalCursor(e.position, pointerStart_)) return;
  contentStart_ = Content()->AnchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (!dragging_ || !IsActiveAndEnabled() || !Content()) return;
  Vector2 local;
  if (!LocalCursor(e.position, local)) return;
  UpdateBounds();
  // Measured from the start of the drag rather than from the last event, so limits applied on the
  // way don't add up and the content meets the pointer again when it returns.
  Vector2 pos = contentStart_ + (local - pointerStart_);
  Vector2 off = CalculateOffset(pos - Content()->AnchoredPosition());
  pos += off;
  if (movementType_ == MovementType::Elastic) {
    // pos is at the edge by now, and off is what was taken away; part of it is given back. Pulled
    // 100 too far in a view of 100, off is -100 and the content rests about 35 past the edge.
    if (off.x != 0) pos.x -= RubberDelta(off.x, view_.Size().x);
    if (off.y != 0) pos.y -= RubberDelta(off.y, view_.Size().y);
  }
  SetContentAnchoredPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
  if (!IsActiveAndEnabled() || !Content()) return;
  UpdateBounds();
  Vector2 d = e.scrollDelta;
  d.y = -d.y;  // wheel up shows what is above: the content moves down
  if (vertical_ && !horizontal_) {
    // With one scrolling axis the larger of the two deltas drives it, so a sideways wheel still
    // scrolls a vertical list: (3, -1) becomes (0, 3).
    if (std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
    d.x = 0;
  }
  if (horizontal_ && !vertical_) {
    if (std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
    d.y = 0;
  }
  Vector2 pos = Content()->AnchoredPosition() + d * scrollSensitivity_;
  // An elastic rect may be wheeled past its edge; UpdateMotion springs it back on later frames.
  if (movementType_ == MovementType::Clamped) pos += CalculateOffset(pos - Content()->AnchoredPosition());
  SetContentAnchoredPosition(pos);
}

void ScrollRect::UpdateMotion(float dt) {
  RectTransform* c = Content();
  if (!c) return;
  UpdateBounds();
  Vector2 off = CalculateOffset({});
  if (!dragging_ && dt > 0 && (!(off == Vector2{}) || !(velocity_ == Vector2{}))) {
    Vector2 pos = c->AnchoredPosition();
    for (int a = 0; a < 2; ++a) {
      // Outside its bounds an elastic axis is driven by the spring, which takes precedence over
      // inertia and starts from the present velocity.
      if (movementType_ == MovementType::Elastic && At(off, a) != 0) {
        float speed = At(velocity_, a);
        At(pos, a) = SmoothDamp(At(c->AnchoredPosition(), a), At(c->AnchoredPosition(), a) + At(off, a), speed,
                                elasticity_, dt);
        if (std::fabs(speed) < 1) speed = 0;
        At(velocity_, a) = speed;
      } else if (inertia_) {
        // The rate is the share of velocity left after one second; raising it to dt makes the
        // slowdown independent of the frame rate. A rate of 0.25 leaves half after 0.5 seconds.
        At(velocity_, a) *= std::pow(decelerationRate_, dt);
        if (std::fabs(At(velocity_, a)) < 1) At(velocity_, a) = 0;
        At(pos, a) += At(velocity_, a) * dt;
      } else {
        At(velocity_, a) = 0;
      }
    }
    if (movementType_ == MovementType::Clamped) pos += CalculateOffset(pos - c->AnchoredPosition());
    SetContentAnchoredPosition(pos);
  }
  if (dragging_ && inertia_ && dt > 0) {
    // Needs prevPosition_ from the previous pass, so this must run before it is overwritten below.
    Vector2 now = (c->AnchoredPosition() - prevPosition_) / dt;
    // Blends in the measured speed to even out jitter. With dt 0.02 the share is 0.2, so from rest
    // a speed of 500 gives 100; from 0.1 seconds on the measured speed is taken whole.
    float k = std::min(1.0f, dt * 10);
    velocity_ = velocity_ + (now - velocity_) * k;
  }
  if (!Finite(velocity_)) velocity_ = {};
  if (!havePrev_ || !(view_ == prevView_) || !(contentBox_ == prevContent_) || !(c->AnchoredPosition() == prevPosition_)) {
    bool first = !havePrev_;
    prevView_ = view_;
    prevContent_ = contentBox_;
    prevPosition_ = c->AnchoredPosition();
    havePrev_ = true;
    // The first pass just records a starting state. Later ones store the new state before calling
    // listeners, so content moved by a listener counts as a change on the next frame.
    if (!first) onValueChanged_.Invoke(NormalizedPosition());
  }
}

void ScrollRect::UpdateAll() {
  engine::Runtime* rt = engine::Runtime::Current();
  float dt = rt ? rt->UnscaledDeltaTime() : 0;
  // Walks a copy, because a listener may enable or disable a scroll rect and so alter the list.
  auto list = Rects();
  for (ScrollRect* r : list)
    if (r->IsActiveAndEnabled()) engine::Runtime::Guard("ScrollRect", [&] { r->UpdateMotion(dt); });
}

float ScrollRect::HorizontalNormalizedPosition() {
  UpdateBounds();
  float cs = contentBox_.Size().x, vs = view_.Size().x;
  // Nothing is hidden, so there is no range to divide by and the answer is one end or the other.
  // Otherwise, a view of 0 to 100 over content from -50 to 250 gives 50 / 200 = 0.25.
  if (cs <= vs + 1e-4f) return view_.min.x > contentBox_.min.x ? 1.0f : 0.0f;
  return (view_.min.x - contentBox_.min.x) / (cs - vs);
}

float ScrollRect::VerticalNormalizedPosition() {
  UpdateBounds();
  float cs = contentBox_.Size().y, vs = view_.Size().y;
  if (cs <= vs + 1e-4f) return view_.min.y > contentBox_.min.y ? 1.0f : 0.0f;
  return (view_.min.y - contentBox_.min.y) / (cs - vs);
}

Vector2 ScrollRect::NormalizedPosition() { return {HorizontalNormalizedPosition(), VerticalNormalizedPosition()}; }

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetHorizontalNormalizedPosition(p.x);
  SetVerticalNormalizedPosition(p.y);
}

void ScrollRect::SetHorizontalNormalizedPosition(float v) { SetAxisNormalizedPosition(0, v); }

void ScrollRect::SetVerticalNormalizedPosition(float v) { SetAxisNormalizedPosition(1, v); }

// Moves the content so that the hidden part along one axis (0 x, 1 y) is
// scrolled to v; a move below a hundredth of a unit is not made.
void ScrollRect::SetAxisNormalizedPosition(int axis, float v) {
  RectTransform* c = Content();
  if (!c) return;
  UpdateBounds();
  auto along = [axis](Vector2 p) { return axis == 0 ? p.x : p.y; };
  float hidden = along(contentBox_.Size()) - along(view_.Size());
  // Where the content's lower edge has to be. With 200 hidden, a view starting at 0 and v 0.25,
  // that is -50; the anchored position then moves by the difference from the present edge. v is
  // not limited to 0 to 1.
  float target = along(view_.min) - v * hidden;
  Vector2 ap = c->AnchoredPosition();
  float next = along(ap) + target - along(contentBox_.min);
  if (std::isfinite(next) && std::fabs(along(ap) - next) > 0.01f) {
    c->SetAnchoredPosition(axis == 0 ? Vector2{next, ap.y} : Vector2{ap.x, next});
    (axis == 0 ? velocity_.x : velocity_.y) = 0;
    UpdateBounds();
  }
}

void ScrollRect::OnEnable() {
  auto& v = Rects();
  // A second entry would run the motion twice in a frame.
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
  UISystem::InstallFrameSystems();
  ClipViewport();
}

void ScrollRect::OnDisable() {
  std::erase(Rects(), this);
  // Ends the drag and the glide, so neither resumes when the component is enabled again.
  dragging_ = false;
  velocity_ = {};
}

// Copies the settings alone: drag state, velocity, listeners and addedMask_ stay with the
// original.
void ScrollRect::CopyScrollRectTo(ScrollRect& c) const {
  c.content_ = content_;
  c.viewport_ = viewport_;
  c.horizontal_ = horizontal_;
  c.vertical_ = vertical_;
  c.movementType_ = movementType_;
  c.elasticity_ = elasticity_;
  c.inertia_ = inertia_;
  c.decelerationRate_ = decelerationRate_;
  c.scrollSensitivity_ = scrollSensitivity_;
}

std::shared_ptr<engine::Component> ScrollRect::Clone() const {
  auto c = std::make_shared<ScrollRect>();
  CopyScrollRectTo(*c);
  return c;
}

void ScrollRect::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  auto rectAt = [&](const char* k, engine::Handle<engine::SceneObject>& into) {
    // An absent key keeps the present reference.
    if (auto it = j.find(k); it != j.end()) into = fields.Node(*it);
  };
  rectAt("content", content_);
  rectAt("viewport", viewport_);
  horizontal_ = ReadBool(j, "horizontal", horizontal_);
  vertical_ = ReadBool(j, "vertical", vertical_);
  int m = ReadInt(j, "movementType", static_cast<int>(movementType_));
  // A number outside the enum's values leaves the movement type as it was.
  if (m >= 0 && m <= 2) movementType_ = static_cast<MovementType>(m);
  elasticity_ = ReadFloat(j, "elasticity", elasticity_);
  inertia_ = ReadBool(j, "inertia", inertia_);
  decelerationRate_ = ReadFloat(j, "decelerationRate", decelerationRate_);
  scrollSensitivity_ = ReadFloat(j, "scrollSensitivity", scrollSensitivity_);
}

std::optional<engine::FieldDecls> ScrollRect::RestoredFields() const {
  return engine::FieldDecls{{"content"},  {"viewport"}, {"horizontal"}, {"vertical"}, {"movementType", kMovementTypeMembers},
                            {"elasticity"}, {"inertia"}, {"decelerationRate"}, {"scrollSensitivity"}};
}

void ScrollRect::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  // Redirects the references to the nodes that map gives for them; empty ones stay empty.
  for (auto* h : {&content_, &viewport_})
    if (engine::SceneObject* so = h->Get()) *h = map(so);
}

}  // namespace ui
