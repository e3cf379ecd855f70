#include "ui/emoji_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// A decimal number, spaces around it allowed; not NaN nor infinite.
bool ParseFloat(std::string_view s, float& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

constexpr int64_t kNotACode = -1;
constexpr int64_t kPastUnicode = 0x110000;  // any value beyond the last code point

// The value of a code string: the hexadecimal digits between its first and
// last character; kNotACode when it is not of that form, kPastUnicode for
// any value above U+10FFFF.
int64_t CodeOf(std::string_view s) {
  if (s.empty()) return kNotACode;
  const size_t first = DecodeUtf8At(s, 0).size;
  size_t last = first;  // start of the last character
  for (size_t i = first; i < s.size(); i += DecodeUtf8At(s, i).size) last = i;
  if (last <= first) return kNotACode;
  int64_t v = 0;
  for (char c : s.substr(first, last - first)) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return kNotACode;
    v = std::min(v * 16 + d, kPastUnicode);
  }
  return v;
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

int EmojiManager::LoadTable(std::string_view text, const std::string& fileName) {
  int added = 0;
  int lineNo = 0;
  for (size_t start = 0; start <= text.size(); ++lineNo) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
    if (cols.size() < 7) return fail("fewer than seven columns");
    auto info = std::make_shared<EmojiInfo>();
    info->codeStr = std::string(cols[0]);
    const int64_t code = CodeOf(cols[0]);
    if (code < 0 || code >= kPastUnicode) return fail("bad code " + info->codeStr);
    info->keyemoji = static_cast<int32_t>(code);
    for (auto [col, out] : {std::pair{3, &info->x}, {4, &info->y}, {5, &info->size}})
      if (!ParseFloat(cols[col], *out)) return fail("bad number " + std::string(cols[col]));
    info->pathkey = std::string(cols[6].substr(0, cols[6].find('.')));
    if (sEmojiConvertedDic.count(info->keyemoji)) return fail("repeated code " + info->codeStr);
    sEmojiConvertedDic.emplace(info->keyemoji, std::move(info));
    ++added;
  }
  return added;
}

const EmojiInfo* EmojiManager::GetEmoji(int32_t code) const {
  auto it = sEmojiConvertedDic.find(code);
  return it == sEmojiConvertedDic.end() ? nullptr : it->second.get();
}

const EmojiInfo* EmojiManager::GetEmoji(const std::string& codeStr) const {
  const int64_t code = CodeOf(codeStr);
  if (code < 0) throw std::invalid_argument("EmojiManager.GetEmoji: not a code string: " + codeStr);
  return code < kPastUnicode ? GetEmoji(static_cast<int32_t>(code)) : nullptr;
}

// The scan reads the text with the decoder the layout uses, so that each
// character it counts is one the generator lays out: an ill-formed subpart is
// written to the display string as the U+FFFD the generator would make of it.
std::vector<EmojiIndex> EmojiManager::GetEmojiList(const NullableString& str, std::string& emojiText) const {
  emojiText.clear();
  std::vector<EmojiIndex> result;
  if (!str || str->empty()) return result;
  std::string_view s = *str;
  std::string& out = emojiText;
  out.reserve(s.size());
  int32_t units = 0;  // length of the output in UTF-16 code units
  for (size_t p = 0; p < s.size();) {
    const Utf8Char c = DecodeUtf8At(s, p);
    p += c.size;
    auto it = c.cp < 0x80 ? sEmojiConvertedDic.end() : sEmojiConvertedDic.find(static_cast<int32_t>(c.cp));
    if (it != sEmojiConvertedDic.end()) {
      result.emplace_back(units, it->second);
      AppendUtf8(out, kPlaceholder);
      ++units;
    } else {
      AppendUtf8(out, c.cp);
      units += c.cp >= 0x10000 ? 2 : 1;
    }
  }
  return result;
}

}  // namespace Core
