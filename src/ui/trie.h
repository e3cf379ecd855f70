// The sensitive-word filter: masks, in a text, every occurrence of the first
// listed word that occurs in it. Despite the name it keeps a plain list
// ("filter.txt", words split at "|", file order is precedence); the search
// runs over all words at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/const_info.h"
#include "ui/word_matcher.h"

namespace Core {

class Trie {
 public:
  static constexpr const char* kFilterFile = "filter.txt";

  // The word list, null until InitFilter ran (or a list was set).
  const std::optional<std::vector<std::u16string>>& Words() const { return _Words; }
  void SetWords(std::optional<std::vector<std::u16string>> words);
  // The list as the scripts see it (UTF-8).
  std::optional<std::vector<std::string>> WordsUtf8() const;
  void SetWordsUtf8(const std::optional<std::vector<std::string>>& words);

  // Reads "filter.txt" through the resource manager and splits it at every
  // "|" (empty entries stay). A missing file leaves no list.
  void InitFilter();
  // Splits a word-list text as InitFilter does.
  static std::vector<std::u16string> SplitWords(std::string_view text);

  // "" for a null text or with no list; else the text with each occurrence
  // of the first listed (non-empty) word that occurs replaced by one "*"
  // per UTF-16 code unit, or the text unchanged when none occurs.
  std::string Filter(const NullableString& text) const;
  std::u16string Filter(std::u16string_view text) const;

 private:
  std::optional<std::vector<std::u16string>> _Words;
  WordMatcher _Matcher;
};

// Replaces each occurrence of `word` (non-empty), left to right and not
// overlapping, by as many "*" as it has code units.
void MaskWord(std::u16string& text, std::u16string_view word);

}  // namespace Core
