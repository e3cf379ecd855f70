// Controls: the button, and the event trigger whose configured entries run
// callbacks for chosen event kinds (the base of script-facing bridges).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/ui_event.h"

namespace ui {

// A pointer click and a submit from the event system both end in Press, which invokes onClick_.
// Listeners therefore cannot tell from the event which input caused it.
class Button : public engine::Component,
               public content::RestorableComponent,
               public PointerClickHandler,
               public SubmitHandler,
               public SelectHandler {
 public:
  static constexpr const char* kTypeName = "Button";
  std::string TypeName() const override { return kTypeName; }
  bool Interactable() const { return interactable_; }
  // Affects Press alone. A button that is not interactable still counts as the click handler of
  // its object, so the click is not passed on to an ancestor.
  void SetInteractable(bool on) { interactable_ = on; }
  Event<>& OnClick() { return onClick_; }

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;
  // Empty on purpose: implementing the interface is what makes the button selectable. A press
  // looks upward from the object under the pointer for something that handles Select, and submits
  // are sent to the selected object, so without this override a pressed button would not receive
  // them.
  void OnSelect(BaseEventData&) override {}

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  // The shared gate for both inputs: does nothing while the button is inactive, disabled or not
  // interactable.
  void Press();
  bool interactable_ = true;
  Event<> onClick_;
};

// Runs the callbacks of its entries for the event kinds they name. Each
// handler below runs the entries of its kind; kinds derived classes take
// over are overridden there.
class EventTrigger : public engine::Component,
                     public PointerEnterHandler,
                     public PointerExitHandler,
                     public PointerDownHandler,
                     public PointerUpHandler,
                     public PointerClickHandler,
                     public InitializePotentialDragHandler,
                     public BeginDragHandler,
                     public DragHandler,
                     public EndDragHandler,
                     public DropHandler,
                     public ScrollHandler,
                     public UpdateSelectedHandler,
                     public SelectHandler,
                     public DeselectHandler,
                     public MoveHandler,
                     public SubmitHandler,
                     public CancelHandler {
 public:
  static constexpr const char* kTypeName = "EventTrigger";
  std::string TypeName() const override { return kTypeName; }
  // The record passed is the event's own (a PointerEventData for pointer kinds).
  using Callback = Event<BaseEventData*>;
  // Pairs one event kind with its callbacks. Two entries may name the same kind; RunEntries then
  // invokes both, in list order.
  struct Entry {
    EventTriggerType eventID;
    Callback callback;
  };
  // The live list, open to changes by the caller. Entries added here directly may duplicate a
  // kind, which EntryFor avoids.
  std::vector<Entry>& Triggers() { return triggers_; }
  // The entry of that kind, made when missing.
  Callback& EntryFor(EventTriggerType kind);

  // These overrides exist for all kinds, whether or not an entry names them. The event system
  // looks at interfaces, not entries, so an enabled trigger ends the upward search for a handler:
  // with just a click entry, it still keeps a scroll from reaching a scrolling ancestor.
  void OnPointerEnter(PointerEventData& e) override { RunEntries(EventTriggerType::PointerEnter, e); }
  void OnPointerExit(PointerEventData& e) override { RunEntries(EventTriggerType::PointerExit, e); }
  void OnPointerDown(PointerEventData& e) override { RunEntries(EventTriggerType::PointerDown, e); }
  void OnPointerUp(PointerEventData& e) override { RunEntries(EventTriggerType::PointerUp, e); }
  void OnPointerClick(PointerEventData& e) override { RunEntries(EventTriggerType::PointerClick, e); }
  void OnInitializePotentialDrag(PointerEventData& e) override {
    RunEntries(EventTriggerType::InitializePotentialDrag, e);
  }
  void OnBeginDrag(PointerEventData& e) override { RunEntries(EventTriggerType::BeginDrag, e); }
  void OnDrag(PointerEventData& e) override { RunEntries(EventTriggerType::Drag, e); }
  void OnEndDrag(PointerEventData& e) override { RunEntries(EventTriggerType::EndDrag, e); }
  void OnDrop(PointerEventData& e) override { RunEntries(EventTriggerType::Drop, e); }
  void OnScroll(PointerEventData& e) override { RunEntries(EventTriggerType::Scroll, e); }
  void OnUpdateSelected(BaseEventData& e) override { RunEntries(EventTriggerType::UpdateSelected, e); }
  void OnSelect(BaseEventData& e) override { RunEntries(EventTriggerType::Select, e); }
  void OnDeselect(BaseEventData& e) override { RunEntries(EventTriggerType::Deselect, e); }
  // Callbacks receive the record as a BaseEventData pointer, so one that needs moveVector has to
  // cast it down to AxisEventData.
  void OnMove(AxisEventData& e) override { RunEntries(EventTriggerType::Move, e); }
  void OnSubmit(BaseEventData& e) override { RunEntries(EventTriggerType::Submit, e); }
  void OnCancel(BaseEventData& e) override { RunEntries(EventTriggerType::Cancel, e); }

 protected:
  void RunEntries(EventTriggerType kind, BaseEventData& e);

 private:
  std::vector<Entry> triggers_;
};

}  // namespace ui
