/*
 * Turns queued pointer and keyboard commands into calls on the handler interfaces of scene
 * objects. ProcessFrame takes the commands in order and gives each to the current EventSystem,
 * creating one if needed. A pointer command is raycast first, then updates hover, and then
 * presses, drags, releases or scrolls; all these steps share one PointerEventData, so their order
 * matters. ExecuteEvents finds the components that handle a kind, on one object or by climbing its
 * ancestors. Keyboard input, moves, submits and cancels skip the raycast and go to the selected
 * object.
 */
#include "platform/engine/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/text/utf16.h"
#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"

namespace ui {

using engine::SceneObject;

namespace {

// Bookkeeping shared by the event systems of one runtime.
struct State {
  engine::Runtime* owner = nullptr;
  // Not owned. OnEnable adds a system and OnDisable removes it, so the order is that of enabling.
  std::vector<EventSystem*> systems;
  // Both sorts of command share one queue to keep their relative order: a click that selects an
  // input field is handled before the text typed after it.
  std::deque<std::variant<PointerCommand, KeyboardCommand>> queued;
};
State& S() {
  static State s;
  // A change of runtime drops the old systems and any input still queued, so neither reaches the
  // new runtime.
  if (s.owner != engine::Runtime::Current()) s = State{engine::Runtime::Current(), {}, {}};
  return s;
}

// H and D are deduced from the member pointer, which ties each handler interface to the record
// type it takes. False means the component lacks the interface or the record is of another type,
// such as a plain BaseEventData sent as Move. The outcome of the handler itself is not reported.
template <class H, class D>
bool Run(engine::Component* c, BaseEventData& data, void (H::*fn)(D&)) {
  auto* h = dynamic_cast<H*>(c);
  if (!h) return false;
  D* d = dynamic_cast<D*>(&data);
  if (!d) return false;
  engine::Runtime::Guard("UI event handler", [&] { (h->*fn)(*d); });
  return true;
}

// Maps a kind to its interface method. A new kind needs a case here and in Handles.
bool Dispatch(engine::Component* c, BaseEventData& d, EventTriggerType k) {
  using T = EventTriggerType;
  switch (k) {
    case T::PointerEnter: return Run(c, d, &PointerEnterHandler::OnPointerEnter);
    case T::PointerExit: return Run(c, d, &PointerExitHandler::OnPointerExit);
    case T::PointerDown: return Run(c, d, &PointerDownHandler::OnPointerDown);
    case T::PointerUp: return Run(c, d, &PointerUpHandler::OnPointerUp);
    case T::PointerClick: return Run(c, d, &PointerClickHandler::OnPointerClick);
    case T::Drag: return Run(c, d, &DragHandler::OnDrag);
    case T::Drop: return Run(c, d, &DropHandler::OnDrop);
    case T::Scroll: return Run(c, d, &ScrollHandler::OnScroll);
    case T::UpdateSelected: return Run(c, d, &UpdateSelectedHandler::OnUpdateSelected);
    case T::Select: return Run(c, d, &SelectHandler::OnSelect);
    case T::Deselect: return Run(c, d, &DeselectHandler::OnDeselect);
    case T::Move: return Run(c, d, &MoveHandler::OnMove);
    case T::InitializePotentialDrag: return Run(c, d, &InitializePotentialDragHandler::OnInitializePotentialDrag);
    case T::BeginDrag: return Run(c, d, &BeginDragHandler::OnBeginDrag);
    case T::EndDrag: return Run(c, d, &EndDragHandler::OnEndDrag);
    case T::Submit: return Run(c, d, &SubmitHandler::OnSubmit);
    case T::Cancel: return Run(c, d, &CancelHandler::OnCancel);
  }
  return false;
}

// Asks the question of Dispatch without calling anything. Both switches must name the same
// interface for a kind, or the search would settle on an object whose handler then never runs.
bool Handles(const engine::Component* c, EventTriggerType k) {
  using T = EventTriggerType;
  switch (k) {
    case T::PointerEnter: return dynamic_cast<const PointerEnterHandler*>(c);
    case T::PointerExit: return dynamic_cast<const PointerExitHandler*>(c);
    case T::PointerDown: return dynamic_cast<const PointerDownHandler*>(c);
    case T::PointerUp: return dynamic_cast<const PointerUpHandler*>(c);
    case T::PointerClick: return dynamic_cast<const PointerClickHandler*>(c);
    case T::Drag: return dynamic_cast<const DragHandler*>(c);
    case T::Drop: return dynamic_cast<const DropHandler*>(c);
    case T::Scroll: return dynamic_cast<const ScrollHandler*>(c);
    case T::UpdateSelected: return dynamic_cast<const UpdateSelectedHandler*>(c);
    case T::Select: return dynamic_cast<const SelectHandler*>(c);
    case T::Deselect: return dynamic_cast<const DeselectHandler*>(c);
    case T::Move: return dynamic_cast<const MoveHandler*>(c);
    case T::InitializePotentialDrag: return dynamic_cast<const InitializePotentialDragHandler*>(c);
    case T::BeginDrag: return dynamic_cast<const BeginDragHandler*>(c);
    case T::EndDrag: return dynamic_cast<const EndDragHandler*>(c);
    case T::Submit: return dynamic_cast<const SubmitHandler*>(c);
    case T::Cancel: return dynamic_cast<const CancelHandler*>(c);
  }
  return false;
}

// A graphic hit at the screen point: on a world-space canvas, where the
// event camera's ray meets the canvas and how far along it.
RaycastResult GraphicHit(Graphic* g, engine::Vector2 screen) {
  RaycastResult r;
  r.object = g->GetSceneObject();
  r.graphic = g;
  r.depth = g->Depth();
  r.screenPosition = screen;
  // The answer for overlay canvases, where world space is screen pixels and the distance stays 0.
  // The plane test below fails for them and so leaves these values alone.
  r.worldPosition = {screen.x, screen.y, 0};
  engine::Ray ray;
  float d = 0;
  if (Canvas* c = Canvas::RootOf(g->GetTransform()); c && c->RaycastPlane(screen, ray, d)) {
    r.distance = d;
    r.worldPosition = ray.GetPoint(d);
  }
  return r;
}

// Null at the top of the hierarchy, which ends the upward walks below.
SceneObject* ParentOf(SceneObject* o) {
  engine::Transform* p = o->GetTransform() ? o->GetTransform()->Parent() : nullptr;
  return p ? p->GetSceneObject() : nullptr;
}

}  // namespace

const char* EventTriggerTypeName(EventTriggerType t) {
  // Indexed by the enum's value, so the names must stay in the order of the enumerators.
  static const char* kNames[] = {"PointerEnter", "PointerExit", "PointerDown", "PointerUp", "PointerClick", "Drag",
                                 "Drop", "Scroll", "UpdateSelected", "Select", "Deselect", "Move",
                                 "InitializePotentialDrag", "BeginDrag", "EndDrag", "Submit", "Cancel"};
  int i = static_cast<int>(t);
  return i >= 0 && i < kEventTriggerTypeCount ? kNames[i] : "?";
}

bool IsPointerEvent(EventTriggerType t) {
  using T = EventTriggerType;
  // Lists the kinds that are not pointer events; a kind added to the enum counts as a pointer
  // event until it is named here.
  return !(t == T::UpdateSelected || t == T::Select || t == T::Deselect || t == T::Move || t == T::Submit ||
           t == T::Cancel);
}

// ---------------------------------------------------------------- ExecuteEvents

bool ExecuteEvents::Execute(SceneObject* target, BaseEventData& data, EventTriggerType kind) {
  if (engine::IsNull(target)) return false;
  bool any = false;
  // The state is checked again before each call because an earlier handler may have destroyed or
  // disabled a later component. Dispatch stands before any in the expression, so that one success
  // does not short-circuit the remaining handlers.
  for (engine::Component* c : target->Components())  // a copy: handlers may add or remove
    if (!c->IsDestroyed() && c->IsActiveAndEnabled() && Handles(c, kind)) any = Dispatch(c, data, kind) || any;
  return any;
}

bool ExecuteEvents::CanHandle(const SceneObject* target, EventTriggerType kind) {
  if (engine::IsNull(target)) return false;
  for (engine::Component* c : target->Components())
    if (c->IsActiveAndEnabled() && Handles(c, kind)) return true;
  return false;
}

SceneObject* ExecuteEvents::GetEventHandler(SceneObject* target, EventTriggerType kind) {
  // Starts with the target itself and climbs, so the nearest handler wins. A null target gives
  // null.
  for (SceneObject* o = engine::IsNull(target) ? nullptr : target; o; o = ParentOf(o))
    if (CanHandle(o, kind)) return o;
  return nullptr;
}

SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject* target, BaseEventData& data, EventTriggerType kind) {
  // Just the nearest handling object gets the event; ancestors above it do not. It is returned so
  // that the caller can remember who took the event, as Press does.
  SceneObject* h = GetEventHandler(target, kind);
  if (h) Execute(h, data, kind);
  return h;
}

// ---------------------------------------------------------------- EventSystem

EventSystem* EventSystem::Current() {
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt) return nullptr;
  // A system in the active scene is preferred; the second loop accepts an enabled one from any
  // other scene.
  for (EventSystem* e : S().systems) {
    SceneObject* so = e->GetSceneObject();
    if (so && so->GetScene() == rt->ActiveScene() && e->IsActiveAndEnabled()) return e;
  }
  for (EventSystem* e : S().systems)
    if (e->IsActiveAndEnabled()) return e;
  return nullptr;
}

EventSystem* EventSystem::Ensure() {
  if (EventSystem* e = Current()) return e;
  return SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
}

void EventSystem::OnEnable() {
  auto& v = S().systems;
  // Keeps a system that is already listed from being entered twice.
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
  UISystem::InstallFrameSystems();
}

void EventSystem::OnDisable() { std::erase(S().systems, this); }

void EventSystem::QueuePointer(const PointerCommand& c) {
  // Nothing is delivered here; the command waits for ProcessFrame. The frame systems are installed
  // here too, since input may arrive before any EventSystem has been enabled.
  S().queued.push_back(c);
  UISystem::InstallFrameSystems();
}

void EventSystem::QueueKeyboard(const KeyboardCommand& c) {
  S().queued.push_back(c);
  UISystem::InstallFrameSystems();
}

void EventSystem::ProcessFrame() {
  State& s = S();
  while (!s.queued.empty()) {
    auto c = std::move(s.queued.front());
    // Removed before it is handled, so handlers can safely queue more. What they queue is handled
    // in this same call, as the loop runs until the queue is empty.
    s.queued.pop_front();
    // Looked up for each command, because the handlers of the previous one may have disabled the
    // system or changed the scene.
    EventSystem* e = Ensure();
    if (!e) continue;
    if (auto* p = std::get_if<PointerCommand>(&c)) {
      e->ProcessPointer(*p);
    } else {
      const auto& k = std::get<KeyboardCommand>(c);
      // A command with a key is sent as that key, and its text is ignored.
      if (k.key) e->SendKey(*k.key);
      else e->SendText(k.text);
    }
  }
}

void EventSystem::RaycastAll(engine::Vector2 screen, std::vector<RaycastResult>& out) const {
  out.clear();
  std::vector<Graphic*> hits;
  UISystem::RaycastGraphics(screen, hits);
  for (Graphic* g : hits) out.push_back(GraphicHit(g, screen));
  // At most one collider is added, the one the physics raycast reports within the far plane. It
  // comes after all graphics, even when a world-space canvas lies farther away. Without a main
  // camera the result is UI alone.
  if (engine::Camera* cam = engine::Camera::Main()) {
    engine::Ray ray = cam->ScreenPointToRay({screen.x, screen.y, 0});
    engine::RaycastHit hit;
    if (engine::Physics::Raycast(ray, hit, cam->FarClipPlane())) {
      RaycastResult r;
      r.object = hit.collider->GetSceneObject();
      r.collider = hit.collider;
      r.distance = hit.distance;
      r.screenPosition = screen;
      r.worldPosition = hit.point;
      out.push_back(r);
    }
  }
}

RaycastResult EventSystem::RaycastFirst(engine::Vector2 screen) const {
  // Any graphic beats any collider, whatever the distances. When nothing is hit, the result holds
  // just the screen position and IsValid is false.
  if (Graphic* g = UISystem::RaycastTop(screen)) return GraphicHit(g, screen);
  RaycastResult r;
  r.screenPosition = screen;
  if (engine::Camera* cam = engine::Camera::Main()) {
    engine::RaycastHit hit;
    if (engine::Physics::Raycast(cam->ScreenPointToRay({screen.x, screen.y, 0}), hit, cam->FarClipPlane())) {
      r.object = hit.collider->GetSceneObject();
      r.collider = hit.collider;
      r.distance = hit.distance;
      r.worldPosition = hit.point;
    }
  }
  return r;
}

bool EventSystem::IsPointerOverUI(engine::Vector2 screen) const { return UISystem::RaycastTop(screen) != nullptr; }

void EventSystem::SetSelectedObject(SceneObject* o) {
  // Select and Deselect handlers run inside this method. A nested call from one of them is logged
  // and dropped, so the two events cannot interleave with another change.
  if (selecting_) {
    engine::Debug::LogError("Attempting to select " + (o ? o->Name() : std::string("nothing")) +
                            " while already selecting an object");
    return;
  }
  if (o == selected_.Get()) return;
  selecting_ = true;
  auto data = std::make_shared<BaseEventData>();
  // One record serves both events: it names the old object during Deselect and the new one during
  // Select. selected_ changes between the two calls.
  data->SetSelectedObject(selected_.Get());
  ExecuteEvents::Execute(selected_.Get(), *data, EventTriggerType::Deselect);
  selected_ = o;
  data->SetSelectedObject(o);
  ExecuteEvents::Execute(o, *data, EventTriggerType::Select);
  selecting_ = false;
}

void EventSystem::HandleEnterExit(SceneObject* target) {
  PointerEventData& p = *pointer_;
  SceneObject* old = p.pointerEnter.Get();
  // With no new target, or no old one (nothing hovered before, or the object is gone), everything
  // still recorded as hovered gets its exit. If there is a target, its whole chain is then entered
  // afresh below.
  if (!target || !old) {
    auto hovered = p.hovered;
    for (auto& h : hovered) ExecuteEvents::Execute(h.Get(), p, EventTriggerType::PointerExit);
    p.hovered.clear();
    if (!target) {
      p.pointerEnter = nullptr;
      return;
    }
  }
  if (old == target && target) return;
  // The nearest common ancestor keeps its hover; below it, exits then enters.
  SceneObject* common = nullptr;
  // Moving from button A to button B in the same panel finds the panel: A is exited, B is entered,
  // and the panel hears nothing.
  for (SceneObject* a = old; a && !common; a = ParentOf(a))
    for (SceneObject* b = target; b; b = ParentOf(b))
      if (a == b) {
        common = a;
        break;
      }
  for (SceneObject* t = old; t && t != common; t = ParentOf(t)) {
    ExecuteEvents::Execute(t, p, EventTriggerType::PointerExit);
    // Also drops handles whose objects no longer exist.
    std::erase_if(p.hovered, [&](auto& h) { return h.Get() == t || !h.Get(); });
  }
  // Set before the enter handlers run, so they see the new target in the record.
  p.pointerEnter = target;
  for (SceneObject* t = target; t && t != common; t = ParentOf(t)) {
    ExecuteEvents::Execute(t, p, EventTriggerType::PointerEnter);
    // Recorded whether or not a handler ran, so the list follows the hierarchy and not the
    // handlers.
    p.hovered.push_back(t);
  }
}

void EventSystem::Press() {
  PointerEventData& p = *pointer_;
  SceneObject* over = p.CurrentObject();
  p.eligibleForClick = true;
  p.delta = {};
  p.dragging = false;
  // Restored at each press; an InitializePotentialDrag handler can clear it to have the drag begin
  // with the first movement.
  p.useDragThreshold = true;
  p.pressPosition = p.position;
  p.pointerPressRaycast = p.pointerCurrentRaycast;
  // Selection follows the press: what handles select under the pointer, or nothing.
  SceneObject* selectable = ExecuteEvents::GetEventHandler(over, EventTriggerType::Select);
  if (selectable != SelectedObject()) SetSelectedObject(selectable);
  p.SetSelectedObject(SelectedObject());

  // The object that takes PointerDown becomes the pressed one; failing that, the nearest that
  // handles clicks, so a click-only component can still be pressed.
  SceneObject* pressed = ExecuteEvents::ExecuteHierarchy(over, p, EventTriggerType::PointerDown);
  if (!pressed) pressed = ExecuteEvents::GetEventHandler(over, EventTriggerType::PointerClick);
  float now = engine::Runtime::Current() ? engine::Runtime::Current()->UnscaledTime() : 0;
  // Counts quick presses on the same object, timed from the previous press. Presses at 1.0 and
  // 1.25 seconds give a count of 2; a third at 1.6 comes 0.35 seconds later and starts again at 1.
  if (pressed && pressed == p.lastPress.Get() && now - p.clickTime < 0.3f) ++p.clickCount;
  else p.clickCount = 1;
  p.clickTime = now;
  p.pointerPress = pressed;
  // Unlike pointerPress, this survives Release, which lets the next press recognise a repeat.
  p.lastPress = pressed;
  p.rawPointerPress = over;
  // Searched separately from the pressed object, so a press on a button can drag the list around
  // it.
  p.pointerDrag = ExecuteEvents::GetEventHandler(over, EventTriggerType::Drag);
  if (SceneObject* d = p.pointerDrag.Get()) ExecuteEvents::Execute(d, p, EventTriggerType::InitializePotentialDrag);
}

void EventSystem::Drag() {
  PointerEventData& p = *pointer_;
  SceneObject* drag = p.pointerDrag.Get();
  if (!drag) return;
  if (!p.dragging) {
    // Squared lengths are compared, which saves a root. With a threshold of 10, a move of (6, 7)
    // gives 85 against 100 and waits; (6, 8) gives 100 and starts the drag.
    float moved = (p.pressPosition - p.position).SqrMagnitude();
    float th = static_cast<float>(dragThreshold_);
    if (p.useDragThreshold && moved < th * th) return;
    ExecuteEvents::Execute(drag, p, EventTriggerType::BeginDrag);
    p.dragging = true;
    // A drag is never also a click.
    p.eligibleForClick = false;
  }
  // When the drag belongs to another object, the pressed one gets its PointerUp now and is
  // forgotten, so Release does not send it a second one.
  if (SceneObject* press = p.pointerPress.Get(); press && press != drag) {
    ExecuteEvents::Execute(press, p, EventTriggerType::PointerUp);
    p.pointerPress = nullptr;
    p.rawPointerPress = nullptr;
  }
  // Read again because the handlers above may have destroyed the object or cleared pointerDrag.
  if (SceneObject* d = p.pointerDrag.Get()) ExecuteEvents::Execute(d, p, EventTriggerType::Drag);
}

void EventSystem::Release() {
  PointerEventData& p = *pointer_;
  SceneObject* over = p.CurrentObject();
  SceneObject* press = p.pointerPress.Get();
  ExecuteEvents::Execute(press, p, EventTriggerType::PointerUp);
  // A click needs the release to land on the object that was pressed, or on a descendant whose
  // nearest click handler it is. After a drag, what lies under the pointer is offered a Drop
  // instead.
  SceneObject* clickHandler = ExecuteEvents::GetEventHandler(over, EventTriggerType::PointerClick);
  if (press && press == clickHandler && p.eligibleForClick)
    ExecuteEvents::Execute(press, p, EventTriggerType::PointerClick);
  else if (p.pointerDrag.Get() && p.dragging)
    ExecuteEvents::ExecuteHierarchy(over, p, EventTriggerType::Drop);
  p.eligibleForClick = false;
  p.pointerPress = nullptr;
  p.rawPointerPress = nullptr;
  // EndDrag comes last, after any Drop, and its handlers still find dragging and pointerDrag set.
  if (SceneObject* d = p.pointerDrag.Get(); d && p.dragging) ExecuteEvents::Execute(d, p, EventTriggerType::EndDrag);
  p.dragging = false;
  p.pointerDrag = nullptr;
}

void EventSystem::ProcessPointer(const PointerCommand& c) {
  PointerEventData& p = *pointer_;
  p.Reset();
  // Must come before position is overwritten, since the old position is the other end of the
  // movement.
  p.delta = c.position - p.position;
  p.position = c.position;
  p.scrollDelta = {};
  p.pointerCurrentRaycast = RaycastFirst(c.position);
  p.SetSelectedObject(SelectedObject());
  switch (c.kind) {
    case PointerCommand::Kind::Down:
      if (pressed_) Release();  // a second down without an up ends the first press
      HandleEnterExit(p.CurrentObject());
      pressed_ = true;
      Press();
      break;
    case PointerCommand::Kind::Move:
      HandleEnterExit(p.CurrentObject());
      if (pressed_ && p.IsPointerMoving()) Drag();
      break;
    case PointerCommand::Kind::Up:
      HandleEnterExit(p.CurrentObject());
      // A release at a new place first counts as a drag step. Down at (0, 0) and up at (50, 0)
      // with no move between still begins and ends a drag, given a draggable object and a smaller
      // threshold.
      if (pressed_ && p.IsPointerMoving()) Drag();
      if (pressed_) Release();
      pressed_ = false;
      break;
    case PointerCommand::Kind::Wheel:
      HandleEnterExit(p.CurrentObject());
      // Set after hover is updated, so enter and exit handlers see no scrolling.
      p.scrollDelta = {0, c.wheel};
      ExecuteEvents::ExecuteHierarchy(p.CurrentObject(), p, EventTriggerType::Scroll);
      break;
  }
}

bool EventSystem::SendMove(engine::Vector2 direction) {
  auto d = std::make_shared<AxisEventData>();
  d->moveVector = direction;
  d->SetSelectedObject(SelectedObject());
  // Goes to the selected object itself and does not climb to ancestors. False when nothing is
  // selected or no component there handles it.
  return ExecuteEvents::Execute(SelectedObject(), *d, EventTriggerType::Move);
}

bool EventSystem::SendSubmit() {
  auto d = std::make_shared<BaseEventData>();
  d->SetSelectedObject(SelectedObject());
  return ExecuteEvents::Execute(SelectedObject(), *d, EventTriggerType::Submit);
}

bool EventSystem::SendCancel() {
  auto d = std::make_shared<BaseEventData>();
  d->SetSelectedObject(SelectedObject());
  return ExecuteEvents::Execute(SelectedObject(), *d, EventTriggerType::Cancel);
}

namespace {
// Keyboard handlers have no event kind, so they bypass ExecuteEvents. True means an enabled
// handler was found, even if it threw.
template <class F>
bool ToKeyboardHandlers(SceneObject* o, F&& f) {
  if (!o || !o->ActiveInHierarchy()) return false;
  bool any = false;
  for (engine::Component* c : o->Components()) {
    auto* h = dynamic_cast<KeyboardHandler*>(c);
    if (!h || !c->IsActiveAndEnabled()) continue;
    any = true;
    // Caught per handler, so one that throws does not keep the input from the others.
    try {
      f(*h);
    } catch (const std::exception& e) {
      engine::Debug::LogException(e);
    }
  }
  return any;
}
}  // namespace

bool EventSystem::SendText(const std::string& utf8) {
  // Handlers get a view of this local string and must copy what they want to keep after the call.
  // A character beyond U+FFFF arrives as two units.
  std::u16string units = engine::Utf8ToUtf16(utf8);
  return ToKeyboardHandlers(SelectedObject(), [&](KeyboardHandler& h) { h.OnTextInput(units); });
}

bool EventSystem::SendKey(KeyCode key) {
  return ToKeyboardHandlers(SelectedObject(), [&](KeyboardHandler& h) { h.OnKey(key); });
}

}  // namespace ui
