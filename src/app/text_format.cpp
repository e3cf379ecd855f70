/*
 * Replaces numbered placeholders such as {0} with arguments in a single pass, so inserted text is
 * not scanned again. Placeholders it cannot resolve are copied as they stand instead of failing.
 */
#include "app/text_format.h"

namespace Core {

std::string Format(std::string_view fmt, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c == '{') {
      if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
        out += '{';
        i += 2;
        continue;
      }
      size_t close = fmt.find('}', i + 1);
      if (close != std::string_view::npos) {
        std::string_view inner = fmt.substr(i + 1, close - i - 1);
        // Anything after a comma or colon is ignored, so "{0,5}" and "{0:X}" both give plain
        // argument 0.
        size_t end = inner.find_first_of(",:");
        std::string_view num = inner.substr(0, end);
        size_t index = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), index);
        // The digits must fill the whole field: "{1a}" fails, its brace is copied and scanning
        // goes on with "1a}".
        if (!num.empty() && r.ec == std::errc() && r.ptr == num.data() + num.size() && index < args.size()) {
          out += args[index];
          i = close + 1;
          continue;
        }
      }
      out += c;
      ++i;
    } else if (c == '}') {
      out += c;
      i += (i + 1 < fmt.size() && fmt[i + 1] == '}') ? 2 : 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace Core
