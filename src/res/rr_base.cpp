/*
 * Manages the single reference a component holds on a resource record, and restores, copies and
 * remaps the prefab data beside it. Replacing the record or destroying the component gives the old
 * reference back through the current ResManager, when there is one. RRPrefab::Clone leaves that
 * reference out, so a copy does not release what it did not take.
 */
#include "res/rr_base.h"

#include <nlohmann/json.hpp>

#include "res/res_manager.h"

namespace Core {

void RRBase::SetResource(ResRef res) {
  // The caller keeps its extra reference in this case, as RRSprite::SetSpriteName allows for.
  if (res == _Resource) return;
  if (_Resource)
    if (ResManager* m = ResManager::Current()) m->UnloadResource(_Resource, false);
  _Resource = std::move(res);
}

void RRBase::OnEngineDestroy() {
  if (!_Resource) return;
  ResManager* m = ResManager::Current();
  if (!m) return;  // shutting down: nothing to give back to
  // Emptied first, so a nested call finds nothing to release twice.
  ResRef held = std::move(_Resource);
  _Resource = nullptr;
  m->UnloadResource(held, false);
}

std::shared_ptr<engine::Component> RRPrefab::Clone() const {
  auto c = std::make_shared<RRPrefab>();
  c->_PrefabName = _PrefabName;
  c->_Variables = _Variables;
  return c;
}

void RRPrefab::RestoreFields(const content::SerializedFields& fields) {
  if (const std::string* name = fields.String("_PrefabName")) _PrefabName = *name;
  if (const nlohmann::json* list = fields.Find("_Variables"); list && list->is_array())
    for (const auto& v : *list) {
      if (!v.is_object()) continue;
      PrefabVar pv;
      if (auto n = v.find("Name"); n != v.end() && n->is_string()) pv.Name = n->get<std::string>();
      if (auto n = v.find("Node"); n != v.end()) pv.Node = engine::Handle<engine::SceneObject>(fields.Node(*n));
      _Variables.push_back(std::move(pv));
    }
}

std::optional<engine::FieldDecls> RRPrefab::RestoredFields() const {
  return engine::FieldDecls{{"_PrefabName"}, {"_Variables"}};
}

void RRPrefab::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  for (PrefabVar& v : _Variables)
    if (engine::SceneObject* n = v.Node.Get()) v.Node = engine::Handle<engine::SceneObject>(map(n));
}

}  // namespace Core
