/*
 * Registers the resource components by type name and implements the sprite and text ones. A new
 * sprite name leads through the sprite index to its atlas, whose reference the component then
 * holds, and the sprite goes to the Image on the same scene object. A text component turns its key
 * into a string through the language hook, on Awake or on request.
 */
#include "res/rr_components.h"

#include <nlohmann/json.hpp>

#include "res/res_components.h"

#include "base/script_hooks.h"
#include "platform/engine/ui/text.h"
#include "res/res_manager.h"

namespace Core {

void RegisterResComponents() {
  engine::ComponentRegistry::Register(RRPrefab::kTypeName, [] { return engine::MakeComponent<RRPrefab>(); });
  engine::ComponentRegistry::Register(RRSprite::kTypeName, [] { return engine::MakeComponent<RRSprite>(); });
  engine::ComponentRegistry::Register(RRText::kTypeName, [] { return engine::MakeComponent<RRText>(); });
}

void RRSprite::SetSpriteName(NullableString name) {
  // Also keeps an unchanged name from loading again.
  if (name == _SpriteName) return;
  _SpriteName = std::move(name);
  ResManager* m = ResManager::Current();
  ResRef res;
  content::Sprite* sprite = nullptr;
  if (m) {
    if (std::shared_ptr<SpriteInfo> info = m->GetSpriteInfo(_SpriteName)) {
      res = m->LoadResource(info->TextureName());
      if (res) sprite = res->GetObject<content::Sprite>(*_SpriteName);
    }
  }
  // Two sprites of one atlas: the load just made added a second reference, which goes back here
  // because SetResource ignores an equal record.
  if (res && res == _Resource)
    m->UnloadResource(res, false);  // the component keeps the one it holds
  else
    SetResource(res);
  if (engine::SceneObject* so = GetSceneObject())
    if (auto* image = so->GetComponent<ui::Image>()) image->SetSprite(sprite);
}

std::shared_ptr<engine::Component> RRSprite::Clone() const { return std::make_shared<RRSprite>(); }

void RRText::ResetText() {
  if (_LanguageKey.empty()) return;
  const auto& language = ScriptHooks::Current().language;
  if (!language) return;
  std::optional<std::string> text = language(_LanguageKey);
  // No translation leaves the text that is there.
  if (!text || text->empty()) return;
  if (engine::SceneObject* so = GetSceneObject())
    if (auto* t = so->GetComponent<ui::Text>()) t->SetText(*text);
}

std::shared_ptr<engine::Component> RRText::Clone() const {
  auto c = std::make_shared<RRText>();
  c->_LanguageKey = _LanguageKey;
  return c;
}

void RRText::RestoreFields(const content::SerializedFields& fields) {
  if (const std::string* key = fields.String("_LanguageKey")) _LanguageKey = *key;
}

std::optional<engine::FieldDecls> RRText::RestoredFields() const {
  return engine::FieldDecls{{"_LanguageKey"}};
}

}  // namespace Core
