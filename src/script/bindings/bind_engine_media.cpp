// Engine.*: animation curves, audio and the timeline.
#include <string_view>

#include "platform/engine/anim_curve.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/audio/audio_source.h"
#include "platform/engine/timeline.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

namespace {

// Keyframe comes first because the curve's constructor, one AddKey and the keys property all deal
// in keyframes. Both classes are marked Value() and name no base, unlike the clip, source and
// director classes registered further down.
void BindCurves(luabind::State& s) {
  // The constructors take nothing, time and value, or time, value, inTangent and outTangent in
  // that order. The fields are bound straight to the struct's members, so an assignment from a
  // script runs no check.
  Class<Keyframe>(s, "Engine.Keyframe")
      .Value()
      .Ctor<>()
      .Ctor<float, float>()
      .Ctor<float, float, float, float>()
      .Field("time", &Keyframe::time)
      .Field("value", &Keyframe::value)
      .Field("inTangent", &Keyframe::inTangent)
      .Field("outTangent", &Keyframe::outTangent);

  // AddKey is registered twice under one name, each time through a lambda, because the bare
  // address of an overloaded member does not say which overload is meant. The keys constructor
  // takes its list by value and moves it into the curve, which spares a second copy. Length has no
  // setter: it changes through AddKey, RemoveKey or a new list assigned to keys.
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

// A clip is a plain Object and a source is a Component, so only AudioSource carries the
// Component() mark.
void BindAudio(luabind::State& s) {
  // The four properties have getters only, so a script settles channels, frequency and samples
  // once, in Create. As the API text defines them, 8 floats on 2 channels are 4 Samples, and at a
  // Frequency of 4 the Length is 1 second.
  Class<AudioClip>(s, "Engine.AudioClip")
      .Base<Object>()
      // Engine.AudioClip.Create(name, channels, frequency, {interleaved samples})
      .Static("Create",
              [](std::string name, int channels, int frequency, std::vector<float> samples) {
                // Name and samples are already this lambda's own copies, so moving them on avoids
                // copying a long buffer again. The shared_ptr lets the script and other holders
                // own the clip together.
                return std::make_shared<AudioClip>(std::move(name), channels, frequency, std::move(samples));
              })
      .Property("Channels", &AudioClip::Channels)
      .Property("Frequency", &AudioClip::Frequency)
      .Property("Samples", &AudioClip::Samples)
      .Property("Length", &AudioClip::Length);

  // IsPlaying has no setter; the state changes through the four methods. By the API text Play
  // begins at the start while UnPause goes on after a pause, so a script that resumes a sound
  // needs UnPause. Time can be written, which moves the position.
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

void BindTimeline(luabind::State& s) {
  // TrackCount is computed on each read from the track list, and its size_t is narrowed to int for
  // the script.
  Class<TimelineAsset>(s, "Engine.TimelineAsset")
      .Base<Object>()
      .Property("Duration", &TimelineAsset::Duration)
      .Property("TrackCount", [](const TimelineAsset& t) { return static_cast<int>(t.Tracks().size()); });

  // Both flags can be written here, and the API text says the timeline's flip track sets them too,
  // so a script and a timeline share the same two flags.
  Class<SkeletonAnimation>(s, "Engine.SkeletonAnimation")
      .Base<Component>()
      .Component()
      .Property("FlipX", &SkeletonAnimation::FlipX, &SkeletonAnimation::SetFlipX)
      .Property("FlipY", &SkeletonAnimation::FlipY, &SkeletonAnimation::SetFlipY);

  // The WrapMode table spells out its numbers, and Wrap casts between them and the C++ enum
  // without a lookup. The numbers must therefore stay equal to the enumerators' values. Timeline,
  // IsPlaying and Duration are read-only.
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
                  // The check stands before the cast because static_cast would accept any int. 2
                  // (None) passes, while -1 and 3 throw with the number in the message. A fourth
                  // wrap mode needs this bound and the table above changed together.
                  if (w < 0 || w > 2) throw std::invalid_argument("PlayableDirector.Wrap: no wrap mode " + std::to_string(w));
                  d.SetWrap(static_cast<PlayableDirector::WrapMode>(w));
                })
      .Method("SetBinding", [](PlayableDirector& d, int track, Object* target) {
        // The sign must be tested while the track is still an int: cast to a 64-bit size_t, -1
        // would become 18446744073709551615. Only the sign is tested here; the number is then
        // handed on as an index.
        if (track < 0) throw std::out_of_range("PlayableDirector.SetBinding: negative track");
        d.SetBinding(static_cast<size_t>(track), target);
      })
      .Method("Play", &PlayableDirector::Play)
      .Method("Pause", &PlayableDirector::Pause)
      .Method("Stop", &PlayableDirector::Stop);
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Engine.AnimationCurve -- a curve of keyframes, evaluated between them with their tangents
Engine.AnimationCurve() -- a curve without keys
Engine.AnimationCurve(keys) -- a curve of keyframes
Engine.AnimationCurve.Constant(timeStart, timeEnd, value) -- a flat curve
Engine.AnimationCurve.EaseInOut(timeStart, valueStart, timeEnd, valueEnd) -- an eased curve between two points
Engine.AnimationCurve.Linear(timeStart, valueStart, timeEnd, valueEnd) -- a straight curve between two points
Engine.AnimationCurve.AddKey(time, value) -- adds a key; its index
Engine.AnimationCurve.AddKey(key) -- adds a keyframe; its index
Engine.AnimationCurve.Evaluate(time) -- the curve's value at a time
Engine.AnimationCurve.RemoveKey(index) -- removes a key
Engine.AnimationCurve.keys -- the keyframes
Engine.AnimationCurve.length -- how many keys
Engine.AudioClip -- decoded sound
Engine.AudioClip.Create(name, channels, frequency, samples) -- a clip of interleaved samples from -1 to 1
Engine.AudioClip.Channels -- its channels
Engine.AudioClip.Frequency -- its samples per second
Engine.AudioClip.Length -- its length in seconds
Engine.AudioClip.Samples -- its samples per channel
Engine.AudioSource -- plays a clip into the mix
Engine.AudioSource.Pause() -- pauses
Engine.AudioSource.Play() -- plays from the start
Engine.AudioSource.Stop() -- stops
Engine.AudioSource.UnPause() -- plays on after a pause
Engine.AudioSource.Clip -- the clip
Engine.AudioSource.IsPlaying -- whether it plays
Engine.AudioSource.Loop -- whether it starts again at the end
Engine.AudioSource.Mute -- whether it is silent
Engine.AudioSource.Pitch -- the playing speed
Engine.AudioSource.PlayOnAwake -- whether it plays when its object starts
Engine.AudioSource.Time -- the position in seconds
Engine.AudioSource.Volume -- the volume, 0 to 1
Engine.Keyframe -- a key of a curve: time, value and tangents
Engine.Keyframe() -- a key at time 0, value 0
Engine.Keyframe(time, value) -- a key with flat tangents
Engine.Keyframe(time, value, inTangent, outTangent) -- a key with tangents
Engine.Keyframe.inTangent -- the slope coming in
Engine.Keyframe.outTangent -- the slope going out
Engine.Keyframe.time -- its time
Engine.Keyframe.value -- its value
Engine.PlayableDirector -- plays a timeline, binding its tracks to objects
Engine.PlayableDirector.WrapMode -- what happens at the end: hold the last frame, loop, or stop
Engine.PlayableDirector.Pause() -- pauses
Engine.PlayableDirector.Play() -- plays
Engine.PlayableDirector.SetBinding(track, target) -- binds a track to an object
Engine.PlayableDirector.Stop() -- stops
Engine.PlayableDirector.Duration -- the timeline's length in seconds
Engine.PlayableDirector.IsPlaying -- whether it plays
Engine.PlayableDirector.Time -- the position in seconds
Engine.PlayableDirector.Timeline -- the timeline
Engine.PlayableDirector.Wrap -- the WrapMode
Engine.SkeletonAnimation -- a skeletal animation's flip flags (set by its timeline's flip track)
Engine.SkeletonAnimation.FlipX -- mirrored left to right
Engine.SkeletonAnimation.FlipY -- mirrored top to bottom
Engine.TimelineAsset -- a timeline of tracks of clips
Engine.TimelineAsset.Duration -- its length in seconds
Engine.TimelineAsset.TrackCount -- its tracks
)doc";

}  // namespace

// Hands the API text to the state, then runs the three binders. They share nothing but the state,
// so a new class goes into whichever binder fits its subject.
void BindEngineMedia(luabind::State& s) {
  // The text is a view of a string literal, which lives as long as the program. It is kept in step
  // by hand: a member added to a binder needs its own "name -- description" line there.
  s.Document(kApiDocs);
  BindCurves(s);
  BindAudio(s);
  BindTimeline(s);
}

}  // namespace Core::Bindings
