// A multi-word matcher over UTF-16 code units (Aho-Corasick): one pass over a
// text finds, among the listed words that occur in it, the one listed first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

class WordMatcher {
 public:
  static constexpr int32_t kNone = -1;

  WordMatcher();
  // Replaces the word list; empty words are never found.
  void Build(const std::vector<std::u16string>& words);
  // The list position of the first listed word that occurs in `text`, or kNone.
  int32_t FirstListed(std::u16string_view text) const;
  bool Empty() const { return _MinIndex == kNone; }

 private:
  int32_t Next(int32_t state, char16_t c) const;  // goto edge, or kNone
  void AddEdge(int32_t state, char16_t c, int32_t to);

  std::vector<int32_t> _RootNext;  // 65536 entries: the root's edges, root (0) when absent
  // Goto edges of the other states: open addressing on (state << 16 | unit).
  std::vector<uint64_t> _EdgeKeys;
  std::vector<int32_t> _EdgeTo;
  size_t _EdgeCount = 0;
  std::vector<int32_t> _Fail;
  // Smallest list position among the words that end at a state, its own or
  // those along its failure chain.
  std::vector<int32_t> _Best;
  int32_t _MinIndex = kNone;  // the first non-empty word: nothing can beat it
};

}  // namespace Core
