// The word filter on arbitrary bytes: the input is a "filter.txt" text, then
// (after the first NUL) a text to filter. The multi-word matcher must agree
// with the plain rule, word by word, and the UTF-8 form with the code-unit one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../../tests/ui/word_filter_reference.h"
#include "ui/trie.h"
#include "ui/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string_view list = in.substr(0, nul);
  const std::string text(nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1));

  Core::Trie t;
  t.SetWords(Core::Trie::SplitWords(list));
  const std::u16string units = Core::Utf8ToUtf16(text, Core::LoneSurrogates::Keep);
  const std::u16string got = t.Filter(std::u16string_view(units));
  if (got != uitest::ReferenceFilter(*t.Words(), units)) __builtin_trap();
  // The UTF-8 form: the text byte for byte when no word occurs, else the masked units.
  bool hit = false;
  for (const std::u16string& w : *t.Words()) hit = hit || (!w.empty() && units.find(w) != std::u16string::npos);
  const std::string want8 = hit ? Core::Utf16ToUtf8(got, Core::LoneSurrogates::Keep) : text;
  if (t.Filter(Core::NullableString(text)) != want8) __builtin_trap();
  return 0;
}
