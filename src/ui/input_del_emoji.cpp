/*
 * Connects the input field's validation hook to its own pattern filter. The hook captures this, so
 * a clone needs one of its own.
 */
#include "ui/input_del_emoji.h"

namespace Core {

InputDelEmoji::InputDelEmoji() { InstallHook(); }

void InputDelEmoji::InstallHook() {
  SetOnValidateInput([this](const std::u16string& text, int index, char16_t ch) { return filter_.Validate(text, index, ch); });
}

void InputDelEmoji::SetPatten(const std::vector<std::string>& patterns) {
  // The argument is ignored; this also removes the default patterns, so the given list replaces
  // them.
  filter_.ClearPatterns({});
  for (const std::string& p : patterns) filter_.AddPatterns(p);
}

std::shared_ptr<engine::Component> InputDelEmoji::Clone() const {
  auto c = std::make_shared<InputDelEmoji>();
  CopyInputFieldTo(*c);
  c->InstallHook();  // the copy's hook tests the copy's patterns
  c->SetPatten(patten());
  return c;
}

}  // namespace Core
