/*
 * Keeps returned prefab instances by name under an inactive holder object and hands them out again
 * before creating new ones. CreatePrefab takes from the front of a name's list and PushPrefab adds
 * to its end. A watch on the resource manager also removes instances whose records are no longer
 * active.
 */
#include "res/prefab_pool.h"

#include <vector>

#include "base/log.h"
#include "res/name_hints.h"
#include "res/res_manager.h"

namespace Core {

PrefabPool::PrefabPool()
    : _RecordsWatch(ResManager::Watch({.started = {}, .emptied = [this] { LetGoOfDroppedRecords(); }})) {
  engine::SceneObject* holder = engine::SceneObject::Create("PoolParent");
  holder->SetActive(false);
  _PoolParent = engine::Handle<engine::SceneObject>(holder);
}

RRPrefab* PrefabPool::CreatePrefab(const std::string& name) {
  auto& list = _Pool[name];
  if (!list.empty()) {
    engine::Handle<RRPrefab> first = list.front();
    list.pop_front();
    return first.Get();  // null when it was destroyed from elsewhere meanwhile
  }
  ResManager* m = ResManager::Current();
  engine::SceneObject* obj = m ? m->CreateFromPrefab(name) : nullptr;
  if (obj)
    if (auto* comp = obj->GetComponent<RRPrefab>()) return comp;
  Log::ErrorLog("Cannot find prefab {0}", name);
  if (m) NameHints::NoTemplate(*m, "CreatePrefab", name);
  return nullptr;
}

void PrefabPool::PushPrefab(RRPrefab* prefabComp) {
  if (engine::IsNull(prefabComp)) return;
  // Once Destroy has cleared this flag, a returned instance is destroyed instead of being kept.
  if (!_Inited) {
    DestroyGameObject(prefabComp->GetSceneObject());
    return;
  }
  auto& list = _Pool[prefabComp->PrefabName()];
  if (engine::SceneObject* holder = _PoolParent.Get())
    prefabComp->GetTransform()->SetParent(holder->GetTransform(), false);
  list.emplace_back(prefabComp);
}

void PrefabPool::DestroyGameObject(engine::SceneObject* obj) { engine::Object::Destroy(obj); }

void PrefabPool::ClearPool() {
  for (auto& [name, list] : _Pool)
    for (auto& h : list)
      if (RRPrefab* p = h.Get())
        if (engine::SceneObject* so = p->GetSceneObject(); !engine::IsNull(so)) DestroyGameObject(so);
  _Pool.clear();
}

void PrefabPool::LetGoOfDroppedRecords() {
  // Objects are collected first and destroyed after the walk, so nothing that destruction sets off
  // can touch a list while erase_if is working on it.
  std::vector<engine::SceneObject*> gone;
  for (auto& [name, list] : _Pool)
    std::erase_if(list, [&gone](const engine::Handle<RRPrefab>& h) {
      RRPrefab* p = h.Get();
      if (!p || !p->Resource() || p->Resource()->Active()) return false;
      gone.push_back(p->GetSceneObject());
      return true;
    });
  for (engine::SceneObject* obj : gone) DestroyGameObject(obj);
}

void PrefabPool::Destroy() {
  // Cleared before the pool is emptied, so an instance pushed back from then on cannot refill it.
  _Inited = false;
  ClearPool();
}

}  // namespace Core
