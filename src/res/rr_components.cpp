#include "res/rr_components.h"

#include "app/game_main.h"
#include "platform/engine/ui/graphic.h"
#include "res/res_manager.h"

namespace Core {

namespace {
const bool kRegistered = [] {
  engine::ComponentRegistry::Register(RRSprite::kTypeName, [] { return std::make_shared<RRSprite>(); });
  engine::ComponentRegistry::Register(RRText::kTypeName, [] { return std::make_shared<RRText>(); });
  return true;
}();
}  // namespace

void RRSprite::SetSpriteName(NullableString name) {
  (void)kRegistered;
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
  LuaState* lua = GameMain::LuaState();
  if (!lua) return;
  std::optional<std::string> text = lua->GetLanguage(_LanguageKey);
  if (!text || text->empty()) return;
  if (engine::SceneObject* so = GetSceneObject())
    if (auto* t = so->GetComponent<ui::Text>()) t->SetText(*text);
}

std::shared_ptr<engine::Component> RRText::Clone() const {
  (void)kRegistered;
  auto c = std::make_shared<RRText>();
  c->_LanguageKey = _LanguageKey;
  return c;
}

void RRText::RestoreFields(const content::SerializedFields& fields) {
  if (auto it = fields.Json().find("LanguageKey"); it != fields.Json().end() && it->is_string())
    _LanguageKey = it->get<std::string>();
}

}  // namespace Core
