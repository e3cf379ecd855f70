#include "ui/input_patterns.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "base/log.h"

namespace Core {

// Each match may run this many steps of the regex engine (a step is some
// thousands of its operations). A one-character subject needs a handful; a
// pattern that backtracks without end stops here instead of freezing the frame.
// Steps are counted, not timed, so the outcome is the same on every run.
constexpr int32_t kMatchSteps = 20;

struct InputPatternFilter::Compiled {
  std::unique_ptr<icu::RegexMatcher> matcher;  // null: the pattern does not compile
  bool failureLogged = false;                  // a match ran out of steps (or failed) before
};

const std::vector<std::string>& InputPatternFilter::DefaultPatterns() {
  // U+1F600, for example, arrives as D83D and then DE00, and the first pattern already matches
  // each of these surrogates.
  static const std::vector<std::string> list{
      R"(\p{Cs})",          R"(\p{Co})",          R"(\p{Cn})",          R"([\u2702-\u27B0])",
      R"([\uDF00-\uDFFF])", R"([\uDC00-\uDE4F])", R"([\uDE80-\uDEFF])", R"([\u2700-\u27BF])",
  };
  return list;
}

InputPatternFilter::InputPatternFilter() {
  for (const auto& p : DefaultPatterns()) AddPatterns(p);
}

InputPatternFilter::~InputPatternFilter() = default;

void InputPatternFilter::AddPatterns(const std::string& s) {
  _Patten.push_back(s);
  // The empty entry keeps both lists the same length, as Refuses uses one index for both.
  _Compiled.emplace_back();
}

void InputPatternFilter::ClearPatterns(const std::string&) {
  _Patten.clear();
  _Compiled.clear();
}

bool InputPatternFilter::Refuses(char16_t ch) {
  const icu::UnicodeString one(static_cast<UChar>(ch));
  for (size_t i = 0; i < _Patten.size(); ++i) {
    if (!_Compiled[i]) {
      _Compiled[i] = std::make_unique<Compiled>();
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> m(
          new icu::RegexMatcher(icu::UnicodeString::fromUTF8(_Patten[i]), 0, status));
      if (U_SUCCESS(status)) m->setTimeLimit(kMatchSteps, status);
      if (U_SUCCESS(status)) _Compiled[i]->matcher = std::move(m);
      else
        Log::ErrorLog("Input pattern {0} does not compile ({1}); every character is refused while it is listed",
                      _Patten[i], u_errorName(status));
    }
    Compiled& c = *_Compiled[i];
    if (!c.matcher) return true;
    UErrorCode status = U_ZERO_ERROR;
    c.matcher->reset(one);
    const bool found = c.matcher->find(0, status);
    if (U_FAILURE(status)) {
      // Out of steps (or of stack): the character is refused, as by a match.
      if (!c.failureLogged)
        Log::ErrorLog("Input pattern {0} did not finish ({1}); the character is refused", _Patten[i],
                      u_errorName(status));
      c.failureLogged = true;
      return true;
    }
    if (found) return true;
  }
  return false;
}

char16_t InputPatternFilter::Validate(std::u16string_view, int, char16_t ch) { return Refuses(ch) ? u'\0' : ch; }

}  // namespace Core
