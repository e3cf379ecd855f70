// UTF-8 <-> UTF-16 for text that is edited or filtered by code unit. The scripts hand over UTF-8, the
// filters work on UTF-16 code units. A lone surrogate travels as the
// three-byte form of its code unit (ED A0 80 for U+D800), so text that holds
// one comes back as it went in; any other byte that does not start a
// well-formed sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace engine {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Appends code point `cp` (at most U+10FFFF; surrogates in the three-byte form).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace engine
