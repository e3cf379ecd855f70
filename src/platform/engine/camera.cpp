/*
 * Tracks the enabled cameras and converts between screen pixels and world space. OnEnable and
 * OnDisable maintain a shared list, from which Main and AllEnabled pick. The conversions go
 * through viewport coordinates of -1 to 1, scaled by the orthographic half height or by the
 * tangent of half the vertical field of view, and then through the transform's rotation and
 * position. The pixel rectangle behind them is worked out anew on each call from the runtime's
 * screen size, so results follow a resize.
 */
#include "platform/engine/camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Enabled cameras of the current runtime.
std::vector<Camera*>& EnabledCameras() {
  static Runtime* owner = nullptr;
  static std::vector<Camera*> list;
  // The list is static and outlasts a runtime, so the first access under a different one drops the
  // cameras registered before.
  if (owner != Runtime::Current()) {
    owner = Runtime::Current();
    list.clear();
  }
  return list;
}
}  // namespace

Camera* Camera::Main() {
  Camera* best = nullptr;
  // Among several main cameras the lowest instance id wins, whatever the order they were enabled
  // in; depth plays no part. The result is null when none qualifies.
  for (Camera* c : EnabledCameras())
    if (c->IsMain() && c->IsActiveAndEnabled() && (!best || c->InstanceId() < best->InstanceId())) best = c;
  return best;
}

std::vector<Camera*> Camera::AllEnabled() {
  std::vector<Camera*> out;
  for (Camera* c : EnabledCameras())
    if (c->IsActiveAndEnabled()) out.push_back(c);
  // Lower depth comes first and equal depths go by instance id: depths 1, 0, 1 with ids 5, 7, 3
  // come out as ids 7, 3, 5.
  std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
    return a->depth_ != b->depth_ ? a->depth_ < b->depth_ : a->InstanceId() < b->InstanceId();
  });
  return out;
}

void Camera::OnEnable() {
  auto& v = EnabledCameras();
  // The search keeps a camera from being listed twice, which would make AllEnabled return it
  // twice.
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
}

void Camera::OnDisable() { std::erase(EnabledCameras(), this); }

// Rounds the edges and derives the size from them, so viewports that share an edge neither overlap
// nor leave a gap: halves of a 101 pixel width become 0 to 51 and 51 to 101, where rounding each
// width would give 51 twice. Edges are clamped to the target, so a rectangle wholly outside it
// gets size zero.
Rect Camera::ViewportPixels(Rect f, int width, int height) {
  auto px = [](float v, int size) { return std::clamp(static_cast<int>(std::lround(v * size)), 0, size); };
  const int x = px(f.xMin(), width), y = px(f.yMin(), height);
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(px(f.xMax(), width) - x),
          static_cast<float>(px(f.yMax(), height) - y)};
}

Rect Camera::PixelRect() const {
  Runtime* rt = Runtime::Current();
  // Without a runtime the screen counts as one pixel by one.
  return ViewportPixels(viewport_, rt ? rt->ScreenWidth() : 1, rt ? rt->ScreenHeight() : 1);
}

// At least 1 even for an empty viewport, because Aspect and the conversions divide by these sizes.
int Camera::PixelWidth() const { return std::max(1, static_cast<int>(PixelRect().width)); }
int Camera::PixelHeight() const { return std::max(1, static_cast<int>(PixelRect().height)); }
float Camera::Aspect() const { return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight()); }

namespace {
// A screen point in the viewport's normalised coordinates (-1 to 1 across it).
Vector2 ToViewport(const Camera& c, Vector3 screen) {
  const Rect px = c.PixelRect();
  // For a viewport starting at x = 100 and 200 pixels wide, 100 gives -1, 200 gives 0 and 300
  // gives 1. Points outside are not clamped.
  return {2 * (screen.x - px.x) / static_cast<float>(c.PixelWidth()) - 1,
          2 * (screen.y - px.y) / static_cast<float>(c.PixelHeight()) - 1};
}
}  // namespace

Ray Camera::ScreenPointToRay(Vector3 screen) const {
  Transform* t = GetTransform();
  Vector3 pos = t ? t->Position() : Vector3{};
  Quaternion rot = t ? t->Rotation() : Quaternion{};
  const Vector2 v = ToViewport(*this, screen);
  const float nx = v.x, ny = v.y;
  Ray r;
  if (orthographic_) {
    // Orthographic rays are parallel, so the screen point moves the origin across the near plane
    // while the direction stays the camera's forward axis.
    r.origin = pos + rot * Vector3{nx * orthoSize_ * Aspect(), ny * orthoSize_, near_};
    r.direction = (rot * Vector3{0, 0, 1}).Normalized();
  } else {
    // Half the view's height at depth 1; a field of view of 90 degrees gives 1.
    float th = std::tan(fieldOfView_ * 0.5f * kDegToRad);
    Vector3 d = Vector3{nx * th * Aspect(), ny * th, 1};
    r.direction = (rot * d).Normalized();
    // Dividing by the cosine to the forward axis puts the origin on the near plane instead of on a
    // sphere around the camera: at 45 degrees off axis a near distance of 1 becomes about 1.41
    // along the ray.
    r.origin = pos + r.direction * (near_ / Vector3::Dot(r.direction, rot * Vector3{0, 0, 1}));
  }
  return r;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  Transform* t = GetTransform();
  Vector3 pos = t ? t->Position() : Vector3{};
  Quaternion rot = t ? t->Rotation() : Quaternion{};
  // Into camera space: the position is taken off first, then the rotation undone, the reverse of
  // the last step of ScreenToWorldPoint.
  Vector3 p = rot.Inverse() * (world - pos);
  const Rect px = PixelRect();
  float w = static_cast<float>(PixelWidth()), h = static_cast<float>(PixelHeight());
  float nx, ny;
  if (orthographic_) {
    nx = p.x / (orthoSize_ * Aspect());
    ny = p.y / orthoSize_;
  } else {
    float th = std::tan(fieldOfView_ * 0.5f * kDegToRad);
    // Keeps a point in the camera's own plane from dividing by zero. Points behind keep their
    // negative depth, so their x and y come out mirrored; the sign of the returned z tells them
    // apart.
    float z = std::fabs(p.z) > 1e-6f ? p.z : 1e-6f;
    nx = p.x / (z * th * Aspect());
    ny = p.y / (z * th);
  }
  return {px.x + (nx + 1) * 0.5f * w, px.y + (ny + 1) * 0.5f * h, p.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  Transform* t = GetTransform();
  Vector3 pos = t ? t->Position() : Vector3{};
  Quaternion rot = t ? t->Rotation() : Quaternion{};
  const Vector2 v = ToViewport(*this, screen);
  const float nx = v.x, ny = v.y;
  Vector3 local;
  if (orthographic_) {
    local = {nx * orthoSize_ * Aspect(), ny * orthoSize_, screen.z};
  } else {
    float th = std::tan(fieldOfView_ * 0.5f * kDegToRad);
    // screen.z is the depth along the forward axis, not the distance along the ray, matching the z
    // that WorldToScreenPoint returns. At depth 0 every perspective point falls on the camera's
    // position.
    local = {nx * th * Aspect() * screen.z, ny * th * screen.z, screen.z};
  }
  return pos + rot * local;
}

std::shared_ptr<Component> Camera::Clone() const {
  // Only settings are copied; the new camera joins the enabled list through its own OnEnable.
  auto c = std::make_shared<Camera>();
  c->isMain_ = isMain_;
  c->orthographic_ = orthographic_;
  c->fieldOfView_ = fieldOfView_;
  c->orthoSize_ = orthoSize_;
  c->near_ = near_;
  c->far_ = far_;
  c->depth_ = depth_;
  c->clearFlags_ = clearFlags_;
  c->background_ = background_;
  c->viewport_ = viewport_;
  return c;
}

void Camera::RestoreFields(const SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  // Each read is given the current value as its fallback.
  isMain_ = ReadBool(j, "isMain", isMain_);
  orthographic_ = ReadBool(j, "orthographic", orthographic_);
  fieldOfView_ = ReadFloat(j, "fieldOfView", fieldOfView_);
  orthoSize_ = ReadFloat(j, "orthographicSize", orthoSize_);
  near_ = ReadFloat(j, "nearClipPlane", near_);
  far_ = ReadFloat(j, "farClipPlane", far_);
  depth_ = ReadFloat(j, "depth", depth_);
  const int flags = ReadInt(j, "clearFlags", static_cast<int>(clearFlags_));
  // Checked before the cast so that a number outside 0 to 2 leaves the current flags in place.
  if (flags >= 0 && flags <= 2) clearFlags_ = static_cast<ClearFlags>(flags);
  background_ = ReadColor(j, "backgroundColor", background_);
  viewport_ = ReadRect(j, "rect", viewport_);
}

std::optional<FieldDecls> Camera::RestoredFields() const {
  // These names must stay in step with the keys read in RestoreFields.
  return FieldDecls{{"isMain"},        {"orthographic"}, {"fieldOfView"}, {"orthographicSize"},
                    {"nearClipPlane"}, {"farClipPlane"}, {"depth"},       {"clearFlags"},
                    {"backgroundColor"}, {"rect"}};
}

void RegisterCameraComponents() {
  ComponentRegistry::Register(Camera::kTypeName, [] { return engine::MakeComponent<Camera>(); });
}

}  // namespace engine
