#include <gtest/gtest.h>

#include <random>

#include "../res/res_fixture.h"
#include "ui/trie.h"
#include "ui/utf16.h"
#include "word_filter_reference.h"

using Core::Trie;

namespace {

Trie WithWords(std::vector<std::u16string> words) {
  Trie t;
  t.SetWords(std::move(words));
  return t;
}

TEST(TrieTest, FirstListedWordThatOccursIsMasked) {
  struct Case {
    std::vector<std::u16string> words;
    std::u16string text, expected;
  } cases[] = {
      {{u"ab", u"cd"}, u"xxabyycd", u"xx**yycd"},   // only the first listed word that occurs
      {{u"ab", u"cd"}, u"xx**yycd", u"xx**yy**"},   // filtering again masks the next one
      {{u"b", u"ab"}, u"ab", u"a*"},                // list order wins over length
      {{u"ab"}, u"AB", u"AB"},                      // case counts
      {{u"zz", u"ab"}, u"abab ab", u"**** **"},     // every occurrence
      {{u"aa"}, u"aaa", u"**a"},                    // left to right, not overlapping
      {{u"\U0001F600"}, u"a\U0001F600b", u"a**b"},  // one star per UTF-16 code unit
      {{u"\xD83D"}, u"\U0001F600", u"*\xDE00"},     // a lone surrogate word hits half of a pair
      {{u"", u"x", u""}, u"axb", u"a*b"},           // empty entries are skipped
      {{u"", u""}, u"abc", u"abc"},
      {{u"q"}, u"abc", u"abc"},
  };
  for (const Case& c : cases) {
    Trie t = WithWords(c.words);
    EXPECT_EQ(t.Filter(std::u16string_view(c.text)), c.expected) << Core::Utf16ToUtf8(c.text);
    // The UTF-8 form the scripts use gives the same (a lone surrogate in its three-byte form).
    const auto units = Core::LoneSurrogates::Keep;
    EXPECT_EQ(t.Filter(Core::NullableString(Core::Utf16ToUtf8(c.text, units))), Core::Utf16ToUtf8(c.expected, units));
  }
}

TEST(TrieTest, NullTextOrNoListGivesEmpty) {
  Trie none;
  EXPECT_EQ(none.Words(), std::nullopt);
  EXPECT_EQ(none.Filter(Core::NullableString("abc")), "");
  Trie t = WithWords({u"b"});
  EXPECT_EQ(t.Filter(Core::NullableString()), "");
  EXPECT_EQ(t.Filter(Core::NullableString("")), "");
  // An unchanged text comes back byte for byte, even when it is not UTF-8.
  EXPECT_EQ(t.Filter(Core::NullableString("a\xFF")), "a\xFF");
}

TEST(TrieTest, WordListSplitsAtBarsOnly) {
  EXPECT_EQ(Trie::SplitWords("||x|"), (std::vector<std::u16string>{u"", u"", u"x", u""}));
  EXPECT_EQ(Trie::SplitWords(""), (std::vector<std::u16string>{u""}));
  EXPECT_EQ(Trie::SplitWords("a b\n|\xE5\x8F\xA3"), (std::vector<std::u16string>{u"a b\n", u"\u53E3"}));
  Trie t = WithWords(Trie::SplitWords("||x|"));
  EXPECT_EQ(t.Filter(Core::NullableString("xyx")), "*y*");
}

class TrieFileTest : public restest::PackageTest {};

TEST_F(TrieFileTest, InitFilterReadsTheListAndAMissingFileLeavesNone) {
  Src("package.json", R"({"Version":"1.0.0"})");
  Src("raw/filter.txt", "bad\n|\xE5\x9D\x8F|ugly");
  Start();
  Trie t;
  t.InitFilter();
  ASSERT_TRUE(t.Words());
  EXPECT_EQ(t.WordsUtf8(), (std::vector<std::string>{"bad\n", "\xE5\x9D\x8F", "ugly"}));
  EXPECT_EQ(t.Filter(Core::NullableString("bad ugly")), "bad ****");  // the line break belongs to "bad\n"
  EXPECT_EQ(t.Filter(Core::NullableString("\xE5\x9D\x8F!")), "*!");
}

TEST_F(TrieFileTest, MissingFileLeavesNoList) {
  Src("package.json", R"({"Version":"1.0.0"})");
  Start();
  Trie t;
  t.InitFilter();
  EXPECT_EQ(t.Words(), std::nullopt);
  EXPECT_EQ(t.Filter(Core::NullableString("anything")), "");
}

// The fast filter against the word-by-word rule on random lists and texts
// over a small alphabet (many overlaps) holding surrogates, a complete pair
// and CJK.
TEST(TrieTest, SameResultsAsTheWordByWordRule) {
  const char16_t alphabet[] = {u'a', u'b', u'c', u'A', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'\u53E3', u'*'};
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto randomText = [&](int maxLen) {
    std::u16string s;
    for (int i = pick(maxLen + 1); i > 0; --i) s.push_back(alphabet[pick(std::size(alphabet))]);
    return s;
  };
  int changed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::u16string> words;
    for (int i = pick(12); i > 0; --i) words.push_back(randomText(round % 3 == 0 ? 6 : 3));
    Trie t = WithWords(words);
    for (int k = 0; k < 5; ++k) {
      std::u16string text = randomText(40);
      std::u16string once = t.Filter(std::u16string_view(text));
      ASSERT_EQ(once, uitest::ReferenceFilter(words, text));
      changed += once != text;
      // Repeated filtering settles to the same text both ways.
      std::u16string fast = once, slow = once;
      for (int i = 0; i < 20; ++i) {
        fast = t.Filter(std::u16string_view(fast));
        slow = uitest::ReferenceFilter(words, slow);
      }
      ASSERT_EQ(fast, slow);
    }
  }
  EXPECT_GT(changed, 1000);  // the cases exercise masking, not only misses
}

}  // namespace
