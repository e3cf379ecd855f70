/*
 * Shows long lists of cells with few live objects, and adds two drag behaviours: nested scroll
 * rects and a pager that rests on whole pages. The list control measures each cell, places it in
 * rows running right and down from (0, 0), so Y is zero or negative, and sizes the content to the
 * last cell. On scrolling it works out which run of cells meets the view, gives instances back for
 * those that left and takes pooled ones for those that entered. _VisibleCells mirrors the cells
 * from _VisibleStart to _VisibleEnd inclusive, both -1 when there are none, and each edit of the
 * list must keep the three in step. InitControl has to run first, because it supplies the view
 * size, the direction and the scroll listener.
 */
#include "ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"
#include "res/prefab_pool.h"
#include "ui/ui_components.h"

namespace Core {

namespace {
constexpr const char* kEmptyName = "Prefab name is empty in scroll view cell";

ui::RectTransform* RectOf(engine::Component* c) {
  return c ? dynamic_cast<ui::RectTransform*>(c->GetTransform()) : nullptr;
}

// An instance of the template; its pool key is the name it was asked by, so
// that giving it back parks it where the next request looks.
RRPrefab* TakeInstance(const std::string& name) {
  PrefabPool* pool = UIPrefabPool();
  RRPrefab* p = pool ? pool->CreatePrefab(name) : nullptr;
  if (p) p->SetPrefabName(name);
  return p;
}

// Without a pool there is nowhere to park the instance, so it is destroyed.
void GiveBack(RRPrefab* p) {
  if (PrefabPool* pool = UIPrefabPool()) pool->PushPrefab(p);
  else if (p) engine::Object::Destroy(p->GetSceneObject());
}
}  // namespace

// ---------------------------------------------------------------- ScrollViewCell

void ScrollViewCell::OnFreshSize() {
  if (_PrefabName.empty()) {
    Log::ErrorLog(kEmptyName);
    return;
  }
  // A script handler replaces the measuring altogether and has to set Width and Height itself.
  // Otherwise an instance is borrowed just long enough to read its rect; if none can be had, the
  // old size stays.
  if (_OnLuaRefreshSize) {
    _OnLuaRefreshSize();
    return;
  }
  RRPrefab* p = TakeInstance(_PrefabName);
  if (!p) return;
  if (ui::RectTransform* rt = RectOf(p)) {
    engine::Rect r = rt->GetRect();
    Width = r.width;
    Height = r.height;
  }
  GiveBack(p);
}

void ScrollViewCell::OnLoad() {
  if (_PrefabName.empty()) {
    Log::ErrorLog(kEmptyName);
    return;
  }
  // A second instance would overwrite the handle to the first, which could then no longer be given
  // back.
  if (Loaded()) return;
  RRPrefab* p = TakeInstance(_PrefabName);
  if (!p) return;
  // Stored before the load callback runs, so that the callback can already reach the instance
  // through the cell.
  _CellComponent = p;
  p->GetTransform()->SetLocalPosition({X, Y, 0});
  if (ui::RectTransform* rt = RectOf(p)) rt->SetSizeDelta({Width, Height});
  if (_OnLuaLoad) _OnLuaLoad();
  else OnCellLoad();
}

void ScrollViewCell::OnUnload() {
  RRPrefab* p = _CellComponent.Get();
  // Cells that got no instance end here, so their unload callback does not run either.
  if (!p) return;
  if (_OnLuaUnload) _OnLuaUnload();
  else OnCellUnload();
  // The script may have dropped the instance itself.
  if ((p = _CellComponent.Get())) GiveBack(p);
  _CellComponent = nullptr;
}

void ScrollViewCell::RefreshPos() {
  if (RRPrefab* p = _CellComponent.Get()) p->GetTransform()->SetLocalPosition({X, Y, 0});
}

// Does not give the instance back. Callers run OnUnload first, while _OnLuaUnload still exists.
void ScrollViewCell::Destroy() {
  if (_OnLuaDestroy) _OnLuaDestroy();
  for (auto* d : {&_OnLuaRefreshSize, &_OnLuaLoad, &_OnLuaUnload, &_OnLuaDestroy}) LuaDelegateOp::Dispose(*d);
}

// ---------------------------------------------------------------- ScrollViewControl

void ScrollViewControl::InitControl() {
  if (_Inited) return;
  // Set before the lookups, so they run once even if no scroll rect is found; the view size is
  // likewise read once, and a later resize is not picked up.
  _Inited = true;
  engine::SceneObject* so = GetSceneObject();
  ui::ScrollRect* sr = so ? so->GetComponent<ui::ScrollRect>() : nullptr;
  _ScrollRect = sr;
  if (sr) {
    // The listener holds a handle instead of this, so a scroll event that outlives the control
    // finds null and does nothing.
    engine::Handle<ScrollViewControl> self(this);
    sr->OnValueChanged().AddListener([self](const engine::Vector2& pos) {
      if (ScrollViewControl* c = self.Get()) c->OnScrollChanged(pos);
    });
    _Vertical = sr->Vertical();
  }
  if (ui::RectTransform* rt = RectOf(this)) {
    engine::Rect r = rt->GetRect();
    _ScrollWidth = r.width;
    _ScrollHeight = r.height;
  }
}

void ScrollViewControl::OnScrollChanged(engine::Vector2 pos) {
  // Cells are brought up to date before the script hears of the scroll, so it sees the new visible
  // set.
  RefreshCellVisible();
  if (_OnLuaValueChange) _OnLuaValueChange(pos);
}

ui::RectTransform* ScrollViewControl::ContentRect() const {
  ui::ScrollRect* sr = _ScrollRect.Get();
  return sr ? sr->Content() : nullptr;
}

// Expresses the viewport in the content's coordinates by negating the content's position. For a
// 600 by 400 view with the content at (0, 250), X runs from 0 to 600 and Y from -650 to -250.
ScrollViewControl::View ScrollViewControl::CurrentView() const {
  float cx = 0, cy = 0;
  if (ui::RectTransform* c = ContentRect()) {
    engine::Vector3 p = c->LocalPosition();
    cx = p.x;
    cy = p.y;
  }
  return {-cx, _ScrollWidth - cx, -cy - _ScrollHeight, -cy};
}

// A cell spans X to X + Width and Y - Height to Y. The comparisons are strict, so a cell that just
// touches the edge is out. A positive offset shrinks the view on every side; a negative one widens
// it, so that cells load before they come into sight.
bool ScrollViewControl::IsVisible(const ScrollViewCell& c, const View& v) const {
  float o = offset;
  return c.Y > v.minY + o && c.X < v.maxX - o && c.Y - c.Height < v.maxY - o && c.X + c.Width > v.minX + o;
}

// Binary search that relies on the layout order: rows go down with the index and X grows within a
// row. It returns some visible cell, not necessarily the first. With ten cells of 600 by 100 and Y
// from -650 to -250, the first probe is index 4 at Y -400, which is a hit.
int ScrollViewControl::FindVisibleIndex() const {
  const ScrollCellList& cells = *_ScrollCells;
  if (cells.empty()) return -1;
  View v = CurrentView();
  float o = offset;
  int lo = 0, hi = static_cast<int>(cells.size()) - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    const ScrollViewCell& c = *cells[static_cast<size_t>(mid)];
    if (c.Y <= v.minY + o) hi = mid - 1;
    else if (c.Y - c.Height >= v.maxY - o) lo = mid + 1;
    else if (c.X >= v.maxX - o) hi = mid - 1;
    else if (c.X + c.Width <= v.minX + o) lo = mid + 1;
    else return mid;
  }
  return -1;
}

void ScrollViewControl::LoadIntoView(ScrollViewCell& c) {
  c.OnLoad();
  // A cell whose template gave no instance stays in the visible list, unloaded.
  RRPrefab* p = c.CellComponent();
  ui::RectTransform* content = ContentRect();
  if (!p || !content) return;
  p->GetTransform()->SetParent(content, false);
  // OnLoad placed the instance before it hung under the content, so the position is set again
  // relative to the new parent.
  p->GetTransform()->SetLocalPosition({c.X, c.Y, 0});
}

void ScrollViewControl::RefreshCellVisible() {
  const ScrollCellList& cells = *_ScrollCells;
  View v = CurrentView();
  int ns = -1, ne = -1;
  // Widens the hit in both directions until a cell is out of view. In the ten-cell example, 4
  // grows to the range 2 to 6.
  if (int i = FindVisibleIndex(); i >= 0) {
    ns = ne = i;
    for (int j = i - 1; j >= 0 && IsVisible(*cells[static_cast<size_t>(j)], v); --j) ns = j;
    for (int j = i + 1; j < static_cast<int>(cells.size()) && IsVisible(*cells[static_cast<size_t>(j)], v); ++j) ne = j;
  }
  int os = _VisibleStart, oe = _VisibleEnd;
  if (ns < 0) {
    // The list is moved out and the range reset before the callbacks, so a script that reaches the
    // control from OnUnload finds it already empty of visible cells.
    ScrollCellList gone = std::move(_VisibleCells);
    _VisibleCells.clear();
    _VisibleStart = _VisibleEnd = -1;
    for (auto& c : gone) c->OnUnload();
    return;
  }
  if (ns == os && ne == oe) return;
  // The ranges overlap, so just the ends change: from 2..6 to 4..8, cells 2 and 3 are unloaded and
  // 7 and 8 loaded. Both unloading steps come before both loading steps, so that the instances
  // given back can serve the cells coming in.
  if (os >= 0 && ne >= os && ns <= oe) {
    if (oe > ne) {
      for (int k = 0; k < oe - ne && !_VisibleCells.empty(); ++k) {
        std::shared_ptr<ScrollViewCell> c = _VisibleCells.back();
        _VisibleCells.pop_back();
        c->OnUnload();
      }
    }
    if (ns > os) {
      size_t n = std::min(static_cast<size_t>(ns - os), _VisibleCells.size());
      ScrollCellList gone(_VisibleCells.begin(), _VisibleCells.begin() + static_cast<std::ptrdiff_t>(n));
      _VisibleCells.erase(_VisibleCells.begin(), _VisibleCells.begin() + static_cast<std::ptrdiff_t>(n));
      for (auto& c : gone) c->OnUnload();
    }
    if (os > ns) {
      // Loads from the nearest cell outwards, while the insert below adds the whole block in index
      // order.
      for (int j = os - 1; j >= ns; --j) LoadIntoView(*cells[static_cast<size_t>(j)]);
      _VisibleCells.insert(_VisibleCells.begin(), cells.begin() + ns, cells.begin() + os);
    }
    if (ne > oe) {
      for (int j = oe + 1; j <= ne; ++j) {
        LoadIntoView(*cells[static_cast<size_t>(j)]);
        _VisibleCells.push_back(cells[static_cast<size_t>(j)]);
      }
    }
  } else {
    // Nothing is shared, either after a jump such as 2..6 to 20..24 or because nothing was visible
    // before, so the set is rebuilt.
    ScrollCellList gone = std::move(_VisibleCells);
    _VisibleCells.clear();
    for (auto& c : gone) c->OnUnload();
    for (int j = ns; j <= ne; ++j) {
      LoadIntoView(*cells[static_cast<size_t>(j)]);
      _VisibleCells.push_back(cells[static_cast<size_t>(j)]);
    }
  }
  _VisibleStart = ns;
  _VisibleEnd = ne;
}

// Continues from the cell before startIndex, which must not be negative; callers clamp it. In a
// vertical list a new row begins when the cell would pass the view's width or its height differs
// from the previous one by more than 0.1. At width 600, cells of 250 by 100 land at X 0 and 250,
// and the third at X 0, Y -100. The first cell also takes this branch, but h is still 0 and Y
// stays 0. A horizontal list is one endless row.
void ScrollViewControl::LayoutFrom(int startIndex) {
  ScrollCellList& cells = *_ScrollCells;
  float x = 0, y = 0, h = 0;
  if (startIndex >= 1) {
    const ScrollViewCell& prev = *cells[static_cast<size_t>(startIndex - 1)];
    x = prev.X + prev.Width;
    y = prev.Y;
    h = prev.Height;
  }
  for (size_t i = static_cast<size_t>(startIndex); i < cells.size(); ++i) {
    ScrollViewCell& c = *cells[i];
    if (_Vertical && (std::fabs(c.Height - h) > 0.1f || x + c.Width > _ScrollWidth)) {
      y -= h;
      x = 0;
    }
    c.X = x;
    c.Y = y;
    c.RefreshPos();
    x += c.Width;
    h = c.Height;
  }
}

void ScrollViewControl::SetContentSize(float size) {
  ui::RectTransform* content = ContentRect();
  if (!content) return;
  content->SetSizeWithCurrentAnchors(_Vertical ? ui::RectTransform::Axis::Vertical : ui::RectTransform::Axis::Horizontal,
                                     size);
}

// The last cell marks the end of the content, since Y falls from zero: at Y -900 with height 100
// the vertical size is 1000.
void ScrollViewControl::ContentSizeFrom(const ScrollViewCell* last) {
  if (!last) SetContentSize(0);
  else SetContentSize(_Vertical ? last->Height - last->Y : last->X + last->Width);
}

void ScrollViewControl::RefreshContentSize() {
  if (!_ScrollCells->empty()) ContentSizeFrom(_ScrollCells->back().get());
}

void ScrollViewControl::RefreshPositions(int startIndex) {
  // Returns without touching the content size, so a caller that has just removed the last cell
  // must set the size itself.
  if (startIndex >= CellCount()) return;
  LayoutFrom(std::max(startIndex, 0));
  RefreshContentSize();
}

void ScrollViewControl::AddCellBack(std::shared_ptr<ScrollViewCell> cell) {
  if (!cell) throw std::invalid_argument("AddCellBack: the cell is nil");
  // The size has to be known before LayoutFrom can place the cell. The cell is not loaded here;
  // RefreshCellVisible does that once it is in view.
  cell->OnFreshSize();
  _ScrollCells->push_back(std::move(cell));
  LayoutFrom(CellCount() - 1);
  ContentSizeFrom(_ScrollCells->back().get());
}

void ScrollViewControl::InsertCell(std::shared_ptr<ScrollViewCell> cell, int index) {
  if (!cell) throw std::invalid_argument("InsertCell: the cell is nil");
  if (index >= CellCount()) {
    AddCellBack(std::move(cell));
    return;
  }
  cell->OnFreshSize();
  index = std::max(index, 0);
  ScrollCellList& cells = *_ScrollCells;
  cells.insert(cells.begin() + index, cell);
  // The new cell lies before the visible run, which keeps its cells but moves up by one index.
  if (index < _VisibleStart) {
    ++_VisibleStart;
    ++_VisibleEnd;
    RefreshPositions(index);
  } else if (index <= _VisibleEnd) {
    // The new cell falls inside the run, so it joins it: inserting at 4 into 2..6 gives 2..7, with
    // the cell at position 2 of _VisibleCells. Positions are refreshed before loading because the
    // load uses X and Y. Cells pushed out of view stay loaded until the next RefreshCellVisible.
    ++_VisibleEnd;
    _VisibleCells.insert(_VisibleCells.begin() + (index - _VisibleStart), cell);
    RefreshPositions(index);
    LoadIntoView(*cell);
  } else {
    RefreshPositions(index);
  }
}

void ScrollViewControl::RemoveCellBack() {
  ScrollCellList& cells = *_ScrollCells;
  if (cells.empty()) return;
  std::shared_ptr<ScrollViewCell> last = cells.back();
  // True when the last cell is visible. With nothing visible the right side is 0, which cannot
  // equal the count of a list that is not empty.
  if (CellCount() == _VisibleEnd + 1) {
    if (!_VisibleCells.empty()) _VisibleCells.pop_back();
    --_VisibleEnd;
    if (_VisibleEnd < _VisibleStart) _VisibleStart = _VisibleEnd = -1;
    last->OnUnload();
  }
  cells.pop_back();
  last->Destroy();
  ContentSizeFrom(cells.empty() ? nullptr : cells.back().get());
}

void ScrollViewControl::RemoveCell(int index) {
  ScrollCellList& cells = *_ScrollCells;
  if (index >= CellCount()) {
    RemoveCellBack();
    return;
  }
  index = std::max(index, 0);
  std::shared_ptr<ScrollViewCell> cell = cells[static_cast<size_t>(index)];
  // Must be read before the erase. RefreshPositions(index) does nothing when the last cell goes,
  // so the content size is then set separately, down to 0 for an empty list.
  bool wasLast = index == CellCount() - 1;
  cells.erase(cells.begin() + index);
  if (index < _VisibleStart) {
    --_VisibleStart;
    --_VisibleEnd;
  } else if (index <= _VisibleEnd) {
    --_VisibleEnd;
    _VisibleCells.erase(_VisibleCells.begin() + (index - _VisibleStart));
    if (_VisibleEnd < _VisibleStart) _VisibleStart = _VisibleEnd = -1;
    cell->OnUnload();
  }
  cell->Destroy();
  RefreshPositions(index);
  if (wasLast) ContentSizeFrom(cells.empty() ? nullptr : cells.back().get());
}

void ScrollViewControl::RemoveAllCells() {
  // Both lists are moved to locals, so the loops do not depend on what the callbacks do to the
  // members.
  ScrollCellList visible = std::move(_VisibleCells);
  _VisibleCells.clear();
  for (auto& c : visible) c->OnUnload();
  ScrollCellList all = std::move(*_ScrollCells);
  _ScrollCells->clear();
  for (auto& c : all) c->Destroy();
  _VisibleStart = _VisibleEnd = -1;
  SetContentSize(0);
}

void ScrollViewControl::OnDestroy() { LuaDelegateOp::Dispose(_OnLuaValueChange); }

// Cells, the script callback and the scroll hookup are not carried over; the copy needs its own
// InitControl.
std::shared_ptr<engine::Component> ScrollViewControl::Clone() const {
  auto c = std::make_shared<ScrollViewControl>();
  c->offset = offset;
  return c;
}

void ScrollViewControl::RestoreFields(const content::SerializedFields& fields) {
  offset = ui::ReadFloat(fields.Json(), "offset", offset);
}

std::optional<engine::FieldDecls> ScrollViewControl::RestoredFields() const {
  return engine::FieldDecls{{"offset"}};
}

// ---------------------------------------------------------------- CustomScrollRect

void CustomScrollRect::Start() {
  ui::ScrollRect::Start();
  m_Parent = nullptr;
  engine::Transform* t = GetTransform();
  // The search begins above this object, so the nearest enclosing rect of this type is found and
  // not this one itself.
  for (engine::Transform* p = t ? t->Parent() : nullptr; p; p = p->Parent())
    if (auto* r = p->GetSceneObject()->GetComponent<CustomScrollRect>()) {
      m_Parent = r;
      break;
    }
  m_Direction = Horizontal() ? Direction::Horizontal : Direction::Vertical;
}

// Decides by the first movement who owns the gesture: a delta of (3, 8) is vertical, so a
// horizontal rect passes it to its parent and does not begin a drag of its own. A tie counts as
// vertical. Without a parent the rect handles everything.
void CustomScrollRect::OnBeginDrag(ui::PointerEventData& e) {
  if (CustomScrollRect* parent = m_Parent.Get()) {
    m_BeginDragDirection = std::fabs(e.delta.x) <= std::fabs(e.delta.y) ? Direction::Vertical : Direction::Horizontal;
    if (m_BeginDragDirection != m_Direction) {
      ui::ExecuteEvents::Execute(parent->GetSceneObject(), e, ui::EventTriggerType::BeginDrag);
      return;
    }
  }
  ui::ScrollRect::OnBeginDrag(e);
}

void CustomScrollRect::OnDrag(ui::PointerEventData& e) {
  // HandsOff may be true only while m_Parent is alive, because nothing else is checked before the
  // parent is used. The same holds for OnEndDrag and OnScroll.
  if (HandsOff()) ui::ExecuteEvents::Execute(m_Parent.Get()->GetSceneObject(), e, ui::EventTriggerType::Drag);
  else ui::ScrollRect::OnDrag(e);
}

void CustomScrollRect::OnEndDrag(ui::PointerEventData& e) {
  if (HandsOff()) ui::ExecuteEvents::Execute(m_Parent.Get()->GetSceneObject(), e, ui::EventTriggerType::EndDrag);
  else ui::ScrollRect::OnEndDrag(e);
}

void CustomScrollRect::OnScroll(ui::PointerEventData& e) {
  if (HandsOff()) ui::ExecuteEvents::Execute(m_Parent.Get()->GetSceneObject(), e, ui::EventTriggerType::Scroll);
  else ui::ScrollRect::OnScroll(e);
}

std::shared_ptr<engine::Component> CustomScrollRect::Clone() const {
  auto c = std::make_shared<CustomScrollRect>();
  CopyScrollRectTo(*c);
  return c;
}

// ---------------------------------------------------------------- ScrollViewTurn

void ScrollViewTurn::SetContent(engine::SceneObject* c) { content_ = c; }

ui::RectTransform* ScrollViewTurn::contentRect() const {
  engine::SceneObject* c = content_.Get();
  return c ? dynamic_cast<ui::RectTransform*>(c->GetTransform()) : nullptr;
}

ScrollViewControl* ScrollViewTurn::ViewControl() {
  if (!_viewControl.Get())
    if (engine::SceneObject* so = GetSceneObject()) _viewControl = so->GetComponent<ScrollViewControl>();
  return _viewControl.Get();
}

// Assumes pages of equal width: content 3000 wide with 5 cells gives a nodeWidth of 600. It is
// recomputed before each turn because cells may have come or gone.
void ScrollViewTurn::RefreshNodeData() {
  ScrollViewControl* vc = ViewControl();
  nodeCount = vc ? vc->CellCount() : 0;
  ui::RectTransform* cr = contentRect();
  // Without pages there is no page width; nothing turns then.
  nodeWidth = nodeCount > 0 && cr ? cr->GetRect().width / static_cast<float>(nodeCount) : 0;
}

// Returns the current page counted from 1, after refreshing the page data.
int ScrollViewTurn::GetCurNodeCount() {
  RefreshNodeData();
  return curNode + 1;
}

void ScrollViewTurn::StartEasing(bool notify) {
  isArrive = false;
  notifyArrival_ = notify;
}

// Takes a page counted from 0, while the callbacks get it counted from 1. An index out of range is
// ignored.
void ScrollViewTurn::ToAppointNode(int appointNode) {
  RefreshNodeData();
  if (appointNode < 0 || appointNode >= nodeCount) return;
  if (appointNode != curNode) {
    Call(_switchGotoCallback, appointNode + 1);
    // Tested again because the callback above may have turned to this page itself, in which case
    // the start is not announced twice.
    if (appointNode != curNode) Call(_switchStartCallback, appointNode + 1);
  }
  curNode = targetNode = appointNode;
  StartEasing(true);
}

void ScrollViewTurn::ToAppointNodeNoLerp(int appointNode) {
  RefreshNodeData();
  if (appointNode < 0 || appointNode >= nodeCount) return;
  if (appointNode != curNode) Call(_goToCallback, appointNode + 1);
  curNode = targetNode = appointNode;
  if (ui::RectTransform* cr = contentRect()) cr->SetAnchoredPosition({-nodeWidth * static_cast<float>(curNode), cr->AnchoredPosition().y});
  isArrive = true;
  // Also cancels the announcement of an eased move that this jump interrupted.
  notifyArrival_ = false;
}

void ScrollViewTurn::OnBeginDrag(ui::PointerEventData& e) {
  isTouch = true;
  isDrag = false;
  curTouchPos = lastTouchPos = e.position.x;
}

void ScrollViewTurn::OnDrag(ui::PointerEventData& e) {
  isDrag = true;
  float x = e.position.x;
  curTouchPos = x;
  // The last real movement decides the direction, so reversing before release changes the outcome;
  // events without horizontal movement leave it alone.
  if (x != lastTouchPos) switchTargetIsLeft = x > lastTouchPos;
  lastTouchPos = x;
}

void ScrollViewTurn::OnEndDrag(ui::PointerEventData&) {
  isTouch = isDrag = false;
  RefreshNodeData();
  ui::RectTransform* cr = contentRect();
  float ax = cr ? cr->AnchoredPosition().x : 0;
  // Tells whether the content was pulled right of the current page's rest position. With pages 600
  // wide, page 2 rests at -1200; released at -1100 this is true, and if the finger was also last
  // moving right, the pager goes to page 1. If the two directions differ, the page stays.
  offsetIsLeft = nodeWidth * static_cast<float>(curNode) > -ax;
  if (switchTargetIsLeft == offsetIsLeft) {
    int next = switchTargetIsLeft ? curNode - 1 : curNode + 1;
    if (next >= 0 && next <= nodeCount - 1) {
      curNode = targetNode = next;
      Call(_switchCallback, next + 1);
      Call(_switchStartCallback, targetNode + 1);
      StartEasing(true);
      return;
    }
  }
  targetNode = curNode;
  // The pager always comes to rest on a page: a drag that did not turn eases
  // back to the current one (quietly, unless it interrupted an announced move).
  if (isArrive) StartEasing(false);
}

void ScrollViewTurn::Ease(float dt) {
  if (isTouch || isArrive) return;
  ui::RectTransform* cr = contentRect();
  if (!cr) return;
  engine::Vector2 pos = cr->AnchoredPosition();
  engine::Vector2 target{-nodeWidth * static_cast<float>(targetNode), pos.y};
  // Covers a share of the remaining distance each frame: at speed 10 and dt 0.02, a move from 0 to
  // -600 passes -120 and then -216. The clamp keeps a long frame from overshooting.
  float k = std::clamp(dt * speed, 0.0f, 1.0f);
  pos = pos + (target - pos) * k;
  cr->SetAnchoredPosition(pos);
  if (std::fabs(pos.x - target.x) <= 0.05f) {
    isArrive = true;
    bool notify = notifyArrival_;
    // Cleared before the callback, so that a script starting another move from there keeps the
    // flag of that new move.
    notifyArrival_ = false;
    if (notify) Call(_switchEndCallback, targetNode + 1);
  }
}

void ScrollViewTurn::Update() {
  engine::Runtime* rt = engine::Runtime::Current();
  Ease(rt ? static_cast<float>(rt->DeltaTime()) : 0);
}

void ScrollViewTurn::OnDestroy() {
  for (auto* d : {&_switchCallback, &_switchGotoCallback, &_goToCallback, &_switchStartCallback, &_switchEndCallback})
    LuaDelegateOp::Dispose(*d);
}

std::shared_ptr<engine::Component> ScrollViewTurn::Clone() const {
  auto c = std::make_shared<ScrollViewTurn>();
  // Still the source's node; RemapNodes exchanges it for the one its map returns.
  c->content_ = content_;
  c->speed = speed;
  return c;
}

void ScrollViewTurn::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  if (auto it = j.find("content"); it != j.end()) content_ = fields.Node(*it);
  speed = ui::ReadFloat(j, "speed", speed);
}

std::optional<engine::FieldDecls> ScrollViewTurn::RestoredFields() const {
  return engine::FieldDecls{{"content"}, {"speed"}};
}

void ScrollViewTurn::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (engine::SceneObject* so = content_.Get()) content_ = map(so);
}

}  // namespace Core
