#include "platform/engine/ui/input_field.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/engine/text/utf16.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/restore.h"

namespace ui {

namespace {
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Letters of a name: ASCII letters and every other non-control, non-space
// character outside ASCII (the scripts of the world).
bool IsNameLetter(char16_t c) { return IsAsciiLetter(c) || (c >= 0xC0 && c != 0x3000 && !IsHigh(c) && !IsLow(c)); }
}  // namespace

std::string InputField::GetText() const { return engine::Utf16ToUtf8(text_); }

// Inside the text, and never between the two units of a pair.
int InputField::Clamp(int pos) const {
  const int n = static_cast<int>(text_.size());
  int p = std::clamp(pos, 0, n);
  if (p > 0 && p < n && IsHigh(text_[p - 1]) && IsLow(text_[p])) --p;
  return p;
}

void InputField::SetText(const std::string& utf8) {
  std::u16string t = engine::Utf8ToUtf16(utf8);
  if (characterLimit_ > 0 && static_cast<int>(t.size()) > characterLimit_) {
    size_t n = static_cast<size_t>(characterLimit_);
    if (IsHigh(t[n - 1])) --n;  // never split a pair
    t.resize(n);
  }
  if (t == text_) return;
  text_ = std::move(t);
  caret_ = Clamp(caret_);
  anchor_ = Clamp(anchor_);
  Changed();
}

void InputField::SetTextComponent(Text* t) {
  textComponent_ = engine::Handle<Text>(t);
  UpdateLabel();
}

void InputField::SetPlaceholder(Graphic* g) {
  placeholder_ = engine::Handle<Graphic>(g);
  UpdateLabel();
}

void InputField::SetCharacterLimit(int n) {
  characterLimit_ = std::max(0, n);
  if (characterLimit_ > 0 && static_cast<int>(text_.size()) > characterLimit_) SetText(GetText());
}

void InputField::SetContentType(ContentType t) {
  contentType_ = t;
  UpdateLabel();
}

void InputField::SetAsteriskChar(char16_t c) {
  asteriskChar_ = c;
  UpdateLabel();
}

std::string InputField::DisplayText() const {
  if (contentType_ != ContentType::Password) return GetText();
  std::u16string masked;
  for (size_t i = 0; i < text_.size(); ++i)
    if (!(IsLow(text_[i]) && i > 0 && IsHigh(text_[i - 1]))) masked.push_back(asteriskChar_);
  return engine::Utf16ToUtf8(masked);
}

void InputField::SetCaretPosition(int pos) {
  caret_ = anchor_ = Clamp(pos);
}

void InputField::SetSelectionAnchorPosition(int pos) { anchor_ = Clamp(pos); }

void InputField::SelectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(text_.size());
}

void InputField::Focus() {
  if (focused_ || !interactable_) return;
  focused_ = true;
  textAtFocus_ = text_;
  caret_ = anchor_ = static_cast<int>(text_.size());
  UpdateLabel();
}

void InputField::EndEdit() {
  if (!focused_) return;
  focused_ = false;
  UpdateLabel();
  onEndEdit_.Invoke(GetText());
}

void InputField::ActivateInputField() {
  if (!interactable_ || !IsActiveAndEnabled()) return;
  EventSystem* es = EventSystem::Current();
  if (es && es->SelectedObject() != GetSceneObject() && !es->AlreadySelecting()) es->SetSelectedObject(GetSceneObject());
  Focus();
}

void InputField::DeactivateInputField() {
  EndEdit();
  EventSystem* es = EventSystem::Current();
  if (es && es->SelectedObject() == GetSceneObject() && !es->AlreadySelecting()) es->SetSelectedObject(nullptr);
}

void InputField::OnSelect(BaseEventData&) { Focus(); }
void InputField::OnDeselect(BaseEventData&) { EndEdit(); }
void InputField::OnDisable() { EndEdit(); }

bool InputField::DeleteSelection() {
  if (!HasSelection()) return false;
  int a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  text_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
  caret_ = anchor_ = a;
  return true;
}

char16_t InputField::Validate(const std::u16string& text, int pos, char16_t ch) const {
  const size_t at = static_cast<size_t>(pos);
  const char16_t before = at > 0 ? text[at - 1] : 0;
  switch (contentType_) {
    case ContentType::Standard:
    case ContentType::Password:
      return ch;
    case ContentType::IntegerNumber:
    case ContentType::DecimalNumber: {
      if (IsDigit(ch)) return ch;
      bool hasMinus = text.find(u'-') != std::u16string::npos;
      if (ch == u'-' && pos == 0 && !hasMinus) return ch;
      if (ch == u'.' && contentType_ == ContentType::DecimalNumber && text.find(u'.') == std::u16string::npos &&
          !(hasMinus && pos == 0))
        return ch;
      return 0;
    }
    case ContentType::Alphanumeric:
      return IsDigit(ch) || IsAsciiLetter(ch) ? ch : 0;
    case ContentType::Name: {
      // Words of letters, one space between words, at most one apostrophe;
      // each word starts with a capital.
      if (IsNameLetter(ch)) {
        bool wordStart = at == 0 || before == u' ';
        if (ch < 0x80) {
          if (wordStart && ch >= u'a' && ch <= u'z') return static_cast<char16_t>(ch - 32);
          if (!wordStart && ch >= u'A' && ch <= u'Z') return static_cast<char16_t>(ch + 32);
        }
        return ch;
      }
      if (ch == u' ') return at > 0 && before != u' ' && before != u'\'' ? ch : 0;
      if (ch == u'\'')
        return at > 0 && before != u' ' && text.find(u'\'') == std::u16string::npos ? ch : 0;
      return 0;
    }
    case ContentType::EmailAddress: {
      if (IsDigit(ch) || IsAsciiLetter(ch)) return ch;
      if (ch == u'@') return text.find(u'@') == std::u16string::npos && at > 0 ? ch : 0;
      if (ch == u'.') return at > 0 && before != u'.' && before != u'@' ? ch : 0;
      constexpr std::u16string_view kOther = u"!#$%&'*+-/=?^_`{|}~";
      return kOther.find(ch) != std::u16string_view::npos ? ch : 0;
    }
  }
  return 0;
}

void InputField::Append(char16_t c) { Insert(std::u16string_view(&c, 1)); }

void InputField::OnTextInput(std::u16string_view units) { Insert(units); }

// Each character is validated and inserted at the caret, one UTF-16 unit at a
// time (a pair as its two surrogates); the label and the listeners hear of
// the change once, at the end, so that typing costs the length of the text
// once per input and not once per character. A unit that would be left a
// lone surrogate (half a pair refused, a pair that does not fit the limit, a
// hook that answers with a surrogate) is not kept.
void InputField::Insert(std::u16string_view units) {
  if (!focused_ || !interactable_) return;
  bool changed = false;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if ((c == u'\n' || c == u'\r') && !MultiLine()) continue;
    if (c == u'\r') c = u'\n';
    const bool pair = IsHigh(c) && i + 1 < units.size() && IsLow(units[i + 1]);
    if (!pair && (IsHigh(c) || IsLow(c))) continue;  // half of a character
    changed |= DeleteSelection();
    const int need = pair ? 2 : 1;
    if (characterLimit_ > 0 && static_cast<int>(text_.size()) + need > characterLimit_) {
      i += static_cast<size_t>(need - 1);
      continue;
    }
    const int start = caret_;
    for (int k = 0; k < need; ++k) {
      const char16_t u = units[i + static_cast<size_t>(k)];
      const char16_t v = onValidateInput_ ? onValidateInput_(text_, caret_, u) : Validate(text_, caret_, u);
      if (v == 0) continue;
      text_.insert(static_cast<size_t>(caret_), 1, v);
      ++caret_;
    }
    i += static_cast<size_t>(need - 1);
    // What went in is a pair or units outside the surrogates; anything else goes.
    const bool wholePair = caret_ - start == 2 && IsHigh(text_[start]) && IsLow(text_[start + 1]);
    for (int at = caret_ - 1; at >= start && !wholePair; --at)
      if (IsHigh(text_[at]) || IsLow(text_[at])) {
        text_.erase(static_cast<size_t>(at), 1);
        --caret_;
      }
    anchor_ = caret_;
    changed |= caret_ != start;
  }
  if (changed) Changed();
}

void InputField::OnKey(KeyCode key) {
  if (!focused_) return;
  const int n = static_cast<int>(text_.size());
  // One step left or right over a whole surrogate pair.
  auto prev = [&](int p) { return p >= 2 && IsLow(text_[p - 1]) && IsHigh(text_[p - 2]) ? p - 2 : std::max(0, p - 1); };
  auto next = [&](int p) { return p + 1 < n && IsHigh(text_[p]) && IsLow(text_[p + 1]) ? p + 2 : std::min(n, p + 1); };
  switch (key) {
    case KeyCode::Backspace:
    case KeyCode::Delete:
      if (!HasSelection()) {
        if (key == KeyCode::Backspace) anchor_ = prev(caret_);
        else anchor_ = next(caret_);
      }
      if (!HasSelection()) return;
      DeleteSelection();
      Changed();
      return;
    case KeyCode::Left:
      caret_ = anchor_ = HasSelection() ? std::min(caret_, anchor_) : prev(caret_);
      return;
    case KeyCode::Right:
      caret_ = anchor_ = HasSelection() ? std::max(caret_, anchor_) : next(caret_);
      return;
    case KeyCode::Home:
      caret_ = anchor_ = 0;
      return;
    case KeyCode::End:
      caret_ = anchor_ = n;
      return;
    case KeyCode::Enter:
      if (MultiLine()) Append(u'\n');
      else DeactivateInputField();
      return;
    case KeyCode::Escape:
      // Leaves the field with the text it had when it was focused.
      if (text_ != textAtFocus_) {
        text_ = textAtFocus_;
        caret_ = anchor_ = Clamp(caret_);
        Changed();
      }
      DeactivateInputField();
      return;
  }
}

void InputField::Changed() {
  UpdateLabel();
  if (onValueChanged_.ListenerCount() > 0) onValueChanged_.Invoke(GetText());
}

void InputField::UpdateLabel() {
  if (Text* t = textComponent_.Get()) t->SetText(DisplayText());
  if (Graphic* p = placeholder_.Get()) p->SetEnabled(text_.empty() && !focused_);
}

std::shared_ptr<engine::Component> InputField::Clone() const {
  auto c = std::make_shared<InputField>();
  CopyInputFieldTo(*c);
  return c;
}

void InputField::CopyInputFieldTo(InputField& to) const {
  InputField* c = &to;
  c->text_ = text_;
  c->textComponent_ = textComponent_;
  c->placeholder_ = placeholder_;
  c->characterLimit_ = characterLimit_;
  c->contentType_ = contentType_;
  c->lineType_ = lineType_;
  c->interactable_ = interactable_;
  c->asteriskChar_ = asteriskChar_;
  c->onValidateInput_ = onValidateInput_;
}

void InputField::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  if (auto it = j.find("text"); it != j.end() && it->is_string()) text_ = engine::Utf8ToUtf16(it->get<std::string>());
  if (auto it = j.find("textComponent"); it != j.end())
    if (engine::SceneObject* o = fields.Node(*it)) textComponent_ = engine::Handle<Text>(o->GetComponent<Text>());
  if (auto it = j.find("placeholder"); it != j.end())
    if (engine::SceneObject* o = fields.Node(*it)) placeholder_ = engine::Handle<Graphic>(o->GetComponent<Graphic>());
  characterLimit_ = std::max(0, ReadInt(j, "characterLimit", characterLimit_));
  int ct = ReadInt(j, "contentType", static_cast<int>(contentType_));
  if (ct >= 0 && ct <= static_cast<int>(ContentType::Password)) contentType_ = static_cast<ContentType>(ct);
  lineType_ = ReadBool(j, "multiLine", MultiLine()) ? LineType::MultiLine : LineType::SingleLine;
  interactable_ = ReadBool(j, "interactable", interactable_);
  UpdateLabel();
}

void InputField::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (Text* t = textComponent_.Get())
    if (engine::SceneObject* o = map(t->GetSceneObject())) textComponent_ = engine::Handle<Text>(o->GetComponent<Text>());
  if (Graphic* g = placeholder_.Get())
    if (engine::SceneObject* o = map(g->GetSceneObject())) placeholder_ = engine::Handle<Graphic>(o->GetComponent<Graphic>());
}

}  // namespace ui
