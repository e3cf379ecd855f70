/*
 * Steps a frame index against a clock and lets a component disable itself when playback ends.
 * StepFrames guards the frame count, then Advance decides whether enough time has passed.
 */
#include "ui/frame_stepper.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"

namespace Core {

float FrameStepper::Now() const {
  const engine::Runtime& rt = engine::Runtime::Get();
  return ignoreTimeScale ? rt.RealTimeSinceStart() : rt.GameTime();
}

FrameStepper::Step FrameStepper::Advance(int count, const ui::Event<>& finish) {
  // The curve scales the rate at the current position: 1 x 20 gives 20 frames a second, a wait of
  // 0.05 seconds.
  float a = curve.Evaluate(static_cast<float>(currentFrameIndex) / static_cast<float>(count)) * framerate;
  if (a == 0) return Step::None;
  float now = Now();
  // The negated test also returns None when the comparison involves NaN.
  if (!(now - timer > std::fabs(1 / a))) return Step::None;
  int next = currentFrameIndex + (currentFramerate < 0 ? -1 : 1);
  if (next >= count || next < 0) {
    finish.Invoke();
    if (!loop) {
      currentFrameIndex = std::clamp(currentFrameIndex, 0, count - 1);
      return Step::Finished;
    }
  }
  // Wraps both ways: with 8 frames, 8 becomes 0 and -1 becomes 7.
  currentFrameIndex = ((next % count) + count) % count;
  timer = now;
  return Step::Moved;
}

bool FrameTiming::StepFrames(engine::Component& owner, size_t count) {
  // Advance divides by the count, so zero has to stop here.
  if (count == 0) {
    owner.SetEnabled(false);
    return false;
  }
  switch (step_.Advance(static_cast<int>(count), finishEvent_)) {
    case FrameStepper::Step::None:
      return false;
    case FrameStepper::Step::Finished:
      owner.SetEnabled(false);
      return false;
    case FrameStepper::Step::Moved:
      break;
  }
  return true;
}

void RestoreStepper(const nlohmann::json& j, FrameStepper& s) {
  // A missing key keeps the current value.
  s.framerate = j.value("framerate", s.framerate);
  s.ignoreTimeScale = j.value("ignoreTimeScale", s.ignoreTimeScale);
  s.loop = j.value("loop", s.loop);
  if (j.contains("curve")) s.curve = engine::AnimationCurve::FromJson(j["curve"]);
}

engine::FieldDecls StepperFields() { return {{"framerate"}, {"ignoreTimeScale"}, {"loop"}, {"curve"}}; }

}  // namespace Core
