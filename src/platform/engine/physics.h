// 3D colliders: boxes and spheres on scene objects, in their object's world
// pose. Rays hit them; those marked as triggers report overlaps once per
// frame to the components of both objects that implement TriggerHandler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"

namespace engine {

class Collider;

// Components that want to hear of trigger overlaps implement this beside
// Component. `other` is the collider on the other object.
class TriggerHandler {
 public:
  virtual ~TriggerHandler() = default;
  virtual void OnTriggerEnter(Collider* other) { (void)other; }
  virtual void OnTriggerExit(Collider* other) { (void)other; }
};

struct RaycastHit {
  Collider* collider = nullptr;
  Vector3 point{};
  float distance = 0;
};

// Template fields of both kinds: isTrigger, center ([x, y, z]); a box adds
// size, a sphere radius.
class Collider : public Component, public RestorableComponent {
 public:
  bool IsTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool on) { isTrigger_ = on; }
  // Centre in the object's local space.
  Vector3 Center() const { return center_; }
  void SetCenter(Vector3 c) { center_ = c; }

  // The distance along the ray to the first surface point, or a negative value.
  virtual float IntersectRay(const Ray& r) const = 0;

  void OnEnable() override;
  void OnDisable() override;
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;

 protected:
  Collider() = default;
  bool isTrigger_ = false;
  Vector3 center_{};
};

class BoxCollider final : public Collider {
 public:
  static constexpr const char* kTypeName = "BoxCollider";
  std::string TypeName() const override { return kTypeName; }
  Vector3 Size() const { return size_; }  // local space
  void SetSize(Vector3 s) { size_ = s; }
  float IntersectRay(const Ray& r) const override;
  std::shared_ptr<Component> Clone() const override;
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;

 private:
  Vector3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
 public:
  static constexpr const char* kTypeName = "SphereCollider";
  std::string TypeName() const override { return kTypeName; }
  float Radius() const { return radius_; }  // local space, scaled by the largest axis
  void SetRadius(float r) { radius_ = r; }
  float IntersectRay(const Ray& r) const override;
  std::shared_ptr<Component> Clone() const override;
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;

 private:
  float radius_ = 0.5f;
};

class Physics {
 public:
  // The nearest collider the ray hits within maxDistance (triggers included).
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = 1e30f);
  static bool Overlap(const Collider& a, const Collider& b);
  // The overlap pass: enter for pairs (one of them a trigger) that began to
  // overlap, exit for those that stopped. Runs once per frame by itself.
  static void UpdateTriggers();
  static size_t EnabledColliderCount();
};

void RegisterPhysicsComponents();

}  // namespace engine
