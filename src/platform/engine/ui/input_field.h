// The input field: an editable string shown through a text graphic, with a
// placeholder while it is empty. A tap focuses it (through the event
// system's selection); keyboard input then edits it at the caret. Every
// character about to be inserted, one UTF-16 code unit at a time, passes the
// validation hook (or, without one, the content type's rule); a hook that
// returns the null character drops it. The text never holds a lone
// surrogate, so what scripts read is valid UTF-8.
//
// While focused the field shows its caret, blinking, or the selection as a
// highlight behind the selected characters. Both are drawn by an InputCaret,
// a graphic on an object of its own that the field makes beside its text
// object (just before it, so it draws under the text) the first time it is
// focused; their places come from the text's layout, so they follow
// proportional fonts, alignment and wrapped lines. A focused single-line
// field whose text is wider than its text's rectangle shows the part of it
// around the caret.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_event.h"

namespace ui {

class InputField;

// The caret and selection of an input field (see above). It draws nothing
// while its field is unfocused or gone.
class InputCaret : public Graphic {
 public:
  static constexpr const char* kTypeName = "InputCaret";
  std::string TypeName() const override { return kTypeName; }
  InputField* Field() const { return field_.Get(); }
  // While the field is focused: the geometry is built again every frame, for
  // the blink and for a text that moved or changed its layout.
  void LateUpdate() override;
  std::shared_ptr<engine::Component> Clone() const override;

 protected:
  void PopulateMesh(VertexHelper& vh) override;

 private:
  friend class InputField;
  engine::Handle<InputField> field_;
};

class InputField : public engine::Component,
                   public content::RestorableComponent,
                   public SelectHandler,
                   public DeselectHandler,
                   public KeyboardHandler {
 public:
  static constexpr const char* kTypeName = "InputField";
  std::string TypeName() const override { return kTypeName; }

  enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password };
  enum class LineType { SingleLine, MultiLine };
  // (text so far, insertion index in UTF-16 units, the unit) -> the unit to
  // insert, or u'\0' to drop it.
  using ValidateInput = std::function<char16_t(const std::u16string& text, int charIndex, char16_t addedChar)>;

  // The text as UTF-8.
  std::string GetText() const;
  // Sets the text without validation (ill-formed UTF-8 read as U+FFFD), cut
  // to the character limit.
  void SetText(const std::string& utf8);
  const std::u16string& Text16() const { return text_; }

  // The graphic that shows the text, and the one shown while it is empty.
  Text* TextComponent() const { return textComponent_.Get(); }
  void SetTextComponent(Text* t);
  Graphic* Placeholder() const { return placeholder_.Get(); }
  void SetPlaceholder(Graphic* g);

  // Most UTF-16 units the text may hold; 0 for no limit.
  int CharacterLimit() const { return characterLimit_; }
  void SetCharacterLimit(int n);
  ContentType GetContentType() const { return contentType_; }
  void SetContentType(ContentType t);
  LineType GetLineType() const { return lineType_; }
  void SetLineType(LineType t) { lineType_ = t; }
  bool MultiLine() const { return lineType_ == LineType::MultiLine; }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  // The password mask character.
  char16_t AsteriskChar() const { return asteriskChar_; }
  void SetAsteriskChar(char16_t c);
  // What the text graphic shows: the text, or one mask character per code
  // point for a password.
  std::string DisplayText() const;

  // Caret and selection, in UTF-16 units: the selection spans from the
  // anchor to the caret (empty when they are equal). A position between the
  // two units of a pair moves to the pair's start.
  int CaretPosition() const { return caret_; }
  void SetCaretPosition(int pos);
  int SelectionAnchorPosition() const { return anchor_; }
  void SetSelectionAnchorPosition(int pos);
  void SelectAll();
  bool HasSelection() const { return caret_ != anchor_; }

  bool IsFocused() const { return focused_; }

  // The caret's look: its colour, its width in units (0 hides it), and how
  // often it blinks, in blinks per second on the unscaled clock (0: it
  // stays on). It shows at once after every edit and move and then blinks,
  // on for the first half of each period. The selection is a highlight
  // in SelectionColor; the caret is not shown beside it.
  engine::Color CaretColor() const { return caretColor_; }
  void SetCaretColor(engine::Color c);
  float CaretBlinkRate() const { return blinkRate_; }
  void SetCaretBlinkRate(float perSecond);
  float CaretWidth() const { return caretWidth_; }
  void SetCaretWidth(float units);
  engine::Color SelectionColor() const { return selectionColor_; }
  void SetSelectionColor(engine::Color c);
  // Whether the caret is in the shown half of its blink now.
  bool CaretBlinkOn() const;
  // The graphic that draws caret and selection; null until first focused.
  InputCaret* CaretGraphic() const { return caretGraphic_.Get(); }
  // The first display unit (UTF-16) the text graphic shows: not 0 when a
  // single line is scrolled to keep the caret in view.
  int DrawStart() const { return drawStart_; }
  // Focus by script: selects the field in the event system (or, without
  // one, focuses it directly); Deactivate ends the editing.
  void ActivateInputField();
  void DeactivateInputField();

  // Raised with the new text after every change made by editing: once per
  // text input, however many characters it carries, and once per key.
  Event<std::string>& OnValueChanged() { return onValueChanged_; }
  // Raised with the text when editing ends (focus lost, enter on a single
  // line, escape).
  Event<std::string>& OnEndEdit() { return onEndEdit_; }
  const ValidateInput& OnValidateInput() const { return onValidateInput_; }
  void SetOnValidateInput(ValidateInput v) { onValidateInput_ = std::move(v); }

  // Editing as the keyboard does it; nothing while unfocused. A lone
  // surrogate is not a character and is dropped.
  void Append(char16_t c);
  void OnTextInput(std::u16string_view units) override;
  void OnKey(KeyCode key) override;

  void OnSelect(BaseEventData& e) override;
  void OnDeselect(BaseEventData& e) override;
  void OnDisable() override;
  void OnDestroy() override;
  void Start() override { UpdateLabel(); }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 protected:
  // The content type's rule for one unit, used when no hook is set.
  char16_t Validate(const std::u16string& text, int pos, char16_t ch) const;
  void CopyInputFieldTo(InputField& to) const;

 private:
  friend class InputCaret;
  void Focus();
  void EndEdit();
  bool DeleteSelection();  // whether there was one
  void Insert(std::u16string_view units);
  void Changed();
  void UpdateLabel();
  int Clamp(int pos) const;
  // The display string in UTF-16 units, and the display unit of a text position.
  std::u16string Display16() const;
  int DisplayIndex(int pos) const;
  // The part of `shown` on show is [drawStart_, the answer): all of it but
  // for a focused single line that does not fit.
  int UpdateWindow(Text& t, const std::u16string& shown);
  // That part of the display string, as UTF-8.
  std::string ShownPart(Text& t);
  // After an edit or a move: the caret shows again, and a single line
  // scrolls to it (the label is set only when its part changes).
  void CaretMoved();
  // The single line's part for the caret where it is, without a new blink.
  void RefreshWindow();
  void EnsureCaret();
  void PopulateCaret(VertexHelper& vh, Graphic& onto);

  std::u16string text_;
  std::u16string textAtFocus_;
  engine::Handle<Text> textComponent_;
  engine::Handle<Graphic> placeholder_;
  int characterLimit_ = 0;
  ContentType contentType_ = ContentType::Standard;
  LineType lineType_ = LineType::SingleLine;
  bool interactable_ = true;
  char16_t asteriskChar_ = u'*';
  int caret_ = 0, anchor_ = 0;
  bool focused_ = false;
  engine::Color caretColor_{0.2f, 0.2f, 0.2f, 1};
  engine::Color selectionColor_{0.66f, 0.81f, 1, 0.75f};
  float blinkRate_ = 0.85f, caretWidth_ = 1;
  float blinkStart_ = 0;  // unscaled time of the last edit or move
  engine::Handle<InputCaret> caretGraphic_;
  int drawStart_ = 0;
  // Lays the whole display line out to choose the part on show.
  std::unique_ptr<engine::FontTextGenerator> measure_;
  Event<std::string> onValueChanged_, onEndEdit_;
  ValidateInput onValidateInput_;
};

// InputField::ContentType, by the names the scripts use.
inline constexpr engine::EnumMember kContentTypeMembers[] = {{"Standard", 0},     {"IntegerNumber", 1}, {"DecimalNumber", 2},
                                                             {"Alphanumeric", 3}, {"Name", 4},          {"EmailAddress", 5},
                                                             {"Password", 6}};

}  // namespace ui
