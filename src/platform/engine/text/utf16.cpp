/*
 * Converts text between UTF-8, UTF-16 and code points. The two readers of UTF-8 step through the
 * bytes with DecodeUtf8At, so ill-formed input turns into U+FFFD the same way in both, and
 * Utf16ToUtf8 writes through AppendUtf8.
 */
#include "platform/engine/text/utf16.h"

namespace engine {

namespace {
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
}  // namespace

// Picks the shortest form by range: U+20AC falls below 0x10000 and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void Utf8ToCodePoints(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  // One byte yields at most one code point, so the loop never reallocates.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = DecodeUtf8At(s, i);
    out.push_back(c.cp);
    i += c.size;
  }
}

std::u16string Utf8ToUtf16(std::string_view s, LoneSurrogates surrogates) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = DecodeUtf8At(s, i, surrogates);
    i += c.size;
    if (c.cp < 0x10000) {
      out.push_back(static_cast<char16_t>(c.cp));
    } else {
      // A surrogate pair carries 20 bits: for U+1F600, v is 0xF600, which splits into D83D and
      // DE00.
      const char32_t v = c.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s, LoneSurrogates surrogates) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half is already used; without this step it would be read again as a lone
      // surrogate.
      ++i;
    } else if (IsSurrogate(c) && surrogates == LoneSurrogates::Replace) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace engine
