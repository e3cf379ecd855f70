// Text logic of the UI components: the emoji table and the sensitive-word filter.
#include <string_view>

#include "script/bindings/bindings.h"
#include "ui/emoji_manager.h"
#include "ui/emoji_text.h"
#include "ui/input_del_emoji.h"
#include "ui/trie.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Turns a table lookup's pointer into an optional copy of the row. Null, meaning no such emoji,
// becomes nullopt, which both GetEmoji overloads below give back to the script as nil. Because the
// row is copied, a script that changes the EmojiInfo it was given leaves the manager's table as it
// was.
std::optional<EmojiInfo> Found(const EmojiInfo* info) { return info ? std::optional<EmojiInfo>(*info) : std::nullopt; }

void BindEmoji(luabind::State& s) {
  Class<EmojiInfo>(s, "Core.EmojiInfo")
      .Value()
      .Ctor<>()
      .Field("codeStr", &EmojiInfo::codeStr)
      .Field("keyemoji", &EmojiInfo::keyemoji)
      .Field("x", &EmojiInfo::x)
      .Field("y", &EmojiInfo::y)
      .Field("size", &EmojiInfo::size)
      .Field("pathkey", &EmojiInfo::pathkey);

  // The script passes the row by value, and the constructor moves it into a fresh shared_ptr,
  // since EmojiIndex holds its row by shared pointer. Reading emojiInfo gives a copy, or a default
  // EmojiInfo when the pointer is null, so a script never has to test for nil. Setting a field on
  // that copy, as in e.emojiInfo.x = 0.5, does not reach the index: change the copy, then assign
  // it back. The assignment makes a new row and so leaves other holders of the old one alone.
  Class<EmojiIndex>(s, "Core.EmojiIndex")
      .Value()
      .Ctor([](int32_t index, EmojiInfo info) { return EmojiIndex(index, std::make_shared<EmojiInfo>(std::move(info))); })
      .Field("index", &EmojiIndex::index)
      // Read as a copy of the row, assigned as a new one.
      .Property("emojiInfo", [](const EmojiIndex& e) { return e.emojiInfo ? *e.emojiInfo : EmojiInfo(); },
                [](EmojiIndex& e, EmojiInfo info) { e.emojiInfo = std::make_shared<EmojiInfo>(std::move(info)); });

  using M = EmojiManager;
  // GetEmoji is registered twice under one name, once for a numeric code point and once for a code
  // string, and both go through Found. sInited and sHXMPEmojiRes have no setter, so scripts change
  // them only through the manager's own methods.
  Class<M>(s, "Core.EmojiManager")
      .Ctor<>()
      .Property("sInited", [](const M& m) { return m.sInited; })
      .Property("sHXMPEmojiRes", [](const M& m) { return m.sHXMPEmojiRes; })
      .StaticProperty("IsNewInterface", [] { return M::IsNewInterface(); })
      .Method("InitEmoji", &M::InitEmoji)
      .Method("UnLoadEmojiRes", &M::UnLoadEmojiRes)
      .Method("GetEmoji", [](const M& m, int32_t code) { return Found(m.GetEmoji(code)); })
      .Method("GetEmoji", [](const M& m, const std::string& codeStr) { return Found(m.GetEmoji(codeStr)); })
      // The list and the display string, as two results.
      .Method("GetEmojiList",
              [](const M& m, const NullableString& str) {
                std::string emojiText;
                // GetEmojiList fills emojiText as an output parameter while it builds the list.
                // The two belong together: each index counts characters in the display text, where
                // a placeholder stands for the emoji, and not in the string passed in. A script
                // that uses the indexes on its original text will land on the wrong characters
                // once a code longer than its placeholder has been replaced.
                std::vector<EmojiIndex> list = m.GetEmojiList(str, emojiText);
                return std::make_tuple(std::move(list), std::move(emojiText));
              })
      .Method("GetMat", [](const M& m) -> engine::Object* { return m.GetMat(); });
}

void BindTrie(luabind::State& s) {
  // The words property goes through the UTF-8 accessors, so scripts exchange plain Lua strings
  // whatever form the trie uses inside. Filter takes a NullableString, so a nil text gets through
  // the binding and is left to Trie::Filter to handle.
  Class<Trie>(s, "Core.Trie")
      .Ctor<>()
      // A sequence of strings, or nil before InitFilter; assigning replaces the list.
      .Property("words", &Trie::WordsUtf8, &Trie::SetWordsUtf8)
      .Method("InitFilter", &Trie::InitFilter)
      .Method("Filter", [](const Trie& t, const NullableString& text) { return t.Filter(text); });
}

void BindComponents(luabind::State& s) {
  Class<EmojiText>(s, "Core.EmojiText").Base<ui::Text>().Component();
  // patten and AddPatterns work on the same patterns: the property hands over the whole set, the
  // method adds to it. ClearPatterns accepts nil because value_or puts a string in its place
  // before the native call.
  Class<InputDelEmoji>(s, "Core.InputDelEmoji")
      .Base<ui::InputField>()
      .Component()
      .Property("patten", [](const InputDelEmoji& f) { return f.patten(); }, &InputDelEmoji::SetPatten)
      .Method("AddPatterns", &InputDelEmoji::AddPatterns)
      .Method("ClearPatterns", [](InputDelEmoji& f, const NullableString& s) { f.ClearPatterns(s.value_or("")); });
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.EmojiIndex -- where an emoji stands in a text
Core.EmojiIndex(index, emojiInfo) -- an emoji at a character index
Core.EmojiIndex.emojiInfo -- the emoji
Core.EmojiIndex.index -- the index of its character in the display text
Core.EmojiInfo -- one emoji of the table: its code and its cell in the atlas
Core.EmojiInfo() -- an empty entry
Core.EmojiInfo.codeStr -- the code as written in emoji.txt
Core.EmojiInfo.keyemoji -- the code point
Core.EmojiInfo.pathkey -- the image file name without its extension
Core.EmojiInfo.size -- the side of its square cell, in texture coordinates
Core.EmojiInfo.x -- the left edge of its cell, in texture coordinates
Core.EmojiInfo.y -- the bottom edge of its cell, in texture coordinates
Core.EmojiManager -- the emoji table from emoji.txt and its material
Core.EmojiManager() -- a manager of its own (the game's is GameMain.EmojiManager)
Core.EmojiManager.IsNewInterface -- always true
Core.EmojiManager.GetEmoji(key) -- the emoji of a code point or of a code string, or nil
Core.EmojiManager.GetEmojiList(text) -- the emojis of a text with their indexes, and the text with each emoji
  replaced by a placeholder character
Core.EmojiManager.GetMat() -- the emoji material
Core.EmojiManager.InitEmoji() -- loads the material HXMPEmoji.mat and the table emoji.txt (once)
Core.EmojiManager.UnLoadEmojiRes() -- gives the material's bundle back
Core.EmojiManager.sHXMPEmojiRes -- the record of the material's bundle
Core.EmojiManager.sInited -- whether InitEmoji has run
Core.EmojiText -- a Text that shows emojis from the emoji table in its text
Core.InputDelEmoji -- an InputField that refuses each typed character one of its patterns matches
Core.InputDelEmoji.AddPatterns(pattern) -- adds a regular expression of characters to refuse
Core.InputDelEmoji.ClearPatterns(unused) -- removes every pattern (the argument is not used)
Core.InputDelEmoji.patten -- the patterns in use
Core.Trie -- the word filter from filter.txt
Core.Trie() -- a filter of its own (the game's is GameMain.Trie)
Core.Trie.Filter(text) -- the text with the listed words in it masked by asterisks
Core.Trie.InitFilter() -- reads filter.txt (words separated by |)
Core.Trie.words -- the listed words
)doc";

}  // namespace

// Entry point for this group of classes. The documentation is keyed by the registered names, so a
// class or member renamed in a binder needs the same change in kApiDocs, or the listing will
// describe a name that scripts cannot use.
void BindUI(luabind::State& s) {
  s.Document(kApiDocs);
  BindEmoji(s);
  BindTrie(s);
  BindComponents(s);
}

}  // namespace Core::Bindings
