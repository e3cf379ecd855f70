/*
 * Builds, re-parents, activates, copies and tears down the tree of scene objects, and tells the
 * runtime which components the frame phases should see. Scene objects own their components through
 * shared pointers, while the tree is made of plain Transform pointers that must be unlinked by
 * hand. Attaching, enabling, activating and re-parenting change a flag or a link and then call
 * RefreshActivation, which compares the wanted state with the recorded one and fires the lifecycle
 * callbacks down the tree. What is destroyed under a runtime goes to its graveyard, so plain
 * pointers to it survive until the frame ends.
 */
#include "platform/engine/scene.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "platform/engine/runtime.h"

namespace engine {

namespace {
// Atomic, so that objects constructed on different threads still get distinct ids; the first one
// gets 1.
std::atomic<int64_t> gNextId{1};
uint64_t gSceneRevision = 1;  // main thread only

struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, ComponentRegistry::Factory> factories;
};
// Built on first use, so a static initializer in another source file can register a factory
// whatever the initialization order.
Registry& Reg() {
  static Registry r;
  return r;
}
}  // namespace

uint64_t SceneRevision() { return gSceneRevision; }
void TouchSceneRevision() { ++gSceneRevision; }

// ---------------------------------------------------------------- Object

Object::Object(std::string name) : name_(std::move(name)), id_(gNextId.fetch_add(1)) {}
Object::~Object() = default;

// A scene object takes its whole subtree with it, and a component goes through its owner so that
// its callbacks run. Other objects, and components without a living owner, are just marked.
void Object::Destroy(Object* obj) {
  if (IsNull(obj)) return;
  if (auto* so = dynamic_cast<SceneObject*>(obj)) {
    so->DestroyNow();
    return;
  }
  if (auto* c = dynamic_cast<Component*>(obj)) {
    if (dynamic_cast<Transform*>(c)) {
      Debug::LogError("Destroying the Transform of a scene object is not permitted; destroy the object instead");
      return;
    }
    if (auto owner = c->owner_.lock()) {
      owner->DestroyComponent(c);
      return;
    }
  }
  obj->OnEngineDestroy();
  obj->MarkDestroyed();
}

// ---------------------------------------------------------------- Component

SceneObject* Component::GetSceneObject() const {
  return (ownerRaw_ && !ownerRaw_->IsDestroyed()) ? ownerRaw_ : nullptr;
}

Transform* Component::GetTransform() const {
  SceneObject* o = GetSceneObject();
  return o ? o->GetTransform() : nullptr;
}

// Only records the flag when an ancestor is inactive; RefreshActivation decides whether OnEnable
// or OnDisable is due now.
void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  TouchSceneRevision();
  if (SceneObject* o = GetSceneObject()) o->RefreshActivation();
}

// The early return makes repeated calls harmless, which the destroy paths rely on: they disengage
// once before the callbacks and again after them.
void Component::SetEngaged(bool on) {
  if (engaged_ == on) return;
  engaged_ = on;
  if (Runtime* rt = Runtime::Current()) on ? rt->OnEngaged(this) : rt->OnDisengaged(this);
}

bool Component::IsActiveAndEnabled() const {
  if (!enabled_ || IsDestroyed()) return false;
  SceneObject* o = GetSceneObject();
  return o && o->ActiveInHierarchy();
}

// ---------------------------------------------------------------- Transform

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Takes the first match at each level and does not go back: with two children named "a" where only
// the second holds "b", "a/b" gives null.
Transform* Transform::Find(const std::string& path) const {
  const Transform* cur = this;
  size_t pos = 0;
  while (cur) {
    size_t slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    const Transform* next = nullptr;
    for (Transform* ch : cur->children_) {
      SceneObject* so = ch->GetSceneObject();
      if (so && so->Name() == part) {
        next = ch;
        break;
      }
    }
    if (!next) return nullptr;
    if (slash == std::string::npos) return const_cast<Transform*>(next);
    cur = next;
    // For "a/b" the first part is "a" and pos becomes 2. After a trailing slash pos equals the
    // path's length, which substr accepts, and the last part is an empty name.
    pos = slash + 1;
  }
  return nullptr;
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<int>(it - parent_->children_.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& v = parent_->children_;
  // Relies on the rule that a transform with a parent is listed in that parent's children_; erase
  // needs a valid position.
  v.erase(std::find(v.begin(), v.end(), this));
  // Clamped after the removal: with 4 siblings 3 remain, so an index of 9 becomes 3 and this one
  // goes last.
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, this);
  TouchSceneRevision();
}

Transform* Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

Vector3 Transform::Position() const {
  return parent_ ? parent_->LocalToWorldMatrix().MultiplyPoint(LocalPosition()) : LocalPosition();
}

void Transform::SetPosition(Vector3 p) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }

Quaternion Transform::Rotation() const { return parent_ ? parent_->Rotation() * localRotation_ : localRotation_; }

// World rotation is parent * local, so the local one is the parent's inverse * world, in that
// order.
void Transform::SetRotation(Quaternion q) { SetLocalRotation(parent_ ? parent_->Rotation().Inverse() * q : q); }

// Per-axis product up the chain, without regard to rotation: a parent scale of (2, 2, 2) and a
// local one of (0.5, 1, 3) give (1, 2, 6).
Vector3 Transform::LossyScale() const {
  return parent_ ? Vector3::Scale(parent_->LossyScale(), localScale_) : localScale_;
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(LocalPosition(), localRotation_, localScale_);
  return parent_ ? parent_->LocalToWorldMatrix() * local : local;
}

Matrix4x4 Transform::WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  SceneObject* self = GetSceneObject();
  if (!self) return;
  // Walks up from the new parent; a cycle would make Root and the world pose calculations run
  // without end.
  for (Transform* p = parent; p; p = p->parent_)
    if (p == this) {
      Debug::LogError("SetParent: a transform cannot become a child of itself or of its descendants");
      return;
    }
  // Read before any link changes, since these are computed through parent_.
  Vector3 wp = Position(), ws = LossyScale();
  Quaternion wr = Rotation();
  // A live object is listed either in its parent's children_ or, at the top, in its scene's
  // roots_, so it has one place to leave.
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  } else if (self->scene_) {
    auto& r = self->scene_->roots_;
    r.erase(std::remove_if(r.begin(), r.end(), [&](auto& w) { return w.lock().get() == self; }), r.end());
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    Scene* s = parent_->GetSceneObject() ? parent_->GetSceneObject()->scene_ : nullptr;
    // Each object stores its own scene_, so the whole subtree has to be moved to the new parent's
    // scene.
    std::function<void(Transform*)> setScene = [&](Transform* t) {
      t->GetSceneObject()->scene_ = s;
      for (Transform* c : t->children_) setScene(c);
    };
    setScene(this);
  } else if (self->scene_) {
    self->scene_->roots_.push_back(std::static_pointer_cast<SceneObject>(self->shared_from_this()));
  }
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent_ ? parent_->LossyScale() : Vector3::One();
    // World scale 6 under a parent scale of 2 gives a local 3; an axis the parent flattens to 0
    // gives 0 instead of dividing by it.
    auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  TouchSceneRevision();
  // The new ancestors may differ in active state, so OnEnable or OnDisable can fire here
  // throughout the subtree.
  self->RefreshActivation();
}

void Transform::TakeOver(Transform& old) {
  // Read first, because LocalPosition is virtual and a derived kind may compute it from the links
  // that are about to be cut.
  Vector3 pos = old.LocalPosition();
  parent_ = old.parent_;
  children_ = std::move(old.children_);
  old.children_.clear();
  for (Transform* c : children_) c->parent_ = this;
  // Swapped in place, so the sibling index stays the same.
  if (parent_) std::replace(parent_->children_.begin(), parent_->children_.end(), &old, this);
  old.parent_ = nullptr;
  localRotation_ = old.localRotation_;
  localScale_ = old.localScale_;
  OnReplacedTransform(old, pos);
}

// ---------------------------------------------------------------- Scene

std::vector<SceneObject*> Scene::RootObjects() const {
  std::vector<SceneObject*> out;
  for (auto& w : roots_)
    if (auto s = w.lock(); s && !s->IsDestroyed()) out.push_back(s.get());
  return out;
}

// ---------------------------------------------------------------- SceneObject

SceneObject::SceneObject(std::string name) : Object(std::move(name)) {}

// Throws without a runtime. The runtime keeps the owning reference, so the plain pointer returned
// stays good after the local one goes.
SceneObject* SceneObject::Create(std::string name) {
  Runtime& rt = Runtime::Get();
  std::shared_ptr<SceneObject> so(new SceneObject(std::move(name)));
  so->scene_ = rt.ActiveScene();
  rt.Register(so);
  if (so->scene_) so->scene_->roots_.push_back(so);
  so->Attach(MakeComponent<Transform>());
  return so.get();
}

SceneObject* SceneObject::Find(const std::string& name) {
  Runtime* rt = Runtime::Current();
  if (!rt) return nullptr;
  SceneObject* best = nullptr;
  // The map has no useful order, so the lowest id, meaning the earliest created, wins among equal
  // names.
  for (auto& [id, o] : rt->objects_)
    if (!o->IsDestroyed() && o->Name() == name && o->ActiveInHierarchy() && (!best || o->InstanceId() < best->InstanceId()))
      best = o.get();
  return best;
}

void SceneObject::Attach(std::shared_ptr<Component> c) {
  c->owner_ = std::static_pointer_cast<SceneObject>(shared_from_this());
  // Set before RefreshActivation below, whose Awake and OnEnable may already ask for the scene
  // object.
  c->ownerRaw_ = this;
  if (auto* t = dynamic_cast<Transform*>(c.get())) {
    if (transform_ && transform_ != t) ReplaceTransform(t);
    transform_ = t;
  }
  components_.push_back(c);
  TouchSceneRevision();
  Runtime::Get().RegisterComponent(c.get());
  RefreshActivation();
}

// The old transform is retired without OnDisable or OnDestroy, as the object itself lives on.
void SceneObject::ReplaceTransform(Transform* next) {
  Transform* old = transform_;
  next->TakeOver(*old);
  transform_ = next;
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == old; });
  if (it == components_.end()) return;
  // Keeps the old transform alive past the erase below.
  std::shared_ptr<Component> keep = *it;
  keep->onEnableCalled_ = false;
  keep->OnEngineDestroy();
  keep->MarkDestroyed();
  keep->ownerRaw_ = nullptr;
  components_.erase(it);
  if (Runtime* rt = Runtime::Current()) {
    keep->SetEngaged(false);
    rt->UnregisterComponent(keep.get());
    rt->Bury(keep);
  }
}

Component* SceneObject::AddComponentByName(const std::string& typeName) {
  auto c = ComponentRegistry::Make(typeName);
  if (!c) return nullptr;
  Component* raw = c.get();
  Attach(std::move(c));
  return raw;
}

std::vector<Component*> SceneObject::Components() const {
  std::vector<Component*> out;
  for (auto& c : components_)
    if (!c->IsDestroyed()) out.push_back(c.get());
  return out;
}

// One inactive ancestor is enough to make the whole branch below it inactive.
bool SceneObject::ActiveInHierarchy() const {
  if (!activeSelf_ || IsDestroyed()) return false;
  Transform* p = transform_ ? transform_->parent_ : nullptr;
  return p ? p->GetSceneObject()->ActiveInHierarchy() : true;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  TouchSceneRevision();
  RefreshActivation();
}

void SceneObject::RefreshActivation() {
  if (IsDestroyed()) return;
  bool active = ActiveInHierarchy();
  // Callbacks may add or remove components; the copy keeps the iteration valid and the components
  // alive.
  auto snapshot = components_;
  for (auto& c : snapshot) {
    if (c->IsDestroyed()) continue;
    // Awake runs once, on first activation, even for a disabled component; enabled_ matters only
    // for OnEnable.
    if (active && !c->awoken_) {
      c->awoken_ = true;
      Runtime::Guard("Awake", [&] { c->Awake(); });
    }
    // Awake may have destroyed the component.
    if (c->IsDestroyed()) continue;
    bool want = active && c->enabled_;
    if (want && !c->onEnableCalled_) {
      // Recorded before the callback, so that a nested refresh started from inside OnEnable does
      // not call it again.
      c->onEnableCalled_ = true;
      c->SetEngaged(true);
      Runtime::Guard("OnEnable", [&] { c->OnEnable(); });
    } else if (!want && c->onEnableCalled_) {
      c->onEnableCalled_ = false;
      c->SetEngaged(false);
      Runtime::Guard("OnDisable", [&] { c->OnDisable(); });
    }
  }
  if (!transform_ || IsDestroyed()) return;
  auto children = transform_->children_;
  for (Transform* ch : children)
    if (SceneObject* so = ch->GetSceneObject()) so->RefreshActivation();
}

void SceneObject::DestroyComponent(Component* c) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it == components_.end() || c->IsDestroyed()) return;
  std::shared_ptr<Component> keep = *it;
  keep->SetEngaged(false);
  if (keep->onEnableCalled_) {
    keep->onEnableCalled_ = false;
    Runtime::Guard("OnDisable", [&] { keep->OnDisable(); });
  }
  // A component that never woke gets no OnDestroy.
  if (keep->awoken_) Runtime::Guard("OnDestroy", [&] { keep->OnDestroy(); });
  keep->OnEngineDestroy();
  keep->MarkDestroyed();
  keep->ownerRaw_ = nullptr;
  // Searched again by value, because the callbacks may have changed components_ and invalidated
  // the iterator.
  components_.erase(std::remove(components_.begin(), components_.end(), keep), components_.end());
  if (Runtime* rt = Runtime::Current()) {
    keep->SetEngaged(false);  // OnDestroy may have enabled it again
    rt->UnregisterComponent(keep.get());
    rt->Bury(keep);
  }
}

void SceneObject::DestroyNow() {
  // destroying_ stops a callback from re-entering the teardown before the object is marked
  // destroyed.
  if (IsDestroyed() || destroying_) return;
  destroying_ = true;
  TouchSceneRevision();
  std::shared_ptr<SceneObject> keep = std::static_pointer_cast<SceneObject>(shared_from_this());
  if (transform_) {
    // Copied because each child removes itself from children_ as it goes; children are destroyed
    // before their parent.
    auto children = transform_->children_;
    for (Transform* ch : children)
      if (SceneObject* so = ch->GetSceneObject()) so->DestroyNow();
  }
  auto comps = components_;
  // Every component leaves the frame phases before any callback runs, and every OnDisable comes
  // before the first OnDestroy.
  for (auto& c : comps) c->SetEngaged(false);
  for (auto& c : comps)
    if (c->onEnableCalled_) {
      c->onEnableCalled_ = false;
      Runtime::Guard("OnDisable", [&] { c->OnDisable(); });
    }
  for (auto& c : comps)
    if (c->awoken_ && !c->IsDestroyed()) Runtime::Guard("OnDestroy", [&] { c->OnDestroy(); });
  Runtime* rt = Runtime::Current();
  // Walks the live list, not the copy, so components added by the callbacks are retired too.
  for (auto& c : components_) {
    c->OnEngineDestroy();
    c->MarkDestroyed();
    c->ownerRaw_ = nullptr;
    c->SetEngaged(false);
    if (rt) rt->UnregisterComponent(c.get());
  }
  if (transform_ && transform_->parent_) {
    auto& v = transform_->parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), transform_), v.end());
    transform_->parent_ = nullptr;
  } else if (scene_) {
    auto& r = scene_->roots_;
    r.erase(std::remove_if(r.begin(), r.end(), [&](auto& w) { return w.lock().get() == this; }), r.end());
  }
  if (transform_) transform_->children_.clear();
  scene_ = nullptr;
  OnEngineDestroy();
  MarkDestroyed();
  if (rt) {
    rt->Bury(keep);
    rt->Unregister(this);
  }
}

SceneObject* SceneObject::Instantiate(const SceneObject* original, Transform* parent) {
  if (IsNull(original)) throw NullReferenceError("Instantiate: the object to copy is null");
  // The copy is built detached and attached under the parent only once it is
  // whole: the parent may lie inside the original's tree, and attaching first
  // would make the copy part of what is being copied.
  std::function<SceneObject*(const SceneObject*, Transform*, bool)> copy = [&](const SceneObject* from, Transform* to,
                                                                                 bool top) {
    // Copying "Lamp" with a child "Bulb" gives "Lamp(Clone)" with a child "Bulb".
    SceneObject* so = Create(top ? from->Name() + "(Clone)" : from->Name());
    so->activeSelf_ = top ? false : from->activeSelf_;  // the top stays inactive until the tree is whole
    // Done before components are attached: under the inactive top they do not wake yet.
    if (to) so->transform_->SetParent(to, false);
    Transform* src = from->transform_;
    if (auto t = src->Clone()) so->Attach(std::move(t));  // a kind of transform replaces the plain one
    const std::vector<Transform*> children = src->children_;  // as they were before copying
    // Written after the attach above, which may have replaced transform_ and set its position.
    so->transform_->localPosition_ = src->localPosition_;
    so->transform_->localRotation_ = src->localRotation_;
    so->transform_->localScale_ = src->localScale_;
    for (auto& c : from->components_) {
      if (c->IsDestroyed() || c.get() == src) continue;
      if (auto copyC = c->Clone()) {
        copyC->enabled_ = c->enabled_;
        const Component& made = *copyC;
        const Component& from = *c;
        // The phase mask belongs to the exact type; a Clone that returns another type keeps its
        // own.
        if (typeid(made) == typeid(from)) copyC->phases_ = c->phases_;  // a copy of the same type
        so->Attach(std::move(copyC));
      }
    }
    for (Transform* ch : children)
      if (SceneObject* cso = ch->GetSceneObject()) copy(cso, so->transform_, false);
    return so;
  };
  SceneObject* root = copy(original, nullptr, true);
  if (parent) root->transform_->SetParent(parent, false);
  // Wakes the finished tree in one go, or leaves it asleep when the original was inactive.
  root->SetActive(original->activeSelf_);
  return root;
}

// ---------------------------------------------------------------- registry

void ComponentRegistry::Register(const std::string& name, Factory make) {
  auto& r = Reg();
  std::lock_guard lk(r.mu);
  // Registering a name again replaces its factory.
  r.factories[name] = std::move(make);
}

std::shared_ptr<Component> ComponentRegistry::Make(const std::string& name) {
  // Copied out and called after the lock is released, so a factory may use the registry itself
  // without deadlock.
  Factory f;
  {
    auto& r = Reg();
    std::lock_guard lk(r.mu);
    auto it = r.factories.find(name);
    if (it == r.factories.end()) return nullptr;
    f = it->second;
  }
  return f();
}

bool ComponentRegistry::Has(const std::string& name) {
  auto& r = Reg();
  std::lock_guard lk(r.mu);
  return r.factories.count(name) != 0;
}

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  {
    auto& r = Reg();
    std::lock_guard lk(r.mu);
    for (auto& [name, make] : r.factories) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace engine
