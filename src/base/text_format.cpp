/*
 * Expands placeholders in one left-to-right pass. Arguments are appended without being scanned, so
 * braces inside them stay literal.
 */
#include "base/text_format.h"

namespace Core {

std::string Format(std::string_view fmt, std::span<const std::string> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  FormatTo(out, fmt, args);
  return out;
}

void FormatTo(std::string& out, std::string_view fmt, std::span<const std::string> args) {
  size_t i = 0;
  while (i < fmt.size()) {
    size_t b = i;
    while (b < fmt.size() && fmt[b] != '{' && fmt[b] != '}') ++b;
    if (b == fmt.size()) {
      out.append(fmt.substr(i));
      return;
    }
    out.append(fmt.substr(i, b - i));
    i = b;
    char c = fmt[i];
    bool doubled = i + 1 < fmt.size() && fmt[i + 1] == c;
    if (c == '}' || doubled) {  // "}}" and "{{" stand for one brace; a lone "}" is kept
      out += c;
      i += doubled ? 2 : 1;
      continue;
    }
    size_t close = fmt.find('}', i + 1);
    if (close != std::string_view::npos) {
      std::string_view inner = fmt.substr(i + 1, close - i - 1);
      // Cuts off alignment and format: "0:x2" leaves "0".
      std::string_view num = inner.substr(0, inner.find_first_of(",:"));
      size_t index = 0;
      auto r = std::from_chars(num.data(), num.data() + num.size(), index);
      // The number must fill the whole text and be in range, so "{1x}", or "{2}" with two
      // arguments, falls through.
      if (!num.empty() && r.ec == std::errc() && r.ptr == num.data() + num.size() && index < args.size()) {
        out += args[index];
        i = close + 1;
        continue;
      }
    }
    // Emits just the brace; the rest is then scanned as ordinary text, so "{a}" comes out
    // unchanged.
    out += c;
    ++i;
  }
}

}  // namespace Core
