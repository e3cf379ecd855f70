// Text logic of the UI components: the emoji table and the sensitive-word filter.
#include "script/bindings/bindings.h"
#include "ui/emoji_manager.h"
#include "ui/emoji_text.h"
#include "ui/input_del_emoji.h"
#include "ui/trie.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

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

  Class<EmojiIndex>(s, "Core.EmojiIndex")
      .Value()
      .Ctor([](int32_t index, EmojiInfo info) { return EmojiIndex(index, std::make_shared<EmojiInfo>(std::move(info))); })
      .Field("index", &EmojiIndex::index)
      // Read as a copy of the row, assigned as a new one.
      .Property("emojiInfo", [](const EmojiIndex& e) { return e.emojiInfo ? *e.emojiInfo : EmojiInfo(); },
                [](EmojiIndex& e, EmojiInfo info) { e.emojiInfo = std::make_shared<EmojiInfo>(std::move(info)); });

  using M = EmojiManager;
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
                std::vector<EmojiIndex> list = m.GetEmojiList(str, emojiText);
                return std::make_tuple(std::move(list), std::move(emojiText));
              })
      .Method("GetMat", [](const M& m) -> engine::Object* { return m.GetMat(); });
}

void BindTrie(luabind::State& s) {
  Class<Trie>(s, "Core.Trie")
      .Ctor<>()
      // A sequence of strings, or nil before InitFilter; assigning replaces the list.
      .Property("words", &Trie::WordsUtf8, &Trie::SetWordsUtf8)
      .Method("InitFilter", &Trie::InitFilter)
      .Method("Filter", [](const Trie& t, const NullableString& text) { return t.Filter(text); });
}

void BindComponents(luabind::State& s) {
  Class<EmojiText>(s, "Core.EmojiText").Base<ui::Text>().Component();
  Class<InputDelEmoji>(s, "Core.InputDelEmoji")
      .Base<ui::InputField>()
      .Component()
      .Property("patten", [](const InputDelEmoji& f) { return f.patten(); }, &InputDelEmoji::SetPatten)
      .Method("AddPatterns", &InputDelEmoji::AddPatterns)
      .Method("ClearPatterns", [](InputDelEmoji& f, const NullableString& s) { f.ClearPatterns(s.value_or("")); });
}

}  // namespace

void BindUI(luabind::State& s) {
  BindEmoji(s);
  BindTrie(s);
  BindComponents(s);
}

}  // namespace Core::Bindings
