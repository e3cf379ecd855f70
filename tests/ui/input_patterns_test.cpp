#include <gtest/gtest.h>

#include "log_lines.h"
#include "support/test_env.h"
#include "ui/input_patterns.h"

using Core::InputPatternFilter;

namespace {

// The characters typed one UTF-16 code unit at a time, as a phone keyboard
// delivers them; what the hook lets through is inserted.
std::u16string Type(InputPatternFilter& f, std::u16string_view typed) {
  std::u16string text;
  for (char16_t c : typed)
    if (char16_t got = f.Validate(text, static_cast<int>(text.size()), c)) text.insert(text.end(), got);
  return text;
}

TEST(InputPatternTest, DefaultListInOrder) {
  InputPatternFilter f;
  EXPECT_EQ(f.Patten(), (std::vector<std::string>{R"(\p{Cs})", R"(\p{Co})", R"(\p{Cn})", R"([\u2702-\u27B0])",
                                                  R"([\uDF00-\uDFFF])", R"([\uDC00-\uDE4F])", R"([\uDE80-\uDEFF])",
                                                  R"([\u2700-\u27BF])"}));
}

TEST(InputPatternTest, DefaultListRefusesEmojiAndDingbatsAndKeepsText) {
  InputPatternFilter f;
  EXPECT_EQ(Type(f, u"\U0001F600"), u"");  // both surrogates refused
  // U+27BF lies beyond the 27B0 range and is caught only by the last pattern, which runs to 27BF.
  EXPECT_EQ(Type(f, u"\u2705\u2702\u27BF"), u"");
  EXPECT_EQ(Type(f, u"\xDC00"), u"");      // a lone surrogate is tested as itself
  EXPECT_EQ(Type(f, u"\uE000"), u"");      // private use
  EXPECT_EQ(Type(f, u"\u0378"), u"");      // unassigned
  // U+2600 is a symbol too, but lies below 2700, where the refused block starts.
  const std::u16string kept = u"\u2600Az09\u4E2D\u6587\uFF0C,.!?\u3002 ";
  EXPECT_EQ(Type(f, kept), kept);
  EXPECT_EQ(Type(f, u"a\U0001F600b"), u"ab");
  EXPECT_EQ(f.Validate(u"x", 1, u'y'), u'y');
  EXPECT_EQ(f.Validate(u"x", 0, 0xD83D), u'\0');
}

TEST(InputPatternTest, ClearedListAcceptsEverythingAndAddedPatternsApply) {
  InputPatternFilter f;
  f.ClearPatterns("ignored");
  EXPECT_TRUE(f.Patten().empty());
  EXPECT_EQ(Type(f, u"\U0001F600\u2705\uE000"), u"\U0001F600\u2705\uE000");
  f.AddPatterns(R"(\p{Nd})");
  f.AddPatterns("[a-c]");
  // Digits fall to the first pattern and a, b to the second, leaving d and x.
  EXPECT_EQ(Type(f, u"a1b2dx"), u"dx");
}

class BadPatternTest : public uitest::LogTest {};

TEST_F(BadPatternTest, RefusesEveryCharacterWhileListedAndIsLoggedOnce) {
  InputPatternFilter f;
  f.ClearPatterns("");
  f.AddPatterns("[a-");
  // Five units are refused but one line is logged, so the failure is not reported per character.
  EXPECT_EQ(Type(f, u"xyz\u4E2D1"), u"");
  EXPECT_EQ(uitest::LogCount("Input pattern [a- does not compile"), 1);
  f.ClearPatterns("");
  EXPECT_EQ(Type(f, u"xyz"), u"xyz");
}

TEST_F(BadPatternTest, MatchThatRunsOutOfStepsRefusesTheCharacterAndIsLoggedOnce) {
  InputPatternFilter f;
  f.ClearPatterns("");
  const std::string slow = "(?:a{0,100000}){0,100000}b";  // backtracks for minutes on an "a"
  f.AddPatterns(slow);
  EXPECT_EQ(Type(f, u"axa"), u"x");
  EXPECT_EQ(uitest::LogCount("Input pattern " + slow + " did not finish (U_REGEX_TIME_OUT)"), 1);
  // An earlier pattern that matches decides before it runs; listed anew it is logged anew.
  f.ClearPatterns("");
  f.AddPatterns("[x]");
  f.AddPatterns(slow);
  EXPECT_EQ(f.Validate(u"", 0, u'x'), u'\0');
  EXPECT_EQ(uitest::LogCount("Input pattern " + slow + " did not finish"), 1);
  EXPECT_EQ(f.Validate(u"", 0, u'a'), u'\0');
  EXPECT_EQ(uitest::LogCount("Input pattern " + slow + " did not finish"), 2);
}

}  // namespace
