#include "platform/engine/ui/input_field.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"
#include "platform/engine/text/utf16.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"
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
float Now() {
  engine::Runtime* rt = engine::Runtime::Current();
  return rt ? rt->UnscaledTime() : 0.0f;
}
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
  // With a limit of 3, "ab" followed by U+1F600 is 4 units; the unit at index 2 is a high half, so
  // the cut falls at 2 and leaves "ab".
  if (characterLimit_ > 0 && static_cast<int>(t.size()) > characterLimit_) {
    size_t n = static_cast<size_t>(characterLimit_);
    if (IsHigh(t[n - 1])) --n;  // never split a pair
    t.resize(n);
  }
  // Setting an equal text raises no event, which also ends the recursion when a listener of the
  // change event sets the text again.
  if (t == text_) return;
  text_ = std::move(t);
  caret_ = Clamp(caret_);
  anchor_ = Clamp(anchor_);
  Changed();
}

void InputField::SetTextComponent(Text* t) {
  textComponent_ = engine::Handle<Text>(t);
  if (focused_) EnsureCaret();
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

std::string InputField::DisplayText() const { return engine::Utf16ToUtf8(Display16()); }

std::u16string InputField::Display16() const {
  if (contentType_ != ContentType::Password) return text_;
  return std::u16string(static_cast<size_t>(DisplayIndex(static_cast<int>(text_.size()))), asteriskChar_);
}

// A password shows one unit per code point.
int InputField::DisplayIndex(int pos) const {
  if (contentType_ != ContentType::Password) return pos;
  int n = 0;
  for (int i = 0; i < pos && i < static_cast<int>(text_.size()); ++i)
    n += !(IsLow(text_[static_cast<size_t>(i)]) && i > 0 && IsHigh(text_[static_cast<size_t>(i - 1)]));
  return n;
}

void InputField::SetCaretPosition(int pos) {
  caret_ = anchor_ = Clamp(pos);
  CaretMoved();
}

void InputField::SetSelectionAnchorPosition(int pos) {
  anchor_ = Clamp(pos);
  CaretMoved();
}

void InputField::SelectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(text_.size());
  CaretMoved();
}

void InputField::SetCaretColor(engine::Color c) {
  caretColor_ = c;
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
}

void InputField::SetSelectionColor(engine::Color c) {
  selectionColor_ = c;
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
}

void InputField::SetCaretBlinkRate(float perSecond) {
  blinkRate_ = std::isfinite(perSecond) ? std::max(0.0f, perSecond) : 0.0f;
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
}

void InputField::SetCaretWidth(float units) {
  caretWidth_ = std::isfinite(units) ? std::max(0.0f, units) : 0.0f;
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
}

bool InputField::CaretBlinkOn() const {
  if (!(blinkRate_ > 0)) return true;
  const float period = 1.0f / blinkRate_;
  return std::fmod(std::max(0.0f, Now() - blinkStart_), period) < period / 2;
}

void InputField::Focus() {
  if (focused_ || !interactable_) return;
  focused_ = true;
  textAtFocus_ = text_;
  caret_ = anchor_ = static_cast<int>(text_.size());
  EnsureCaret();
  UpdateLabel();
}

void InputField::EndEdit() {
  if (!focused_) return;
  // Cleared before the event is raised, so a deselection that follows, or a listener that
  // deactivates the field, does not raise it twice.
  focused_ = false;
  UpdateLabel();
  onEndEdit_.Invoke(GetText());
}

void InputField::ActivateInputField() {
  if (!interactable_ || !IsActiveAndEnabled()) return;
  EventSystem* es = EventSystem::Current();
  // When a selection is already under way it is left alone; the direct call to Focus covers that
  // case and a missing event system.
  if (es && es->SelectedObject() != GetSceneObject() && !es->AlreadySelecting()) es->SetSelectedObject(GetSceneObject());
  Focus();
}

void InputField::DeactivateInputField() {
  EndEdit();
  EventSystem* es = EventSystem::Current();
  // Tested after EndEdit, whose listeners may have selected another object; that selection is
  // kept.
  if (es && es->SelectedObject() == GetSceneObject() && !es->AlreadySelecting()) es->SetSelectedObject(nullptr);
}

void InputField::OnSelect(BaseEventData&) { Focus(); }
void InputField::OnDeselect(BaseEventData&) { EndEdit(); }
void InputField::OnDisable() { EndEdit(); }

void InputField::OnDestroy() {
  if (InputCaret* g = caretGraphic_.Get()) Object::Destroy(g->GetSceneObject());
}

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
      // A point is refused in front of the minus: in "-3" it may go at index 1, giving "-.3", but
      // not at index 0.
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
        // Only the start of the text or a space begins a word, so typing o'NEIL gives O'neil.
        // Letters outside ASCII keep the case they were typed in.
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
      CaretMoved();
      return;
    case KeyCode::Right:
      caret_ = anchor_ = HasSelection() ? std::max(caret_, anchor_) : next(caret_);
      CaretMoved();
      return;
    case KeyCode::Home:
      caret_ = anchor_ = 0;
      CaretMoved();
      return;
    case KeyCode::End:
      caret_ = anchor_ = n;
      CaretMoved();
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
  if (Text* t = textComponent_.Get()) t->SetText(ShownPart(*t));
  if (Graphic* p = placeholder_.Get()) p->SetEnabled(text_.empty() && !focused_);
  blinkStart_ = Now();
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
}

void InputField::CaretMoved() {
  blinkStart_ = Now();
  if (InputCaret* g = caretGraphic_.Get()) g->SetVerticesDirty();
  RefreshWindow();
}

void InputField::RefreshWindow() {
  Text* t = textComponent_.Get();
  if (!t || MultiLine()) return;
  std::string part = ShownPart(*t);
  if (part != t->GetText()) t->SetText(part);
}

std::string InputField::ShownPart(Text& t) {
  const std::u16string shown = Display16();
  const int end = UpdateWindow(t, shown);
  return engine::Utf16ToUtf8(
      std::u16string_view(shown).substr(static_cast<size_t>(drawStart_), static_cast<size_t>(end - drawStart_)));
}

// A focused single line wider than the text's rectangle shows the longest
// part that fits: the part keeps where it was as long as the caret is in it,
// and moves just far enough to take the caret in; it also fills up from the
// left when its end is the text's end. Unfocused, the whole text is shown as
// the text graphic lays it out. Widths come from the whole line
// laid out once (the layout is kept while neither text nor settings change),
// less a margin for the kerning lost at the cuts. The part never splits a
// surrogate pair.
int InputField::UpdateWindow(Text& t, const std::u16string& shown) {
  const int n = static_cast<int>(shown.size());
  const int keep = drawStart_;
  drawStart_ = 0;
  if (!focused_ || MultiLine() || n == 0 || shown.find(u'\n') != std::u16string::npos) return n;
  engine::Rect r = RectOf(t.GetTransform());
  if (!(r.width > 0)) return n;
  engine::TextGenerationSettings s = t.GetGenerationSettings({r.width, r.height});
  if (!s.font) return n;
  s.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  s.verticalOverflow = engine::VerticalWrapMode::Overflow;
  if (!measure_) measure_ = std::make_unique<engine::FontTextGenerator>();
  if (!measure_->Populate(engine::Utf16ToUtf8(shown), s)) return n;
  const auto& chars = measure_->Characters();
  if (static_cast<int>(chars.size()) != n + 1) return n;
  const float room = r.width * s.scaleFactor - 0.15f * s.fontSize * s.scaleFactor;
  auto x = [&](int i) { return chars[static_cast<size_t>(i)].cursorPos.x; };
  auto fits = [&](int a, int b) { return x(b) - x(a) <= room; };
  auto inside = [&](int i) { return i > 0 && i < n && IsHigh(shown[static_cast<size_t>(i - 1)]) && IsLow(shown[static_cast<size_t>(i)]); };
  if (x(n) - x(0) <= r.width * s.scaleFactor + 0.01f) return n;  // all of it fits
  const int c = DisplayIndex(caret_);
  int start = std::clamp(keep, 0, n);
  if (inside(start)) --start;
  start = std::min(start, c);
  int end = start;
  while (end < n && fits(start, end + 1)) ++end;
  if (inside(end)) --end;
  const bool toCaret = c > end;  // scrolled right, just far enough
  if (toCaret) start = end = c;
  if (toCaret || end == n) {
    while (start > 0 && fits(start - 1, end)) --start;
    if (inside(start)) ++start;
  }
  drawStart_ = start;
  return end;
}

// The caret's object sits just before the text's among its siblings, so that
// it draws under the text; a text without a parent, or on the field's own
// object, gets it as a child (drawn over the text). Its rectangle does not
// matter: the geometry is mapped from the text's space.
void InputField::EnsureCaret() {
  Text* t = textComponent_.Get();
  if (!t || !t->GetTransform()) return;
  engine::Transform* tt = t->GetTransform();
  engine::Transform* parent = tt->Parent() && tt != GetTransform() ? tt->Parent() : tt;
  InputCaret* g = caretGraphic_.Get();
  if (!g || g->field_.Get() != this) {  // none yet, or an original's kept by a copy
    engine::SceneObject* o = engine::SceneObject::Create(GetSceneObject()->Name() + " Input Caret");
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetParent(parent, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    g = o->AddComponent<InputCaret>();
    g->SetRaycastTarget(false);
    g->field_ = engine::Handle<InputField>(this);
    caretGraphic_ = engine::Handle<InputCaret>(g);
  }
  engine::Transform* ct = g->GetTransform();
  if (ct->Parent() != parent) ct->SetParent(parent, false);
  if (parent != tt && ct->GetSiblingIndex() + 1 != tt->GetSiblingIndex())
    ct->SetSiblingIndex(tt->GetSiblingIndex() - (ct->GetSiblingIndex() < tt->GetSiblingIndex() ? 1 : 0));
  g->SetVerticesDirty();
}

// Places come from the text's last layout (brought up to date first): the
// caret is at the left edge of the character after it and as tall as its
// line; the selection covers, on each line it touches, the span from its
// first character to the edge after its last one there. A caret or
// selection on lines cut off below the rectangle is not drawn.
void InputField::PopulateCaret(VertexHelper& vh, Graphic& onto) {
  Text* t = textComponent_.Get();
  if (!focused_ || !t || !t->IsActiveAndEnabled()) return;
  t->GetSharedMesh();
  const engine::TextGenerator& gen = t->CachedTextGenerator();
  const auto& chars = gen.Characters();
  const auto& lines = gen.Lines();
  if (chars.empty() || lines.empty()) return;
  const int n = static_cast<int>(chars.size()) - 1;  // display units on show
  const int visible = std::min(gen.CharacterCountVisible(), n);
  const float u = 1.0f / t->PixelsPerUnit();
  const engine::Matrix4x4 m = onto.GetTransform()->WorldToLocalMatrix() * t->GetTransform()->LocalToWorldMatrix();
  auto lineOf = [&](int k) {
    size_t l = 0;
    while (l + 1 < lines.size() && lines[l + 1].startCharIdx <= k) ++l;
    return l;
  };
  auto put = [&](float x0, float x1, const engine::LineInfo& line, engine::Color c) {
    const float top = line.topY * u, bottom = (line.topY - line.height) * u;
    std::array<UIVertex, 4> q;
    const engine::Vector3 corners[4] = {{x0, bottom, 0}, {x0, top, 0}, {x1, top, 0}, {x1, bottom, 0}};
    for (int k = 0; k < 4; ++k) q[static_cast<size_t>(k)] = {m.MultiplyPoint(corners[k]), c, {}, {}};
    vh.AddQuad(q);
  };
  auto at = [&](int pos) { return std::clamp(DisplayIndex(pos) - drawStart_, 0, n); };
  auto shown = [&](int k) { return k < visible || visible == n; };
  if (!HasSelection()) {
    const int k = at(caret_);
    if (caretWidth_ > 0 && shown(k) && CaretBlinkOn()) {
      const float x = chars[static_cast<size_t>(k)].cursorPos.x * u;
      put(x, x + caretWidth_, lines[lineOf(k)], caretColor_);
    }
    return;
  }
  const int a = at(std::min(caret_, anchor_)), b = at(std::max(caret_, anchor_));
  for (size_t l = 0; l < lines.size(); ++l) {
    const int start = lines[l].startCharIdx;
    const int end = l + 1 < lines.size() ? lines[l + 1].startCharIdx : visible;
    const int lo = std::max(a, start), hi = std::min(b, end);
    if (lo >= hi) continue;
    // The end of the text is on the last line; any other line end is the
    // edge after the line's last character.
    const engine::CharacterInfo& last = chars[static_cast<size_t>(hi - 1)];
    const float x1 = hi < end || end == n ? chars[static_cast<size_t>(hi)].cursorPos.x : last.cursorPos.x + last.advance;
    put(chars[static_cast<size_t>(lo)].cursorPos.x * u, x1 * u, lines[l], selectionColor_);
  }
}

// ---------------------------------------------------------------- InputCaret

void InputCaret::LateUpdate() {
  if (InputField* f = field_.Get(); f && f->IsFocused()) {
    f->RefreshWindow();  // the rectangle or the text's settings may have changed
    SetVerticesDirty();
  }
}

void InputCaret::PopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (InputField* f = field_.Get()) f->PopulateCaret(vh, *this);
}

// A copy draws nothing until the copied field takes it up (RemapNodes).
std::shared_ptr<engine::Component> InputCaret::Clone() const {
  auto c = std::make_shared<InputCaret>();
  CopyGraphicTo(*c);
  return c;
}

// ---------------------------------------------------------------- InputField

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
  c->caretColor_ = caretColor_;
  c->selectionColor_ = selectionColor_;
  c->blinkRate_ = blinkRate_;
  c->caretWidth_ = caretWidth_;
  c->caretGraphic_ = caretGraphic_;  // the copy's own after RemapNodes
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
  caretColor_ = ReadColor(j, "caretColor", caretColor_);
  selectionColor_ = ReadColor(j, "selectionColor", selectionColor_);
  SetCaretBlinkRate(ReadFloat(j, "caretBlinkRate", blinkRate_));
  SetCaretWidth(ReadFloat(j, "caretWidth", caretWidth_));
  UpdateLabel();
}

std::optional<engine::FieldDecls> InputField::RestoredFields() const {
  return engine::FieldDecls{{"text"},           {"textComponent"}, {"placeholder"},  {"characterLimit"},
                            {"contentType", kContentTypeMembers}, {"multiLine"}, {"interactable"},
                            {"caretColor"},     {"selectionColor"}, {"caretBlinkRate"}, {"caretWidth"}};
}

void InputField::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (Text* t = textComponent_.Get())
    if (engine::SceneObject* o = map(t->GetSceneObject())) textComponent_ = engine::Handle<Text>(o->GetComponent<Text>());
  if (Graphic* g = placeholder_.Get())
    if (engine::SceneObject* o = map(g->GetSceneObject())) placeholder_ = engine::Handle<Graphic>(o->GetComponent<Graphic>());
  // The caret copied with the field becomes the copy's; one left outside stays the original's.
  InputCaret* copied = nullptr;
  if (InputCaret* g = caretGraphic_.Get())
    if (engine::SceneObject* o = map(g->GetSceneObject()); o && o != g->GetSceneObject()) copied = o->GetComponent<InputCaret>();
  if (copied) copied->field_ = engine::Handle<InputField>(this);
  caretGraphic_ = engine::Handle<InputCaret>(copied);
}

}  // namespace ui
