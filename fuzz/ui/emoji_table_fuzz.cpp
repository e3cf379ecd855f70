// The emoji table reader and the scan on arbitrary bytes: the input is a
// table text, then (after the first NUL) a text to scan. Rows that load are
// well-formed, the display string is well-formed UTF-8 that the layout counts
// as the scan did, and every emoji index names a placeholder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/text/fixed_text_generator.h"
#include "ui/emoji_manager.h"
#include "ui/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string_view table = in.substr(0, nul);
  const std::string text(nul == std::string_view::npos ? in : in.substr(nul + 1));

  Core::EmojiManager m;
  m.LoadTable(table, "emoji.txt");
  for (const auto& [code, info] : m.sEmojiConvertedDic) {
    if (!info || info->keyemoji != code || code < 0 || code > 0x10FFFF) __builtin_trap();
    if (!std::isfinite(info->x) || !std::isfinite(info->y) || !std::isfinite(info->size)) __builtin_trap();
    if (m.GetEmoji(info->codeStr) != info.get()) __builtin_trap();
  }

  std::string display;
  const std::vector<Core::EmojiIndex> list = m.GetEmojiList(text, display);
  const std::u16string units = Core::Utf8ToUtf16(display);
  if (Core::Utf16ToUtf8(units) != display) __builtin_trap();
  int32_t last = -1;
  for (const Core::EmojiIndex& e : list) {
    if (e.index <= last || static_cast<size_t>(e.index) >= units.size()) __builtin_trap();
    if (units[static_cast<size_t>(e.index)] != Core::EmojiManager::kPlaceholder || !e.emojiInfo) __builtin_trap();
    last = e.index;
  }
  engine::FixedTextGenerator g;
  engine::TextGenerationSettings s;
  s.fontSize = 10;
  s.richText = false;
  if (g.Populate(display, s) && g.Characters().size() != units.size() + 1) __builtin_trap();

  try {
    m.GetEmoji(text);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
