// The one UTF-8 decoder of the text code: the layout, the emoji scan, the
// input field and the text filters read UTF-8 through it, so that they agree
// on every byte. An ill-formed sequence becomes one U+FFFD for each maximal
// subpart (the longest start of a well-formed sequence, or one byte): "E2 82 41"
// gives U+FFFD, "A"; the encoded surrogate "ED A0 80" gives three U+FFFD.
//
// Text edited or filtered by UTF-16 code unit may ask to keep lone surrogates
// in their three-byte form (LoneSurrogates::Keep), so that a code-unit list
// holding one comes back as it went in; everything else replaces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LoneSurrogates { Replace, Keep };

struct Utf8Char {
  char32_t cp;    // U+FFFD for an ill-formed subpart
  uint32_t size;  // bytes taken, at least 1
};

// The character that starts at byte `i` of `s` (i < s.size()).
inline Utf8Char DecodeUtf8At(std::string_view s, size_t i, LoneSurrogates surrogates = LoneSurrogates::Replace) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char b = p[i];
  if (b < 0x80) return {b, 1};
  uint32_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;                                              // overlong
    else if (b == 0xED && surrogates == LoneSurrogates::Replace) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;       // overlong
    else if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return {0xFFFD, 1};
  }
  for (uint32_t k = 1; k < len; ++k) {
    if (i + k >= s.size() || p[i + k] < lo || p[i + k] > hi) return {0xFFFD, k};
    cp = (cp << 6) | (p[i + k] & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  return {cp, len};
}

// The code points of `s` (replacing what `out` held).
void Utf8ToCodePoints(std::string_view s, std::vector<char32_t>& out);
std::u16string Utf8ToUtf16(std::string_view utf8, LoneSurrogates surrogates = LoneSurrogates::Replace);
std::string Utf16ToUtf8(std::u16string_view utf16, LoneSurrogates surrogates = LoneSurrogates::Replace);
// Appends code point `cp` (at most U+10FFFF; surrogates in the three-byte form).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace engine
