/*
 * Registers small presentation components under their type names and implements five of their
 * kind: a sprite flip-book, a frame-rate overlay, a mesh texture switch, an integer tag and a
 * skeleton flip clip. The registered factories build default objects, which RestoreFields then
 * fills from JSON. The flip-book and the mesh switch look up their image or material on their own
 * scene object at Start or Awake, so Clone copies settings and leaves those lookups to the copy.
 */
#include "ui/presentation.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "platform/engine/runtime.h"
#include "ui/audio_control.h"
#include "ui/camera_follow.h"
#include "ui/gif_controller.h"
#include "ui/vector_lines.h"

namespace Core {

void RegisterPresentationComponents() {
  // The lambda takes no argument from which T could be deduced, so each call below has to name it
  // through operator().
  auto reg = []<class T>() { engine::ComponentRegistry::Register(T::kTypeName, [] { return std::make_shared<T>(); }); };
  reg.operator()<GifController>();
  reg.operator()<AudioControl>();
  reg.operator()<CameraFollow>();
  reg.operator()<VectorLines>();
  reg.operator()<FrameAnimator>();
  reg.operator()<FpsShow>();
  reg.operator()<ScreenMesh>();
  reg.operator()<TaskCom>();
  engine::TimelineClipRegistry::Register(SkeletonFlipClip::kTypeName, [](const nlohmann::json& f) {
    auto clip = std::make_shared<SkeletonFlipClip>();
    // The flags may sit under "template" or directly in the clip's fields: {"flipX": true} and
    // {"template": {"flipX": true}} both give flipX true and flipY false.
    const nlohmann::json& t = f.contains("template") ? f["template"] : f;
    clip->template_.flipX = t.value("flipX", false);
    clip->template_.flipY = t.value("flipY", false);
    return clip;
  });
}

// ---- FrameAnimator ----

void FrameAnimator::Reset() {
  // A negative framerate plays backwards from the end: with 5 frames the index becomes 4. The
  // timer and the sprite on screen are left as they are.
  step_.currentFrameIndex = step_.framerate < 0 ? static_cast<int>(frames.size()) - 1 : 0;
}

void FrameAnimator::Stop() {
  SetEnabled(false);
  Reset();
}

void FrameAnimator::Start() {
  if (engine::SceneObject* so = GetSceneObject()) image = so->GetComponent<ui::Image>();
}

// StepFrames decides whether the index moved on; when it returns false the image is not touched.
// Without an image on the object the index still advances.
void FrameAnimator::Update() {
  if (!StepFrames(*this, frames.size())) return;
  if (ui::Image* img = image.Get()) img->SetSprite(frames[static_cast<size_t>(step_.currentFrameIndex)].Get());
}

// The copy starts at frame 0 with an empty timer, whatever the sign of the framerate, and finds
// its own image in Start.
std::shared_ptr<engine::Component> FrameAnimator::Clone() const {
  auto c = std::make_shared<FrameAnimator>();
  c->frames = frames;
  c->step_ = step_;
  c->step_.currentFrameIndex = 0;
  c->step_.timer = 0;
  return c;
}

void FrameAnimator::RestoreFields(const engine::SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  RestoreStepper(j, step_);
  if (auto it = j.find("frames"); it != j.end() && it->is_array()) {
    frames.clear();
    // An asset that is not a sprite still adds a null entry, so the later frames keep their
    // indices.
    for (const nlohmann::json& f : *it) frames.emplace_back(dynamic_cast<content::Sprite*>(fields.Asset(f)));
  }
}

std::optional<engine::FieldDecls> FrameAnimator::RestoredFields() const {
  return engine::WithFields(StepperFields(), {{"frames"}});
}

// ---- FpsShow ----

void FpsShow::Start() {
  lastInterval = engine::Runtime::Get().RealTimeSinceStart();
  frames = 0;
}

// Averages over a window instead of a single frame: 30 frames in 0.5 seconds give 60. The strict
// comparison also keeps the divisor above zero for any interval of 0 or more.
void FpsShow::Update() {
  ++frames;
  float now = engine::Runtime::Get().RealTimeSinceStart();
  if (now > lastInterval + updateInterval) {
    fps = static_cast<float>(frames) / (now - lastInterval);
    frames = 0;
    lastInterval = now;
  }
}

void FpsShow::OnGUI() {
  const int width = engine::Runtime::Get().ScreenWidth();
  // Scales the text with the screen in whole numbers, multiplying first: width 750 gives 40, width
  // 1080 gives 57.
  const int labelSize = width * 40 / 750;
  if (!sShowFPS) return;
  char text[64];
  std::snprintf(text, sizeof text, "FPS:%.2f", static_cast<double>(fps));
  // Above 50 is green, above 25 up to and including 50 is yellow, the rest is red.
  engine::Color color = fps > 50 ? engine::Color(0, 1, 0, 1) : fps > 25 ? engine::Color(1, 0.92f, 0.016f, 1)
                                                                        : engine::Color(1, 0, 0, 1);
  engine::GUI::Label({0, static_cast<float>(width / 2), 300, 300}, text, labelSize, color);
}

std::shared_ptr<engine::Component> FpsShow::Clone() const {
  auto c = std::make_shared<FpsShow>();
  c->updateInterval = updateInterval;
  return c;
}

void FpsShow::RestoreFields(const engine::SerializedFields& fields) {
  updateInterval = fields.Json().value("updateInterval", updateInterval);
}

std::optional<engine::FieldDecls> FpsShow::RestoredFields() const {
  return engine::FieldDecls{{"updateInterval"}};
}

// ---- ScreenMesh ----

void ScreenMesh::InitMaterial() {
  // A failed lookup leaves _Material null, so a later call tries again; after a success the cached
  // material stays.
  if (_Material) return;
  engine::SceneObject* so = GetSceneObject();
  auto* renderer = so ? so->GetComponent<engine::MeshRenderer>() : nullptr;
  if (!renderer) return;
  _Material = std::dynamic_pointer_cast<content::Material>(renderer->GetMaterial());
  if (_Material) _MainTexPropertyID = content::Shader::PropertyToID("_MainTex");
}

// Before a material is cached the texture is just remembered, and Awake applies it.
void ScreenMesh::SetMainTexture(engine::Texture2D* t) {
  _MainTexture = t;
  if (_Material && _MainTexPropertyID > 0) _Material->SetTexture(_MainTexPropertyID, t);
}

void ScreenMesh::Awake() {
  // The material must come first, since SetMainTexture writes to the slot only when one is cached.
  // With no texture set, the material keeps its own.
  InitMaterial();
  if (_MainTexture) SetMainTexture(_MainTexture.Get());
}

std::shared_ptr<engine::Component> ScreenMesh::Clone() const {
  auto c = std::make_shared<ScreenMesh>();
  c->_MainTexture = _MainTexture;
  return c;
}

void ScreenMesh::RestoreFields(const engine::SerializedFields& fields) {
  if (auto* t = dynamic_cast<engine::Texture2D*>(fields.AssetOf("_MainTexture"))) _MainTexture = t;
}

std::optional<engine::FieldDecls> ScreenMesh::RestoredFields() const {
  return engine::FieldDecls{{"_MainTexture"}};
}

// ---- TaskCom ----

std::shared_ptr<engine::Component> TaskCom::Clone() const {
  auto c = std::make_shared<TaskCom>();
  c->_TaskId = _TaskId;
  return c;
}

void TaskCom::RestoreFields(const engine::SerializedFields& fields) { _TaskId = fields.Int("_TaskId", _TaskId); }

std::optional<engine::FieldDecls> TaskCom::RestoredFields() const {
  return engine::FieldDecls{{"_TaskId"}};
}

// ---- SkeletonFlipClip ----

std::shared_ptr<engine::TimelineBehaviour> SkeletonFlipClip::CreatePlayable() const {
  // Each playable gets its own copy, so changing its flags leaves the template alone.
  return std::make_shared<SkeletonFlipBehaviour>(template_);
}

}  // namespace Core
