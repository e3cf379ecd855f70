// EmojiText and InputDelEmoji on the real text graphic and input field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_lines.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/pointer_script.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "ui/emoji_text.h"
#include "ui/input_del_emoji.h"
#include "ui/text_components.h"

using namespace engine;

namespace {

// A header line and one emoji whose code point is written in hex between brackets. The x, y and
// size values turn up again in the texture coordinates checked below.
const char* kTable =
    "code\tname\tgroup\tx\ty\tsize\tfile\n"
    "[1f600]\tgrin\tface\t0.25\t0.5\t0.125\t1f600.png\n";

class TextComponentsTest : public uitest::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ui::RegisterComponents();
    Core::RegisterTextComponents();
    SceneObject* so = SceneObject::Create("Canvas");
    canvas_ = so->AddComponent<ui::RectTransform>();
    so->AddComponent<ui::Canvas>()->UpdateLayout();
  }
  // The manager set as root is a local of the test body and is gone by now, so the global pointer
  // must be cleared before another test can use it.
  void TearDown() override {
    Core::EmojiManager::SetRoot(nullptr);
    LogTest::TearDown();
  }
  // Anchors and pivot are all at the lower left, so pos is the lower-left corner on the canvas and
  // pointer positions can be worked out from it. The component under test is added last, when its
  // rectangle already has its size.
  template <class T>
  T* Add(const std::string& name, Vector2 pos, Vector2 size) {
    auto* rt = SceneObject::Create(name)->AddComponent<ui::RectTransform>();
    rt->SetParent(canvas_, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(pos);
    return rt->GetSceneObject()->AddComponent<T>();
  }
  ui::RectTransform* canvas_ = nullptr;
};

// The bounds of one drawn quad, with the lowest coordinates of its two texture channels.
struct Quad {
  Vector2 min, max, uv0Min, uv1Min;
};
// Takes the mesh as consecutive groups of four vertices and drops an incomplete last group. Using
// minima and maxima makes the result independent of the order of the corners.
std::vector<Quad> Quads(const Mesh& m) {
  std::vector<Quad> out;
  for (size_t i = 0; i + 3 < m.Vertices().size(); i += 4) {
    // Starting from inverted extremes lets the first vertex set every bound.
    Quad q{{1e9f, 1e9f}, {-1e9f, -1e9f}, {1e9f, 1e9f}, {1e9f, 1e9f}};
    for (size_t k = i; k < i + 4; ++k) {
      const Vector3& p = m.Vertices()[k];
      q.min = {std::min(q.min.x, p.x), std::min(q.min.y, p.y)};
      q.max = {std::max(q.max.x, p.x), std::max(q.max.y, p.y)};
      q.uv0Min = {std::min(q.uv0Min.x, m.UV()[k].x), std::min(q.uv0Min.y, m.UV()[k].y)};
      q.uv1Min = {std::min(q.uv1Min.x, m.UV1()[k].x), std::min(q.uv1Min.y, m.UV1()[k].y)};
    }
    out.push_back(q);
  }
  return out;
}

TEST_F(TextComponentsTest, EmojiQuadsReplaceTheirPlaceholdersInTheTextMesh) {
  Core::EmojiManager mgr;
  ASSERT_EQ(mgr.LoadTable(kTable, "emoji.txt"), 1);
  Core::EmojiManager::SetRoot(&mgr);
  auto* plain = Add<ui::Text>("Plain", {0, 0}, {400, 100});
  plain->SetFontSize(24);
  plain->SetText("a口b");
  const std::vector<Quad> glyphs = Quads(plain->GetMesh());
  ASSERT_EQ(glyphs.size(), 3u);

  struct Case {
    const char* text;
    const char* display;
    size_t quads, emojiQuad;
  } cases[] = {
      {"a\U0001F600b", "a口b", 3, 1},
      {"a \U0001F600", "a 口", 2, 1},        // the space draws no quad
      {"a\u200B\U0001F600", "a\u200B口", 2, 1},  // nor does a zero-width space
      // Ill-formed UTF-8 is read as the layout reads it: an encoded surrogate
      // is three U+FFFD, each drawn, so the emoji is the sixth quad.
      {"\xED\xA0\x80" "ab\U0001F600cd", "\uFFFD\uFFFD\uFFFDab口cd", 8, 5},
      {"\xE2\x82" "a\U0001F600", "\uFFFDa口", 3, 2},
  };
  for (const Case& c : cases) {
    auto* t = Add<Core::EmojiText>("Emoji", {0, 0}, {400, 100});
    t->SetFontSize(24);
    t->SetText(c.text);
    EXPECT_EQ(t->GetText(), c.text);
    EXPECT_EQ(t->DisplayText(), c.display);
    std::vector<Quad> q = Quads(t->GetMesh());
    ASSERT_EQ(q.size(), c.quads) << c.display;
    for (size_t i = 0; i < q.size(); ++i) {
      bool emoji = i == c.emojiQuad;
      EXPECT_EQ(q[i].uv0Min != q[i].uv1Min, emoji) << c.display << " quad " << i;
    }
    const Quad& e = q[c.emojiQuad];
    const float m = 0.125f * 0.03125f * 0.5f;
    EXPECT_NEAR(e.uv0Min.x, 0.25f + m, 1e-6f);
    EXPECT_NEAR(e.uv0Min.y, 0.5f + m, 1e-6f);
    Object::Destroy(t->GetSceneObject());
  }

  // The placeholder glyph (taller than wide) becomes a square as wide as the
  // glyph, on the same vertical centre.
  auto* t = Add<Core::EmojiText>("Emoji", {0, 0}, {400, 100});
  t->SetFontSize(24);
  t->SetText("a\U0001F600b");
  const Quad g = glyphs[1], e = Quads(t->GetMesh())[1];
  float w = g.max.x - g.min.x, h = g.max.y - g.min.y;
  ASSERT_GT(w, 0);
  EXPECT_NEAR(e.max.x - e.min.x, w, 1e-4f);
  EXPECT_NEAR(e.max.y - e.min.y, w, 1e-4f) << "glyph was " << w << " x " << h;
  EXPECT_NEAR((e.max.y + e.min.y) / 2, (g.max.y + g.min.y) / 2, 1e-4f);
  EXPECT_EQ(t->PreferredWidth(), plain->PreferredWidth()) << "an emoji lays out as its placeholder";

  // Without the root's table the text is drawn as given.
  Core::EmojiManager::SetRoot(nullptr);
  auto* bare = Add<Core::EmojiText>("Bare", {0, 0}, {400, 100});
  bare->SetText("a\U0001F600b");
  EXPECT_EQ(bare->DisplayText(), "a\U0001F600b");
}

// Text arrives as it would from a user: a tap at (150, 120), inside the field that spans 100 to
// 400 by 100 to 140, gives it the focus, and then the characters are typed.
TEST_F(TextComponentsTest, InputDelEmojiRefusesEmojiTypedThroughHostInput) {
  auto* field = Add<Core::InputDelEmoji>("Name", {100, 100}, {300, 40});
  field->GetSceneObject()->AddComponent<ui::Image>();
  ui::EventSystem::Ensure();
  // Refusal works on parts of the input, not on the whole: "x", emoji, "y" leaves "xy". U+2600 is
  // let through although it is a symbol, while U+2705 is refused.
  struct Case {
    const char* typed;
    const char* inserted;
  } cases[] = {
      {"\U0001F600\u2705", ""},
      {"\u2600abc", "\u2600abc"},
      {"名字口", "名字口"},
      {",.!?;", ",.!?;"},
      {"x\U0001F602y", "xy"},
  };
  for (const Case& c : cases) {
    // The field is shared by all cases, so its text is cleared first.
    field->SetText("");
    ui::PointerScript ps;
    std::string why;
    ASSERT_TRUE(ps.Append("tap 150 120", why));
    ASSERT_TRUE(ps.Append(std::string("type ") + c.typed, why));
    while (ps.ApplyNextFrame()) Frames(1);
    Frames(1);
    EXPECT_TRUE(field->IsFocused());
    EXPECT_EQ(field->GetText(), c.inserted) << c.typed;
  }
  field->ClearPatterns("unused");
  field->SetText("");
  // Calls the field directly with UTF-16, where this emoji is two code units; both must be
  // accepted for the text to come back whole.
  field->OnTextInput(u"\U0001F600");
  EXPECT_EQ(field->GetText(), "\U0001F600") << "with no patterns every unit is accepted";
  field->AddPatterns("[a]");
  // The old patterns were cleared above, so the clone must hold exactly the one added since.
  auto copy = std::static_pointer_cast<Core::InputDelEmoji>(field->Clone());
  EXPECT_EQ(copy->patten(), (std::vector<std::string>{"[a]"}));
}

}  // namespace
