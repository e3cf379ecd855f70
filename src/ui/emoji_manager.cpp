/*
 * Loads the emoji table and finds its emoji in texts. InitEmoji fetches the material and passes
 * the table text to LoadTable, which fills sEmojiConvertedDic; GetEmoji and GetEmojiList then only
 * read that dictionary. UnLoadEmojiRes empties everything, after which InitEmoji can run again.
 */
#include "ui/emoji_manager.h"

#include <charconv>
#include <stdexcept>

#include "base/log.h"
#include "res/res_manager.h"
#include "ui/utf16.h"

namespace Core {

namespace {
// Not owned: SetRoot replaces the pointer without deleting anything.
EmojiManager* sRoot = nullptr;
}

EmojiManager* EmojiManager::Root() { return sRoot; }
void EmojiManager::SetRoot(EmojiManager* m) { sRoot = m; }

namespace {

// Length of the UTF-8 sequence that starts with `b` (1 for anything else).
size_t SeqLen(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

bool ParseFloat(std::string_view s, float& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up, so "0.5x" is refused.
  return ec == std::errc() && end == s.data() + s.size();
}

// The code point between the first and last character, or -1.
int32_t CodeOf(std::string_view s) {
  if (s.empty()) return -1;
  size_t first = std::min(SeqLen(static_cast<unsigned char>(s[0])), s.size());
  // Steps back over continuation bytes to the start of the last character, so delimiters may be
  // multi-byte. For "[1f600]" first is 1 and last is 6, which leaves "1f600", or 128512.
  size_t last = s.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
  if (last < first) return -1;
  std::string_view hex = s.substr(first, last - first);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size() || v > 0x10FFFF) return -1;
  return static_cast<int32_t>(v);
}

}  // namespace

void EmojiManager::InitEmoji() {
  if (sInited) return;
  // Set before loading, so a failed attempt is not repeated until UnLoadEmojiRes clears the flag.
  sInited = true;
  ResManager* m = ResManager::Current();
  if (!m) return;
  sHXMPEmojiRes = m->LoadResource(kMaterialRes);
  if (sHXMPEmojiRes && sHXMPEmojiRes->PureName())
    sEmojiMat = sHXMPEmojiRes->GetObject<content::Material>(*sHXMPEmojiRes->PureName());
  // Without the material the dictionary stays empty, and GetEmojiList then replaces nothing.
  if (!sEmojiMat) return;
  NullableString text = m->LoadTextFlatten(kTableFile);
  if (!text) {
    Log::ErrorLog("Cannot find {0}", kTableFile);
    return;
  }
  LoadTable(*text, kTableFile);
}

void EmojiManager::UnLoadEmojiRes() {
  if (!sInited) return;
  sInited = false;
  if (sHXMPEmojiRes)
    if (ResManager* m = ResManager::Current()) m->UnloadResource(sHXMPEmojiRes, false);
  sHXMPEmojiRes = nullptr;
  sEmojiMat = nullptr;
  // Ends the life of every EmojiInfo that GetEmoji has pointed to; the copies in EmojiIndex stay
  // valid.
  sEmojiConvertedDic.clear();
}

int32_t EmojiManager::ParseCode(std::string_view codeStr) { return CodeOf(codeStr); }

int EmojiManager::LoadTable(std::string_view text, const std::string& fileName) {
  int added = 0;
  int lineNo = 0;
  for (size_t start = 0; start <= text.size(); ++lineNo) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // After the last line start goes one past the end, which stops the loop.
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line is the header. Skipped lines still count, so logged numbers match the file.
    if (lineNo == 0 || line.empty()) continue;

    std::vector<std::string_view> cols;
    for (size_t c = 0;;) {
      size_t tab = line.find('\t', c);
      cols.push_back(line.substr(c, tab == std::string_view::npos ? std::string_view::npos : tab - c));
      if (tab == std::string_view::npos) break;
      c = tab + 1;
    }
    auto fail = [&](const std::string& why) {
      Log::ErrorLog("{0} line {1}: {2}", fileName, lineNo + 1, why);
      return added;
    };
    // Columns 1 and 2 are not read, but they must be there.
    if (cols.size() < 7) return fail("fewer than seven columns");
    EmojiInfo info;
    info.codeStr = std::string(cols[0]);
    info.keyemoji = CodeOf(cols[0]);
    if (info.keyemoji < 0) return fail("bad code " + info.codeStr);
    if (!ParseFloat(cols[3], info.x) || !ParseFloat(cols[4], info.y) || !ParseFloat(cols[5], info.size))
      return fail("bad number");
    // "smile.png" gives "smile"; without a dot the whole column is kept.
    info.pathkey = std::string(cols[6].substr(0, cols[6].find('.')));
    if (sEmojiConvertedDic.count(info.keyemoji)) return fail("repeated code " + info.codeStr);
    sEmojiConvertedDic.emplace(info.keyemoji, std::move(info));
    ++added;
  }
  return added;
}

// The pointer refers into the dictionary; adding further rows does not move the entry.
const EmojiInfo* EmojiManager::GetEmoji(int32_t code) const {
  auto it = sEmojiConvertedDic.find(code);
  return it == sEmojiConvertedDic.end() ? nullptr : &it->second;
}

const EmojiInfo* EmojiManager::GetEmoji(const std::string& codeStr) const {
  int32_t code = CodeOf(codeStr);
  // Only a malformed string throws; a well-formed code that the table lacks returns null.
  if (code < 0) throw std::invalid_argument("EmojiManager.GetEmoji: not a code string: " + codeStr);
  return GetEmoji(code);
}

std::vector<EmojiIndex> EmojiManager::GetEmojiList(const NullableString& str, std::string& emojiText) const {
  emojiText.clear();
  std::vector<EmojiIndex> result;
  if (!str || str->empty()) return result;
  const auto* b = reinterpret_cast<const unsigned char*>(str->data());
  const size_t n = str->size();
  std::string& out = emojiText;
  out.reserve(n);
  int32_t units = 0;  // length of the output in UTF-16 code units
  size_t p = 0;
  while (p < n) {
    const unsigned char lead = b[p];
    // ASCII is copied without a table lookup.
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++units;
      ++p;
      continue;
    }
    if ((lead & 0xC0) != 0xC0) {  // a stray continuation byte
      ++p;
      continue;
    }
    size_t len = 2;
    // Counts the leading one bits: F0 gives 4, and the mask below then keeps its low three bits.
    // F0 9F 98 80 decodes to 1F600.
    for (int bit = 5; bit >= 0 && ((lead >> bit) & 1); --bit) ++len;
    uint64_t cp = lead & (0x1Fu >> (len - 2));
    size_t k = 1;
    for (; k < len && p + k < n && (b[p + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (b[p + k] & 0x3F);
    if (k < len) {  // broken (or cut off by the end): dropped, scanning goes on at the offending byte
      p += k;
      continue;
    }
    p += len;
    // The whole sequence has been consumed, so it yields a single replacement character.
    if (len > 4 || cp > 0x10FFFF) {  // longer than UTF-8 allows: not a character
      AppendUtf8(out, 0xFFFD);
      ++units;
      continue;
    }
    // Only an overlong form such as C0 80 gets here with zero; a plain NUL byte was copied above.
    if (cp == 0) continue;
    if (const EmojiInfo* info = GetEmoji(static_cast<int32_t>(cp))) {
      // Recorded before units grows, so it is the placeholder's own position: in "a", emoji, "b"
      // the index is 1.
      result.emplace_back(units, *info);
      AppendUtf8(out, kPlaceholder);
      ++units;
    } else {
      AppendUtf8(out, static_cast<char32_t>(cp));
      // Code points from 0x10000 up take a surrogate pair in UTF-16. Counting them as one would
      // shift every later index.
      units += cp >= 0x10000 ? 2 : 1;
    }
  }
  return result;
}

}  // namespace Core
