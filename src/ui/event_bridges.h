// Bridges from the engine's pointer, selection and trigger events to script
// listeners: one listener per slot, slots made on first use.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/physics.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/controls.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/ui_event.h"

namespace Core {

// The pointer record of the event system (null when fired by Invoke).
class TouchEvent : public ui::Event<ui::PointerEventData*> {};
// The base record, for selection.
class TouchBaseEvent : public ui::Event<ui::BaseEventData*> {};

// The other object of a trigger event; a new one for every event.
class TriggerParam {
 public:
  engine::SceneObject* BindGo() const { return _BindGo.Get(); }
  void SetBindGo(engine::SceneObject* o) { _BindGo = o; }

 private:
  engine::Handle<engine::SceneObject> _BindGo;
};

class TriggerEvent : public ui::Event<std::shared_ptr<TriggerParam>> {};

// Forwards ten pointer and selection event kinds to per-kind slots; the other
// kinds keep the event trigger's configured entries.
class TouchEventCom : public ui::EventTrigger {
 public:
  static constexpr const char* kTypeName = "TouchEventCom";
  std::string TypeName() const override { return kTypeName; }
  using Listener = TouchEvent::Listener;
  using BaseListener = TouchBaseEvent::Listener;

  void AddClickBeginListener(Listener l) { Fill(clickBeginEvent, std::move(l)); }
  void AddClickEndListener(Listener l) { Fill(clickEndEvent, std::move(l)); }
  void AddClickListener(Listener l) { Fill(clickEvent, std::move(l)); }
  void AddDragBeginListener(Listener l) { Fill(dragBeginEvent, std::move(l)); }
  void AddDragEndListener(Listener l) { Fill(dragEndEvent, std::move(l)); }
  void AddDragListener(Listener l) { Fill(dragEvent, std::move(l)); }
  void AddPointerUpListener(Listener l) { Fill(pointerUpEvent, std::move(l)); }
  void AddPointerEnterListener(Listener l) { Fill(pointerEnterEvent, std::move(l)); }
  void AddPointerDownListener(Listener l) { Fill(pointerDownEvent, std::move(l)); }
  void AddPointerExitListener(Listener l) { Fill(pointerExitEvent, std::move(l)); }
  void AddSelectListener(BaseListener l) { Fill(selectEvent, std::move(l)); }
  void AddDeSelectListener(BaseListener l) { Fill(deselectEvent, std::move(l)); }
  void RemoveAllListeners();
  void Invoke();

  void OnPointerClick(ui::PointerEventData& e) override { Fire(clickEvent, &e); }
  void OnBeginDrag(ui::PointerEventData& e) override { Fire(dragBeginEvent, &e); }
  void OnEndDrag(ui::PointerEventData& e) override { Fire(dragEndEvent, &e); }
  void OnDrag(ui::PointerEventData& e) override { Fire(dragEvent, &e); }
  void OnPointerUp(ui::PointerEventData& e) override { Fire(pointerUpEvent, &e); }
  void OnPointerEnter(ui::PointerEventData& e) override { Fire(pointerEnterEvent, &e); }
  void OnPointerDown(ui::PointerEventData& e) override { Fire(pointerDownEvent, &e); }
  void OnPointerExit(ui::PointerEventData& e) override { Fire(pointerExitEvent, &e); }
  void OnSelect(ui::BaseEventData& e) override { Fire(selectEvent, &e); }
  void OnDeselect(ui::BaseEventData& e) override { Fire(deselectEvent, &e); }

  // The slots, null until their first listener.
  std::shared_ptr<TouchEvent> clickBeginEvent, clickEndEvent, clickEvent, dragBeginEvent, dragEndEvent, dragEvent,
      pointerUpEvent, pointerEnterEvent, pointerDownEvent, pointerExitEvent;
  std::shared_ptr<TouchBaseEvent> selectEvent, deselectEvent;

  std::shared_ptr<engine::Component> Clone() const override { return std::make_shared<TouchEventCom>(); }

 private:
  template <class E, class L>
  static void Fill(std::shared_ptr<E>& slot, L l) {
    if (!slot) slot = std::make_shared<E>();
    slot->RemoveAllListeners();
    slot->AddListener(std::move(l));
  }
  template <class E, class R>
  static void Fire(const std::shared_ptr<E>& slot, R* record) {
    // The slot is held for the call: a listener may replace it.
    if (std::shared_ptr<E> s = slot) s->Invoke(record);
  }
  template <class F>
  void EachSlot(F f);
};

// Forwards trigger enter and leave of its object, naming the other object.
class ColliderTriggerCom : public engine::Component, public engine::TriggerHandler {
 public:
  static constexpr const char* kTypeName = "ColliderTriggerCom";
  std::string TypeName() const override { return kTypeName; }
  using Listener = TriggerEvent::Listener;

  void AddTriggerEnterListener(Listener l);
  void AddTriggerExitListener(Listener l);
  void RemoveAllListeners();
  void Invoke();

  void OnTriggerEnter(engine::Collider* other) override { Fire(_TriggerEnter, other); }
  void OnTriggerExit(engine::Collider* other) override { Fire(_TriggerExit, other); }

  std::shared_ptr<TriggerEvent> _TriggerEnter, _TriggerExit;

  std::shared_ptr<engine::Component> Clone() const override { return std::make_shared<ColliderTriggerCom>(); }

 private:
  static void Fire(const std::shared_ptr<TriggerEvent>& slot, engine::Collider* other);
};

}  // namespace Core
