/*
 * Maps each component's kTypeName to a factory that makes a fresh component, so that one can be
 * created from its name alone.
 */
#include "ui/text_components.h"

#include "platform/engine/scene.h"
#include "ui/emoji_text.h"
#include "ui/input_del_emoji.h"

namespace Core {

void RegisterTextComponents() {
  engine::ComponentRegistry::Register(EmojiText::kTypeName, [] { return engine::MakeComponent<EmojiText>(); });
  engine::ComponentRegistry::Register(InputDelEmoji::kTypeName, [] { return engine::MakeComponent<InputDelEmoji>(); });
}

}  // namespace Core
