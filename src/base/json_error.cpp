/*
 * Turns a parser's fault position into a line and a column counted in bytes, ahead of its
 * shortened message.
 */
#include "base/json_error.h"

#include <algorithm>

namespace Core {

std::string JsonParseFailure(size_t byte, std::string_view what, std::string_view text) {
  // For a brace, a line feed and x, byte 3 becomes offset 2 and reads 2:1.
  const size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line, lineStart = i + 1;
  if (size_t p = what.find("parse error"); p != std::string_view::npos)
    if (size_t colon = what.find(": ", p); colon != std::string_view::npos) what = what.substr(colon + 2);
  return std::to_string(line) + ":" + std::to_string(at - lineStart + 1) + ": " + std::string(what);
}

}  // namespace Core
