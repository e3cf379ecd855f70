// The records the event system hands to handlers, the kinds of event, and
// the handler interfaces components implement beside engine::Component.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"

namespace engine {
class Collider;
}

namespace ui {

class Graphic;

enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};
constexpr int kEventTriggerTypeCount = 17;
const char* EventTriggerTypeName(EventTriggerType t);
// Pointer kinds carry a PointerEventData, Move an AxisEventData, the others
// a BaseEventData.
bool IsPointerEvent(EventTriggerType t);

// One thing under the pointer: a UI graphic or a 3D collider.
struct RaycastResult {
  engine::Handle<engine::SceneObject> object;
  Graphic* graphic = nullptr;            // valid for the frame of the raycast
  engine::Collider* collider = nullptr;  // likewise
  float distance = 0;  // along the camera ray for colliders and world-space UI; 0 for overlay UI
  int depth = 0;       // drawing order of a graphic; higher is on top
  engine::Vector2 screenPosition{};
  engine::Vector3 worldPosition{};
  engine::SceneObject* Object() const { return object.Get(); }
  bool IsValid() const { return object.Get() != nullptr; }
};

// Records are made shared so that scripts may keep them past the call.
class BaseEventData : public std::enable_shared_from_this<BaseEventData> {
 public:
  virtual ~BaseEventData() = default;
  bool Used() const { return used_; }
  void Use() { used_ = true; }
  void Reset() { used_ = false; }
  // The event system's selected object when the event was made.
  engine::SceneObject* SelectedObject() const { return selected_.Get(); }
  void SetSelectedObject(engine::SceneObject* o) { selected_ = o; }

 private:
  bool used_ = false;
  engine::Handle<engine::SceneObject> selected_;
};

class AxisEventData : public BaseEventData {
 public:
  engine::Vector2 moveVector{};
};

class PointerEventData : public BaseEventData {
 public:
  using ObjectRef = engine::Handle<engine::SceneObject>;
  int pointerId = 0;
  engine::Vector2 position{};       // screen pixels, origin bottom left
  engine::Vector2 delta{};          // movement since the last event
  engine::Vector2 pressPosition{};  // where the press began
  engine::Vector2 scrollDelta{};
  int clickCount = 0;
  float clickTime = 0;  // unscaled time of the last press
  bool dragging = false;
  bool eligibleForClick = false;
  bool useDragThreshold = true;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  ObjectRef pointerEnter, pointerPress, rawPointerPress, lastPress, pointerDrag;
  // Objects the pointer is inside, innermost first.
  std::vector<ObjectRef> hovered;

  engine::SceneObject* PointerEnter() const { return pointerEnter.Get(); }
  engine::SceneObject* PointerPress() const { return pointerPress.Get(); }
  engine::SceneObject* RawPointerPress() const { return rawPointerPress.Get(); }
  engine::SceneObject* PointerDrag() const { return pointerDrag.Get(); }
  engine::SceneObject* CurrentObject() const { return pointerCurrentRaycast.Object(); }
  bool IsPointerMoving() const { return delta.SqrMagnitude() > 0; }
  bool IsScrolling() const { return scrollDelta.SqrMagnitude() > 0; }
};

// Handler interfaces, one per kind.
class PointerEnterHandler { public: virtual ~PointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData& e) = 0; };
class PointerExitHandler { public: virtual ~PointerExitHandler() = default; virtual void OnPointerExit(PointerEventData& e) = 0; };
class PointerDownHandler { public: virtual ~PointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& e) = 0; };
class PointerUpHandler { public: virtual ~PointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& e) = 0; };
class PointerClickHandler { public: virtual ~PointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& e) = 0; };
class InitializePotentialDragHandler { public: virtual ~InitializePotentialDragHandler() = default; virtual void OnInitializePotentialDrag(PointerEventData& e) = 0; };
class BeginDragHandler { public: virtual ~BeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData& e) = 0; };
class DragHandler { public: virtual ~DragHandler() = default; virtual void OnDrag(PointerEventData& e) = 0; };
class EndDragHandler { public: virtual ~EndDragHandler() = default; virtual void OnEndDrag(PointerEventData& e) = 0; };
class DropHandler { public: virtual ~DropHandler() = default; virtual void OnDrop(PointerEventData& e) = 0; };
class ScrollHandler { public: virtual ~ScrollHandler() = default; virtual void OnScroll(PointerEventData& e) = 0; };
class UpdateSelectedHandler { public: virtual ~UpdateSelectedHandler() = default; virtual void OnUpdateSelected(BaseEventData& e) = 0; };
class SelectHandler { public: virtual ~SelectHandler() = default; virtual void OnSelect(BaseEventData& e) = 0; };
class DeselectHandler { public: virtual ~DeselectHandler() = default; virtual void OnDeselect(BaseEventData& e) = 0; };
class MoveHandler { public: virtual ~MoveHandler() = default; virtual void OnMove(AxisEventData& e) = 0; };
class SubmitHandler { public: virtual ~SubmitHandler() = default; virtual void OnSubmit(BaseEventData& e) = 0; };
class CancelHandler { public: virtual ~CancelHandler() = default; virtual void OnCancel(BaseEventData& e) = 0; };

// Keyboard input goes to the selected object's handlers (an input field).
enum class KeyCode { Backspace, Delete, Left, Right, Home, End, Enter, Escape };
class KeyboardHandler {
 public:
  virtual ~KeyboardHandler() = default;
  // Typed text as UTF-16 code units, to be taken one unit at a time.
  virtual void OnTextInput(std::u16string_view units) = 0;
  virtual void OnKey(KeyCode key) = 0;
};

}  // namespace ui
