// The text graphic on the real generator, and the input field driven by the
// host's keyboard commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/content/asset_bundle.h"
#include "platform/engine/runtime.h"
#include "platform/engine/serialized.h"
#include "platform/engine/text/utf16.h"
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

// Holds a runtime and one canvas, laid out before a test adds anything to it. Tests add rectangles
// with Rect and advance time by running frames on rt_.
class TextUITest : public ::testing::Test {
 protected:
  TextUITest() : rt_(RuntimeConfig{}) {
    RegisterComponents();
    SceneObject* so = SceneObject::Create("Canvas");
    canvas_ = so->AddComponent<RectTransform>();
    so->AddComponent<Canvas>()->UpdateLayout();
  }
  // Both anchors and the pivot sit at the lower left, so pos is the offset between the two lower
  // left corners and the size delta is the size itself. At {100, 100} with {300, 40} the rectangle
  // spans 100 to 400 across and 100 to 140 up.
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
    // The lines are all parsed before the first frame runs, so a malformed one fails with its
    // reason and no step is applied. An empty list still runs the one closing frame.
    PointerScript ps;
    for (const auto& l : lines) {
      std::string why;
      ASSERT_TRUE(ps.Append(l, why)) << l << ": " << why;
    }
    while (ps.ApplyNextFrame()) rt_.RunFrame(1.0 / 60);
    rt_.RunFrame(1.0 / 60);
  }
  // As a base class member it outlives the body of a derived fixture's destructor, which can still
  // destroy scene objects.
  Runtime rt_;
  RectTransform* canvas_;
};

// Line starts count characters of the source text, tags included. In "<b>ab</b> cd" the c is at
// index 10, although only two letters are drawn before it. Four equal CJK characters take a
// quarter of the width each, so a share of 0.6 holds two.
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
    // Measured while the rectangle is still 1000 wide; the case's share of this width then forces
    // the wrap.
    float one = t->PreferredWidth();
    ASSERT_GT(one, 0) << c.text;
    t->GetRectTransform()->SetSizeDelta({one * c.widthShare, 200});
    // The mesh is asked for before the line records are read, so both describe the narrowed
    // rectangle.
    const Mesh& m = t->GetMesh();
    std::vector<int> starts;
    for (const LineInfo& l : t->CachedTextGenerator().Lines()) starts.push_back(l.startCharIdx);
    EXPECT_EQ(starts, c.lineStarts) << c.text;
    // A quad has four vertices and two triangles: ten drawn characters give 40 vertices and 60
    // indices.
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
  // Doubling the font size should double the width; the tolerance accepts ratios from 1.85 to
  // 2.15.
  EXPECT_NEAR(w40 / w20, 2.0f, 0.15f);
  // At twice the pixels per unit the glyphs are drawn larger but keep their size in units.
  canvas_->GetSceneObject()->GetComponent<Canvas>()->SetScaleFactor(2);
  // Marks the mesh for rebuilding, so the next GetMesh is made at the new scale instead of
  // returning the earlier one.
  t->SetVerticesDirty();
  EXPECT_NEAR(t->GetMesh().GetBounds().Size().x, w40, w40 * 0.05f);
  t->SetAlignment(TextAnchor::UpperRight);
  // The pivot is at the left edge of a rectangle 400 wide, so right-aligned text has to end near x
  // = 400.
  EXPECT_NEAR(t->GetMesh().GetBounds().Max().x, 400, 4);
}

// Adds an input field with a label and a placeholder of the same size as its children, and records
// what its change and end-edit events report. Tests drive it through host input lines or by
// calling the field directly.
class InputFieldTest : public TextUITest {
 protected:
  InputFieldTest() {
    RectTransform* r = Rect("Field", canvas_, {100, 100}, {300, 40});
    r->GetSceneObject()->AddComponent<Image>();  // what the tap hits
    field_ = r->GetSceneObject()->AddComponent<InputField>();
    label_ = Rect("Label", r, {0, 0}, {300, 40})->GetSceneObject()->AddComponent<Text>();
    // The label and the hint cover the whole field, so they are taken out of hit testing and the
    // tap reaches the image below.
    label_->SetRaycastTarget(false);
    hint_ = Rect("Hint", r, {0, 0}, {300, 40})->GetSceneObject()->AddComponent<Text>();
    hint_->SetRaycastTarget(false);
    field_->SetTextComponent(label_);
    field_->SetPlaceholder(hint_);
    // Both listeners write to members of this fixture through the captured pointer, so the field
    // must be gone before those vectors are.
    field_->OnValueChanged().AddListener([this](const std::string& v) { changes_.push_back(v); });
    field_->OnEndEdit().AddListener([this](const std::string& v) { ends_.push_back(v); });
    EventSystem::Ensure();
  }
  // The field ends its edit as it goes, while the recorders still exist.
  ~InputFieldTest() override { Object::Destroy(field_->GetSceneObject()); }
  // The caret's or selection's quads as rectangles in the label's space.
  std::vector<engine::Rect> Quads() {
    // An empty result means no caret or highlight is drawn, whether the caret object doesn't exist
    // yet or its mesh is empty. One quad is a caret or a one-line highlight; a wrapped selection
    // gives one per line.
    std::vector<engine::Rect> out;
    InputCaret* c = field_->CaretGraphic();
    if (!c) return out;
    const auto& v = c->GetMesh().Vertices();
    // Caret vertex to world, then world to label, so the result can be compared directly with the
    // label's layout records.
    const Matrix4x4 to = label_->GetTransform()->WorldToLocalMatrix() * c->GetTransform()->LocalToWorldMatrix();
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
      // Taking the minimum and maximum over the four corners makes the rectangle independent of
      // the order of the vertices.
      Vector3 lo = to.MultiplyPoint(v[i]), hi = lo;
      for (size_t k = 1; k < 4; ++k) {
        const Vector3 p = to.MultiplyPoint(v[i + k]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), 0};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), 0};
      }
      out.push_back({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
    }
    return out;
  }
  // Where the label's layout puts the left edge of display unit k, and the
  // top and bottom of line l, in units.
  float CharX(int k) {
    // The generator's positions are in pixels: at two pixels per unit, 100 becomes 50 units. k may
    // equal the number of characters, because the layout keeps a record for the position after the
    // last one; beyond that at() throws.
    return label_->CachedTextGenerator().Characters().at(static_cast<size_t>(k)).cursorPos.x / label_->PixelsPerUnit();
  }
  float LineTop(size_t l) { return label_->CachedTextGenerator().Lines().at(l).topY / label_->PixelsPerUnit(); }
  float LineBottom(size_t l) {
    const LineInfo& li = label_->CachedTextGenerator().Lines().at(l);
    // The y axis points up, so the bottom is the top minus the height.
    return (li.topY - li.height) / label_->PixelsPerUnit();
  }
  InputField* field_;
  Text *label_, *hint_;
  std::vector<std::string> changes_, ends_;
};

TEST_F(InputFieldTest, TapFocusesAndKeysEditAtTheCaret) {
  Input({"type ignored"});  // not focused yet
  EXPECT_EQ(field_->GetText(), "");
  EXPECT_TRUE(hint_->IsActiveAndEnabled());
  // The tap lands inside the field and focuses it. "ab d" leaves the caret at 4, two lefts take it
  // to 2, and c makes "abc d". Home puts > in front, and the emoji typed at the end goes again
  // with one backspace although it is two UTF-16 units.
  Input({"tap 150 120", "type ab d", "key left", "key left", "type c", "key home", "type >", "key end", "type 😀",
         "key backspace"});
  EXPECT_TRUE(field_->IsFocused());
  EXPECT_EQ(EventSystem::Current()->SelectedObject(), field_->GetSceneObject());
  EXPECT_EQ(field_->GetText(), ">abc d") << "backspace takes the whole pair";
  EXPECT_EQ(label_->GetText(), ">abc d");
  EXPECT_FALSE(hint_->IsActiveAndEnabled());
  // The first recorded value is the whole of "ab d", so its four characters were reported
  // together.
  EXPECT_EQ(changes_.front(), "ab d") << "one change per text input";
  // Home and delete remove the >, and enter ends the edit of a single-line field instead of adding
  // a line break.
  Input({"key home", "key delete", "key enter"});
  EXPECT_EQ(field_->GetText(), "abc d");
  EXPECT_FALSE(field_->IsFocused());
  EXPECT_EQ(ends_, (std::vector<std::string>{"abc d"}));
  // Escape leaves with the text the field had when it was focused.
  field_->ActivateInputField();
  // The typed text is discarded, and the end-edit event reports the restored text.
  Input({"type xyz", "key escape"});
  EXPECT_EQ(field_->GetText(), "abc d");
  EXPECT_EQ(ends_.back(), "abc d");
}

TEST_F(InputFieldTest, ContentTypesLimitsAndTheHook) {
  using CT = InputField::ContentType;
  // What is typed, what the field then holds, and what it displays. A number takes a minus only in
  // front, and a decimal just one point. A name drops the leading and the doubled space, starts
  // words with a capital and keeps one apostrophe. The password's emoji is two units but shows one
  // star, so "pä😀" gives three.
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
    // Ends the edit, so that the next case changes the text and the type of an unfocused field.
    field_->DeactivateInputField();
  }
  field_->SetContentType(CT::Standard);
  field_->SetText("");
  field_->SetCharacterLimit(3);
  std::vector<std::string> seen;
  // Logs the length of the text and the insert position per call; answering zero drops the unit.
  // For "axbcd" a goes in as A, x is refused at 1, so b is offered at 1 again, and c at 2. The
  // text then has its three units and d isn't offered, which leaves four entries.
  field_->SetOnValidateInput([&](const std::u16string& text, int at, char16_t ch) -> char16_t {
    seen.push_back(std::to_string(text.size()) + "@" + std::to_string(at));
    return ch == u'x' ? u'\0' : static_cast<char16_t>(ch == u'a' ? u'A' : ch);
  });
  field_->ActivateInputField();
  Input({"type axbcd"});
  EXPECT_EQ(field_->GetText(), "Abc") << "x dropped, the limit stops d";
  EXPECT_EQ(seen, (std::vector<std::string>{"0@0", "1@1", "1@1", "2@2"}));
  field_->SetLineType(InputField::LineType::MultiLine);
  // A limit of 0 means no limit; with 3 still set, the full text could take neither the line break
  // nor the e.
  field_->SetCharacterLimit(0);
  Input({"key enter", "type e"});
  EXPECT_EQ(field_->GetText(), "Abc\ne");
  EXPECT_TRUE(field_->IsFocused());
}

// A label that counts how often the field sets it.
class CountingText : public Text {
 public:
  // The field holds its label as a Text, so the count depends on this being a virtual override.
  // The text is passed on, and the label lays out and measures as usual.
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
  // Runs one frame, so label updates caused by the focus are over before the counter is reset.
  Input({});
  label->sets = 0;
  const std::string typed(5000, 'x');
  Input({"type " + typed, "type 口😀"});
  EXPECT_EQ(field_->GetText(), typed + "口😀");
  // 5000 for the x's, one for 口 and two for the emoji's surrogate pair.
  EXPECT_EQ(validated, 5003) << "each unit is validated once";
  EXPECT_EQ(label->sets, 2) << "the label is set once per input, not once per character";
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_.back(), field_->GetText());
  // Backspace removes the emoji and y goes in before 口: two edits, which raise both counts from 2
  // to 4. The left key between them adds none.
  Input({"key backspace", "key left", "type y"});
  EXPECT_EQ(label->sets, 4) << "a key that only moves the caret changes nothing";
  EXPECT_EQ(changes_.size(), 4u);
}

TEST_F(InputFieldTest, TextNeverHoldsALoneSurrogate) {
  using Hook = InputField::ValidateInput;
  // Wraps a function of one unit as a hook, ignoring the text and the position.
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
  // A pair goes in whole or not at all: refusing either half drops both. With a limit of 3, "ab"
  // leaves room for one unit, so the emoji is skipped, but the c after it still fits and gives
  // "abc". A surrogate that a hook returns in place of q is dropped as well.
  for (const Case& c : cases) {
    field_->SetText("");
    field_->SetCharacterLimit(c.limit);
    field_->SetOnValidateInput(c.hook);
    field_->ActivateInputField();
    // Passed as UTF-16 directly, because the lone halves in some cases have no valid UTF-8 form
    // for an input line.
    field_->OnTextInput(c.typed);
    EXPECT_EQ(field_->GetText(), c.text) << c.what;
    field_->DeactivateInputField();
  }
  field_->SetOnValidateInput(nullptr);
  field_->SetCharacterLimit(0);
  // Ill-formed UTF-8 is read as U+FFFD, the encoded surrogate ED A0 80 included.
  field_->SetText("a\xED\xA0\x80" "b\xE2\x82");
  // The encoded surrogate gives one U+FFFD for each of its three bytes, while the cut-off E2 82
  // gives a single one.
  EXPECT_EQ(field_->Text16(), u"a\uFFFD\uFFFD\uFFFDb\uFFFD");
  // A caret placed between the halves of a pair moves before it.
  field_->SetText("\U0001F600");
  field_->ActivateInputField();
  field_->SetCaretPosition(1);
  EXPECT_EQ(field_->CaretPosition(), 0);
  // The anchor moves from 1 to 0 in the same way and meets the caret there, so nothing is
  // selected. The x typed next lands in front of the intact pair.
  field_->SetSelectionAnchorPosition(1);
  EXPECT_FALSE(field_->HasSelection());
  field_->OnTextInput(u"x");
  EXPECT_EQ(field_->GetText(), "x\U0001F600");
}

// The caret stands at the left edge of the character after it, as its layout
// places it: proportional widths, alignment, the canvas scale and a
// password's one mask per character all come from the label's records.
TEST_F(InputFieldTest, TheCaretStandsWhereTheLayoutPutsTheCharacterAfterIt) {
  // The caret counts units of the real text, displayUnit those of the shown one. In the password,
  // a and the emoji are three units but two stars, so caret 3 stands at display unit 2.
  struct Case {
    const char* what;
    const char* text;
    int caret;        // UTF-16 units of the text
    int displayUnit;  // where that is in what the label shows
    TextAnchor align;
    float scale;
    InputField::ContentType type;
  } cases[] = {
      {"after W", "W", 1, 1, TextAnchor::UpperLeft, 1, InputField::ContentType::Standard},
      {"after i", "i", 1, 1, TextAnchor::UpperLeft, 1, InputField::ContentType::Standard},
      {"centred, between W and i", "WiW", 1, 1, TextAnchor::MiddleCenter, 1, InputField::ContentType::Standard},
      {"right-aligned at the start", "WiW", 0, 0, TextAnchor::LowerRight, 1, InputField::ContentType::Standard},
      {"on a canvas scaled twice", "Wi", 2, 2, TextAnchor::UpperLeft, 2, InputField::ContentType::Standard},
      {"a password, after an emoji", "a\U0001F600b", 3, 2, TextAnchor::UpperLeft, 1,
       InputField::ContentType::Password},
  };
  label_->SetFontSize(24);
  auto* canvas = canvas_->GetSceneObject()->GetComponent<Canvas>();
  std::vector<float> advance, start;  // the caret's distance from the text's start; that start
  for (const Case& c : cases) {
    canvas->SetScaleFactor(c.scale);
    label_->SetAlignment(c.align);
    field_->SetContentType(c.type);
    field_->SetText(c.text);
    field_->ActivateInputField();
    // Set after the focus, so the caret is where the case wants it whatever position focusing gave
    // it.
    field_->SetCaretPosition(c.caret);
    const auto q = Quads();
    ASSERT_EQ(q.size(), 1u) << c.what;
    EXPECT_NEAR(q[0].x, CharX(c.displayUnit), 1e-3f) << c.what;
    EXPECT_NEAR(q[0].width, field_->CaretWidth(), 1e-3f) << c.what;
    EXPECT_NEAR(q[0].yMax(), LineTop(0), 1e-3f) << c.what;
    EXPECT_NEAR(q[0].yMin(), LineBottom(0), 1e-3f) << c.what;
    EXPECT_GT(q[0].height, 20) << c.what;
    // Measured from the first character, so the alignment offset cancels out. Both vectors are
    // filled in case order, which the indices after the loop rely on.
    advance.push_back(q[0].x - CharX(0));
    start.push_back(CharX(0));
    field_->DeactivateInputField();
  }
  EXPECT_GT(advance[0], advance[1] + 10) << "W is much wider than i";
  EXPECT_GT(start[2], 50) << "the centred text starts well inside";
  EXPECT_GT(start[3], start[2]) << "the right-aligned one further right";
  // "Wi" at scale 2 against W plus i at scale 1: equal in units, apart from a small tolerance for
  // the glyphs' different pixel size.
  EXPECT_NEAR(advance[4], advance[0] + advance[1], 1.5f) << "units stay units at another scale";
  EXPECT_TRUE(Quads().empty()) << "nothing while unfocused";
}

// The caret shows after every edit or move and then blinks on the unscaled
// clock: with a frozen time scale, frame by frame.
TEST_F(InputFieldTest, TheCaretBlinksOnUnscaledTimeAndShowsAgainAfterAMove) {
  // Scaled time stands still from here on, so any blinking has to come from the unscaled clock.
  rt_.SetTimeScale(0);
  field_->SetCaretBlinkRate(2);  // on for 0.25 s of every 0.5 s
  field_->SetText("abc");
  field_->ActivateInputField();
  // Runs n frames of 1/60 s and returns the number of quads: 1 while the caret shows, 0 while it
  // is hidden.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) rt_.RunFrame(1.0 / 60);
    return Quads().size();
  };
  // Ten frames are 0.17 s, inside the 0.25 s on phase; ten more make 0.33 s, in the off phase.
  EXPECT_EQ(frames(10), 1u);
  EXPECT_EQ(frames(10), 0u) << "off after a third of a second";
  EXPECT_FALSE(field_->CaretBlinkOn());
  field_->OnKey(KeyCode::Left);
  EXPECT_EQ(Quads().size(), 1u) << "a move shows it at once";
  // The caret stood after the c, at 3, so one left puts it at 2.
  EXPECT_NEAR(Quads()[0].x, CharX(2), 1e-3f);
  // The move restarted the period: 20 frames later it is at 0.33 s and off, and after 40 at 0.67
  // s, which is 0.17 s into the second period and on.
  EXPECT_EQ(frames(20), 0u);
  EXPECT_EQ(frames(20), 1u) << "on again in the next period";
  field_->SetCaretBlinkRate(0);
  EXPECT_EQ(frames(20), 1u) << "a rate of 0 keeps it on";
  EXPECT_EQ(frames(7), 1u);
  field_->SetCaretWidth(0);
  EXPECT_EQ(frames(1), 0u) << "no width, no caret";
}

// A selection is a highlight on each line it touches, from its first
// character to the edge after its last one there; the caret is not drawn.
TEST_F(InputFieldTest, TheSelectionCoversItsCharactersOnEveryWrappedLine) {
  field_->SetLineType(InputField::LineType::MultiLine);
  label_->SetFontSize(20);
  // The label gets the text directly first, so its one-line width can be measured. Three quarters
  // of that width breaks the line after "hello ".
  label_->SetText("hello world");
  label_->GetRectTransform()->SetSizeDelta({label_->PreferredWidth() * 0.75f, 100});
  field_->SetText("hello world");
  field_->ActivateInputField();
  field_->SetCaretPosition(8);
  // Anchor 2 and caret 8 select units 2 to 7, "llo wo" with the space at 5. The first highlight
  // stops at the left edge of that space, and the second starts at the w, unit 6.
  field_->SetSelectionAnchorPosition(2);
  ASSERT_EQ(label_->GetMesh().VertexCount(), 10 * 4);
  ASSERT_EQ(label_->CachedTextGenerator().Lines().size(), 2u);
  auto q = Quads();
  ASSERT_EQ(q.size(), 2u);
  // "llo" up to the space that ends the first line, then "wo".
  EXPECT_NEAR(q[0].xMin(), CharX(2), 1e-3f);
  EXPECT_NEAR(q[0].xMax(), CharX(5), 1e-3f);
  EXPECT_NEAR(q[0].yMax(), LineTop(0), 1e-3f);
  EXPECT_NEAR(q[0].yMin(), LineBottom(0), 1e-3f);
  EXPECT_NEAR(q[1].xMin(), CharX(6), 1e-3f);
  EXPECT_NEAR(q[1].xMax(), CharX(8), 1e-3f);
  EXPECT_NEAR(q[1].yMax(), LineTop(1), 1e-3f);
  // Caret and highlight share one graphic, so its vertex colour shows which of them is drawn.
  EXPECT_EQ(field_->CaretGraphic()->GetMesh().Colors().front(), field_->SelectionColor());
  field_->SelectAll();
  q = Quads();
  ASSERT_EQ(q.size(), 2u);
  // Position 11 is the record after the last of the eleven characters.
  EXPECT_NEAR(q[1].xMax(), CharX(11), 1e-3f) << "to the end of the text";
  // Drawn just before the label, so under its characters.
  const auto& list = UISystem::DrawList();
  // Gives a graphic's place in the draw list, or -1 if it isn't there. A lower place is drawn
  // earlier, so the highlight lies directly beneath the label.
  auto depth = [&](Graphic* g) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].graphic == g) return static_cast<int>(i);
    return -1;
  };
  EXPECT_EQ(depth(field_->CaretGraphic()) + 1, depth(label_));
}

// A focused single line wider than the label shows the part around the
// caret, which stays inside the rectangle; unfocused, the whole text.
TEST_F(InputFieldTest, ALongSingleLineShowsThePartAroundTheCaret) {
  label_->SetFontSize(20);
  field_->ActivateInputField();
  std::string typed;
  // Sixty ASCII characters, so byte offsets in typed equal the field's UTF-16 positions and
  // DrawStart can index the string.
  for (int i = 0; i < 6; ++i) typed += "Wide iiii ";
  field_->OnTextInput(engine::Utf8ToUtf16(typed));
  const float width = label_->GetRectTransform()->GetRect().width;
  auto check = [&](const char* what) {
    const std::string& shown = label_->GetText();
    EXPECT_EQ(shown, typed.substr(static_cast<size_t>(field_->DrawStart()), shown.size())) << what;
    EXPECT_LT(shown.size(), typed.size()) << what;
    // The returned mesh isn't used; the call brings the layout up to date before its line records
    // are read.
    label_->GetMesh();
    EXPECT_EQ(label_->CachedTextGenerator().Lines().size(), 1u) << what << ": the part fits on its line";
    const auto q = Quads();
    ASSERT_EQ(q.size(), 1u) << what;
    // The label only holds the shown part, so its layout counts from DrawStart: with the part
    // starting at 40, a caret at 45 is at display unit 5.
    EXPECT_NEAR(q[0].x, CharX(field_->CaretPosition() - field_->DrawStart()), 1e-3f) << what;
    EXPECT_GE(q[0].x, 0) << what;
    EXPECT_LE(q[0].xMax(), width + 1) << what;
  };
  EXPECT_GT(field_->DrawStart(), 0);
  check("at the end");
  const int scrolled = field_->DrawStart();
  // Three steps left keep the caret inside the shown part, so the part doesn't move; Home takes
  // the caret out of it and brings the start to 0.
  for (int i = 0; i < 3; ++i) field_->OnKey(KeyCode::Left);
  EXPECT_EQ(field_->DrawStart(), scrolled);
  check("a little left of the end");
  field_->OnKey(KeyCode::Home);
  EXPECT_EQ(field_->DrawStart(), 0);
  check("at the start");
  for (int i = 0; i < 5; ++i) field_->OnKey(KeyCode::Right);
  EXPECT_EQ(field_->DrawStart(), 0) << "the part stays while the caret is in it";
  check("inside");
  field_->OnKey(KeyCode::End);
  const int tail = field_->DrawStart();
  check("at the end again");
  // typed keeps the four deleted characters, yet the check still holds, because it compares only
  // as many characters as the label shows.
  for (int i = 0; i < 4; ++i) field_->OnKey(KeyCode::Backspace);
  // With a shorter text the same width reaches further back, so the part starts earlier than
  // before.
  EXPECT_LT(field_->DrawStart(), tail) << "the part fills up from the left";
  check("after deleting");
  // Deleting the end through the rectangle's width leaves a text that fits.
  field_->SetText("Wide");
  EXPECT_EQ(field_->DrawStart(), 0);
  EXPECT_EQ(label_->GetText(), "Wide");
  field_->SetText(typed);
  // Moves the caret to the end, so that the part scrolls again for the new text.
  field_->OnKey(KeyCode::End);
  EXPECT_GT(field_->DrawStart(), 0);
  // A wider rectangle takes more of it in at the next frame.
  const size_t before = label_->GetText().size();
  label_->GetRectTransform()->SetSizeDelta({400, 40});
  // The resize alone isn't an edit; the field picks up the new width when a frame runs.
  rt_.RunFrame(1.0 / 60);
  EXPECT_GT(label_->GetText().size(), before);
  field_->DeactivateInputField();
  EXPECT_EQ(field_->DrawStart(), 0);
  EXPECT_EQ(label_->GetText(), typed) << "unfocused: all of it";
}

// The look comes from template fields and goes with a copy, whose caret is
// its own.
TEST_F(InputFieldTest, TemplateFieldsAndCopiesKeepTheLookAndTheirOwnCaret) {
  const auto j = nlohmann::json::parse(
      R"({"caretColor":[1,0,0,1],"selectionColor":[0,1,0,0.5],"caretBlinkRate":0,"caretWidth":3})");
  // The keys not present in this JSON, such as the text component, are left out of what is
  // checked; the four given ones replace the defaults.
  field_->RestoreFields(engine::SerializedFields(j, nullptr, nullptr));
  EXPECT_EQ(field_->CaretColor(), Color(1, 0, 0, 1));
  EXPECT_EQ(field_->SelectionColor(), Color(0, 1, 0, 0.5f));
  EXPECT_EQ(field_->CaretBlinkRate(), 0);
  EXPECT_EQ(field_->CaretWidth(), 3);
  // After this the caret object exists as a child of the field. The blink rate of 0 restored above
  // keeps it visible, so the vertex checks don't depend on time.
  field_->ActivateInputField();
  InputCaret* caret = field_->CaretGraphic();
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->GetTransform()->Parent(), field_->GetTransform());
  EXPECT_EQ(caret->GetMesh().Colors().front(), Color(1, 0, 0, 1));
  EXPECT_FALSE(caret->RaycastTarget());
  field_->DeactivateInputField();

  // Copied while unfocused but after the caret was made, so the copy brings a caret object along
  // and has to link it to itself.
  SceneObject* copyObj = content::Instantiate(field_->GetSceneObject(), canvas_);
  auto* copy = copyObj->GetComponent<InputField>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CaretWidth(), 3);
  ASSERT_NE(copy->CaretGraphic(), nullptr) << "the copied caret object is the copy's";
  EXPECT_NE(copy->CaretGraphic(), caret);
  EXPECT_EQ(copy->CaretGraphic()->Field(), copy);
  EXPECT_EQ(caret->Field(), field_);
  copy->ActivateInputField();
  // Label, hint and the copied caret; a caret created anew on focus would be a fourth child.
  EXPECT_EQ(copyObj->GetTransform()->ChildCount(), 3) << "no second caret";
  EXPECT_EQ(copy->CaretGraphic()->GetMesh().VertexCount(), 4);
  // Only the copy has the focus: its caret has one quad, while the original's mesh is empty.
  EXPECT_EQ(caret->GetMesh().VertexCount(), 0);
  // The fixture destroys only field_'s object, so the copy is removed here.
  Object::Destroy(copyObj);
}

}  // namespace
