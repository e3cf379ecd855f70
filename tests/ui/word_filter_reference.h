// The word filter by its plain rule, word by word: the first listed
// non-empty word found in the text has every occurrence (left to right, not
// overlapping) replaced by one "*" per code unit.
#pragma once

#include <string>
#include <vector>

namespace uitest {

inline std::u16string ReferenceFilter(const std::vector<std::u16string>& words, std::u16string text) {
  for (const std::u16string& w : words) {
    if (w.empty() || text.find(w) == std::u16string::npos) continue;
    std::u16string out;
    size_t from = 0;
    for (size_t at; (at = text.find(w, from)) != std::u16string::npos; from = at + w.size())
      out.append(text, from, at - from).append(w.size(), u'*');
    return out.append(text, from, std::u16string::npos);
  }
  return text;
}

}  // namespace uitest
