// The flip-book timing shared by the GIF player and the sprite animator:
// one frame forward whenever more than 1 / (curve(position) x framerate)
// seconds passed since the last change.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/engine/anim_curve.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"
#include "platform/engine/ui/ui_event.h"

namespace Core {

struct FrameStepper {
  enum class Step { None, Moved, Finished };

  float framerate = 20;
  bool ignoreTimeScale = true;
  bool loop = true;
  engine::AnimationCurve curve = engine::AnimationCurve::Constant(0, 1, 1);
  int currentFrameIndex = 0;
  float timer = 0;
  float currentFramerate = 20;  // only its sign matters: always forward

  // Unscaled frame-clock time, or game time.
  float Now() const;
  // One frame of `count` (at least one): Moved with the new index, Finished
  // when playback ran past the end without `loop` (the index stays in range
  // and the owner disables itself). `finish` is raised at every run past the end.
  Step Advance(int count, const ui::Event<>& finish);
};

// What the flip-book components share: the timing, its properties and the
// finish event.
class FrameTiming {
 public:
  float Framerate() const { return step_.framerate; }
  void SetFramerate(float f) { step_.framerate = f; }
  bool IgnoreTimeScale() const { return step_.ignoreTimeScale; }
  void SetIgnoreTimeScale(bool v) { step_.ignoreTimeScale = v; }
  bool Loop() const { return step_.loop; }
  void SetLoop(bool v) { step_.loop = v; }
  engine::AnimationCurve& Curve() { return step_.curve; }
  ui::Event<>& FinishEvent() { return finishEvent_; }
  int CurrentFrameIndex() const { return step_.currentFrameIndex; }

 protected:
  // One frame's update of `owner` over `count` frames: true when it moved
  // to a new frame; the owner disables itself without frames or at the end.
  bool StepFrames(engine::Component& owner, size_t count);

  FrameStepper step_;
  ui::Event<> finishEvent_;
};

// {"framerate", "ignoreTimeScale", "loop", "curve": [keys]} as authored in templates.
void RestoreStepper(const nlohmann::json& fields, FrameStepper& s);
// The fields RestoreStepper reads.
engine::FieldDecls StepperFields();

}  // namespace Core
