// Engine objects and the handles through which everything else refers to them.
//
// Every engine object (scene objects, components and, later, content objects)
// is owned by the engine through a shared_ptr. Everybody else holds a Handle,
// which reads as null as soon as the object is destroyed: no code outside the
// engine keeps a pointer that can dangle. Destroyed objects are kept alive
// until the end of the current frame, so a raw pointer obtained from a handle
// stays valid for the rest of the frame on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/engine/debug.h"

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool IsDestroyed() const { return destroyed_; }
  int64_t InstanceId() const { return id_; }
  // The engine's name of the object's type ("SceneObject", "Transform", ...).
  virtual std::string TypeName() const { return "Object"; }

  // Destroys the object (scene objects with their children and components).
  // Destroying a destroyed or null object does nothing.
  static void Destroy(Object* obj);

 protected:
  explicit Object(std::string name = {});
  // Called once when the object is destroyed, before it reads as null.
  virtual void OnEngineDestroy() {}
  void MarkDestroyed() { destroyed_ = true; }

 private:
  friend class SceneObject;
  friend class Component;
  std::string name_;
  int64_t id_;
  bool destroyed_ = false;
};

// True when `o` is null or destroyed: how the core tests "is this object gone".
inline bool IsNull(const Object* o) { return o == nullptr || o->IsDestroyed(); }

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const std::shared_ptr<T>& p) : ref_(p) {}
  Handle(T* p) {
    if (p) ref_ = std::static_pointer_cast<T>(static_cast<Object*>(p)->shared_from_this());
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Handle(const Handle<U>& o) : ref_(o.Weak()) {}

  // The object, or null when it was never set or has been destroyed.
  T* Get() const {
    auto s = ref_.lock();
    if (!s || s->IsDestroyed()) return nullptr;
    return s.get();
  }
  std::shared_ptr<T> Lock() const {
    auto s = ref_.lock();
    if (!s || s->IsDestroyed()) return nullptr;
    return s;
  }
  // Dereferencing a null handle is a NullReferenceError, never a crash.
  T* operator->() const {
    T* p = Get();
    if (!p) {
      auto s = ref_.lock();
      throw NullReferenceError("The object of type " + (s ? s->TypeName() : std::string("Object")) +
                               " has been destroyed but you are still trying to access it");
    }
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Handle& o) const { return !ref_.owner_before(o.ref_) && !o.ref_.owner_before(ref_); }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  const std::weak_ptr<T>& Weak() const { return ref_; }
  void Reset() { ref_.reset(); }

 private:
  std::weak_ptr<T> ref_;
};

}  // namespace engine
