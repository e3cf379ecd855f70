// Cameras: perspective or orthographic projection of the scene onto the
// screen (origin bottom left, pixels), rays through screen points.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"

namespace engine {

struct Ray {
  Vector3 origin{};
  Vector3 direction{0, 0, 1};  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// A camera looks along its transform's forward axis (+z), with +y up.
class Camera : public Component, public RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Camera";
  std::string TypeName() const override { return kTypeName; }

  // What a camera clears before it draws.
  enum class ClearFlags { SolidColor = 0, Depth = 1, Nothing = 2 };

  // The first enabled camera marked main, by creation; null when none.
  static Camera* Main();
  // The enabled cameras in drawing order: by depth, then by creation.
  static std::vector<Camera*> AllEnabled();

  bool IsMain() const { return isMain_; }
  void SetIsMain(bool on) { isMain_ = on; }
  bool Orthographic() const { return orthographic_; }
  void SetOrthographic(bool on) { orthographic_ = on; }
  float FieldOfView() const { return fieldOfView_; }  // vertical, degrees
  void SetFieldOfView(float deg) { fieldOfView_ = deg; }
  float OrthographicSize() const { return orthoSize_; }  // half the view height, world units
  void SetOrthographicSize(float s) { orthoSize_ = s; }
  float NearClipPlane() const { return near_; }
  void SetNearClipPlane(float d) { near_ = d; }
  float FarClipPlane() const { return far_; }
  void SetFarClipPlane(float d) { far_ = d; }
  // Cameras draw in order of depth, lower first.
  float Depth() const { return depth_; }
  void SetDepth(float d) { depth_ = d; }
  ClearFlags GetClearFlags() const { return clearFlags_; }
  void SetClearFlags(ClearFlags f) { clearFlags_ = f; }
  Color BackgroundColor() const { return background_; }
  void SetBackgroundColor(Color c) { background_ = c; }
  // The part of the screen drawn into, as fractions of it (origin bottom
  // left); clamped to the screen when drawn.
  Rect ViewportRect() const { return viewport_; }
  void SetViewportRect(Rect r) { viewport_ = r; }
  // A viewport's pixels in a frame of width x height: whole pixels, inside
  // the frame (possibly empty).
  static Rect ViewportPixels(Rect fraction, int width, int height);
  // The viewport's pixels on the screen; its size (at least 1 each way) and
  // width over height.
  Rect PixelRect() const;
  int PixelWidth() const;
  int PixelHeight() const;
  float Aspect() const;

  // Screen points are pixels of the whole screen (origin bottom left); the
  // camera's view fills its viewport, so the viewport's centre looks along
  // the camera's forward axis.
  // A ray from the camera through the screen point (x, y in pixels; z unused).
  Ray ScreenPointToRay(Vector3 screen) const;
  // The screen point of a world point: x, y in pixels, z its depth along the view.
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The world point at depth screen.z in front of the camera.
  Vector3 ScreenToWorldPoint(Vector3 screen) const;

  void OnEnable() override;
  void OnDisable() override;
  std::shared_ptr<Component> Clone() const override;
  // Template fields: isMain, orthographic, fieldOfView, orthographicSize,
  // nearClipPlane, farClipPlane, depth, clearFlags (0 to 2),
  // backgroundColor, rect.
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;

 private:
  bool isMain_ = false, orthographic_ = false;
  float fieldOfView_ = 60, orthoSize_ = 5, near_ = 0.3f, far_ = 1000;
  float depth_ = 0;
  ClearFlags clearFlags_ = ClearFlags::SolidColor;
  Color background_{0.19f, 0.3f, 0.47f, 1};
  Rect viewport_{0, 0, 1, 1};
};

void RegisterCameraComponents();

}  // namespace engine
