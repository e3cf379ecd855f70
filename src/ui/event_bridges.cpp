/*
 * Runs the bulk operations over the event slots, and fills and fires the trigger slots. Null slots
 * are skipped, and a slot is held by a local shared pointer while it is invoked, so a listener
 * that replaces it cannot destroy the event during its own call.
 */
#include "ui/event_bridges.h"

namespace Core {

// Two loops because the slots have two event types; f must therefore accept either, as the generic
// lambdas below do.
template <class F>
void TouchEventCom::EachSlot(F f) {
  // pointer exit, down, up, enter, click, click end, click begin, drag, drag end, drag begin
  for (auto* slot : {&pointerExitEvent, &pointerDownEvent, &pointerUpEvent, &pointerEnterEvent, &clickEvent,
                     &clickEndEvent, &clickBeginEvent, &dragEvent, &dragEndEvent, &dragBeginEvent})
    if (std::shared_ptr<TouchEvent> s = *slot) f(*s);
  for (auto* slot : {&selectEvent, &deselectEvent})
    if (std::shared_ptr<TouchBaseEvent> s = *slot) f(*s);
}

void TouchEventCom::RemoveAllListeners() {
  EachSlot([](auto& e) { e.RemoveAllListeners(); });
}

void TouchEventCom::Invoke() {
  EachSlot([](auto& e) { e.Invoke(nullptr); });
}

namespace {
// Clearing before adding makes a second call replace the first listener, while the event object
// stays the same.
void FillTrigger(std::shared_ptr<TriggerEvent>& slot, TriggerEvent::Listener l) {
  if (!slot) slot = std::make_shared<TriggerEvent>();
  slot->RemoveAllListeners();
  slot->AddListener(std::move(l));
}
}  // namespace

void ColliderTriggerCom::AddTriggerEnterListener(Listener l) { FillTrigger(_TriggerEnter, std::move(l)); }
void ColliderTriggerCom::AddTriggerExitListener(Listener l) { FillTrigger(_TriggerExit, std::move(l)); }

void ColliderTriggerCom::RemoveAllListeners() {
  for (auto* slot : {&_TriggerEnter, &_TriggerExit})
    if (*slot) (*slot)->RemoveAllListeners();
}

// Listeners get a null parameter here, whereas Fire passes a TriggerParam even when there is no
// other collider.
void ColliderTriggerCom::Invoke() {
  for (auto* slot : {&_TriggerEnter, &_TriggerExit})
    if (std::shared_ptr<TriggerEvent> s = *slot) s->Invoke(nullptr);
}

void ColliderTriggerCom::Fire(const std::shared_ptr<TriggerEvent>& slot, engine::Collider* other) {
  std::shared_ptr<TriggerEvent> s = slot;
  if (!s) return;
  auto param = std::make_shared<TriggerParam>();
  param->SetBindGo(other ? other->GetSceneObject() : nullptr);
  s->Invoke(param);
}

}  // namespace Core
