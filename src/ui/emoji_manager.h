// The emoji table: code points mapped to cells of the emoji atlas, the
// material that draws text and atlas cells in one pass, and the scan that
// replaces table emoji in a text with a full-width placeholder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/const_info.h"
#include "platform/content/assets.h"
#include "res/referenced_resource.h"

namespace Core {

// One row of "emoji.txt".
struct EmojiInfo {
  std::string codeStr;   // column 0 as written, delimiters included
  int32_t keyemoji = 0;  // the code point
  float x = 0;           // left edge of the atlas cell (texture coordinates)
  float y = 0;           // bottom edge
  float size = 0;        // side of the square cell
  std::string pathkey;   // column 6 up to its first "."
};

// One emoji found in a string: `index` is the placeholder's position in the
// display string (UTF-16 code units) until mesh building turns it into the
// number of the quad that draws it. It refers to the table's row (which it
// keeps alive), so a scan copies no row.
struct EmojiIndex {
  EmojiIndex(int32_t index, std::shared_ptr<const EmojiInfo> emojiInfo)
      : index(index), emojiInfo(std::move(emojiInfo)) {}
  int32_t index;
  std::shared_ptr<const EmojiInfo> emojiInfo;
};

class EmojiManager {
 public:
  static constexpr const char* kMaterialRes = "HXMPEmoji.mat";
  static constexpr const char* kTableFile = "emoji.txt";
  static constexpr char32_t kPlaceholder = U'\u53E3';  // "口"

  static bool IsNewInterface() { return true; }
  // The root's manager, which emoji texts draw with; null when there is no
  // live root (GameMain sets it).
  static EmojiManager* Root();
  static void SetRoot(EmojiManager* m);

  // Once only: loads the material resource and, when it holds the material,
  // the table.
  void InitEmoji();
  void UnLoadEmojiRes();

  const EmojiInfo* GetEmoji(int32_t code) const;
  // A code string of the table's form: one delimiter, hexadecimal digits, one
  // delimiter (a code no table can hold, such as "<110000>", finds nothing).
  // Throws std::invalid_argument for anything else.
  const EmojiInfo* GetEmoji(const std::string& codeStr) const;
  // The emoji of `str` that the table has, in text order; `emojiText` gets
  // the display string, each of them replaced by the placeholder.
  std::vector<EmojiIndex> GetEmojiList(const NullableString& str, std::string& emojiText) const;
  content::Material* GetMat() const { return sEmojiMat; }

  // Adds the rows of a table text to the dictionary. A malformed row (a code
  // past U+10FFFF, a number that does not parse or is not finite, ...) is
  // logged with `fileName` and its line number and ends the reading; the rows
  // before it stay. Returns the number of rows added.
  int LoadTable(std::string_view text, const std::string& fileName);

  bool sInited = false;
  std::unordered_map<int32_t, std::shared_ptr<const EmojiInfo>> sEmojiConvertedDic;
  content::Material* sEmojiMat = nullptr;  // owned by sHXMPEmojiRes
  ResRef sHXMPEmojiRes;
};

}  // namespace Core
