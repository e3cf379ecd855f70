// The text graphic on the real generator, and the input field driven by the
// host's keyboard commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/pointer_script.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "platform/engine/ui/text.h"

using namespace engine;
using namespace ui;

namespace {

class TextUITest : public ::testing::Test {
 protected:
  TextUITest() : rt_(RuntimeConfig{}) {
    RegisterComponents();
    SceneObject* so = SceneObject::Create("Canvas");
    canvas_ = so->AddComponent<RectTransform>();
    so->AddComponent<Canvas>()->UpdateLayout();
  }
  RectTransform* Rect(const std::string& name, Transform* parent, Vector2 pos, Vector2 size) {
    auto* rt = SceneObject::Create(name)->AddComponent<RectTransform>();
    rt->SetParent(parent, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(pos);
    return rt;
  }
  // Runs host input lines, one step per frame, then one more frame.
  void Input(const std::vector<std::string>& lines) {
    PointerScript ps;
    for (const auto& l : lines) {
      std::string why;
      ASSERT_TRUE(ps.Append(l, why)) << l << ": " << why;
    }
    while (ps.ApplyNextFrame()) rt_.RunFrame(1.0 / 60);
    rt_.RunFrame(1.0 / 60);
  }
  Runtime rt_;
  RectTransform* canvas_;
};

TEST_F(TextUITest, WrappedTextHasItsLineBreaksAndOneQuadPerDrawnCharacter) {
  struct Case {
    const char* text;
    float widthShare;  // of the one-line width
    std::vector<int> lineStarts;
    int quads;
  } cases[] = {
      {"hello world", 0.75f, {0, 6}, 10},   // breaks after the space, which draws nothing
      {"口口口口", 0.6f, {0, 2}, 4},          // between CJK characters
      {"<b>ab</b> cd", 0.6f, {0, 10}, 4},   // tags take no room and no quad
  };
  for (const Case& c : cases) {
    auto* t = Rect("T", canvas_, {0, 0}, {1000, 200})->GetSceneObject()->AddComponent<Text>();
    t->SetFontSize(20);
    t->SetText(c.text);
    float one = t->PreferredWidth();
    ASSERT_GT(one, 0) << c.text;
    t->GetRectTransform()->SetSizeDelta({one * c.widthShare, 200});
    const Mesh& m = t->GetMesh();
    std::vector<int> starts;
    for (const LineInfo& l : t->CachedTextGenerator().Lines()) starts.push_back(l.startCharIdx);
    EXPECT_EQ(starts, c.lineStarts) << c.text;
    EXPECT_EQ(m.VertexCount(), c.quads * 4) << c.text;
    EXPECT_EQ(m.Triangles().size(), static_cast<size_t>(c.quads * 6)) << c.text;
    EXPECT_EQ(m.UV1(), m.UV()) << "glyphs carry their atlas coordinates twice";
    EXPECT_GT(t->PreferredHeight(), 20.0f) << c.text;  // two lines at the rectangle's width
    ASSERT_NE(t->MainTexture(), nullptr);
    EXPECT_EQ(t->MainTexture(), t->ResolvedFont()->Atlas().Texture().get());
    Object::Destroy(t->GetSceneObject());
  }
}

TEST_F(TextUITest, MeshFollowsSettingsAndTheCanvasScale) {
  auto* t = Rect("T", canvas_, {0, 0}, {400, 100})->GetSceneObject()->AddComponent<Text>();
  t->SetText("Ab");
  t->SetFontSize(20);
  float w20 = t->GetMesh().GetBounds().Size().x;
  t->SetFontSize(40);
  float w40 = t->GetMesh().GetBounds().Size().x;
  EXPECT_NEAR(w40 / w20, 2.0f, 0.15f);
  // At twice the pixels per unit the glyphs are drawn larger but keep their size in units.
  canvas_->GetSceneObject()->GetComponent<Canvas>()->SetScaleFactor(2);
  t->SetVerticesDirty();
  EXPECT_NEAR(t->GetMesh().GetBounds().Size().x, w40, w40 * 0.05f);
  t->SetAlignment(TextAnchor::UpperRight);
  EXPECT_NEAR(t->GetMesh().GetBounds().Max().x, 400, 4);
}

class InputFieldTest : public TextUITest {
 protected:
  InputFieldTest() {
    RectTransform* r = Rect("Field", canvas_, {100, 100}, {300, 40});
    r->GetSceneObject()->AddComponent<Image>();  // what the tap hits
    field_ = r->GetSceneObject()->AddComponent<InputField>();
    label_ = Rect("Label", r, {0, 0}, {300, 40})->GetSceneObject()->AddComponent<Text>();
    label_->SetRaycastTarget(false);
    hint_ = Rect("Hint", r, {0, 0}, {300, 40})->GetSceneObject()->AddComponent<Text>();
    hint_->SetRaycastTarget(false);
    field_->SetTextComponent(label_);
    field_->SetPlaceholder(hint_);
    field_->OnValueChanged().AddListener([this](const std::string& v) { changes_.push_back(v); });
    field_->OnEndEdit().AddListener([this](const std::string& v) { ends_.push_back(v); });
    EventSystem::Ensure();
  }
  // The field ends its edit as it goes, while the recorders still exist.
  ~InputFieldTest() override { Object::Destroy(field_->GetSceneObject()); }
  InputField* field_;
  Text *label_, *hint_;
  std::vector<std::string> changes_, ends_;
};

TEST_F(InputFieldTest, TapFocusesAndKeysEditAtTheCaret) {
  Input({"type ignored"});  // not focused yet
  EXPECT_EQ(field_->GetText(), "");
  EXPECT_TRUE(hint_->IsActiveAndEnabled());
  Input({"tap 150 120", "type ab d", "key left", "key left", "type c", "key home", "type >", "key end", "type 😀",
         "key backspace"});
  EXPECT_TRUE(field_->IsFocused());
  EXPECT_EQ(EventSystem::Current()->SelectedObject(), field_->GetSceneObject());
  EXPECT_EQ(field_->GetText(), ">abc d") << "backspace takes the whole pair";
  EXPECT_EQ(label_->GetText(), ">abc d");
  EXPECT_FALSE(hint_->IsActiveAndEnabled());
  EXPECT_EQ(changes_.front(), "ab d") << "one change per text input";
  Input({"key home", "key delete", "key enter"});
  EXPECT_EQ(field_->GetText(), "abc d");
  EXPECT_FALSE(field_->IsFocused());
  EXPECT_EQ(ends_, (std::vector<std::string>{"abc d"}));
  // Escape leaves with the text the field had when it was focused.
  field_->ActivateInputField();
  Input({"type xyz", "key escape"});
  EXPECT_EQ(field_->GetText(), "abc d");
  EXPECT_EQ(ends_.back(), "abc d");
}

TEST_F(InputFieldTest, ContentTypesLimitsAndTheHook) {
  using CT = InputField::ContentType;
  struct Case {
    CT type;
    const char* typed;
    const char* text;
    const char* shown;
  } cases[] = {
      {CT::Standard, "a1 !口", "a1 !口", "a1 !口"},
      {CT::IntegerNumber, "-1-2.3a", "-123", "-123"},
      {CT::DecimalNumber, "-1.2.3", "-1.23", "-1.23"},
      {CT::Alphanumeric, "a-b_1 Z", "ab1Z", "ab1Z"},
      {CT::Name, " jOHN  o'neil'x", "John O'neilx", "John O'neilx"},
      {CT::EmailAddress, "@a..b@c.d", "a.b@c.d", "a.b@c.d"},
      {CT::Password, "pä😀", "pä😀", "***"},
  };
  for (const Case& c : cases) {
    field_->SetText("");
    field_->SetContentType(c.type);
    field_->ActivateInputField();
    Input({std::string("type ") + c.typed});
    EXPECT_EQ(field_->GetText(), c.text) << c.typed;
    EXPECT_EQ(field_->DisplayText(), c.shown) << c.typed;
    field_->DeactivateInputField();
  }
  field_->SetContentType(CT::Standard);
  field_->SetText("");
  field_->SetCharacterLimit(3);
  std::vector<std::string> seen;
  field_->SetOnValidateInput([&](const std::u16string& text, int at, char16_t ch) -> char16_t {
    seen.push_back(std::to_string(text.size()) + "@" + std::to_string(at));
    return ch == u'x' ? u'\0' : static_cast<char16_t>(ch == u'a' ? u'A' : ch);
  });
  field_->ActivateInputField();
  Input({"type axbcd"});
  EXPECT_EQ(field_->GetText(), "Abc") << "x dropped, the limit stops d";
  EXPECT_EQ(seen, (std::vector<std::string>{"0@0", "1@1", "1@1", "2@2"}));
  field_->SetLineType(InputField::LineType::MultiLine);
  field_->SetCharacterLimit(0);
  Input({"key enter", "type e"});
  EXPECT_EQ(field_->GetText(), "Abc\ne");
  EXPECT_TRUE(field_->IsFocused());
}

// A label that counts how often the field sets it.
class CountingText : public Text {
 public:
  void SetText(const std::string& t) override {
    ++sets;
    Text::SetText(t);
  }
  int sets = 0;
};

TEST_F(InputFieldTest, TypingSetsTheLabelAndTellsTheListenersOncePerInput) {
  auto* label = Rect("Counted", canvas_, {0, 0}, {300, 40})->GetSceneObject()->AddComponent<CountingText>();
  field_->SetTextComponent(label);
  int validated = 0;
  field_->SetOnValidateInput([&](const std::u16string&, int, char16_t ch) {
    ++validated;
    return ch;
  });
  field_->ActivateInputField();
  Input({});
  label->sets = 0;
  const std::string typed(5000, 'x');
  Input({"type " + typed, "type 口😀"});
  EXPECT_EQ(field_->GetText(), typed + "口😀");
  EXPECT_EQ(validated, 5003) << "each unit is validated once";
  EXPECT_EQ(label->sets, 2) << "the label is set once per input, not once per character";
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_.back(), field_->GetText());
  Input({"key backspace", "key left", "type y"});
  EXPECT_EQ(label->sets, 4) << "a key that only moves the caret changes nothing";
  EXPECT_EQ(changes_.size(), 4u);
}

TEST_F(InputFieldTest, TextNeverHoldsALoneSurrogate) {
  using Hook = InputField::ValidateInput;
  auto mapping = [](auto f) -> Hook { return [f](const std::u16string&, int, char16_t ch) { return f(ch); }; };
  struct Case {
    const char* what;
    Hook hook;
    int limit;
    std::u16string typed;
    const char* text;
  } cases[] = {
      {"a pair is kept whole", nullptr, 0, u"a\U0001F600", "a\U0001F600"},
      {"its low half refused", mapping([](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF ? u'\0' : c; }), 0,
       u"a\U0001F600b", "ab"},
      {"its high half refused", mapping([](char16_t c) { return c >= 0xD800 && c <= 0xDBFF ? u'\0' : c; }), 0,
       u"a\U0001F600b", "ab"},
      {"a pair past the limit", nullptr, 3, u"ab\U0001F600c", "abc"},
      {"lone units typed", nullptr, 0, u"\xD800x\xDC00", "x"},
      {"a hook that answers a surrogate", mapping([](char16_t c) { return c == u'q' ? u'\xDBFF' : c; }), 0, u"aqb",
       "ab"},
  };
  for (const Case& c : cases) {
    field_->SetText("");
    field_->SetCharacterLimit(c.limit);
    field_->SetOnValidateInput(c.hook);
    field_->ActivateInputField();
    field_->OnTextInput(c.typed);
    EXPECT_EQ(field_->GetText(), c.text) << c.what;
    field_->DeactivateInputField();
  }
  field_->SetOnValidateInput(nullptr);
  field_->SetCharacterLimit(0);
  // Ill-formed UTF-8 is read as U+FFFD, the encoded surrogate ED A0 80 included.
  field_->SetText("a\xED\xA0\x80" "b\xE2\x82");
  EXPECT_EQ(field_->Text16(), u"a\uFFFD\uFFFD\uFFFDb\uFFFD");
  // A caret placed between the halves of a pair moves before it.
  field_->SetText("\U0001F600");
  field_->ActivateInputField();
  field_->SetCaretPosition(1);
  EXPECT_EQ(field_->CaretPosition(), 0);
  field_->SetSelectionAnchorPosition(1);
  EXPECT_FALSE(field_->HasSelection());
  field_->OnTextInput(u"x");
  EXPECT_EQ(field_->GetText(), "x\U0001F600");
}

}  // namespace
