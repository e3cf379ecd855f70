// Reference-counted records of content files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/const_info.h"
#include "platform/content/asset_bundle.h"
#include "platform/engine/object.h"

namespace Core {

// The values are the type byte of a manifest entry, cast directly by ReadManifest, so renumbering
// them would misread existing files. Bundle and GameBundle, 1 and 3, are the types that carry a
// dependency list.
enum class GameResType : int32_t { Raw = 0, Bundle = 1, GameRaw = 2, GameBundle = 3, EditorRaw = 50, EditorRes = 51 };

// A load runs from Init through Loading to Loaded or Failed. Unloading means the count has dropped
// to zero and the record is parked with its contents; taken back from there, it passes through
// Reuse while its dependencies are counted again. Unloaded follows DestroyResource, and a load may
// start afresh from it.
enum class ResState : int32_t { Init = 0, Loading = 1, Reuse = 2, Loaded = 3, Failed = 4, Unloading = 5, Unloaded = 6 };

const char* ResStateName(ResState s);

// A plain, non-atomic count with an on/off switch, so changes from several threads need outside
// locking. Reaching zero frees nothing here: the caller of Release looks at the count and acts on
// it.
class RefObject {
 public:
  virtual ~RefObject() = default;

  bool Active() const { return _Active; }
  void SetActive(bool v) { _Active = v; }
  int32_t RefCount() const { return _RefCount; }

  void AddRef() { ++_RefCount; }
  virtual void Release();
  bool IsUnused() const { return _RefCount <= 0; }

 protected:
  int32_t _RefCount = 0;
  bool _Active = true;
};

class ReferencedResource;
using ResRef = std::shared_ptr<ReferencedResource>;

class ReferencedResource : public RefObject, public std::enable_shared_from_this<ReferencedResource> {
 public:
  using OnCompletedDelegate = std::function<void(bool success, const ResRef& refRes)>;
  using ObjectList = std::vector<engine::Handle<engine::Object>>;
  using ObjectMap = std::unordered_map<std::string, engine::Handle<engine::Object>>;

  static constexpr const char* kFullName = "Core.ReferencedResource";

  bool BaseRes() const { return _BaseRes; }
  void SetBaseRes(bool v) { _BaseRes = v; }
  std::vector<OnCompletedDelegate>& Completed() { return _Completed; }
  void SetCompleted(std::vector<OnCompletedDelegate> v) { _Completed = std::move(v); }
  const NullableString& Name() const { return _Name; }
  void SetName(NullableString name);
  GameResType ResType() const { return _ResType; }
  void SetResType(GameResType t) { _ResType = t; }
  ResState State() const { return _ResState; }
  void SetState(ResState s) { _ResState = s; }
  const NullableString& ErrMsg() const { return _ErrMsg; }
  void SetErrMsg(NullableString m) { _ErrMsg = std::move(m); }
  const std::optional<std::vector<int32_t>>& Depends() const { return _Depends; }
  void SetDepends(std::optional<std::vector<int32_t>> d) { _Depends = std::move(d); }
  const std::shared_ptr<content::AssetBundle>& Bundle() const { return _Bundle; }
  void SetBundle(std::shared_ptr<content::AssetBundle> b) { _Bundle = std::move(b); }
  float Timeout() const { return _Timeout; }
  void SetTimeout(float t) { _Timeout = t; }
  int32_t DependsLoadingCount() const { return _DependsLoadingCount; }
  void SetDependsLoadingCount(int32_t n) { _DependsLoadingCount = n; }

  const NullableString& PureName() const { return _PureName; }
  // The stored file's location, computed once (the empty string when the
  // file exists nowhere).
  const std::string& Path();
  bool IsDone() const;
  const std::optional<ObjectList>& AllObjects() const { return _AllObjectArr; }
  engine::Object* MainObject() const { return _MainObject.Get(); }
  // Holds the main object as is (a scene bundle holds its bundle there).
  void SetMainObject(engine::Object* o) { _MainObject = engine::Handle<engine::Object>(o); }

  void SetMainAndAllObjects(engine::Object* mainObj, std::optional<std::vector<engine::Object*>> allObjects);
  // Throws NullReferenceError when no objects have been loaded.
  engine::Object* GetObject(const std::string& name) const;
  engine::Object* GetObject(const std::string& name, const std::string& typeName) const;
  engine::Object* GetObject(int32_t index) const;
  template <class T>
  T* GetObject(const std::string& name) const {
    // The lookup compares type names exactly, so asking for a base class does not find an object
    // that reports a derived type's name.
    return dynamic_cast<T*>(GetObject(name, content::TypeNameOf<T>()));
  }
  template <class T>
  T* GetObject(int32_t index) const {
    // By position no type name is compared; an object of another type becomes null through the
    // cast.
    return dynamic_cast<T*>(GetObject(index));
  }
  // Throws NullReferenceError when no objects have been loaded.
  std::vector<engine::Object*> GetAllAssets(const std::string& typeName) const;
  template <class T>
  std::vector<T*> GetAllAssets() const {
    std::vector<T*> out;
    for (engine::Object* o : GetAllAssets(content::TypeNameOf<T>())) out.push_back(static_cast<T*>(o));
    return out;
  }

  void OnLoadAsyncCompleted(bool succ);
  void ClearComplatedDelegate() { _Completed.clear(); }
  std::string ToString() const;

 private:
  bool IsDoneOn(std::vector<const ReferencedResource*>& path) const;

  NullableString _Name;
  // Derived from _Name in SetName only, which keeps the two in step.
  NullableString _PureName;
  std::string _Path;
  // Tells a path not yet looked up from one found to be empty, so a missing file is not searched
  // for again.
  bool _PathInited = false;
  // Chooses the list, base or game, in which the positions in _Depends are looked up.
  bool _BaseRes = true;
  GameResType _ResType = GameResType::Raw;
  ResState _ResState = ResState::Init;
  NullableString _ErrMsg;
  std::optional<std::vector<int32_t>> _Depends;
  int32_t _DependsLoadingCount = 0;
  std::shared_ptr<content::AssetBundle> _Bundle;
  engine::Handle<engine::Object> _MainObject;
  // Null means nothing is loaded, which makes some lookups throw; an empty list just finds
  // nothing. A handle reads as null once its object is destroyed.
  std::optional<ObjectList> _AllObjectArr;
  std::optional<ObjectMap> _AllObjectDict;
  // A point in time, not a duration: the real time of parking plus the purge delay.
  float _Timeout = 0;
  std::vector<OnCompletedDelegate> _Completed;
};

// The pure name of a listed name: every ".ab" removed, then everything from
// the last "." on.
std::string ComputePureName(const std::string& name);

}  // namespace Core
