// Character classes the layout needs. Internal to the text library.
#pragma once

#include <string_view>

namespace engine::text_detail {

// Characters with no width and no glyph: joiners, marks of direction,
// variation selectors, the byte-order mark, soft hyphen, tag characters.
inline bool IsZeroWidth(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Characters that draw nothing but take room (space separators, tab).
inline bool IsBlank(char32_t c) {
  return c == 0x20 || c == 0x09 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Spaces after which a line may break (no-break spaces excluded).
inline bool IsBreakSpace(char32_t c) {
  return c == 0x20 || c == 0x09 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B && c != 0x2007) || c == 0x205F ||
         c == 0x3000;
}

// Ideographic scripts, where a line may break between any two characters.
inline bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Punctuation that must not start a line, and brackets that must not end one.
inline bool NoBreakBefore(char32_t c) {
  constexpr std::u32string_view set = U"!),.:;?]}、。〉》」』】〕〗〙〛ゝゞァィゥェォッャュョヮヵヶぁぃぅぇぉっゃゅょゎ・ー！），．：；？］｝～";
  return set.find(c) != std::u32string_view::npos;
}
inline bool NoBreakAfter(char32_t c) {
  constexpr std::u32string_view set = U"([{〈《「『【〔〖〘〚（［｛";
  return set.find(c) != std::u32string_view::npos;
}

}  // namespace engine::text_detail
