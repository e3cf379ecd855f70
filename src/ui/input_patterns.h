// The character filter of the emoji-refusing input field: an ordered list of
// regular expressions (Unicode general categories, \uXXXX code units), each
// tested against every character about to be typed, one UTF-16 code unit at
// a time, so that a surrogate is tested as itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

class InputPatternFilter {
 public:
  // The list a new field starts with: surrogates, private use, unassigned,
  // dingbats and the low surrogates of the emoji blocks.
  static const std::vector<std::string>& DefaultPatterns();

  InputPatternFilter();
  ~InputPatternFilter();
  InputPatternFilter(const InputPatternFilter&) = delete;
  InputPatternFilter& operator=(const InputPatternFilter&) = delete;

  const std::vector<std::string>& Patten() const { return _Patten; }
  void AddPatterns(const std::string& s);
  // Empties the list; the argument is not used.
  void ClearPatterns(const std::string& s);

  // The validation hook: `ch` when no pattern matches it, else u'\0' (the
  // field drops it). A pattern that does not compile refuses every character
  // while it is in the list and is logged once, when first used. A match runs
  // within a step limit: one that does not finish refuses the character, and
  // the pattern is logged the first time.
  char16_t Validate(std::u16string_view text, int charIndex, char16_t ch);
  // The same test on its own.
  bool Refuses(char16_t ch);

 private:
  struct Compiled;
  std::vector<std::string> _Patten;
  std::vector<std::unique_ptr<Compiled>> _Compiled;  // parallel to _Patten, made on first use
};

}  // namespace Core
