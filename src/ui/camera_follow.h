// The camera trails a target: the script calls DoUpdate once a frame. Only
// the camera's position moves; its orientation is the scene's or the script's.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"

namespace Core {

class CameraFollow : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "CameraFollow";
  std::string TypeName() const override { return kTypeName; }

  engine::Transform* Target() const { return target.Get(); }
  // The next update jumps straight to the goal.
  void SetTarget(engine::Transform* t);
  void SetHeight(float value) { height = value; }
  void SetDistance(float value) { distance = value; }
  void SetPosition(float x, float y, float z);
  // Accepted and ignored.
  void SetSafeArea(float x, float y, float w, float h) { (void)x, (void)y, (void)w, (void)h; }
  // One step towards the goal: behind the target along the camera's heading
  // by `distance`, `height` above it, at `damping` per second.
  void DoUpdate(float deltaTime);

  engine::Handle<engine::Transform> target;
  float distance = 6;
  float height = 8;
  float damping = 5;
  bool immediately = false;

  std::shared_ptr<engine::Component> Clone() const override;
  // {"target": {"$node": i}, "distance", "height", "damping"}
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;
};

}  // namespace Core
