/*
 * Registers both components with the engine's registry during static initialisation, and
 * implements how they are copied and how their fields are loaded from JSON.
 */
#include "platform/content/ui_components.h"

namespace ui {

namespace {
const bool kRegistered = [] {
  engine::ComponentRegistry::Register(Image::kTypeName, [] { return engine::MakeComponent<Image>(); });
  engine::ComponentRegistry::Register(Text::kTypeName, [] { return engine::MakeComponent<Text>(); });
  return true;
}();
}  // namespace

std::shared_ptr<engine::Component> Image::Clone() const {
  (void)kRegistered;
  auto c = std::make_shared<Image>();
  c->sprite_ = sprite_;
  return c;
}

void Image::RestoreFields(const content::SerializedFields& fields) {
  // An absent key leaves the sprite as it was, while a value that yields no Sprite clears it,
  // because the failed dynamic_cast gives null.
  if (auto it = fields.Json().find("sprite"); it != fields.Json().end())
    sprite_ = engine::Handle<content::Sprite>(dynamic_cast<content::Sprite*>(fields.Asset(*it)));
}

std::shared_ptr<engine::Component> Text::Clone() const {
  (void)kRegistered;
  auto c = std::make_shared<Text>();
  c->text_ = text_;
  return c;
}

void Text::RestoreFields(const content::SerializedFields& fields) {
  if (auto it = fields.Json().find("text"); it != fields.Json().end() && it->is_string()) text_ = it->get<std::string>();
}

}  // namespace ui
