/*
 * Gives the component registry a factory for EmojiText and one for InputDelEmoji, each returning a
 * new default-constructed instance.
 */
#include "ui/register.h"

#include "platform/engine/scene.h"
#include "ui/emoji_text.h"
#include "ui/input_del_emoji.h"

namespace Core {

void RegisterUIComponents() {
  engine::ComponentRegistry::Register(EmojiText::kTypeName, [] { return std::make_shared<EmojiText>(); });
  engine::ComponentRegistry::Register(InputDelEmoji::kTypeName, [] { return std::make_shared<InputDelEmoji>(); });
}

}  // namespace Core
