// The object-template pool: instances that were given back wait, inactive,
// under one holder object and are handed out again by template name. When
// the resource manager drops its records, the instances parked from them go
// too: their bundles, and so their templates' assets, are closed.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine/scene.h"
#include "res/rr_base.h"

namespace Core {

class PrefabPool {
 public:
  // Makes the holder object "PoolParent", inactive.
  PrefabPool();
  PrefabPool(const PrefabPool&) = delete;
  PrefabPool& operator=(const PrefabPool&) = delete;

  // A parked instance of that name (the oldest), else a new instance from the
  // template; null, with an error line, when there is none.
  RRPrefab* CreatePrefab(const std::string& name);
  // Parks the instance under its PrefabName, or destroys it while pooling is off.
  void PushPrefab(RRPrefab* prefabComp);
  void DestroyGameObject(engine::SceneObject* obj);
  void Init() { _Inited = true; }
  bool Inited() const { return _Inited; }
  void SetInited(bool v) { _Inited = v; }
  // Destroys every parked instance that still exists; the holder stays.
  void ClearPool();
  void Destroy();

  engine::SceneObject* PoolParent() const { return _PoolParent.Get(); }
  using PoolMap = std::unordered_map<std::string, std::deque<engine::Handle<RRPrefab>>>;
  const PoolMap& Pool() const { return _Pool; }

 private:
  // Destroys the parked instances whose record has been dropped.
  void LetGoOfDroppedRecords();

  PoolMap _Pool;
  engine::Handle<engine::SceneObject> _PoolParent;
  std::shared_ptr<void> _RecordsWatch;
  bool _Inited = false;
};

}  // namespace Core
