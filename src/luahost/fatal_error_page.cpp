/*
 * Builds the fatal-error page from the prefab pool, hangs it under the anchor node and turns a
 * click on its button into LuaState::CloseFatalErrorPage. The constructor runs CreatePage, which
 * fills the node map, before Init, which looks the button up in that map. The pool, the root node
 * and the Lua host are asked for through LuaState::Links() at the time of use.
 */
#include "luahost/fatal_error_page.h"

#include "luahost/lua_state.h"
#include "platform/engine/ui/controls.h"
#include "res/prefab_pool.h"
#include "res/rr_base.h"

namespace Core {

engine::SceneObject* FatalErrorPage::FatalErrorNode() {
  const LuaHostLinks& links = LuaState::Links();
  engine::SceneObject* root = links.rootSceneNode ? links.rootSceneNode() : nullptr;
  if (engine::IsNull(root)) return nullptr;
  auto* prefab = root->GetComponent<RRPrefab>();
  if (!prefab) return nullptr;
  for (const PrefabVar& v : prefab->Variables())
    if (v.Name == kAnchorName) return v.Node.Get();
  return nullptr;
}

FatalErrorPage::FatalErrorPage() {
  CreatePage();
  try {
    Init();
  } catch (...) {
    // When Init throws, the object was never fully constructed and its destructor does not run, so
    // the instance made by CreatePage has to be removed here before the error goes on.
    Destroy();
    throw;
  }
}

void FatalErrorPage::CreatePage() {
  const LuaHostLinks& links = LuaState::Links();
  PrefabPool* pool = links.prefabPool ? links.prefabPool() : nullptr;
  RRPrefab* inst = pool ? pool->CreatePrefab(kPrefabName) : nullptr;
  if (engine::IsNull(inst)) throw FatalErrorPageError(std::string("the content has no template ") + kPrefabName);
  if (engine::SceneObject* anchor = FatalErrorNode(); !engine::IsNull(anchor))
    inst->GetTransform()->SetParent(anchor->GetTransform(), false);
  _Prefab = engine::Handle<RRPrefab>(inst);
  // For a name listed twice the later node wins here, while FatalErrorNode returns the first.
  for (const PrefabVar& v : inst->Variables()) _Variables[v.Name] = v.Node;
}

void FatalErrorPage::Init() {
  engine::SceneObject* node = Variable(kButtonName);
  auto* button = node ? node->GetComponent<ui::Button>() : nullptr;
  if (!button)
    throw FatalErrorPageError(std::string(kPrefabName) + " has no node " + kButtonName + " with a button");
  button->OnClick().AddListener(&FatalErrorPage::OnButtonClick);
}

void FatalErrorPage::OnButtonClick() {
  const LuaHostLinks& links = LuaState::Links();
  if (LuaState* ls = links.luaState ? links.luaState() : nullptr) ls->CloseFatalErrorPage();
}

engine::SceneObject* FatalErrorPage::Variable(const std::string& name) const {
  auto it = _Variables.find(name);
  return it == _Variables.end() ? nullptr : it->second.Get();
}

void FatalErrorPage::Destroy() {
  // Fetched first, because the handle is cleared below; a second call then finds null and returns
  // early.
  RRPrefab* inst = _Prefab.Get();
  _Variables.clear();
  _Prefab = {};
  if (engine::IsNull(inst)) return;
  const LuaHostLinks& links = LuaState::Links();
  PrefabPool* pool = links.prefabPool ? links.prefabPool() : nullptr;
  engine::SceneObject* obj = inst->GetSceneObject();
  if (pool) pool->DestroyGameObject(obj);
  else engine::Object::Destroy(obj);
}

}  // namespace Core
