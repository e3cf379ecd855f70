/*
 * Turns the enabled canvases of the running scenes into ordered draw lists and finds which graphic
 * lies under a screen point. A rebuild walks each scene into batches, sorts them by sorting order,
 * flattens them into draw items and sorts the overlay raycast targets into a grid. The UISystem
 * queries go through DrawList first, which rebuilds only when the scene revision differs from the
 * one last built, so setters that affect the lists must touch that revision. All of this lives in
 * one State that belongs to the current runtime. Overlay root canvases are also fitted to the
 * screen, before each update.
 */
#include "platform/engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"
#include "platform/engine/ui/scroll_rect.h"

namespace ui {

struct DrawListBuilder {
  static void SetDepth(Graphic* g, int d) { g->depth_ = d; }
};

namespace {

// The lists refer to each other by index: cells and large point into drawList, and the mask of a
// draw item points into masks. They are valid only together, as one Rebuild left them.
struct State {
  // The runtime the rest belongs to; S() starts afresh when another one is current.
  engine::Runtime* owner = nullptr;
  std::vector<Canvas*> canvases;
  std::vector<DrawItem> drawList;
  std::vector<WorldCanvas> world;
  // The masks of the draw lists: each mask's graphic (a world-space rect
  // mask: its rectangle) and the mask above it.
  struct MaskNode {
    // Null for a rect mask, which is then tested by its rectangle instead.
    Graphic* graphic;
    RectTransform* rect;
    // Index of the next mask outwards, or -1. A parent is stored before its children, so following
    // it always ends.
    int parent;
  };
  std::vector<MaskNode> masks;
  uint64_t builtAt = 0;
  // A uniform grid over the raycast targets' bounds: each cell lists the
  // targets overlapping it, bottom first; targets covering many cells are
  // kept in one list tested everywhere.
  static constexpr int kGrid = 32;
  engine::Rect gridBounds{};
  // kGrid rows of kGrid cells, holding drawList indices in rising order.
  std::vector<std::vector<int>> cells;
  std::vector<int> large;
  template <class F>
  void Query(engine::Vector2 p, F&& hit) const;
  bool Unclipped(const DrawItem& d, engine::Vector2 p) const;
};

// Inside the clip rectangle and the masks above the item: a mask graphic's
// rectangle, a world-space rect mask's own rectangle where the event
// camera's ray meets it.
bool State::Unclipped(const DrawItem& d, engine::Vector2 p) const {
  // Nested rect masks on an overlay canvas were already intersected into this one rectangle, so a
  // single test covers them all.
  if (d.clipped && !d.clipRect.Contains(p)) return false;
  for (int i = d.mask; i >= 0;) {
    const MaskNode& m = masks[static_cast<size_t>(i)];
    if (m.graphic ? !m.graphic->IsRaycastLocationValid(p) : !m.rect || !m.rect->ContainsScreenPoint(p)) return false;
    i = m.parent;
  }
  return true;
}

// Hands the overlay targets under p to hit, topmost first, until it answers false. The point's
// cell and the large list are both sorted by index, so they are merged from the back: a cell of
// {2, 5} with large {3} gives 5, 3, 2.
template <class F>
void State::Query(engine::Vector2 p, F&& hit) const {
  static const std::vector<int> kNone;
  const std::vector<int>* cell = &kNone;
  if (!cells.empty() && gridBounds.width > 0 && gridBounds.height > 0) {
    // The cast rounds towards zero, so a point slightly before the grid still lands in column 0;
    // the bounds test further down rejects it.
    int cx = static_cast<int>((p.x - gridBounds.x) / gridBounds.width * kGrid);
    int cy = static_cast<int>((p.y - gridBounds.y) / gridBounds.height * kGrid);
    if (cx >= 0 && cy >= 0 && cx < kGrid && cy < kGrid) cell = &cells[static_cast<size_t>(cy * kGrid + cx)];
  }
  // Both lists in falling depth: topmost first.
  auto a = cell->rbegin(), b = large.rbegin();
  while (a != cell->rend() || b != large.rend()) {
    // Takes the higher index of the two. Rebuild puts a target either in cells or in large, so
    // none comes up twice.
    int i = (b == large.rend() || (a != cell->rend() && *a > *b)) ? *a++ : *b++;
    const DrawItem& d = drawList[static_cast<size_t>(i)];
    // The bounds of an axis-aligned rectangle are the rectangle itself, so only turned graphics
    // need the exact test. The mask walk comes last because it may climb several levels.
    if (d.screenBounds.Contains(p) && (d.axisAligned || d.graphic->IsRaycastLocationValid(p)) && Unclipped(d, p))
      if (!hit(d.graphic)) return;
  }
}
// World-space canvases under the point, the nearest plane first, each
// canvas's graphics topmost first; stops when `hit` answers false.
template <class F>
void QueryWorld(const State& s, engine::Vector2 p, F&& hit) {
  // Canvases whose plane the ray misses are left out; the others are kept with the distance along
  // the ray to sort by.
  std::vector<std::pair<float, const WorldCanvas*>> planes;
  for (const WorldCanvas& w : s.world) {
    engine::Ray ray;
    float d = 0;
    if (!IsNull(w.canvas) && w.canvas->RaycastPlane(p, ray, d)) planes.emplace_back(d, &w);
  }
  std::stable_sort(planes.begin(), planes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // World items have no screen bounds and are not in the grid, so each is tested in turn.
  // raycastTarget is false on entries without a graphic, which is what makes the pointer usable
  // here.
  for (const auto& [d, w] : planes)
    for (auto it = w->items.rbegin(); it != w->items.rend(); ++it)
      if (it->raycastTarget && it->graphic->IsRaycastLocationValid(p) && s.Unclipped(*it, p))
        if (!hit(it->graphic)) return;
}

// The state of the current runtime. When the runtime has changed, everything is dropped, including
// the enabled canvases, so that no pointer into the former one's scenes is followed.
State& S() {
  static State s;
  engine::Runtime* rt = engine::Runtime::Current();
  if (s.owner != rt) {
    s = State{};
    s.owner = rt;
  }
  return s;
}

// The clipping that the masks above an object give what is drawn there.
struct Clip {
  bool clipped = false;  // overlay canvases: the rect masks' screen rectangle
  engine::Rect rect{};
  int level = 0;  // stencil masks above
  int mask = -1;  // the nearest of them, in State::masks
};

// One step of drawing, in order: a graphic, or the start or end of a stencil mask. Rebuild makes a
// DrawItem of it.
struct Entry {
  Graphic* graphic;  // null for a world-space rect mask's rectangle
  Clip clip;
  DrawItem::Stencil stencil;
  bool colorWrite;
  RectTransform* maskRect = nullptr;
};

// What is sorted as one piece: a root canvas, or a canvas below it that overrides sorting. The
// root decides whether the batch is drawn in the world or on the overlay.
struct Batch {
  Canvas* canvas;
  int order;
  Canvas* root;
  std::vector<Entry> entries;
};

// Rectangles that do not meet give a size of zero, not a negative one: x ranges 0 to 10 and 20 to
// 30 give x0 = 20, x1 = 10 and so a width of 0.
engine::Rect Intersect(engine::Rect a, engine::Rect b) {
  const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// A stencil mask at an object under `outer`: its Push entry, and the clip of
// what lies inside it. PopMask adds its Pop entry after that.
Clip PushMask(State& s, Batch& b, const Clip& outer, Graphic* g, RectTransform* rect, bool show) {
  s.masks.push_back({g, rect, outer.mask});
  Clip own = outer;
  own.level = outer.level + 1;
  // Pushed while own.mask is still the outer mask, so the mask's own shape is clipped by those
  // above it but not by itself. With no mask above, the entry has level 1 and mask -1, and the
  // returned clip has level 1 and mask 0.
  b.entries.push_back({g, own, DrawItem::Stencil::Push, show, rect});
  own.mask = static_cast<int>(s.masks.size()) - 1;
  return own;
}

// Must get the same outer clip as the matching PushMask, and come after everything drawn inside,
// so that both entries carry the same level.
void PopMask(Batch& b, const Clip& outer, Graphic* g, RectTransform* rect) {
  Clip own = outer;
  own.level = outer.level + 1;
  b.entries.push_back({g, own, DrawItem::Stencil::Pop, false, rect});
}

// Adds an object's entries, then those of its children, so children and later siblings are drawn
// on top. The batch is passed as an index because the recursion can grow the vector, which would
// leave a reference dangling. An inactive object ends the walk for its whole subtree.
void CollectInto(State& s, engine::Transform* t, Canvas* canvas, size_t batch, Clip clip, std::vector<Batch>& batches) {
  engine::SceneObject* so = t->GetSceneObject();
  if (!so || !so->ActiveInHierarchy()) return;
  Canvas* const root = batches[batch].root;
  // The check against the current canvas keeps a root canvas that overrides sorting from opening a
  // second batch for itself. A nested canvas that does not override stays in the batch of the one
  // above.
  if (Canvas* c = so->GetComponent<Canvas>(); c && c != canvas && c->IsActiveAndEnabled() && c->OverrideSorting()) {
    batches.push_back({c, c->SortingOrder(), root, {}});
    batch = batches.size() - 1;
    canvas = c;
    clip = {};  // drawn on its own, out of the order of the masks above
  }
  // A rect mask clips to a screen rectangle on an overlay canvas; on a
  // world-space canvas, whose rectangles are planes in the scene, it is a
  // stencil mask of its rectangle drawn through the camera (without a
  // rectangle it clips everything away, as an empty screen rectangle does).
  bool stencilRect = false;
  RectTransform* rectMask = nullptr;
  if (RectMask* r = so->GetComponent<RectMask>(); r && r->IsActiveAndEnabled()) {
    if (!root->IsWorldSpace()) {
      clip.rect = clip.clipped ? Intersect(clip.rect, r->ScreenRect()) : r->ScreenRect();
      clip.clipped = true;
    } else {
      stencilRect = true;
      rectMask = dynamic_cast<RectTransform*>(t);
    }
  }
  // clip stays as it is outside this object's rect mask, because the last PopMask needs it; inner
  // gathers what applies inside.
  Clip inner = clip;
  if (stencilRect) inner = PushMask(s, batches[batch], inner, nullptr, rectMask, false);
  // The outer clip of the Mask below, kept for its matching PopMask.
  const Clip insideRect = inner;
  Graphic* maskGraphic = nullptr;
  if (Mask* m = so->GetComponent<Mask>(); m && m->MaskEnabled()) {
    maskGraphic = m->GetGraphic();
    inner = PushMask(s, batches[batch], inner, maskGraphic, nullptr, m->ShowMaskGraphic());
  }
  // The mask's graphic was already entered by its Push; other graphics on the same object count as
  // inside the mask.
  for (Graphic* g : so->GetComponents<Graphic>())
    if (g != maskGraphic && g->IsActiveAndEnabled())
      batches[batch].entries.push_back({g, inner, DrawItem::Stencil::Inside, true});
  for (engine::Transform* ch : t->Children()) CollectInto(s, ch, canvas, batch, inner, batches);
  // Masks close in the reverse order of opening: the rect mask was pushed first and is popped
  // last.
  if (maskGraphic) PopMask(batches[batch], insideRect, maskGraphic, nullptr);
  if (stencilRect) PopMask(batches[batch], clip, nullptr, rectMask);
}

// Goes down to the first enabled canvas on each branch and leaves all below it to CollectInto, so
// a nested canvas never becomes a root. A disabled canvas is passed through and its children are
// still searched.
void FindRootCanvases(State& s, engine::Transform* t, std::vector<Batch>& batches) {
  engine::SceneObject* so = t->GetSceneObject();
  if (!so || !so->ActiveInHierarchy()) return;
  if (Canvas* c = so->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) {
    batches.push_back({c, c->SortingOrder(), c, {}});
    CollectInto(s, t, c, batches.size() - 1, {}, batches);
    return;
  }
  for (engine::Transform* ch : t->Children()) FindRootCanvases(s, ch, batches);
}

void Rebuild(State& s) {
  s.drawList.clear();
  s.world.clear();
  s.masks.clear();
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt) return;
  std::vector<Batch> batches;
  for (auto& scene : rt->Scenes())
    for (engine::SceneObject* root : scene->RootObjects()) FindRootCanvases(s, root->GetTransform(), batches);
  // Stable, so batches of equal order keep the order of the scenes and the hierarchy.
  std::stable_sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) { return a.order < b.order; });
  // One count runs through the world canvases and then the overlay, so depths are unique across
  // both.
  int depth = 0;
  auto add = [&](const Batch& b, std::vector<DrawItem>& out) {
    const bool world = b.root->IsWorldSpace();
    for (const Entry& e : b.entries) {
      Graphic* g = e.graphic;
      const bool pop = e.stencil == DrawItem::Stencil::Pop;
      // A mask's graphic appears twice, in its Push and its Pop. Only the Push sets its depth and
      // may take raycasts, otherwise one graphic could be hit twice.
      if (g && !pop) DrawListBuilder::SetDepth(g, depth++);
      DrawItem item{g, b.canvas, {}, false, g && !pop && g->RaycastTarget()};
      if (auto* rect = g && !world ? g->GetRectTransform() : nullptr) {
        auto c = rect->GetWorldCorners();
        item.screenBounds = CornerBounds(*rect);
        // Compares exactly, and against the unturned corner order: a rectangle turned by a quarter
        // fails too and merely takes the slower exact test.
        item.axisAligned = c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[3].y && c[1].y == c[2].y;
      }
      item.maskRect = e.maskRect;
      item.clipped = e.clip.clipped;
      item.clipRect = e.clip.rect;
      item.stencil = e.stencil;
      item.stencilLevel = e.clip.level;
      item.colorWrite = e.colorWrite;
      item.mask = e.clip.mask;
      out.push_back(item);
    }
  };
  // World-space canvases first: the overlay lies on top of all they draw.
  for (const Batch& b : batches) {
    if (!b.root->IsWorldSpace()) continue;
    // Batches with the same world root share one entry, so a nested canvas that overrides sorting
    // adds its items to its root's list, in sorted order.
    auto w = std::find_if(s.world.begin(), s.world.end(), [&](const WorldCanvas& x) { return x.canvas == b.root; });
    if (w == s.world.end()) w = s.world.insert(w, WorldCanvas{b.root, {}});
    add(b, w->items);
  }
  for (const Batch& b : batches)
    if (!b.root->IsWorldSpace()) add(b, s.drawList);
  s.builtAt = engine::SceneRevision();

  s.cells.assign(State::kGrid * State::kGrid, {});
  s.large.clear();
  // Start values are reversed so that the first target sets all four. With no targets x1 stays
  // below x0, the grid bounds are empty and Query skips the cells.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const DrawItem& d : s.drawList)
    if (d.raycastTarget) {
      x0 = std::min(x0, d.screenBounds.xMin()), y0 = std::min(y0, d.screenBounds.yMin());
      x1 = std::max(x1, d.screenBounds.xMax()), y1 = std::max(y1, d.screenBounds.yMax());
    }
  s.gridBounds = x1 > x0 && y1 > y0 ? engine::Rect{x0, y0, x1 - x0, y1 - y0} : engine::Rect{};
  if (s.gridBounds.width <= 0) return;
  // Clamped because the far edge falls one past the last cell: for a width of 1920 from 0, 960
  // gives cell 16, while 1920 gives 32 and becomes 31.
  auto cellOf = [&](float v, float lo, float size) {
    return std::clamp(static_cast<int>((v - lo) / size * State::kGrid), 0, State::kGrid - 1);
  };
  // Indices must be added in rising order; the merge in Query relies on it.
  for (size_t i = 0; i < s.drawList.size(); ++i) {
    const DrawItem& d = s.drawList[i];
    if (!d.raycastTarget) continue;
    int cx0 = cellOf(d.screenBounds.xMin(), x0, s.gridBounds.width), cx1 = cellOf(d.screenBounds.xMax(), x0, s.gridBounds.width);
    int cy0 = cellOf(d.screenBounds.yMin(), y0, s.gridBounds.height), cy1 = cellOf(d.screenBounds.yMax(), y0, s.gridBounds.height);
    // The limit is 32 * 32 / 8 = 128 cells. A target over 16 by 8 cells still goes into the grid,
    // one over 32 by 5 (160) goes to the large list.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > State::kGrid * State::kGrid / 8) {
      s.large.push_back(static_cast<int>(i));
      continue;
    }
    for (int cy = cy0; cy <= cy1; ++cy)
      for (int cx = cx0; cx <= cx1; ++cx) s.cells[static_cast<size_t>(cy * State::kGrid + cx)].push_back(static_cast<int>(i));
  }
}

}  // namespace

// ---------------------------------------------------------------- Canvas

void Canvas::SetSortingOrder(int o) {
  sortingOrder_ = o;
  engine::TouchSceneRevision();
}

void Canvas::SetOverrideSorting(bool on) {
  overrideSorting_ = on;
  engine::TouchSceneRevision();
}

// Ignores values that are not positive. An unchanged value does not touch the revision, as
// UpdateLayout calls this every frame and would otherwise force a rebuild each time.
void Canvas::SetScaleFactor(float f) {
  if (f > 0 && f != scaleFactor_) {
    scaleFactor_ = f;
    engine::TouchSceneRevision();
  }
}

void Canvas::SetRenderMode(RenderMode m) {
  if (m == renderMode_) return;
  renderMode_ = m;
  engine::TouchSceneRevision();
  // Fits the rectangle to the screen at once after a change to overlay; for a world-space canvas
  // it returns early and leaves the rectangle alone.
  UpdateLayout();
}

// The handle keeps the camera's scene object, so the component is looked up on each call and is
// null when either is missing.
engine::Camera* Canvas::WorldCamera() const {
  engine::SceneObject* so = worldCamera_.Get();
  return so ? so->GetComponent<engine::Camera>() : nullptr;
}

void Canvas::SetWorldCamera(engine::Camera* c) { worldCamera_ = c ? c->GetSceneObject() : nullptr; }

engine::Camera* Canvas::EventCamera() const {
  if (!IsWorldSpace()) return nullptr;
  if (engine::Camera* c = WorldCamera()) return c;
  return engine::Camera::Main();
}

// Meets the ray through a screen point with the canvas's plane. ray and distance may be written
// even when the answer is false, so use them only on true.
bool Canvas::RaycastPlane(engine::Vector2 screen, engine::Ray& ray, float& distance) const {
  engine::Camera* cam = EventCamera();
  engine::Transform* t = GetTransform();
  if (!cam || !t || !cam->PixelRect().Contains(screen)) return false;
  ray = cam->ScreenPointToRay({screen.x, screen.y, 0});
  // Need not have unit length, since its scale cancels in the division: from the origin along z to
  // a canvas at z = 5 with scale 2, the normal is (0, 0, 2) and the distance 10 / 2 = 5.
  const engine::Vector3 normal = t->LocalToWorldMatrix().MultiplyVector({0, 0, 1});
  const float along = engine::Vector3::Dot(ray.direction, normal);
  // A ray that runs along the plane has no single meeting point, and the division would blow up.
  if (std::fabs(along) < 1e-9f) return false;
  distance = engine::Vector3::Dot(t->Position() - ray.origin, normal) / along;
  if (distance < 0) return false;
  engine::Transform* ct = cam->GetTransform();
  const engine::Vector3 forward = ct->Rotation() * engine::Vector3{0, 0, 1};
  // The far clip is a plane, so depth along the view direction counts, not ray length: a point 10
  // ahead and 10 aside is about 14.1 away but has depth 10.
  return engine::Vector3::Dot(ray.GetPoint(distance) - ct->Position(), forward) <= cam->FarClipPlane();
}

// Looks only at the ancestors; a disabled canvas among them does not count.
bool Canvas::IsRootCanvas() const {
  engine::Transform* t = GetTransform();
  for (t = t ? t->Parent() : nullptr; t; t = t->Parent())
    if (Canvas* c = t->GetSceneObject()->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) return false;
  return true;
}

// Falls back to this canvas when neither it nor any ancestor is an enabled canvas.
Canvas* Canvas::RootCanvas() {
  Canvas* root = RootOf(GetTransform());
  return root ? root : this;
}

// Climbs to the top without stopping, so the last canvas found, the outermost enabled one, wins.
Canvas* Canvas::RootOf(const engine::Transform* t) {
  Canvas* root = nullptr;
  for (; t; t = t->Parent())
    if (Canvas* c = t->GetSceneObject()->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) root = c;
  return root;
}

// Fits an overlay root canvas to the screen, measured in its own units. A 1920 by 1080 screen at
// scale factor 2 gives a size of 960 by 540, a scale of 2 and a centre at (960, 540).
void Canvas::UpdateLayout() {
  engine::Runtime* rt = engine::Runtime::Current();
  auto* rect = dynamic_cast<RectTransform*>(GetTransform());
  if (!rt || !rect || IsWorldSpace() || !IsRootCanvas()) return;
  float w = static_cast<float>(rt->ScreenWidth()), h = static_cast<float>(rt->ScreenHeight());
  // Must run before the factor is read into k, or the size would lag behind the scaler.
  if (auto* scaler = GetSceneObject()->GetComponent<CanvasScaler>(); scaler && scaler->IsActiveAndEnabled())
    SetScaleFactor(scaler->ComputeScaleFactor(w, h));
  float k = scaleFactor_;
  // Written only when different, so that a still screen does not count as a change.
  auto set = [&](engine::Vector2 v, engine::Vector2 (RectTransform::*get)() const, void (RectTransform::*put)(engine::Vector2)) {
    if (!((rect->*get)() == v)) (rect->*put)(v);
  };
  set({0, 0}, &RectTransform::AnchorMin, &RectTransform::SetAnchorMin);
  set({0, 0}, &RectTransform::AnchorMax, &RectTransform::SetAnchorMax);
  set({0.5f, 0.5f}, &RectTransform::Pivot, &RectTransform::SetPivot);
  set({w / k, h / k}, &RectTransform::SizeDelta, &RectTransform::SetSizeDelta);
  if (!(rect->LocalScale() == engine::Vector3{k, k, k})) rect->SetLocalScale({k, k, k});
  if (!(rect->LocalRotation() == engine::Quaternion{})) rect->SetLocalRotation({});
  engine::Vector3 centre{w / 2, h / 2, 0};
  // Compared with a tolerance, so that rounding in the world position does not cause a write every
  // frame.
  if (Vector3::Distance(rect->Position(), centre) > 1e-4f) rect->SetPosition(centre);
}

void Canvas::OnEnable() {
  State& s = S();
  // Guards against a second entry for the same canvas.
  if (std::find(s.canvases.begin(), s.canvases.end(), this) == s.canvases.end()) s.canvases.push_back(this);
  UISystem::InstallFrameSystems();
  UpdateLayout();
}

void Canvas::OnDisable() { std::erase(S().canvases, this); }

std::shared_ptr<engine::Component> Canvas::Clone() const {
  auto c = std::make_shared<Canvas>();
  c->sortingOrder_ = sortingOrder_;
  c->overrideSorting_ = overrideSorting_;
  c->scaleFactor_ = scaleFactor_;
  c->renderMode_ = renderMode_;
  // Still names the original's camera object; RemapNodes can move it to another one.
  c->worldCamera_ = worldCamera_;
  return c;
}

// Each present value is passed as the default for its field. A scale factor that is not positive,
// or a render mode other than 0 or 1, leaves the old value in place.
void Canvas::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  sortingOrder_ = ReadInt(j, "sortingOrder", sortingOrder_);
  overrideSorting_ = ReadBool(j, "overrideSorting", overrideSorting_);
  float f = ReadFloat(j, "scaleFactor", scaleFactor_);
  if (f > 0) scaleFactor_ = f;
  const int mode = ReadInt(j, "renderMode", static_cast<int>(renderMode_));
  if (mode == 0 || mode == 1) renderMode_ = static_cast<RenderMode>(mode);
  if (auto it = j.find("worldCamera"); it != j.end()) worldCamera_ = fields.Node(*it);
}

std::optional<engine::FieldDecls> Canvas::RestoredFields() const {
  return engine::FieldDecls{{"sortingOrder"}, {"overrideSorting"}, {"scaleFactor"}, {"renderMode", kRenderModeMembers},
                            {"worldCamera"}};
}

void Canvas::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (engine::SceneObject* so = worldCamera_.Get()) worldCamera_ = map(so);
}

// ---------------------------------------------------------------- CanvasScaler

float CanvasScaler::ComputeScaleFactor(float w, float h) const {
  // The logarithms below need positive sizes, so a missing screen or reference size falls back to
  // the fixed factor, and to 1 if that is not positive.
  if (mode_ == ScaleMode::ConstantPixelSize || reference_.x <= 0 || reference_.y <= 0 || w <= 0 || h <= 0)
    return scaleFactor_ > 0 ? scaleFactor_ : 1;
  // Blends the two ratios as logarithms so that doubling and halving cancel out: reference 800 by
  // 600 on a 1600 by 300 screen gives 1 and -1, and a match of 0.5 gives factor 1, where a plain
  // mean would give 1.25. Match 0 follows the width, 1 the height.
  float lw = std::log2(w / reference_.x), lh = std::log2(h / reference_.y);
  return std::pow(2.0f, lw + (lh - lw) * match_);
}

std::shared_ptr<engine::Component> CanvasScaler::Clone() const {
  auto c = std::make_shared<CanvasScaler>();
  c->mode_ = mode_;
  c->reference_ = reference_;
  c->match_ = match_;
  c->scaleFactor_ = scaleFactor_;
  return c;
}

void CanvasScaler::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  int m = ReadInt(j, "uiScaleMode", static_cast<int>(mode_));
  if (m == 0 || m == 1) mode_ = static_cast<ScaleMode>(m);
  reference_ = ReadVector2(j, "referenceResolution", reference_);
  SetMatchWidthOrHeight(ReadFloat(j, "matchWidthOrHeight", match_));
  scaleFactor_ = ReadFloat(j, "scaleFactor", scaleFactor_);
}

std::optional<engine::FieldDecls> CanvasScaler::RestoredFields() const {
  return engine::FieldDecls{{"uiScaleMode", kScaleModeMembers}, {"referenceResolution"}, {"matchWidthOrHeight"}, {"scaleFactor"}};
}

// ---------------------------------------------------------------- UISystem

const std::vector<DrawItem>& UISystem::DrawList() {
  // The returned list is the shared one, so its items last only until the next rebuild.
  State& s = S();
  if (s.builtAt != engine::SceneRevision()) Rebuild(s);
  return s.drawList;
}

const std::vector<WorldCanvas>& UISystem::WorldCanvases() {
  // Called only to bring the state up to date; one rebuild fills both lists.
  DrawList();
  return S().world;
}

void UISystem::RaycastGraphics(engine::Vector2 p, std::vector<Graphic*>& out) {
  out.clear();
  DrawList();
  auto all = [&](Graphic* g) {
    out.push_back(g);
    return true;
  };
  // The overlay is asked first because it is drawn over all world-space canvases.
  S().Query(p, all);
  QueryWorld(S(), p, all);
}

Graphic* UISystem::RaycastTop(engine::Vector2 p) {
  Graphic* top = nullptr;
  DrawList();
  // Answering false ends the query at the first hit, which is the topmost.
  auto first = [&](Graphic* g) {
    top = g;
    return false;
  };
  S().Query(p, first);
  if (!top) QueryWorld(S(), p, first);
  return top;
}

const std::vector<Canvas*>& UISystem::EnabledCanvases() { return S().canvases; }

void UISystem::UpdateLayout() {
  // Works on a copy, so that a canvas enabled or disabled during layout cannot upset the loop.
  auto canvases = S().canvases;
  for (Canvas* c : canvases)
    if (c->IsActiveAndEnabled()) c->UpdateLayout();
  // Runs after the canvases have their new sizes.
  AspectRatioFitter::UpdateAll();
}

void UISystem::InstallFrameSystems() {
  engine::Runtime* rt = engine::Runtime::Current();
  // The first name stands for all three, which are installed together, so each canvas may call
  // this when enabled and a runtime still gets them once.
  if (!rt || rt->HasFrameSystem("ui.layout")) return;
  using Phase = engine::Runtime::FramePhase;
  rt->InstallFrameSystem("ui.layout", Phase::BeforeUpdate, [] { UISystem::UpdateLayout(); });
  rt->InstallFrameSystem("ui.events", Phase::BeforeUpdate, [] { EventSystem::ProcessFrame(); });
  rt->InstallFrameSystem("ui.scroll", Phase::AfterLateUpdate, [] { ScrollRect::UpdateAll(); });
}

}  // namespace ui
