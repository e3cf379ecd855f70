// Scene objects, components and transforms.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace engine {

class SceneObject;
class Transform;
class Scene;
class Runtime;

// The frame phases a component type takes part in: the engine calls Start,
// Update, LateUpdate, OnPostRender and OnGUI only on components whose type
// overrides them.
namespace phase {
constexpr uint8_t kStart = 1, kUpdate = 2, kLateUpdate = 4, kPostRender = 8, kGUI = 16, kAll = 31;
}

class Component : public Object {
 public:
  std::string TypeName() const override { return "Component"; }
  SceneObject* GetSceneObject() const;
  Transform* GetTransform() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled, and its scene object active in the hierarchy.
  bool IsActiveAndEnabled() const;

  // Lifecycle, called by the engine on the main thread. An exception that
  // escapes any of them is reported through the log-message event.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  // Drawing steps, after LateUpdate: immediate-mode lines (GL) after each
  // camera has rendered, then immediate-mode labels (GUI).
  virtual void OnPostRender() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool) {}
  virtual void OnApplicationPause(bool) {}
  virtual void OnApplicationQuit() {}
  // A copy of the component's serialized state for Instantiate, or null when
  // the component is not copied with its object.
  virtual std::shared_ptr<Component> Clone() const { return nullptr; }

 protected:
  Component() = default;

 private:
  friend class Object;
  friend class SceneObject;
  friend class Runtime;
  // Engaged: alive, enabled and active in the hierarchy, so that the frame
  // phases see it (the state RefreshActivation keeps).
  void SetEngaged(bool on);

  std::weak_ptr<SceneObject> owner_;
  // The owner while it lives: a component never outlives its attachment
  // unmarked (destroying the owner destroys it too, and clears this).
  SceneObject* ownerRaw_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool onEnableCalled_ = false;
  bool started_ = false;
  bool engaged_ = false;
  uint8_t phases_ = phase::kAll;  // set from the type where it is known
  uint8_t listed_ = 0;            // the runtime's phase lists holding an entry
  uint64_t seq_ = 0;              // creation order
  size_t orderIndex_ = 0;         // the slot in the runtime's creation order
  template <class T>
  friend std::shared_ptr<T> MakeComponent(auto&&... args);
};

namespace detail {
// True when T (or a base between it and Component) overrides the function;
// an override the engine cannot name (private, overloaded) counts as one.
template <class T>
constexpr uint8_t PhasesOf() {
  using Plain = void (Component::*)();
  uint8_t m = 0;
  if constexpr (!requires { requires std::is_same_v<decltype(&T::Start), Plain>; }) m |= phase::kStart;
  if constexpr (!requires { requires std::is_same_v<decltype(&T::Update), Plain>; }) m |= phase::kUpdate;
  if constexpr (!requires { requires std::is_same_v<decltype(&T::LateUpdate), Plain>; }) m |= phase::kLateUpdate;
  if constexpr (!requires { requires std::is_same_v<decltype(&T::OnPostRender), Plain>; }) m |= phase::kPostRender;
  if constexpr (!requires { requires std::is_same_v<decltype(&T::OnGUI), Plain>; }) m |= phase::kGUI;
  return m;
}
}  // namespace detail

// A new component of type T that knows its frame phases; what AddComponent
// and the registry factories use.
template <class T>
std::shared_ptr<T> MakeComponent(auto&&... args) {
  auto c = std::make_shared<T>(std::forward<decltype(args)>(args)...);
  static_cast<Component*>(c.get())->phases_ = detail::PhasesOf<T>();
  return c;
}


// Bumped by every change that can move, show or hide something in a scene:
// poses, parents, sibling order, activation, enabling and destruction. Caches
// of world-space layout compare it to know when they are stale.
uint64_t SceneRevision();
void TouchSceneRevision();

// The pose of a scene object. Kinds of transform (the UI's rectangles) derive
// from it; adding one to a scene object replaces its plain transform.
class Transform : public Component {
 public:
  std::string TypeName() const override { return "Transform"; }

  Transform* Parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world pose is kept.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  // Direct child by name, or a path "a/b/c" of names; null when missing.
  Transform* Find(const std::string& path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  Transform* Root();

  // Kinds of transform that derive the position from layout override these.
  virtual Vector3 LocalPosition() const { return localPosition_; }
  virtual void SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    TouchSceneRevision();
  }
  Quaternion LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q) {
    localRotation_ = q;
    TouchSceneRevision();
  }
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) {
    localScale_ = s;
    TouchSceneRevision();
  }
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e.x, e.y, e.z)); }

  Vector3 Position() const;
  void SetPosition(Vector3 p);
  Quaternion Rotation() const;
  void SetRotation(Quaternion q);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e.x, e.y, e.z)); }
  Vector3 LossyScale() const;

  Matrix4x4 LocalToWorldMatrix() const;
  Matrix4x4 WorldToLocalMatrix() const;
  Vector3 TransformPoint(Vector3 p) const { return LocalToWorldMatrix().MultiplyPoint(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return WorldToLocalMatrix().MultiplyPoint(p); }
  Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Rotation().Inverse() * d; }
  const std::vector<Transform*>& Children() const { return children_; }

 protected:
  // Called on the new transform when it replaces `old` on a scene object,
  // after it took over the parent, the children, rotation and scale; kinds
  // that derive the position from layout decide what to keep of `position`.
  virtual void OnReplacedTransform(const Transform& old, Vector3 position) {
    (void)old;
    SetLocalPosition(position);
  }

 private:
  friend class SceneObject;
  void TakeOver(Transform& old);
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
};

class Scene {
 public:
  Scene(int handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  int Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  bool IsLoaded() const { return loaded_; }
  std::vector<SceneObject*> RootObjects() const;

 private:
  friend class Runtime;
  friend class SceneObject;
  friend class Transform;
  int handle_;
  std::string name_;
  bool loaded_ = true;
  std::vector<std::weak_ptr<SceneObject>> roots_;
};

class SceneObject final : public Object {
 public:
  // A new, active scene object at the root of the active scene.
  static SceneObject* Create(std::string name = "New Object");
  // The first live, active scene object with that name, or null.
  static SceneObject* Find(const std::string& name);

  std::string TypeName() const override { return "SceneObject"; }
  Transform* GetTransform() const { return transform_; }
  Scene* GetScene() const { return scene_; }

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto c = MakeComponent<T>(std::forward<A>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  // Adds a component of a type registered by name; null for an unknown name.
  Component* AddComponentByName(const std::string& typeName);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) out.push_back(t);
    return out;
  }
  // Depth-first over this object and its descendants; inactive ones only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (includeInactive || ActiveInHierarchy())
      if (T* t = GetComponent<T>()) return t;
    for (Transform* ch : transform_->Children())
      if (T* t = ch->GetSceneObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  std::vector<Component*> Components() const;

  void SetActive(bool active);
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const;

  // Deep copy: names, pose, active state and every component that clones.
  static SceneObject* Instantiate(const SceneObject* original, Transform* parent = nullptr);

 private:
  friend class Object;
  friend class Component;
  friend class Transform;
  friend class Runtime;
  explicit SceneObject(std::string name);
  void Attach(std::shared_ptr<Component> c);
  void RefreshActivation();
  void DestroyNow();
  void DestroyComponent(Component* c);
  void ReplaceTransform(Transform* next);

  std::vector<std::shared_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  bool activeSelf_ = true;
  bool destroying_ = false;
};

// Components that can be made by type name (content restore, scripts).
class ComponentRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;
  static void Register(const std::string& name, Factory make);
  static std::shared_ptr<Component> Make(const std::string& name);
  static bool Has(const std::string& name);
  // Every registered name, sorted.
  static std::vector<std::string> Names();
};

}  // namespace engine
