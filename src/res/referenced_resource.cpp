/*
 * Keeps the run-time side of a content file's record: its reference count, names and stored path,
 * the objects loaded from it and the handlers waiting for it. SetMainAndAllObjects fills the
 * object list and the lookup by name and type that the GetObject overloads read. IsDone follows
 * dependency positions through the current ResManager, which also supplies the path and the
 * language.
 */
#include "res/referenced_resource.h"

#include "base/text_format.h"

#include <vector>
#include "platform/engine/debug.h"
#include "res/res_manager.h"

namespace Core {

const char* ResStateName(ResState s) {
  switch (s) {
    case ResState::Init: return "Init";
    case ResState::Loading: return "Loading";
    case ResState::Reuse: return "Reuse";
    case ResState::Loaded: return "Loaded";
    case ResState::Failed: return "Failed";
    case ResState::Unloading: return "Unloading";
    case ResState::Unloaded: return "Unloaded";
  }
  return "Unknown";
}

void RefObject::Release() {
  // An inactive record keeps its count, so holders that let go after ResManager::Destroy change
  // nothing.
  if (!_Active) return;
  if (_RefCount <= 0) {
    engine::Debug::LogWarning("Release refObject that ref count[" + std::to_string(_RefCount) + "] is <= 0");
    return;
  }
  --_RefCount;
}

// For example "ui/box.prefab.ab" loses ".ab", then ".prefab", and gives "ui/box"; a name with no
// other dot, such as "logo.ab", gives "logo".
std::string ComputePureName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 3, ".ab") == 0) {
      i += 3;
      continue;
    }
    out.push_back(name[i++]);
  }
  size_t dot = out.rfind('.');
  if (dot != std::string::npos) out.erase(dot);
  return out;
}

void ReferencedResource::SetName(NullableString name) {
  _Name = std::move(name);
  _PureName = _Name ? NullableString(ComputePureName(*_Name)) : std::nullopt;
}

const std::string& ReferencedResource::Path() {
  if (!_PathInited) {
    ResManager* m = ResManager::Current();
    if (!m) throw engine::NullReferenceError("ReferencedResource.Path: there is no resource manager");
    _Path = m->GetFullPath(_Name.value_or(""), false);
    _PathInited = true;
  }
  return _Path;
}

bool ReferencedResource::IsDone() const {
  std::vector<const ReferencedResource*> path;
  return IsDoneOn(path);
}

// A manifest may list a cycle of dependencies; a record met again on the
// path counts as done (its own state is tested where the path began).
bool ReferencedResource::IsDoneOn(std::vector<const ReferencedResource*>& path) const {
  // The state is tested before the path: with A and B needing each other, A passes as Loaded, then
  // B, and A met again ends the walk as done.
  if (_ResState != ResState::Loaded) return false;
  if (!_Depends) return true;
  for (auto* p : path)
    if (p == this) return true;
  ResManager* m = ResManager::Current();
  if (!m) return true;
  path.push_back(this);
  bool done = true;
  for (int32_t i : *_Depends) {
    ResRef dep = m->GetResource(i, _BaseRes);
    // A position that has no record does not hold the answer back.
    if (dep && !dep->IsDoneOn(path)) {
      done = false;
      break;
    }
  }
  path.pop_back();
  return done;
}

void ReferencedResource::SetMainAndAllObjects(engine::Object* mainObj,
                                              std::optional<std::vector<engine::Object*>> allObjects) {
  _MainObject = engine::Handle<engine::Object>(mainObj);
  if (!allObjects) {
    _AllObjectArr.reset();
  } else {
    ObjectList list;
    list.reserve(allObjects->size());
    for (engine::Object* o : *allObjects) list.emplace_back(o);
    _AllObjectArr = std::move(list);
  }
  // The old lookup goes before the early return, so an empty or absent list cannot leave handles
  // to the previous objects in it.
  _AllObjectDict.reset();
  if (!_AllObjectArr || _AllObjectArr->empty()) return;
  ResManager* m = ResManager::Current();
  // The language tag is cut from the key, so callers ask for the plain name: with language "en",
  // an object "[en]logo" of a type named Sprite is filed under "logoSprite".
  std::string lanTag = Format("[{0}]", std::vector<std::string>{m ? m->Language() : std::string()});
  ObjectMap map;
  map.reserve(_AllObjectArr->size());
  for (auto& h : *_AllObjectArr) {
    engine::Object* o = h.Get();
    if (!o) continue;
    std::string key = o->Name();
    for (size_t at = key.find(lanTag); !lanTag.empty() && at != std::string::npos; at = key.find(lanTag, at))
      key.erase(at, lanTag.size());
    key += o->TypeName();
    map.emplace(std::move(key), h);  // the first object wins on a clash
  }
  _AllObjectDict = std::move(map);
}

// Compares the object's full name, language tag included, unlike the overload that takes a type.
engine::Object* ReferencedResource::GetObject(const std::string& name) const {
  if (!_AllObjectArr) throw engine::NullReferenceError("ReferencedResource.GetObject: no objects are loaded");
  for (auto& h : *_AllObjectArr)
    if (engine::Object* o = h.Get(); o && o->Name() == name) return o;
  return nullptr;
}

engine::Object* ReferencedResource::GetObject(const std::string& name, const std::string& typeName) const {
  if (!_AllObjectDict) return nullptr;
  // A file holding a single object answers on type alone, whatever name is asked; a type mismatch
  // falls through to the lookup.
  if (_AllObjectArr && _AllObjectArr->size() == 1) {
    engine::Object* only = (*_AllObjectArr)[0].Get();
    if (only && only->TypeName() == typeName) return only;
  }
  auto it = _AllObjectDict->find(name + typeName);
  return it == _AllObjectDict->end() ? nullptr : it->second.Get();
}

engine::Object* ReferencedResource::GetObject(int32_t index) const {
  if (!_AllObjectArr || index < 0 || static_cast<size_t>(index) >= _AllObjectArr->size()) return nullptr;
  return (*_AllObjectArr)[static_cast<size_t>(index)].Get();
}

std::vector<engine::Object*> ReferencedResource::GetAllAssets(const std::string& typeName) const {
  if (!_AllObjectArr) throw engine::NullReferenceError("ReferencedResource.GetAllAssets: no objects are loaded");
  std::vector<engine::Object*> out;
  for (auto& h : *_AllObjectArr)
    if (engine::Object* o = h.Get(); o && o->TypeName() == typeName) out.push_back(o);
  return out;
}

void ReferencedResource::OnLoadAsyncCompleted(bool succ) {
  if (_Completed.empty()) return;
  // Holds the record alive through the loop, even if a handler drops the last other reference; the
  // record must therefore be owned by a shared_ptr.
  ResRef self = shared_from_this();
  auto handlers = _Completed;  // a handler may add or clear handlers while it runs
  for (auto& h : handlers)
    if (h) h(succ, self);
  ClearComplatedDelegate();
}

std::string ReferencedResource::ToString() const { return Format("{0} - {1}", std::vector<std::string>{kFullName, _Name.value_or("")}); }

}  // namespace Core
