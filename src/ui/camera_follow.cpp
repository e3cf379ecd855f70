/*
 * Moves the camera a fraction of the way to a goal point on each DoUpdate, the goal being worked
 * out afresh from the target's position and the camera's own heading. SetTarget raises a flag that
 * makes the next step cover the whole way.
 */
#include "ui/camera_follow.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace Core {

void CameraFollow::SetTarget(engine::Transform* t) {
  target = t;
  immediately = true;
}

void CameraFollow::SetPosition(float x, float y, float z) { GetTransform()->SetPosition({x, y, z}); }

void CameraFollow::DoUpdate(float deltaTime) {
  engine::Transform* t = target.Get();
  if (!t) return;
  engine::Transform* self = GetTransform();
  // Only the yaw counts, so a tilted camera keeps its full horizontal distance. With yaw 0,
  // distance 6, height 8 and the target at (10, 0, 10), the goal is (10, 8, 4).
  engine::Quaternion h = engine::Quaternion::Euler(0, self->EulerAngles().y, 0);
  engine::Vector3 f = h * engine::Vector3{0, 0, 1};
  engine::Vector3 at = t->Position();
  engine::Vector3 goal{at.x - f.x * distance, at.y + height, at.z - f.z * distance};
  // Damping 5 over 0.02 s covers a tenth of the remaining way; from 0.2 s on, the clamp stops at
  // the goal instead of overshooting.
  float k = immediately ? 1.0f : std::clamp(damping * deltaTime, 0.0f, 1.0f);
  engine::Vector3 from = self->Position();
  self->SetPosition(from + (goal - from) * k);
  immediately = false;
}

std::shared_ptr<engine::Component> CameraFollow::Clone() const {
  auto c = std::make_shared<CameraFollow>();
  c->target = target;
  c->distance = distance;
  c->height = height;
  c->damping = damping;
  return c;
}

// Keys that are absent keep their current values.
void CameraFollow::RestoreFields(const engine::SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  distance = j.value("distance", distance);
  height = j.value("height", height);
  damping = j.value("damping", damping);
  if (j.contains("target"))
    if (engine::SceneObject* so = fields.Node(j["target"])) target = so->GetTransform();
}

std::optional<engine::FieldDecls> CameraFollow::RestoredFields() const {
  return engine::FieldDecls{{"distance"}, {"height"}, {"damping"}, {"target"}};
}

// When the map returns null for the target's object, the target stays as it was.
void CameraFollow::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (engine::Transform* t = target.Get())
    if (engine::SceneObject* so = map(t->GetSceneObject())) target = so->GetTransform();
}

}  // namespace Core
