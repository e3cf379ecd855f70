/*
 * Follows emoji from table text to drawn quads. LoadTable turns tab-separated rows into infos
 * keyed by code point; GetEmojiList replaces each emoji found there with the placeholder U+53E3
 * and records its position; NumberEmojiQuads turns those positions into quad numbers;
 * BuildEmojiMesh uses them to swap placeholder quads for atlas quads. The steps must run in that
 * order, because each works on the list left by the one before. Other tests load the table through
 * InitEmoji and the resource manager, and call the same manager from Lua.
 */
#include <gtest/gtest.h>

#include "../res/res_fixture.h"
#include "../script/lua_test_support.h"
#include "log_lines.h"
#include "platform/engine/math.h"
#include "ui/emoji_manager.h"
#include "ui/emoji_mesh.h"

using Core::EmojiIndex;
using Core::EmojiManager;

namespace {

const char* kTable =
    "code\tname\tgroup\tx\ty\tsize\tfile\n"
    "\n"
    "[1f600]\tgrin\tface\t0.25\t0.5\t0.125\t1f600.png\n"
    "[2764]\theart\tsym\t0\t0\t0.125\t2764.big.png\r\n";

// The index field changes meaning on the way: after GetEmojiList it is a text position, after
// NumberEmojiQuads a quad number. This helper reads it at either stage.
std::vector<int> Indices(const std::vector<EmojiIndex>& list) {
  std::vector<int> out;
  for (const auto& e : list) out.push_back(e.index);
  return out;
}

class EmojiScanTest : public uitest::LogTest {};

TEST_F(EmojiScanTest, TableRowsAndTheirFields) {
  EmojiManager m;
  // The result counts the rows taken in; the header and the blank line do not count.
  EXPECT_EQ(m.LoadTable(kTable, "emoji.txt"), 2);
  const Core::EmojiInfo* grin = m.GetEmoji(0x1F600);
  ASSERT_NE(grin, nullptr);
  EXPECT_EQ(grin->codeStr, "[1f600]");
  EXPECT_EQ(grin->keyemoji, 0x1F600);
  EXPECT_FLOAT_EQ(grin->x, 0.25f);
  EXPECT_FLOAT_EQ(grin->y, 0.5f);
  EXPECT_FLOAT_EQ(grin->size, 0.125f);
  // The path key is the file name up to its first dot, so "2764.big.png" gives "2764" in the check
  // below.
  EXPECT_EQ(grin->pathkey, "1f600");
  EXPECT_EQ(m.GetEmoji(0x2764)->pathkey, "2764");
  // Compares pointers: both lookups must reach the same stored row.
  EXPECT_EQ(m.GetEmoji("[2764]"), m.GetEmoji(0x2764));
  EXPECT_EQ(m.GetEmoji("\"1F600\""), grin);  // any delimiter, either case of hex
  EXPECT_EQ(m.GetEmoji(0x1F601), nullptr);
  // A code of the table's form that no row holds finds nothing, however large.
  for (const char* none : {"[1f601]", "<110000>", "<FFFFFFFF>", "[123456789abcdef0123456789]", "口10口"})
    EXPECT_EQ(m.GetEmoji(std::string(none)), nullptr) << none;
  // A string key is one delimiter character, hex digits, and one more delimiter. Text without that
  // form throws, whereas a well-formed code missing from the table gives null. Signs, spaces and
  // "0x" are not hex digits, so they throw too.
  for (const char* bad : {"", "x", "[]", "[zz]", "[-1]", "[ 1]", "[0x1]", "口口"})
    EXPECT_THROW(m.GetEmoji(std::string(bad)), std::invalid_argument) << bad;
}

TEST_F(EmojiScanTest, MalformedRowIsLoggedWithFileAndLineAndEarlierRowsStay) {
  // Each row has one fault, and the second string is the reason expected in the log after the file
  // name and line number.
  struct Case {
    const char* row;
    const char* why;
  } cases[] = {
      {"[1f601]\ta\tb\t0\t0\t0.1", "fewer than seven columns"},
      {"[1f601]\ta\tb\t0\tx\t0.1\tf.png", "bad number x"},
      {"[1f601]\ta\tb\tnan\t0\t0.1\tf.png", "bad number nan"},
      {"[1f601]\ta\tb\t0\tinf\t0.1\tf.png", "bad number inf"},
      {"[1f601]\ta\tb\t0\t0\t-infinity\tf.png", "bad number -infinity"},
      {"[1f601]\ta\tb\t0\t0\t1e39\tf.png", "bad number 1e39"},  // past float range
      {"[1g]\ta\tb\t0\t0\t0.1\tf.png", "bad code [1g]"},
      {"[110000]\ta\tb\t0\t0\t0.1\tf.png", "bad code [110000]"},
      {"[1f600]\ta\tb\t0\t0\t0.1\tf.png", "repeated code"},
  };
  for (const Case& c : cases) {
    EmojiManager m;
    std::string text = std::string(kTable) + c.row + "\n[1f602]\ta\tb\t0\t0\t0.1\tg.png\n";
    // The two rows read before the fault still count and stay in the dictionary.
    EXPECT_EQ(m.LoadTable(text, "emoji.txt"), 2) << c.row;
    EXPECT_EQ(m.sEmojiConvertedDic.size(), 2u);
    EXPECT_EQ(m.GetEmoji(0x1F602), nullptr);  // reading stopped at the fault
    EXPECT_EQ(uitest::LogCount(std::string("emoji.txt line 5: ") + c.why), 1) << c.row;
  }
}

TEST(EmojiTest, ScanReplacesTableEmojiAndCountsUtf16Units) {
  EmojiManager m;
  m.LoadTable(kTable, "emoji.txt");
  // Some literals are split, as in "\x98" "b", because a hex escape takes in every hex digit after
  // it, and "b" is one. Positions count UTF-16 units of the display text, not of the input: in the
  // fourth emoji case the unlisted U+1F601 takes units 0 and 1 and U+4E2D unit 2, so the
  // placeholders stand at 3 and 4, although U+1F600 took two units in the input.
  struct Case {
    Core::NullableString in;
    std::string display;
    std::vector<int> indices;
  } cases[] = {
      {std::nullopt, "", {}},
      {"", "", {}},
      {"plain ascii", "plain ascii", {}},
      {"a\U0001F600b", "a\u53E3b", {1}},
      {"a\U0001F601b", "a\U0001F601b", {}},                              // not in the table
      {"\U0001F601\u4E2D\U0001F600\u2764", "\U0001F601\u4E2D\u53E3\u53E3", {3, 4}},  // a pair counts two
      {"\U0001F600\uFE0F", "\u53E3\uFE0F", {0}},                         // members of a sequence on their own
      // Ill-formed UTF-8: one U+FFFD per maximal subpart, as the layout reads it.
      {"a\xF0\x9F\x98" "b", "a\uFFFD" "b", {}},                            // broken: resumes at the offending byte
      {"a\xF0\x9F\x98\xF0\x9F\x98\x80", "a\uFFFD\u53E3", {2}},
      {"\x80\xBFx", "\uFFFD\uFFFDx", {}},                                  // stray continuation bytes
      {"x\xE4\xB8", "x\uFFFD", {}},                                       // cut off by the end
      {"\xC0\x80y", "\uFFFD\uFFFDy", {}},                                  // overlong
      {"\xED\xA0\x80" "ab\U0001F600", "\uFFFD\uFFFD\uFFFDab\u53E3", {5}},     // an encoded surrogate
      {"\xF4\x90\x80\x80z", "\uFFFD\uFFFD\uFFFD\uFFFDz", {}},               // past U+10FFFF
  };
  for (const Case& c : cases) {
    // Starts with leftover text, so the null and empty inputs prove that the output is overwritten
    // and not merely left alone.
    std::string display = "stale";
    std::vector<EmojiIndex> list = m.GetEmojiList(c.in, display);
    EXPECT_EQ(display, c.display) << c.in.value_or("(null)");
    EXPECT_EQ(Indices(list), c.indices) << c.in.value_or("(null)");
  }
  std::string display;
  auto list = m.GetEmojiList("a\U0001F600b", display);
  // Stops here if the list is empty, since the next check reads its first element.
  ASSERT_EQ(list.size(), 1u);
  // The entry is the table's row itself, not a copy of it.
  EXPECT_EQ(list[0].emojiInfo.get(), m.GetEmoji(0x1F600));
}

// The material resource and the table through the resource manager.
class EmojiResTest : public restest::PackageTest {
 protected:
  // Writes the package version and the table but not the material, so that a test can leave the
  // material out.
  void SetUp() override {
    PackageTest::SetUp();
    Src("package.json", R"({"Version":"1.0.0"})");
    Src("raw/emoji.txt", kTable);
  }
  // Adds the material to the package sources; the test that needs it calls this before Start().
  void Material() {
    Src("bundles/HXMPEmoji.mat.json", R"({"objects":[{"type":"material","name":"HXMPEmoji","shader":"UI/Emoji"}]})");
  }
};

TEST_F(EmojiResTest, InitOnceUnloadAndInitAgain) {
  Material();
  Start();
  EmojiManager m;
  EXPECT_FALSE(m.sInited);
  EXPECT_EQ(m.GetMat(), nullptr);
  m.InitEmoji();
  EXPECT_TRUE(m.sInited);
  ASSERT_NE(m.GetMat(), nullptr);
  EXPECT_EQ(m.GetMat()->ShaderName(), "UI/Emoji");
  EXPECT_EQ(m.sEmojiConvertedDic.size(), 2u);
  // This reference stays valid after the manager lets go, which makes the count readable later.
  // Holding it does not raise RefCount: the 1 below is the manager's own use.
  Core::ResRef res = m.sHXMPEmojiRes;
  EXPECT_EQ(res->RefCount(), 1);
  m.InitEmoji();  // does nothing
  // A second InitEmoji must not take another use, or the single unload below would leave the count
  // at 1.
  EXPECT_EQ(res->RefCount(), 1);
  m.UnLoadEmojiRes();
  EXPECT_FALSE(m.sInited);
  EXPECT_EQ(m.GetMat(), nullptr);
  EXPECT_TRUE(m.sEmojiConvertedDic.empty());
  EXPECT_EQ(res->RefCount(), 0);
  m.UnLoadEmojiRes();  // nothing unless initialised
  // Unloading twice must not release twice, so the count stays at 0.
  EXPECT_EQ(res->RefCount(), 0);
  m.InitEmoji();
  EXPECT_NE(m.GetMat(), nullptr);
  EXPECT_EQ(m.sEmojiConvertedDic.size(), 2u);
}

// Without the material the manager still counts as initialised, but its table is empty. A scan
// then finds nothing and returns the text with the emoji unchanged, not with placeholders.
TEST_F(EmojiResTest, WithoutTheMaterialTheTableIsNotRead) {
  Start();
  EmojiManager m;
  m.InitEmoji();
  EXPECT_TRUE(m.sInited);
  EXPECT_EQ(m.GetMat(), nullptr);
  EXPECT_EQ(m.GetEmoji(0x1F600), nullptr);
  std::string display;
  EXPECT_TRUE(m.GetEmojiList("a\U0001F600", display).empty());
  EXPECT_EQ(display, "a\U0001F600");
}

// ---- mesh building over a generator's output ----

struct Vert {
  // BuildEmojiMesh accepts this local vertex type, so the mesh tests need no real text generator.
  // The color stands for the attributes that must travel with a vertex unchanged.
  engine::Vector3 position;
  engine::Vector2 uv0;
  int color = 0;
};

// A glyph quad TL, TR, BR, BL at (x, y) bottom left, w by h.
void Glyph(std::vector<Vert>& v, float x, float y, float w, float h, int color) {
  // The texture coordinate 0.9 lies outside the grin's atlas cell (0.25 to 0.375 across, 0.5 to
  // 0.625 up), so a coordinate that was not rewritten shows up in the checks.
  v.push_back({{x, y + h, 0}, {0.9f, 0.9f}, color});
  v.push_back({{x + w, y + h, 0}, {0.9f, 0.9f}, color});
  v.push_back({{x + w, y, 0}, {0.9f, 0.9f}, color});
  v.push_back({{x, y, 0}, {0.9f, 0.9f}, color});
}

// A quad number is the count of characters before the placeholder that have a quad of their own.
// With advances 0, 20, 0, 20 the placeholders at 1 and 3 get quads 0 and 1. An advance as small as
// 0.005 counts as no width, and a placeholder with no quad or beyond the advances gets -1.
TEST(EmojiMeshTest, QuadNumbersSkipZeroWidthCharacters) {
  struct Case {
    std::vector<float> advances;
    std::vector<int> positions, expected;
  } cases[] = {
      {{10, 20, 10}, {1}, {1}},           // a, placeholder, b
      {{10, 0, 20}, {2}, {1}},            // a, zero-width space, placeholder
      {{0, 20, 0, 20}, {1, 3}, {0, 1}},
      {{10, 0.005f, 10}, {1}, {-1}},      // a placeholder without a quad is not drawn
      {{10, 20}, {1, 5}, {1, -1}},        // past the character list
  };
  for (const Case& c : cases) {
    std::vector<EmojiIndex> list;
    // The infos can be empty because the numbering is judged by positions and advances alone.
    for (int p : c.positions) list.emplace_back(p, std::make_shared<Core::EmojiInfo>());
    Core::NumberEmojiQuads(c.advances, list);
    EXPECT_EQ(Indices(list), c.expected);
  }
}

TEST(EmojiMeshTest, PlaceholderQuadBecomesASquareAtlasQuad) {
  EmojiManager m;
  m.LoadTable(kTable, "emoji.txt");
  std::string display;
  std::vector<EmojiIndex> list = m.GetEmojiList("a\U0001F600b", display);
  std::vector<float> advances{10, 20, 10};
  // Rewrites the list in place from text positions to quad numbers. It has to run before
  // BuildEmojiMesh, which matches list entries to quads by that number.
  Core::NumberEmojiQuads(advances, list);
  std::vector<Vert> verts;
  Glyph(verts, 0, 0, 10, 12, 1);
  Glyph(verts, 10, -2, 20, 24, 2);  // the placeholder: 20 wide, 24 high, centre y 10
  Glyph(verts, 30, 0, 10, 12, 3);
  std::array<Vert, 4> temp;
  std::vector<std::array<Vert, 4>> quads;
  const float ppu = 2;
  // Finished quads arrive one at a time through the callback; push_back copies each, so the checks
  // do not depend on what temp holds afterwards.
  Core::BuildEmojiMesh(std::span<const Vert>(verts), list, ppu, engine::Vector2{0, 0}, temp,
                       [&](const std::array<Vert, 4>& q) { quads.push_back(q); });
  ASSERT_EQ(quads.size(), 3u);
  // Plain quads: scaled by 1 / pixels-per-unit, order and attributes kept.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quads[0][i].position, verts[i].position * 0.5f);
    EXPECT_EQ(quads[2][i].uv0, verts[8 + i].uv0);
  }
  // The emoji quad: BL, BR, TR, TL; 20 x 20 centred on y 10, then halved.
  const auto& e = quads[1];
  // The side of the square is the placeholder's width, 20. Its height runs from -2 to 22 with the
  // centre at 10, so the square spans y 0 to 20 and, at 2 pixels per unit, ends up from 0 to 10.
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(e[0].position, (engine::Vector3{10, 0, 0} * 0.5f));
  EXPECT_EQ(e[1].position, (engine::Vector3{30, 0, 0} * 0.5f));
  EXPECT_EQ(e[2].position, (engine::Vector3{30, 20, 0} * 0.5f));
  EXPECT_EQ(e[3].position, (engine::Vector3{10, 20, 0} * 0.5f));
  // The emoji quad takes over the placeholder's color, 2, while its positions and texture
  // coordinates are new.
  for (const Vert& v : e) EXPECT_EQ(v.color, 2);
  // The atlas cell is drawn in by 1/64 of its size on each side, here 0.125 / 64 = 0.001953125, so
  // u runs from just above 0.25 to just below 0.375.
  const float inset = 0.125f / 64;
  EXPECT_FLOAT_EQ(e[0].uv0.x, 0.25f + inset);
  EXPECT_FLOAT_EQ(e[0].uv0.y, 0.5f + inset);
  EXPECT_FLOAT_EQ(e[1].uv0.x, 0.375f - inset);
  EXPECT_FLOAT_EQ(e[2].uv0.y, 0.625f - inset);
  EXPECT_FLOAT_EQ(e[3].uv0.x, 0.25f + inset);
  EXPECT_FLOAT_EQ(e[3].uv0.y, 0.625f - inset);

  // With pixel rounding every quad also moves by the offset, the emoji included.
  quads.clear();
  Core::BuildEmojiMesh(std::span<const Vert>(verts), list, ppu, engine::Vector2{0.25f, -0.25f}, temp,
                       [&](const std::array<Vert, 4>& q) { quads.push_back(q); });
  ASSERT_EQ(quads.size(), 3u);
  // The offset is added after scaling: the top left corner (0, 12) becomes (0, 6) and then (0.25,
  // 5.75). Added before, it would be halved as well.
  EXPECT_EQ(quads[0][0].position, (engine::Vector3{0.25f, 5.75f, 0}));
  // The emoji's bottom left corner (10, 0) likewise becomes (5, 0) and then (5.25, -0.25).
  EXPECT_EQ(quads[1][0].position, (engine::Vector3{5.25f, -0.25f, 0}));
}

// ---- from Lua ----

class EmojiLuaTest : public scripttest::LuaTest {};

TEST_F(EmojiLuaTest, ScanAndFilterFromScripts) {
  EmojiManager m;
  m.LoadTable(kTable, "emoji.txt");
  // Scripts get a pointer to the local manager, so m has to outlive the Run call below.
  vm().SetGlobal("emoji", &m);
  // A failing Lua assert leaves Run as an exception and so fails the test. The C++ output
  // parameter comes back as a second return value, nil stands for a null string, and the exception
  // for a malformed code turns into a Lua error that pcall catches. The list counts from 1 in Lua,
  // but the index inside an entry stays zero-based. In the filter check "ab" becomes one asterisk
  // per letter, and the later "cd" is expected to stay as it is.
  Run(R"lua(
    local list, display = emoji:GetEmojiList("a\u{1F600}b")
    assert(display == "a\u{53E3}b", display)
    assert(#list == 1 and list[1].index == 1 and list[1].emojiInfo.keyemoji == 0x1F600)
    assert(list[1].emojiInfo.pathkey == "1f600")
    local none, plain = emoji:GetEmojiList(nil)
    assert(#none == 0 and plain == "")
    assert(emoji:GetEmoji(0x2764).codeStr == "[2764]")
    assert(emoji:GetEmoji("[1f600]").x == 0.25)
    assert(emoji:GetEmoji(1) == nil)
    assert(not pcall(function() return emoji:GetEmoji("nope") end))
    assert(Core.EmojiManager.IsNewInterface == true and emoji.sInited == false and emoji:GetMat() == nil)
    local idx = Core.EmojiIndex(4, Core.EmojiInfo())
    assert(idx.index == 4 and idx.emojiInfo.codeStr == "")

    local t = Core.Trie()
    assert(t.words == nil and t:Filter("x") == "")
    t.words = {"ab", "cd", ""}
    assert(#t.words == 3)
    assert(t:Filter("xxabyycd") == "xx**yycd")
    assert(t:Filter(nil) == "")
  )lua");
}

}  // namespace
