/*
 * Funnels a button's clicks and submits into one click event, and runs an event trigger's
 * callbacks whose entries name the kind that occurred.
 */
#include "platform/engine/ui/controls.h"

#include "platform/engine/ui/restore.h"

namespace ui {

void Button::Press() {
  if (!IsActiveAndEnabled() || !interactable_) return;
  onClick_.Invoke();
}

void Button::OnPointerClick(PointerEventData&) { Press(); }
void Button::OnSubmit(BaseEventData&) { Press(); }

std::shared_ptr<engine::Component> Button::Clone() const {
  // Listeners added to onClick_ are not carried over, so a clone starts with none.
  auto c = std::make_shared<Button>();
  c->interactable_ = interactable_;
  return c;
}

void Button::RestoreFields(const content::SerializedFields& fields) {
  interactable_ = ReadBool(fields.Json(), "interactable", interactable_);
}

std::optional<engine::FieldDecls> Button::RestoredFields() const {
  return engine::FieldDecls{{"interactable"}};
}

EventTrigger::Callback& EventTrigger::EntryFor(EventTriggerType kind) {
  // The first entry of the kind wins. The reference points into triggers_, so adding entries later
  // can leave it dangling.
  for (Entry& e : triggers_)
    if (e.eventID == kind) return e.callback;
  triggers_.push_back({kind, {}});
  return triggers_.back().callback;
}

void EventTrigger::RunEntries(EventTriggerType kind, BaseEventData& e) {
  auto entries = triggers_;  // callbacks may add entries
  for (Entry& en : entries)
    if (en.eventID == kind) en.callback.Invoke(&e);
}

}  // namespace ui
