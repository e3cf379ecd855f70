// The event system: one per scene. It takes the host's pointer input,
// raycasts (UI graphics first: overlay canvases topmost first, then
// world-space canvases through their event cameras, the nearest first; then
// 3D colliders through the main camera, nearest first) and sends events to
// handler components, bubbling up the hierarchy to the first object that
// handles the kind.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/event_data.h"

namespace ui {

// Running events on objects.
class ExecuteEvents {
 public:
  // Runs the kind on every active handler of the object; true when one ran.
  // A handler that throws is reported through the log and the others run.
  static bool Execute(engine::SceneObject* target, BaseEventData& data, EventTriggerType kind);
  // From target up to the root: runs the kind on the first object with a
  // handler for it and returns that object (null when none).
  static engine::SceneObject* ExecuteHierarchy(engine::SceneObject* target, BaseEventData& data, EventTriggerType kind);
  // The object ExecuteHierarchy would run the kind on.
  static engine::SceneObject* GetEventHandler(engine::SceneObject* target, EventTriggerType kind);
  static bool CanHandle(const engine::SceneObject* target, EventTriggerType kind);
};

// One pointer action, in screen pixels with the origin at the bottom left.
struct PointerCommand {
  enum class Kind { Down, Move, Up, Wheel };
  Kind kind = Kind::Move;
  engine::Vector2 position{};
  float wheel = 0;  // wheel steps, positive up
};

// Keyboard input for the selected object: typed text (UTF-8), or a key.
struct KeyboardCommand {
  std::string text;
  std::optional<KeyCode> key;
};

class EventSystem : public engine::Component {
 public:
  static constexpr const char* kTypeName = "EventSystem";
  std::string TypeName() const override { return kTypeName; }

  // The enabled event system of the active scene; null when none.
  static EventSystem* Current();
  // Current(), made (on a new "EventSystem" object) when there is none.
  static EventSystem* Ensure();

  // Pixels the pointer must move from the press before a drag begins.
  int PixelDragThreshold() const { return dragThreshold_; }
  void SetPixelDragThreshold(int px) { dragThreshold_ = px < 0 ? 0 : px; }
  engine::SceneObject* SelectedObject() const { return selected_.Get(); }
  // Deselect to the old object, select to the new one (null clears).
  void SetSelectedObject(engine::SceneObject* o);
  bool AlreadySelecting() const { return selecting_; }

  // Everything under the point: UI graphics topmost first (world-space
  // canvases after the overlay, the nearest first), then colliders hit by
  // the main camera's ray, nearest first.
  void RaycastAll(engine::Vector2 screen, std::vector<RaycastResult>& out) const;
  RaycastResult RaycastFirst(engine::Vector2 screen) const;
  bool IsPointerOverUI(engine::Vector2 screen) const;

  // Applies one pointer action now; the host's input goes through here.
  void ProcessPointer(const PointerCommand& c);
  // The record of the pointer (id 0).
  const std::shared_ptr<PointerEventData>& Pointer() const { return pointer_; }
  // Move, submit and cancel go to the selected object.
  bool SendMove(engine::Vector2 direction);
  bool SendSubmit();
  bool SendCancel();
  // Typed text (UTF-8) and keys go to the selected object's keyboard
  // handlers; false when nothing took them.
  bool SendText(const std::string& utf8);
  bool SendKey(KeyCode key);

  // Queues pointer actions and keyboard input for the next frame (the host
  // does this).
  static void QueuePointer(const PointerCommand& c);
  static void QueueKeyboard(const KeyboardCommand& c);
  // The UI's frame step: queued pointer actions and keyboard input, in order.
  static void ProcessFrame();

  void OnEnable() override;
  void OnDisable() override;

 private:
  void HandleEnterExit(engine::SceneObject* target);
  void Press();
  void Release();
  void Drag();

  int dragThreshold_ = 10;
  engine::Handle<engine::SceneObject> selected_;
  bool selecting_ = false;
  bool pressed_ = false;
  std::shared_ptr<PointerEventData> pointer_ = std::make_shared<PointerEventData>();
};

}  // namespace ui
