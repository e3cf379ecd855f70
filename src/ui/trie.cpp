/*
 * Masks listed words in a text, working in UTF-16 code units whichever encoding the caller uses.
 * Lists given directly, as UTF-8 or from the filter file all end in SetWords, which stores the
 * list and rebuilds the matcher from it. Filter then uses the matcher's result as an index into
 * that list, so the two must change together.
 */
#include "ui/trie.h"

#include "base/log.h"
#include "res/res_manager.h"
#include "ui/utf16.h"

namespace Core {

namespace {
// Words and texts are compared by UTF-16 code unit: a lone surrogate travels
// in its three-byte form and comes back as it went in.
constexpr LoneSurrogates kUnits = LoneSurrogates::Keep;
}  // namespace

void MaskWord(std::u16string& text, std::u16string_view word) {
  // The search resumes past the masked word, so "aaa" with word "aa" becomes "**a"; an empty word
  // would never advance.
  for (size_t at = text.find(word); at != std::u16string::npos; at = text.find(word, at + word.size()))
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), word.size(), u'*');
}

void Trie::SetWords(std::optional<std::vector<std::u16string>> words) {
  _Words = std::move(words);
  // A null list builds an empty matcher, yet Filter still tells the two apart by _Words.
  _Matcher.Build(_Words ? *_Words : std::vector<std::u16string>{});
}

std::optional<std::vector<std::string>> Trie::WordsUtf8() const {
  if (!_Words) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(_Words->size());
  for (const auto& w : *_Words) out.push_back(Utf16ToUtf8(w, kUnits));
  return out;
}

void Trie::SetWordsUtf8(const std::optional<std::vector<std::string>>& words) {
  if (!words) return SetWords(std::nullopt);
  std::vector<std::u16string> list;
  list.reserve(words->size());
  for (const auto& w : *words) list.push_back(Utf8ToUtf16(w, kUnits));
  SetWords(std::move(list));
}

std::vector<std::u16string> Trie::SplitWords(std::string_view text) {
  std::vector<std::u16string> out;
  for (;;) {
    size_t bar = text.find('|');
    // Without a further bar this takes the rest: "a||b" gives "a", "" and "b", and an empty text
    // gives one empty entry.
    out.push_back(Utf8ToUtf16(text.substr(0, bar), kUnits));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return out;
}

void Trie::InitFilter() {
  ResManager* m = ResManager::Current();
  NullableString text = m ? m->LoadTextFlatten(kFilterFile) : std::nullopt;
  if (!text) {
    Log::ErrorLog("Cannot find {0}", kFilterFile);
    // Returning before SetWords keeps any list set earlier.
    return;
  }
  SetWords(SplitWords(*text));
}

std::u16string Trie::Filter(std::u16string_view text) const {
  if (!_Words) return {};
  std::u16string out(text);
  int32_t w = _Matcher.FirstListed(text);
  if (w != WordMatcher::kNone) MaskWord(out, (*_Words)[static_cast<size_t>(w)]);
  return out;
}

std::string Trie::Filter(const NullableString& text) const {
  if (!text || !_Words) return {};
  std::u16string units = Utf8ToUtf16(*text, kUnits);
  int32_t w = _Matcher.FirstListed(units);
  // Hands back the original bytes, with no round trip through UTF-16.
  if (w == WordMatcher::kNone) return *text;
  MaskWord(units, (*_Words)[static_cast<size_t>(w)]);
  return Utf16ToUtf8(units, kUnits);
}

}  // namespace Core
