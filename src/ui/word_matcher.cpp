/*
 * Finds the earliest-listed word in a text with a single scan, however many words there are. Build
 * grows a trie through Next and AddEdge, then fills in the failure links and each state's best
 * list position; FirstListed only reads these tables. State 0 is the root and has a direct table,
 * while the other states share one hash table.
 */
#include "ui/word_matcher.h"

#include <limits>

namespace Core {

namespace {
constexpr uint64_t kEmptyKey = 0;  // state 0 never has edges in the table
// State 3 with 'A' (0x41) gives 0x30041. Stored states are at least 1, so no key equals the empty
// marker.
inline uint64_t Key(int32_t state, char16_t c) { return (static_cast<uint64_t>(state) << 16) | c; }
// The mask works only for power-of-two table sizes, which doubling from 64 keeps.
inline size_t Slot(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }
// Greater than any list position, so a plain "smaller wins" comparison needs no special case for
// it.
constexpr int32_t kNoWord = std::numeric_limits<int32_t>::max();
}  // namespace

WordMatcher::WordMatcher() : _RootNext(65536, 0) {}

int32_t WordMatcher::Next(int32_t state, char16_t c) const {
  if (state == 0) return _RootNext[c] ? _RootNext[c] : kNone;
  if (_EdgeKeys.empty()) return kNone;
  const size_t mask = _EdgeKeys.size() - 1;
  const uint64_t key = Key(state, c);
  // Probing ends because the table is kept at most half full, so an empty slot is always reached.
  for (size_t s = Slot(key, mask);; s = (s + 1) & mask) {
    if (_EdgeKeys[s] == key) return _EdgeTo[s];
    if (_EdgeKeys[s] == kEmptyKey) return kNone;
  }
}

// Does not look for an existing edge: Build calls it only after Next has returned kNone.
void WordMatcher::AddEdge(int32_t state, char16_t c, int32_t to) {
  if (state == 0) {
    _RootNext[c] = to;
    return;
  }
  // With 64 slots the 33rd edge triggers growth (33 * 2 > 64). Slots depend on the mask, so the
  // old edges are placed afresh.
  if ((_EdgeCount + 1) * 2 > _EdgeKeys.size()) {
    std::vector<uint64_t> keys(std::max<size_t>(64, _EdgeKeys.size() * 2), kEmptyKey);
    std::vector<int32_t> tos(keys.size());
    const size_t mask = keys.size() - 1;
    for (size_t i = 0; i < _EdgeKeys.size(); ++i) {
      if (_EdgeKeys[i] == kEmptyKey) continue;
      size_t s = Slot(_EdgeKeys[i], mask);
      while (keys[s] != kEmptyKey) s = (s + 1) & mask;
      keys[s] = _EdgeKeys[i];
      tos[s] = _EdgeTo[i];
    }
    _EdgeKeys.swap(keys);
    _EdgeTo.swap(tos);
  }
  const size_t mask = _EdgeKeys.size() - 1;
  const uint64_t key = Key(state, c);
  size_t s = Slot(key, mask);
  while (_EdgeKeys[s] != kEmptyKey) s = (s + 1) & mask;
  _EdgeKeys[s] = key;
  _EdgeTo[s] = to;
  ++_EdgeCount;
}

void WordMatcher::Build(const std::vector<std::u16string>& words) {
  std::fill(_RootNext.begin(), _RootNext.end(), 0);
  _EdgeKeys.clear();
  _EdgeTo.clear();
  _EdgeCount = 0;
  _Fail.assign(1, 0);
  _Best.assign(1, kNoWord);
  _MinIndex = kNone;
  // The trie of the words, each end marked with its first list position.
  std::vector<std::vector<std::pair<char16_t, int32_t>>> children(1);
  for (size_t w = 0; w < words.size(); ++w) {
    const std::u16string& word = words[w];
    if (word.empty()) continue;
    if (_MinIndex == kNone) _MinIndex = static_cast<int32_t>(w);
    int32_t s = 0;
    for (char16_t c : word) {
      int32_t t = Next(s, c);
      if (t == kNone) {
        t = static_cast<int32_t>(_Fail.size());
        _Fail.push_back(0);
        _Best.push_back(kNoWord);
        children.emplace_back();
        AddEdge(s, c, t);
        children[s].emplace_back(c, t);
      }
      s = t;
    }
    // A repeated word keeps its first position.
    if (_Best[s] == kNoWord) _Best[s] = static_cast<int32_t>(w);
  }
  // Failure links breadth first; a state's best also covers its failure chain.
  std::vector<int32_t> queue;
  queue.reserve(_Fail.size());
  for (auto [c, t] : children[0]) queue.push_back(t);
  for (size_t q = 0; q < queue.size(); ++q) {
    const int32_t s = queue[q];
    // The failure state stands for a shorter string and is already finished, so one look covers
    // its whole chain. With the list "bc", "abcd" the state for "abc" fails to "bc" and takes
    // position 0.
    if (_Best[_Fail[s]] < _Best[s]) _Best[s] = _Best[_Fail[s]];
    for (auto [c, t] : children[s]) {
      int32_t f = _Fail[s];
      int32_t n;
      while ((n = Next(f, c)) == kNone && f != 0) f = _Fail[f];
      _Fail[t] = n == kNone ? 0 : n;
      queue.push_back(t);
    }
  }
}

int32_t WordMatcher::FirstListed(std::u16string_view text) const {
  if (_MinIndex == kNone) return kNone;
  int32_t found = kNoWord;
  int32_t s = 0;
  for (char16_t c : text) {
    // Failure links lead to ever shorter states and end at the root, which consumes the unit with
    // or without an edge.
    for (;;) {
      if (s == 0) {
        s = _RootNext[c];
        break;
      }
      int32_t t = Next(s, c);
      if (t != kNone) {
        s = t;
        break;
      }
      s = _Fail[s];
    }
    if (_Best[s] < found) {
      found = _Best[s];
      if (found == _MinIndex) break;
    }
  }
  return found == kNoWord ? kNone : found;
}

}  // namespace Core
