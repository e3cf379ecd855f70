// Text layout: both generators, fonts with fallbacks and the glyph atlas, on
// the fonts Debian installs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/engine/text/fixed_text_generator.h"
#include "platform/engine/text/font_text_generator.h"
#include "platform/engine/text/utf16.h"

using namespace engine;

namespace {

// Fixed metrics at size 10: most characters 5 wide, CJK 10, lines 10 high.
TextGenerationSettings Fixed(Vector2 extents, TextAnchor anchor = TextAnchor::UpperLeft) {
  TextGenerationSettings s;
  s.fontSize = 10;
  s.generationExtents = extents;
  s.pivot = {0, 1};  // the rectangle spans x in [0, w], y in [-h, 0]
  s.textAnchor = anchor;
  return s;
}

int Quads(const TextGenerator& g) { return static_cast<int>(g.Vertices().size() / 4); }

// Quads are one per character with an advance above 0.01, in character order:
// the quad's left edge sits at its character's cursor (fixed metrics).
void ExpectQuadsFollowCharacters(const TextGenerator& g) {
  size_t q = 0;
  for (size_t k = 0; k + 1 < g.Characters().size(); ++k) {
    if (!(g.Characters()[k].advance > 0.01f)) continue;
    ASSERT_LT(q * 4 + 3, g.Vertices().size());
    EXPECT_FLOAT_EQ(g.Vertices()[q * 4].position.x, g.Characters()[k].cursorPos.x) << "character " << k;
    ++q;
  }
  EXPECT_EQ(q * 4, g.Vertices().size());
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sum of atlas alpha under a quad's texture coordinates.
long CoverageUnder(FontAtlas& atlas, const TextVertex* quad) {
  const auto& tex = atlas.Texture();
  int x0 = static_cast<int>(quad[0].uv0.x * tex->Width() + 0.5f), x1 = static_cast<int>(quad[1].uv0.x * tex->Width() + 0.5f);
  int y0 = static_cast<int>((1 - quad[0].uv0.y) * tex->Height() + 0.5f);
  int y1 = static_cast<int>((1 - quad[3].uv0.y) * tex->Height() + 0.5f);
  long sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += tex->Pixels()[(static_cast<size_t>(y) * tex->Width() + x) * 4 + 3];
  return sum;
}

// Real fonts on one unbounded line.
TextGenerationSettings Unbounded(std::shared_ptr<Font> font, float size) {
  TextGenerationSettings s;
  s.font = std::move(font);
  s.fontSize = size;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return s;
}

}  // namespace

TEST(FixedTextGenerator, WrapsAtSpacesAndBetweenCjkCharacters) {
  FixedTextGenerator g;
  // "hello world" is 55 wide; at 40 it breaks after the space.
  ASSERT_TRUE(g.Populate("hello world", Fixed({40, 100})));
  ASSERT_EQ(g.Lines().size(), 2u);
  EXPECT_EQ(g.Lines()[1].startCharIdx, 6);
  EXPECT_EQ(Quads(g), 10);  // the space draws nothing
  ASSERT_EQ(g.Characters().size(), 12u);  // 11 units and the end of the text
  EXPECT_EQ(g.Characters()[5].advance, 0);
  EXPECT_EQ(g.Characters()[6].cursorPos, Vector2(0, -10));
  EXPECT_EQ(g.Characters()[11].cursorPos, Vector2(25, -10));
  ExpectQuadsFollowCharacters(g);

  // Ideographs break anywhere, but not before closing punctuation.
  ASSERT_TRUE(g.Populate("口口口口", Fixed({25, 100})));
  ASSERT_EQ(g.Lines().size(), 2u);
  EXPECT_EQ(g.Lines()[1].startCharIdx, 2);
  ASSERT_TRUE(g.Populate("口口。口", Fixed({25, 100})));
  EXPECT_EQ(g.Lines()[1].startCharIdx, 1);
  // Latin next to CJK breaks between them.
  ASSERT_TRUE(g.Populate("ab口", Fixed({15, 100})));
  EXPECT_EQ(g.Lines()[1].startCharIdx, 2);

  // A word longer than the line breaks inside; explicit line feeds always break.
  ASSERT_TRUE(g.Populate("abcdefgh", Fixed({20, 100})));
  ASSERT_EQ(g.Lines().size(), 2u);
  EXPECT_EQ(g.Lines()[1].startCharIdx, 4);
  ASSERT_TRUE(g.Populate("ab\n\ncd\n", Fixed({100, 100})));
  ASSERT_EQ(g.Lines().size(), 4u);
  EXPECT_EQ(g.Lines()[2].startCharIdx, 4);
  EXPECT_EQ(g.Lines()[3].startCharIdx, 7);
  EXPECT_EQ(g.Characters().back().cursorPos, Vector2(0, -30));  // the caret after the last line feed
  EXPECT_EQ(Quads(g), 4);

  // Overflow keeps one line per paragraph.
  auto s = Fixed({40, 100});
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate("hello world", s));
  EXPECT_EQ(g.Lines().size(), 1u);
}

TEST(FixedTextGenerator, AnchorsPlaceTheBlockInTheRectangle) {
  // Two lines, 20 and 10 wide, in a 100 x 50 rectangle centred on the origin.
  struct Case {
    TextAnchor anchor;
    float firstX, secondX, top;
  } cases[] = {
      {TextAnchor::UpperLeft, -50, -50, 25},   {TextAnchor::UpperCenter, -10, -5, 25},
      {TextAnchor::UpperRight, 30, 40, 25},    {TextAnchor::MiddleLeft, -50, -50, 10},
      {TextAnchor::MiddleCenter, -10, -5, 10}, {TextAnchor::MiddleRight, 30, 40, 10},
      {TextAnchor::LowerLeft, -50, -50, -5},   {TextAnchor::LowerCenter, -10, -5, -5},
      {TextAnchor::LowerRight, 30, 40, -5},
  };
  FixedTextGenerator g;
  for (const Case& c : cases) {
    auto s = Fixed({100, 50}, c.anchor);
    s.pivot = {0.5f, 0.5f};
    ASSERT_TRUE(g.Populate("abcd\nef", s));
    ASSERT_EQ(g.Lines().size(), 2u);
    EXPECT_FLOAT_EQ(g.Characters()[0].cursorPos.x, c.firstX) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(g.Characters()[5].cursorPos.x, c.secondX) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(g.Lines()[0].topY, c.top) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(g.Lines()[1].topY, c.top - 10) << static_cast<int>(c.anchor);
    // Quad top left, top right, bottom right, bottom left: ascent 8, descent 2.
    const TextVertex* v = g.Vertices().data();
    EXPECT_EQ(v[0].position, Vector3(c.firstX, c.top, 0));
    EXPECT_EQ(v[1].position, Vector3(c.firstX + 5, c.top, 0));
    EXPECT_EQ(v[2].position, Vector3(c.firstX + 5, c.top - 10, 0));
    EXPECT_EQ(v[3].position, Vector3(c.firstX, c.top - 10, 0));
  }
}

TEST(FixedTextGenerator, PreferredSizesSpacingAndTruncation) {
  FixedTextGenerator g;
  auto s = Fixed({30, 15});
  // Preferred width ignores wrapping; preferred height wraps at the width and ignores truncation.
  EXPECT_FLOAT_EQ(g.GetPreferredWidth("abc def", s), 35);
  EXPECT_FLOAT_EQ(g.GetPreferredHeight("abc def", s), 20);
  s.lineSpacing = 1.5f;
  EXPECT_FLOAT_EQ(g.GetPreferredHeight("abc def ghi", s), 40);  // three lines: 15 + 15 + 10
  s.lineSpacing = 1;
  // Units and pixels: with 2 pixels per unit every result doubles.
  auto s2 = s;
  s2.scaleFactor = 2;
  EXPECT_FLOAT_EQ(g.GetPreferredWidth("abc def", s2), 70);

  // Truncation keeps the lines that fit: only the first of two here.
  ASSERT_TRUE(g.Populate("abc def", s));
  EXPECT_EQ(g.Lines().size(), 1u);
  EXPECT_EQ(g.CharacterCountVisible(), 4);
  EXPECT_EQ(Quads(g), 3);
  EXPECT_EQ(g.Characters()[4].advance, 0);
  EXPECT_FLOAT_EQ(g.Height(), 20);  // the whole text, as laid out
  s.verticalOverflow = VerticalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate("abc def", s));
  EXPECT_EQ(g.Lines().size(), 2u);
  EXPECT_EQ(g.CharacterCountVisible(), 7);
  EXPECT_EQ(Quads(g), 6);
  ExpectQuadsFollowCharacters(g);

  // An empty text has one line, for the caret, and no quads.
  ASSERT_TRUE(g.Populate("", s));
  EXPECT_EQ(g.Lines().size(), 1u);
  EXPECT_EQ(g.Characters().size(), 1u);
  EXPECT_TRUE(g.Vertices().empty());
  // Settings that cannot produce text.
  s.fontSize = 0;
  EXPECT_FALSE(g.Populate("abc", s));
  EXPECT_TRUE(g.Vertices().empty());
}

TEST(FixedTextGenerator, RichTextTagsTakeNoRoom) {
  FixedTextGenerator g;
  auto s = Fixed({200, 100});
  ASSERT_TRUE(g.Populate("<b>a</b><color=#ff000080>b</color><size=20>c</size><color=blue>d</color>", s));
  EXPECT_EQ(Quads(g), 4);
  ExpectQuadsFollowCharacters(g);
  int tagUnits = 0;
  for (size_t k = 0; k + 1 < g.Characters().size(); ++k) tagUnits += g.Characters()[k].advance == 0;
  EXPECT_EQ(tagUnits, 72 - 4);
  EXPECT_EQ(g.Vertices()[0].color, Color(1, 1, 1, 1));
  EXPECT_NEAR(g.Vertices()[4].color.r, 1, 1e-6);
  EXPECT_NEAR(g.Vertices()[4].color.a, 128 / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(g.Vertices()[9].position.x - g.Vertices()[8].position.x, 10);  // size 20
  EXPECT_EQ(g.Vertices()[12].color, Color(0, 0, 1, 1));
  EXPECT_FLOAT_EQ(g.Lines()[0].height, 20);  // the line takes its tallest size

  // Unknown tags, unmatched closers and bad values are text; so is every tag
  // with rich text off.
  struct Case {
    const char* text;
    bool rich;
    int quads;
  } cases[] = {{"<x>a", true, 4},          {"a</b>", true, 5},     {"<color=#12>a</color>", true, 20},
               {"<size=-3>a", true, 10},   {"<b>a</b>", false, 8}, {"<<b>a", true, 2},
               {"<b>a", true, 1}};
  for (const Case& c : cases) {
    s.richText = c.rich;
    ASSERT_TRUE(g.Populate(c.text, s));
    EXPECT_EQ(Quads(g), c.quads) << c.text;
  }
}

TEST(FixedTextGenerator, CharacterListCountsUtf16Units) {
  FixedTextGenerator g;
  auto s = Fixed({200, 100});
  // a, U+1F600 (two units), zero-width space, b.
  ASSERT_TRUE(g.Populate("a\xF0\x9F\x98\x80\xE2\x80\x8B" "b", s));
  ASSERT_EQ(g.Characters().size(), 6u);
  const float adv[] = {5, 5, 0, 0, 5, 0};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(g.Characters()[k].advance, adv[k]) << k;
  EXPECT_FLOAT_EQ(g.Characters()[4].cursorPos.x, 10);
  EXPECT_EQ(Quads(g), 3);
  // A space has no quad: in "a 口" the ideograph is quad 1 at character 2.
  ASSERT_TRUE(g.Populate("a \xE5\x8F\xA3", s));
  EXPECT_EQ(Quads(g), 2);
  EXPECT_FLOAT_EQ(g.Vertices()[4].position.x, g.Characters()[2].cursorPos.x);
}

// Every reader of UTF-8 (the generators, and through Utf8ToUtf16 the input
// field, the emoji scan and the filters) makes one U+FFFD of each maximal
// ill-formed subpart, so they all count the same characters.
TEST(Utf8Decoding, EachMaximalSubpartIsOneReplacementForEveryReader) {
  struct Case {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"a\xC3(\xFF", u"a\uFFFD(\uFFFD"},
      {"\xE2\x82" "A", u"\uFFFDA"},                          // a cut sequence is one
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                // an encoded surrogate
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},                // overlong
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},       // past U+10FFFF
      {"\x80\xBF", u"\uFFFD\uFFFD"},                          // stray continuation bytes
      {"\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF", u"\U0001F600\uFFFD\U0010FFFF"},  // well-formed
  };
  FixedTextGenerator g;
  auto s = Fixed({200, 100});
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.bytes;
    ASSERT_TRUE(g.Populate(c.bytes, s));
    EXPECT_EQ(g.Characters().size(), c.units.size() + 1) << c.bytes;
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(c.units)), c.units);
  }
  // Lone surrogates: replaced, unless code units are asked for.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800", LoneSurrogates::Keep), "a\xED\xA0\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xED\xA0\x80", LoneSurrogates::Keep), u"a\xD800");
}

TEST(FontTextGenerator, WrapsShapedTextIntoTwoLines) {
  FontTextGenerator g;
  TextGenerationSettings s;
  s.font = Font::Default();
  s.fontSize = 20;
  s.pivot = {0, 1};
  float oneLine = g.GetPreferredWidth("Hello world", s);
  float hello = g.GetPreferredWidth("Hello", s);
  ASSERT_GT(oneLine, hello);
  s.generationExtents = {(hello + oneLine) / 2, 200};
  ASSERT_TRUE(g.Populate("Hello world", s));
  ASSERT_EQ(g.Lines().size(), 2u);
  EXPECT_EQ(g.Lines()[1].startCharIdx, 6);
  EXPECT_EQ(Quads(g), 10);
  EXPECT_NEAR(g.Width(), std::max(hello, g.GetPreferredWidth("world", s)), 0.01);
  EXPECT_GT(g.Lines()[0].height, 20);  // DejaVu's line is taller than its size
  EXPECT_FLOAT_EQ(g.Lines()[1].topY, -g.Lines()[0].height);
  EXPECT_FLOAT_EQ(g.GetPreferredHeight("Hello world", s), 2 * g.Lines()[0].height);
  // Quads in character order: left edges increase along a line, and each
  // glyph quad sits near its cursor.
  for (int q = 1; q < 5; ++q) EXPECT_GT(g.Vertices()[q * 4].position.x, g.Vertices()[(q - 1) * 4].position.x);
  EXPECT_GE(g.Vertices()[5 * 4].position.x, -1);  // 'w' starts the second line
  EXPECT_LT(g.Vertices()[5 * 4].position.y, -g.Lines()[0].height);
}

TEST(FontTextGenerator, FallsBackToTheCjkFontForMissingGlyphs) {
  ASSERT_TRUE(Font::CjkFallback());
  EXPECT_FALSE(Font::Default()->HasCharacter(U'口'));
  EXPECT_TRUE(Font::CjkFallback()->HasCharacter(U'口'));
  FontTextGenerator g;
  auto s = Unbounded(Font::Default(), 32);
  ASSERT_TRUE(g.Populate("A\xE5\x8F\xA3", s));
  ASSERT_EQ(Quads(g), 2);
  const TextVertex* v = g.Vertices().data();
  EXPECT_GT(CoverageUnder(s.font->Atlas(), v), 0);
  EXPECT_GT(CoverageUnder(s.font->Atlas(), v + 4), 0);
  // A full-width glyph: about as wide as the size, wider than 'A'.
  float wide = g.Characters()[1].advance;
  EXPECT_NEAR(wide, 32, 2);
  EXPECT_GT(wide, g.Characters()[0].advance);
  // The glyph quad is a real box of ink, not degenerate.
  EXPECT_GT(v[5].position.x - v[4].position.x, 16);
  EXPECT_GT(v[4].position.y - v[7].position.y, 16);
}

TEST(FontTextGenerator, EmojiSurrogatesZeroWidthAndMissingGlyphs) {
  FontTextGenerator g;
  auto s = Unbounded(Font::Default(), 20);
  // a, U+1F600, zero-width space, b, U+1FAE0 (no installed font has it).
  ASSERT_TRUE(g.Populate("a\xF0\x9F\x98\x80\xE2\x80\x8B" "b\xF0\x9F\xAB\xA0", s));
  const auto& ch = g.Characters();
  ASSERT_EQ(ch.size(), 8u);
  EXPECT_GT(ch[0].advance, 0.01f);
  EXPECT_GT(ch[1].advance, 0.01f);
  EXPECT_EQ(ch[2].advance, 0);  // low surrogate
  EXPECT_EQ(ch[3].advance, 0);  // zero-width space
  EXPECT_FLOAT_EQ(ch[4].cursorPos.x, ch[3].cursorPos.x);
  EXPECT_GT(ch[5].advance, 0.01f);  // the missing glyph is the main font's box
  EXPECT_EQ(ch[6].advance, 0);
  EXPECT_EQ(Quads(g), 4);
  // "a, space, emoji": the space has no quad.
  ASSERT_TRUE(g.Populate("a \xE5\x8F\xA3", s));
  EXPECT_EQ(Quads(g), 2);
  EXPECT_EQ(g.Characters()[1].advance, 0);
  EXPECT_GT(g.Characters()[2].cursorPos.x, g.Characters()[1].cursorPos.x);
}

TEST(FontTextGenerator, StylesUseStyleFacesOrAreSynthesised) {
  auto bytes = FileBytes(Font::FindSystemFontFile("DejaVuSans.ttf"));
  ASSERT_FALSE(bytes.empty());
  auto content = Font::FromBytes(bytes, "content");
  EXPECT_FALSE(content->HasStyleFace(FontStyle::Bold));
  EXPECT_TRUE(Font::Default()->HasStyleFace(FontStyle::Bold));
  EXPECT_EQ(content->Fallbacks().size(), 2u);

  FontTextGenerator g;
  auto s = Unbounded(nullptr, 30);
  for (auto font : {content, Font::Default()}) {
    s.font = font;
    s.fontStyle = FontStyle::Normal;
    float normal = g.GetPreferredWidth("mmm", s);
    ASSERT_TRUE(g.Populate("l", s));
    float uprightInk = g.Vertices()[1].position.x - g.Vertices()[0].position.x;
    s.fontStyle = FontStyle::Bold;
    EXPECT_GT(g.GetPreferredWidth("mmm", s), normal) << font->Name();
    s.fontStyle = FontStyle::Italic;
    ASSERT_TRUE(g.Populate("l", s));
    EXPECT_GT(g.Vertices()[1].position.x - g.Vertices()[0].position.x, uprightInk + 3) << font->Name();
  }
  // <b> in rich text does the same as the bold style.
  s.font = content;
  s.fontStyle = FontStyle::Normal;
  s.richText = true;
  float tagged = g.GetPreferredWidth("<b>mmm</b>", s);
  s.fontStyle = FontStyle::Bold;
  EXPECT_FLOAT_EQ(tagged, g.GetPreferredWidth("mmm", s));
}

TEST(Font, RejectsWhatIsNotAFont) {
  EXPECT_THROW(Font::FromBytes({}), FontError);
  EXPECT_THROW(Font::FromBytes(std::vector<uint8_t>(1000, 0x41)), FontError);
  EXPECT_THROW(Font::FromFile("/nonexistent/font.ttf"), FontError);
  auto png = std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
  EXPECT_THROW(Font::FromBytes(png), FontError);
  EXPECT_THROW(Font::Default()->SetStyleFace(FontStyle::Bold, {1, 2, 3}), FontError);
  EXPECT_EQ(Font::FindSystemFontFile("NoSuchFont.ttf"), "");
  // Without a font a font generator produces nothing.
  FontTextGenerator g;
  EXPECT_FALSE(g.Populate("abc", TextGenerationSettings{}));
}

TEST(FontAtlas, GrowsRepacksAndTellsSubscribers) {
  FontAtlas atlas(16, 256);
  int told = 0, toldSuppressed = 0;
  int a = atlas.Subscribe([&] { ++told; });
  int b = atlas.Subscribe([&] { ++toldSuppressed; });
  const FontAtlas::Slot& first = atlas.Add(1, 10, 10, 0, 10, std::vector<uint8_t>(100, 200));
  atlas.Commit();
  EXPECT_EQ(told, 0);  // fits: nothing moved
  EXPECT_EQ(atlas.Width(), 16);
  {
    FontAtlas::Suppress quiet(atlas, b);
    atlas.Add(2, 12, 12, 0, 12, std::vector<uint8_t>(144, 100));
    EXPECT_EQ(told, 0);  // only at commit
    atlas.Commit();
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(toldSuppressed, 0);
  EXPECT_GT(atlas.Width() * atlas.Height(), 16 * 16);
  EXPECT_EQ(atlas.Texture()->Width(), atlas.Width());
  // Both glyphs survive the repack, with their pixels under their new coordinates.
  for (auto [key, alpha] : {std::pair<FontAtlas::Key, int>{1, 200}, {2, 100}}) {
    const FontAtlas::Slot* s = atlas.Find(key);
    ASSERT_TRUE(s);
    EXPECT_EQ(atlas.Texture()->GetPixel(s->x, s->y).a, alpha / 255.0f);
    Rect uv = atlas.UV(*s);
    EXPECT_FLOAT_EQ(uv.x, s->x / static_cast<float>(atlas.Width()));
    EXPECT_FLOAT_EQ(uv.yMax(), 1 - s->y / static_cast<float>(atlas.Height()));
  }
  EXPECT_EQ(&first, atlas.Find(1));
  // Unsubscribed listeners hear nothing; a glyph too big for the largest atlas gets an empty slot.
  atlas.Unsubscribe(a);
  atlas.Add(3, 300, 10, 0, 0, std::vector<uint8_t>(3000, 1));
  EXPECT_EQ(atlas.Find(3)->width, 0);
  uint64_t before = atlas.Generation();
  for (FontAtlas::Key k = 10; k < 200; ++k) atlas.Add(k, 30, 30, 0, 0, std::vector<uint8_t>(900, 9));
  atlas.Commit();
  EXPECT_GT(atlas.Generation(), before);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(atlas.Width(), 256);  // at the largest size it started over rather than grow further
  EXPECT_TRUE(atlas.Find(199));
}

TEST(FontTextGenerator, AtlasRebuildRelaysOutAndKeepsGlyphsValid) {
  auto font = Font::FromFile(Font::FindSystemFontFile("DejaVuSans.ttf"));
  int rebuilt = 0, mine = 0;
  font->Atlas().Subscribe([&] { ++rebuilt; });
  int myId = font->Atlas().Subscribe([&] { ++mine; });
  FontTextGenerator g;
  auto s = Unbounded(font, 24);
  ASSERT_TRUE(g.Populate("Ag", s));
  uint64_t stamp = font->Atlas().Generation();
  // Many large glyphs force the atlas to grow while "mine" builds.
  std::string many;
  for (char c = 'A'; c <= 'z'; ++c) many += c;
  FontTextGenerator other;
  auto big = s;
  big.fontSize = 60;
  {
    FontAtlas::Suppress quiet(font->Atlas(), myId);
    ASSERT_TRUE(other.Populate(many, big));
  }
  EXPECT_GT(font->Atlas().Generation(), stamp);
  EXPECT_GE(rebuilt, 1);
  EXPECT_EQ(mine, 0);
  // The first label's quads are stale; populating it again lays it out anew.
  ASSERT_TRUE(g.Populate("Ag", s));
  EXPECT_GT(CoverageUnder(font->Atlas(), g.Vertices().data()), 0);
  EXPECT_GT(CoverageUnder(font->Atlas(), other.Vertices().data() + 4 * 20), 0);
  // A huge size tag draws at the largest raster size, scaled, not at its own size.
  ASSERT_TRUE(g.Populate("<size=100000>A</size>", s));
  EXPECT_EQ(Quads(g), 1);
  EXPECT_LE(font->Atlas().Width(), 4096);
}
