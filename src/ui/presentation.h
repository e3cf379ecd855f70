// Small presentation components: a sprite flip-book, a frames-per-second
// overlay, a texture switch for a mesh, an integer tag, and the timeline
// clip that flips a skeletal animation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"
#include "platform/engine/timeline.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/ui_event.h"
#include "ui/frame_stepper.h"

namespace Core {

class FrameAnimator : public engine::Component, public engine::RestorableComponent, public FrameTiming {
 public:
  static constexpr const char* kTypeName = "FrameAnimator";
  using Sprites = std::vector<engine::Handle<content::Sprite>>;
  std::string TypeName() const override { return kTypeName; }

  void Play() { SetEnabled(true); }
  void Pause() { SetEnabled(false); }
  // Frame 0, or the last frame when Framerate is negative.
  void Reset();
  void Stop();

  const Sprites& Frames() const { return frames; }
  void SetFrames(Sprites f) { frames = std::move(f); }

  void Start() override;
  void Update() override;
  std::shared_ptr<engine::Component> Clone() const override;
  // {"frames": [{"$asset": ...}], "framerate", "ignoreTimeScale", "loop", "curve"}
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  Sprites frames;
  engine::Handle<ui::Image> image;
};

class FpsShow : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "FpsShow";
  std::string TypeName() const override { return kTypeName; }

  // For every instance.
  static bool ShowFPS() { return sShowFPS; }
  static void SetShowFPS(bool on) { sShowFPS = on; }
  float Fps() const { return fps; }

  float updateInterval = 0.5f;

  void Start() override;
  void Update() override;
  void OnGUI() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"updateInterval"}
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  static inline bool sShowFPS = false;
  float lastInterval = 0;
  int frames = 0;
  float fps = 0;
};

class ScreenMesh : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "ScreenMesh";
  std::string TypeName() const override { return kTypeName; }
  // Copies the texture; the copy takes its own renderer's material.
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"_MainTexture": {"$asset"}}
  std::optional<engine::FieldDecls> RestoredFields() const override;

  engine::Texture2D* MainTexture() const { return _MainTexture.Get(); }
  // Assigns the texture to the material's "_MainTex" slot at once.
  void SetMainTexture(engine::Texture2D* t);
  content::Material* GetMaterial() const { return _Material.get(); }
  // Takes the mesh renderer's material when none is cached.
  void InitMaterial();

  void Awake() override;

 private:
  engine::Handle<engine::Texture2D> _MainTexture;
  std::shared_ptr<content::Material> _Material;
  int _MainTexPropertyID = -1;
};

class TaskCom : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "TaskCom";
  std::string TypeName() const override { return kTypeName; }
  int TaskId() const { return _TaskId; }
  void SetTaskId(int id) { _TaskId = id; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"_TaskId"}
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  int _TaskId = 0;
};

class SkeletonFlipBehaviour : public engine::TimelineBehaviour, public engine::SkeletonFlipSource {
 public:
  bool flipX = false, flipY = false;
  bool FlipX() const override { return flipX; }
  bool FlipY() const override { return flipY; }
};

// Authored in timelines as clip type "SkeletonFlipClip" with fields
// {"template": {"flipX", "flipY"}}.
class SkeletonFlipClip : public engine::TimelineClipAsset {
 public:
  static constexpr const char* kTypeName = "SkeletonFlipClip";
  SkeletonFlipBehaviour template_;
  engine::ClipCaps Capabilities() const override { return engine::ClipCaps::None; }
  // A copy of the template.
  std::shared_ptr<engine::TimelineBehaviour> CreatePlayable() const override;
};

// Registers the component types above, the GIF player, the audio control,
// the camera follow and the line drawer by name, and the flip clip type.
// Idempotent.
void RegisterPresentationComponents();

}  // namespace Core
