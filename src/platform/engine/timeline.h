// A timeline: tracks of clips (start, duration) played by a director
// component on the frame clock. Each clip makes a behaviour when the
// director builds its graph; the behaviour is told when its clip becomes
// active, every frame while it is (with the time inside the clip) and when
// it stops being active. A skeleton flip track also sets the flip flags of
// its bound skeleton from the active clip's behaviour.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/serialized.h"
#include "platform/engine/scene.h"

namespace engine {

class TimelineBehaviour {
 public:
  virtual ~TimelineBehaviour() = default;
  virtual void OnClipEnter() {}
  virtual void ProcessFrame(double localTime) { (void)localTime; }
  virtual void OnClipExit() {}
};

// What a skeleton flip track reads from the behaviour of its active clip.
class SkeletonFlipSource {
 public:
  virtual ~SkeletonFlipSource() = default;
  virtual bool FlipX() const = 0;
  virtual bool FlipY() const = 0;
};

enum class ClipCaps : unsigned { None = 0, Looping = 1, Extrapolation = 2, ClipIn = 4, SpeedMultiplier = 8, Blending = 16 };

class TimelineClipAsset {
 public:
  virtual ~TimelineClipAsset() = default;
  virtual ClipCaps Capabilities() const { return ClipCaps::None; }
  // The behaviour of one playing of the clip.
  virtual std::shared_ptr<TimelineBehaviour> CreatePlayable() const = 0;
};

// Clip types by name, for timelines authored in templates: the factory gets
// the clip's "fields" object.
class TimelineClipRegistry {
 public:
  using Factory = std::function<std::shared_ptr<TimelineClipAsset>(const nlohmann::json& fields)>;
  static void Register(const std::string& type, Factory make);
  static std::shared_ptr<TimelineClipAsset> Make(const std::string& type, const nlohmann::json& fields);
};

struct TimelineClip {
  std::string name;
  double start = 0, duration = 0;
  std::shared_ptr<TimelineClipAsset> asset;
  double End() const { return start + duration; }
};

struct TimelineTrack {
  enum class Kind { Behaviour, SkeletonFlip };
  std::string name;
  Kind kind = Kind::Behaviour;
  std::vector<TimelineClip> clips;
};

class TimelineAsset final : public Object {
 public:
  static constexpr const char* kTypeName = "TimelineAsset";
  explicit TimelineAsset(std::string name = "Timeline") : Object(std::move(name)) {}
  std::string TypeName() const override { return kTypeName; }
  std::vector<TimelineTrack>& Tracks() { return tracks_; }
  const std::vector<TimelineTrack>& Tracks() const { return tracks_; }
  // The set duration, or the end of the last clip when none was set.
  double Duration() const;
  void SetDuration(double d) { duration_ = d; }

  // {"name", "duration"?, "tracks": [{"name", "type": "Track" | "SkeletonFlipTrack",
  //   "clips": [{"name", "type", "start", "duration", "fields": {...}}]}]}
  // Throws std::invalid_argument naming what is wrong.
  static std::shared_ptr<TimelineAsset> FromJson(const nlohmann::json& j);

 private:
  std::vector<TimelineTrack> tracks_;
  double duration_ = -1;
};

// Carries the flip flags of a skeletal animation.
class SkeletonAnimation final : public Component, public RestorableComponent {
 public:
  static constexpr const char* kTypeName = "SkeletonAnimation";
  std::string TypeName() const override { return kTypeName; }
  bool FlipX() const { return flipX_; }
  void SetFlipX(bool f) { flipX_ = f; }
  bool FlipY() const { return flipY_; }
  void SetFlipY(bool f) { flipY_ = f; }
  std::shared_ptr<Component> Clone() const override;
  void RestoreFields(const SerializedFields& fields) override;  // {"flipX", "flipY"}
  std::optional<FieldDecls> RestoredFields() const override;

 private:
  bool flipX_ = false, flipY_ = false;
};

class PlayableDirector final : public Component, public RestorableComponent {
 public:
  static constexpr const char* kTypeName = "PlayableDirector";
  // At the end: Hold stays on the last instant, Loop starts again, None stops.
  enum class WrapMode { Hold = 0, Loop = 1, None = 2 };
  enum class State { Stopped, Playing, Paused };
  std::string TypeName() const override { return kTypeName; }

  TimelineAsset* Timeline() const { return timeline_.get(); }
  // Stops first.
  void SetTimeline(std::shared_ptr<TimelineAsset> timeline);
  // The object a track acts on (a skeleton flip track: a SkeletonAnimation,
  // or a scene object carrying one).
  void SetBinding(size_t track, Object* target);
  Object* Binding(size_t track) const;

  // From the start, or on from where it was paused. Clips active at the
  // current time are entered at once.
  void Play();
  void Pause();
  // Every active clip exits, flip flags are given back, the time returns to 0.
  void Stop();
  State PlayState() const { return state_; }
  bool IsPlaying() const { return state_ == State::Playing; }
  double Time() const { return time_; }
  // Jumps, and applies the new time at once while playing or paused.
  void SetTime(double t);
  double Duration() const { return timeline_ ? timeline_->Duration() : 0; }
  WrapMode Wrap() const { return wrap_; }
  void SetWrap(WrapMode w) { wrap_ = w; }
  bool PlayOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool p) { playOnAwake_ = p; }
  // Game time by default; unscaled time when set.
  bool UseUnscaledTime() const { return unscaled_; }
  void SetUseUnscaledTime(bool u) { unscaled_ = u; }

  void Start() override;
  void Update() override;
  void OnDisable() override { Stop(); }
  void OnDestroy() override { Stop(); }
  std::shared_ptr<Component> Clone() const override;
  // {"timeline": {...}, "bindings": [{"$node": i} | null, ...] (one per track),
  //  "wrapMode": "Hold" | "Loop" | "None", "playOnAwake", "unscaledTime"}
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<SceneObject*(SceneObject*)>& map) override;

 private:
  struct Live {
    std::shared_ptr<TimelineBehaviour> behaviour;
    bool active = false;
  };
  struct FlipState {
    Handle<SkeletonAnimation> skeleton;
    bool x = false, y = false;  // the flags before the track took over
  };
  void Build();
  void Evaluate(bool atEnd);
  SkeletonAnimation* FlipTarget(size_t track) const;

  std::shared_ptr<TimelineAsset> timeline_;
  std::vector<Handle<Object>> bindings_;
  std::vector<std::vector<Live>> graph_;  // per track, per clip, while not stopped
  std::vector<FlipState> flips_;
  State state_ = State::Stopped;
  double time_ = 0;
  WrapMode wrap_ = WrapMode::None;
  bool playOnAwake_ = false, unscaled_ = false;
};

// Lets content and scripts name SkeletonAnimation and PlayableDirector; run
// by the root's list of component types.
void RegisterTimelineComponents();

}  // namespace engine
