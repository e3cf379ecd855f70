// The input field: an editable string shown through a text graphic, with a
// placeholder while it is empty. A tap focuses it (through the event
// system's selection); keyboard input then edits it at the caret. Every
// character about to be inserted, one UTF-16 code unit at a time, passes the
// validation hook (or, without one, the content type's rule); a hook that
// returns the null character drops it. The text never holds a lone
// surrogate, so what scripts read is valid UTF-8.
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
  void Start() override { UpdateLabel(); }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 protected:
  // The content type's rule for one unit, used when no hook is set.
  char16_t Validate(const std::u16string& text, int pos, char16_t ch) const;
  void CopyInputFieldTo(InputField& to) const;

 private:
  void Focus();
  void EndEdit();
  bool DeleteSelection();  // whether there was one
  void Insert(std::u16string_view units);
  void Changed();
  void UpdateLabel();
  int Clamp(int pos) const;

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
  Event<std::string> onValueChanged_, onEndEdit_;
  ValidateInput onValidateInput_;
};

}  // namespace ui
