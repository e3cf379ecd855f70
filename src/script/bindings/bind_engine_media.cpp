// Engine.*: animation curves, audio and the timeline.
#include "platform/engine/anim_curve.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/audio/audio_source.h"
#include "platform/engine/timeline.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

namespace {

// Keyframe is bound before AnimationCurve, whose constructor, AddKey and keys property all deal in
// keyframes.
void BindCurves(luabind::State& s) {
  // Four floats or two: the long constructor also takes the tangents, the short one leaves them to
  // Keyframe.
  Class<Keyframe>(s, "Engine.Keyframe")
      .Value()
      .Ctor<>()
      .Ctor<float, float>()
      .Ctor<float, float, float, float>()
      .Field("time", &Keyframe::time)
      .Field("value", &Keyframe::value)
      .Field("inTangent", &Keyframe::inTangent)
      .Field("outTangent", &Keyframe::outTangent);

  // AddKey accepts a time and a value or a whole Keyframe, the latter when the tangents matter.
  // The properties keys and length are lower case, unlike Length on AudioClip, and scripts have to
  // spell them that way.
  Class<AnimationCurve>(s, "Engine.AnimationCurve")
      .Value()
      .Ctor<>()
      .Ctor([](std::vector<Keyframe> keys) { return AnimationCurve(std::move(keys)); })
      .Method("Evaluate", &AnimationCurve::Evaluate)
      .Method("AddKey", [](AnimationCurve& c, float t, float v) { return c.AddKey(t, v); })
      .Method("AddKey", [](AnimationCurve& c, const Keyframe& k) { return c.AddKey(k); })
      .Method("RemoveKey", &AnimationCurve::RemoveKey)
      .Property("keys", &AnimationCurve::Keys, &AnimationCurve::SetKeys)
      .Property("length", &AnimationCurve::Length)
      .Static("Constant", &AnimationCurve::Constant)
      .Static("Linear", &AnimationCurve::Linear)
      .Static("EaseInOut", &AnimationCurve::EaseInOut);
}

// Binds the sound data and the component that plays it; a script makes a clip, then assigns it to
// the Clip property of a source.
void BindAudio(luabind::State& s) {
  Class<AudioClip>(s, "Engine.AudioClip")
      .Base<Object>()
      // Engine.AudioClip.Create(name, channels, frequency, {interleaved samples})
      .Static("Create",
              [](std::string name, int channels, int frequency, std::vector<float> samples) {
                // The clip is held by a shared_ptr from the start, so script and native code can
                // own it together. The samples are moved in, not copied. Interleaved means one
                // value per channel in turn: with 2 channels, {0.1, 0.2, 0.3, 0.4} is two frames,
                // and 0.1 and 0.3 belong to the first channel.
                return std::make_shared<AudioClip>(std::move(name), channels, frequency, std::move(samples));
              })
      .Property("Channels", &AudioClip::Channels)
      .Property("Frequency", &AudioClip::Frequency)
      .Property("Samples", &AudioClip::Samples)
      .Property("Length", &AudioClip::Length);

  // Clip, Volume, Pitch, Time and the other settings can be written, but IsPlaying cannot: the
  // state changes through Play, Pause, UnPause and Stop.
  Class<AudioSource>(s, "Engine.AudioSource")
      .Base<Component>()
      .Component()
      .Property("Clip", &AudioSource::Clip, &AudioSource::SetClip)
      .Property("Volume", &AudioSource::Volume, &AudioSource::SetVolume)
      .Property("Mute", &AudioSource::Mute, &AudioSource::SetMute)
      .Property("Pitch", &AudioSource::Pitch, &AudioSource::SetPitch)
      .Property("Loop", &AudioSource::Loop, &AudioSource::SetLoop)
      .Property("PlayOnAwake", &AudioSource::PlayOnAwake, &AudioSource::SetPlayOnAwake)
      .Property("IsPlaying", &AudioSource::IsPlaying)
      .Property("Time", &AudioSource::Time, &AudioSource::SetTime)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);
}

// Registers the asset, a component it can animate and the director that plays it.
void BindTimeline(luabind::State& s) {
  // Tracks are not exposed themselves; scripts get their number, which bounds the track indices
  // worth passing to SetBinding.
  Class<TimelineAsset>(s, "Engine.TimelineAsset")
      .Base<Object>()
      .Property("Duration", &TimelineAsset::Duration)
      .Property("TrackCount", [](const TimelineAsset& t) { return static_cast<int>(t.Tracks().size()); });

  Class<SkeletonAnimation>(s, "Engine.SkeletonAnimation")
      .Base<Component>()
      .Component()
      .Property("FlipX", &SkeletonAnimation::FlipX, &SkeletonAnimation::SetFlipX)
      .Property("FlipY", &SkeletonAnimation::FlipY, &SkeletonAnimation::SetFlipY);

  // The WrapMode numbers are cast straight to the C++ enum in the Wrap setter, so both lists must
  // keep the same order. Timeline and Duration have no setter, while Time can be written to move
  // the playhead.
  Class<PlayableDirector>(s, "Engine.PlayableDirector")
      .Base<Component>()
      .Component()
      .Enum("WrapMode", {{"Hold", 0}, {"Loop", 1}, {"None", 2}})
      .Property("Timeline", &PlayableDirector::Timeline)
      .Property("IsPlaying", &PlayableDirector::IsPlaying)
      .Property("Time", &PlayableDirector::Time, &PlayableDirector::SetTime)
      .Property("Duration", &PlayableDirector::Duration)
      .Property("Wrap", [](const PlayableDirector& d) { return static_cast<int>(d.Wrap()); },
                [](PlayableDirector& d, int w) {
                  // Keeps a number outside the three named modes from being cast into an enum
                  // value that has no name; 3 throws, 2 passes as None.
                  if (w < 0 || w > 2) throw std::invalid_argument("PlayableDirector.Wrap: no wrap mode " + std::to_string(w));
                  d.SetWrap(static_cast<PlayableDirector::WrapMode>(w));
                })
      .Method("SetBinding", [](PlayableDirector& d, int track, Object* target) {
        // The native call counts tracks in size_t, where -1 would become the largest possible
        // index, so the sign is tested before the cast. Track 0 is the first one accepted.
        if (track < 0) throw std::out_of_range("PlayableDirector.SetBinding: negative track");
        d.SetBinding(static_cast<size_t>(track), target);
      })
      .Method("Play", &PlayableDirector::Play)
      .Method("Pause", &PlayableDirector::Pause)
      .Method("Stop", &PlayableDirector::Stop);
}

}  // namespace

// Entry point for the media types. They build on Object and Component, which BindEngine registers.
void BindEngineMedia(luabind::State& s) {
  BindCurves(s);
  BindAudio(s);
  BindTimeline(s);
}

}  // namespace Core::Bindings
