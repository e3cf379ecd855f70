/*
 * Loads timelines from JSON and plays them on a director component. FromJson builds tracks of
 * clips through the clip registry; Play turns these into a graph of live behaviours, which Update
 * advances and Evaluate enters, processes and exits as time passes. The graph, the flip states and
 * the bindings are all indexed by track number, so the timeline's tracks and clips must keep their
 * positions while a graph exists. Stop exits the active clips, restores the skeletons' flips and
 * drops the graph.
 */
#include "platform/engine/timeline.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"

namespace engine {

namespace {
// Built on first use, so a registration that runs during static initialisation finds it ready.
std::map<std::string, TimelineClipRegistry::Factory>& Clips() {
  static std::map<std::string, TimelineClipRegistry::Factory> m;
  return m;
}

// A missing key gives the default, but a value of another type throws, with `at` telling the
// author of the data which clip or timeline is meant.
double Number(const nlohmann::json& j, const char* key, double dflt, const std::string& at) {
  if (!j.contains(key)) return dflt;
  if (!j[key].is_number()) throw std::invalid_argument(at + ": " + key + " is not a number");
  return j[key].get<double>();
}
}  // namespace

// ------------------------------------------------------------------ assets

void TimelineClipRegistry::Register(const std::string& type, Factory make) { Clips()[type] = std::move(make); }

std::shared_ptr<TimelineClipAsset> TimelineClipRegistry::Make(const std::string& type, const nlohmann::json& fields) {
  // Uses find because operator[] would add an empty factory for an unknown type. The null returned
  // makes FromJson throw.
  auto it = Clips().find(type);
  return it == Clips().end() ? nullptr : it->second(fields);
}

double TimelineAsset::Duration() const {
  if (duration_ >= 0) return duration_;
  double end = 0;
  for (auto& t : tracks_)
    for (auto& c : t.clips) end = std::max(end, c.End());
  return end;
}

std::shared_ptr<TimelineAsset> TimelineAsset::FromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("a timeline is a JSON object");
  auto tl = std::make_shared<TimelineAsset>(j.value("name", std::string("Timeline")));
  tl->SetDuration(Number(j, "duration", -1, "the timeline"));
  for (const nlohmann::json& tj : j.value("tracks", nlohmann::json::array())) {
    TimelineTrack t;
    t.name = tj.value("name", std::string());
    std::string type = tj.value("type", std::string("Track"));
    if (type == "SkeletonFlipTrack") t.kind = TimelineTrack::Kind::SkeletonFlip;
    else if (type != "Track") throw std::invalid_argument("unknown track type " + type);
    for (const nlohmann::json& cj : tj.value("clips", nlohmann::json::array())) {
      TimelineClip c;
      c.name = cj.value("name", std::string());
      std::string at = "clip " + c.name + " of track " + t.name;
      c.start = Number(cj, "start", 0, at);
      c.duration = Number(cj, "duration", 0, at);
      if (c.start < 0 || c.duration < 0) throw std::invalid_argument(at + ": negative start or duration");
      std::string ctype = cj.value("type", std::string());
      c.asset = TimelineClipRegistry::Make(ctype, cj.value("fields", nlohmann::json::object()));
      if (!c.asset) throw std::invalid_argument(at + ": unknown clip type " + ctype);
      t.clips.push_back(std::move(c));
    }
    tl->Tracks().push_back(std::move(t));
  }
  return tl;
}

void RegisterTimelineComponents() {
  ComponentRegistry::Register(SkeletonAnimation::kTypeName, [] { return engine::MakeComponent<SkeletonAnimation>(); });
  ComponentRegistry::Register(PlayableDirector::kTypeName, [] { return engine::MakeComponent<PlayableDirector>(); });
}

// ------------------------------------------------------------------ skeleton

std::shared_ptr<Component> SkeletonAnimation::Clone() const {
  auto c = std::make_shared<SkeletonAnimation>();
  c->flipX_ = flipX_;
  c->flipY_ = flipY_;
  return c;
}

// A missing or non-boolean field keeps its current value. The names read here must match those in
// RestoredFields.
void SkeletonAnimation::RestoreFields(const SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  if (j.contains("flipX") && j["flipX"].is_boolean()) flipX_ = j["flipX"].get<bool>();
  if (j.contains("flipY") && j["flipY"].is_boolean()) flipY_ = j["flipY"].get<bool>();
}

std::optional<FieldDecls> SkeletonAnimation::RestoredFields() const {
  return FieldDecls{{"flipX"}, {"flipY"}};
}

// ------------------------------------------------------------------ director

void PlayableDirector::SetTimeline(std::shared_ptr<TimelineAsset> timeline) {
  // Must come first: the graph was built from the old timeline, and Evaluate looks up its entries
  // in the current one by index.
  Stop();
  timeline_ = std::move(timeline);
}

void PlayableDirector::SetBinding(size_t track, Object* target) {
  // Tracks may be bound in any order; the gaps are filled with default handles. A flip track's
  // target is looked up in Build, so rebinding it during playback has no effect until the graph is
  // built again.
  if (bindings_.size() <= track) bindings_.resize(track + 1);
  bindings_[track] = Handle<Object>(target);
}

Object* PlayableDirector::Binding(size_t track) const { return track < bindings_.size() ? bindings_[track].Get() : nullptr; }

// The binding may be the skeleton itself or a scene object that carries one.
SkeletonAnimation* PlayableDirector::FlipTarget(size_t track) const {
  Object* o = Binding(track);
  if (auto* s = dynamic_cast<SkeletonAnimation*>(o)) return s;
  if (auto* so = dynamic_cast<SceneObject*>(o)) return so->GetComponent<SkeletonAnimation>();
  return nullptr;
}

// Every track and clip gets an entry, even one without an asset or flip target, to keep the
// indices aligned. The skeletons' flips are recorded here, before Evaluate first changes them, so
// that gaps and Stop can bring them back.
void PlayableDirector::Build() {
  graph_.clear();
  flips_.clear();
  for (size_t i = 0; i < timeline_->Tracks().size(); ++i) {
    const TimelineTrack& t = timeline_->Tracks()[i];
    std::vector<Live> clips;
    for (const TimelineClip& c : t.clips) clips.push_back({c.asset ? c.asset->CreatePlayable() : nullptr, false});
    graph_.push_back(std::move(clips));
    FlipState f;
    if (SkeletonAnimation* s = t.kind == TimelineTrack::Kind::SkeletonFlip ? FlipTarget(i) : nullptr)
      f = {Handle<SkeletonAnimation>(s), s->FlipX(), s->FlipY()};
    flips_.push_back(f);
  }
}

void PlayableDirector::Play() {
  if (!timeline_ || state_ == State::Playing) return;
  // Resuming from a pause skips this and keeps both the time and the clips already entered.
  if (state_ == State::Stopped) {
    time_ = 0;
    Build();
  }
  state_ = State::Playing;
  // Clips that start at 0 are entered at once and not on the next Update.
  Evaluate(false);
}

void PlayableDirector::Pause() {
  if (state_ == State::Playing) state_ = State::Paused;
}

void PlayableDirector::Stop() {
  if (state_ == State::Stopped) return;
  // Set before the callbacks, so a Stop called from inside OnClipExit returns at once.
  state_ = State::Stopped;
  for (auto& track : graph_)
    for (Live& l : track)
      if (l.active && l.behaviour) {
        l.active = false;
        Runtime::Guard("OnClipExit", [&] { l.behaviour->OnClipExit(); });
      }
  for (FlipState& f : flips_)
    if (SkeletonAnimation* s = f.skeleton.Get()) {
      s->SetFlipX(f.x);
      s->SetFlipY(f.y);
    }
  graph_.clear();
  flips_.clear();
  time_ = 0;
}

// Negative times become 0. A paused director is evaluated too, so seeking shows its effect; a time
// past the end is left for the next Update to wrap, hold or stop.
void PlayableDirector::SetTime(double t) {
  time_ = std::max(0.0, t);
  if (state_ != State::Stopped) Evaluate(false);
}

void PlayableDirector::Start() {
  if (playOnAwake_) Play();
}

void PlayableDirector::Update() {
  if (state_ != State::Playing) return;
  Runtime& rt = Runtime::Get();
  time_ += unscaled_ ? rt.UnscaledDeltaTime() : rt.DeltaTime();
  double d = Duration();
  if (time_ < d) return Evaluate(false);
  // A length of 0 stops in every wrap mode, which also keeps fmod from dividing by zero.
  if (wrap_ == WrapMode::None || d <= 0) return Stop();
  if (wrap_ == WrapMode::Loop) {
    // Carries the overshoot into the next round: at length 4, time 4.25 becomes 0.25. A clip that
    // covers both the old and the new time stays active, without an exit and a new enter.
    time_ = std::fmod(time_, d);
    return Evaluate(false);
  }
  // The state remains Playing, so each further Update pins the time here again and goes on
  // processing the last clips.
  time_ = d;  // Hold
  Evaluate(true);
}

void PlayableDirector::Evaluate(bool atEnd) {
  const auto& tracks = timeline_->Tracks();
  const double d = Duration();
  // Clips span [start, end): with clips 0..2 and 2..4, time 2 belongs to the second alone. When
  // holding at the end, that rule would drop the clip that ends there, so `atEnd` keeps clips
  // reaching the timeline's end inside.
  auto inside = [&](const TimelineClip& c) {
    return time_ >= c.start && (time_ < c.End() || (atEnd && c.End() >= d));
  };
  // Exits first, so that a clip ending where the next begins hands over in order.
  for (size_t i = 0; i < graph_.size(); ++i)
    for (size_t k = 0; k < graph_[i].size(); ++k)
      if (Live& l = graph_[i][k]; l.active && !inside(tracks[i].clips[k])) {
        l.active = false;
        if (l.behaviour) Runtime::Guard("OnClipExit", [&] { l.behaviour->OnClipExit(); });
      }
  for (size_t i = 0; i < graph_.size(); ++i) {
    const SkeletonFlipSource* flip = nullptr;
    for (size_t k = 0; k < graph_[i].size(); ++k) {
      Live& l = graph_[i][k];
      const TimelineClip& c = tracks[i].clips[k];
      if (!inside(c) || !l.behaviour) continue;
      // Enter comes before the first ProcessFrame, in the same evaluation. Clips get the time
      // since their own start.
      if (!l.active) {
        l.active = true;
        Runtime::Guard("OnClipEnter", [&] { l.behaviour->OnClipEnter(); });
      }
      Runtime::Guard("ProcessFrame", [&] { l.behaviour->ProcessFrame(time_ - c.start); });
      // When several flip clips overlap, the last one in clip order wins.
      if (auto* f = dynamic_cast<const SkeletonFlipSource*>(l.behaviour.get())) flip = f;
    }
    if (tracks[i].kind != TimelineTrack::Kind::SkeletonFlip) continue;
    if (SkeletonAnimation* s = flips_[i].skeleton.Get()) {
      // Between clips the skeleton returns to the flip recorded by Build.
      s->SetFlipX(flip ? flip->FlipX() : flips_[i].x);
      s->SetFlipY(flip ? flip->FlipY() : flips_[i].y);
    }
  }
}

// The timeline asset is shared and the bindings still name the source's targets; the graph, time
// and play state are not copied.
std::shared_ptr<Component> PlayableDirector::Clone() const {
  auto c = std::make_shared<PlayableDirector>();
  c->timeline_ = timeline_;
  c->bindings_ = bindings_;
  c->wrap_ = wrap_;
  c->playOnAwake_ = playOnAwake_;
  c->unscaled_ = unscaled_;
  return c;
}

void PlayableDirector::RestoreFields(const SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  try {
    // FromJson throws before the assignment, so a rejected timeline leaves the old one in place
    // and the remaining fields are still restored.
    if (j.contains("timeline")) timeline_ = TimelineAsset::FromJson(j["timeline"]);
  } catch (const std::invalid_argument& e) {
    Debug::LogError(std::string("The timeline of director ") + Name() + " cannot be restored: " + e.what());
  }
  if (j.contains("bindings") && j["bindings"].is_array())
    for (size_t i = 0; i < j["bindings"].size(); ++i) SetBinding(i, fields.Node(j["bindings"][i]));
  std::string wrap = j.value("wrapMode", std::string("None"));
  // Unlike the booleans below, a missing or unknown mode does not keep the current value but sets
  // None.
  wrap_ = wrap == "Hold" ? WrapMode::Hold : wrap == "Loop" ? WrapMode::Loop : WrapMode::None;
  if (j.contains("playOnAwake") && j["playOnAwake"].is_boolean()) playOnAwake_ = j["playOnAwake"].get<bool>();
  if (j.contains("unscaledTime") && j["unscaledTime"].is_boolean()) unscaled_ = j["unscaledTime"].get<bool>();
}

std::optional<FieldDecls> PlayableDirector::RestoredFields() const {
  return FieldDecls{{"timeline"}, {"bindings"}, {"wrapMode"}, {"playOnAwake"}, {"unscaledTime"}};
}

// Replaces each bound scene object by what `map` returns for it; bindings to other kinds of object
// stay as they are.
void PlayableDirector::RemapNodes(const std::function<SceneObject*(SceneObject*)>& map) {
  for (auto& b : bindings_)
    if (auto* so = dynamic_cast<SceneObject*>(b.Get())) b = Handle<Object>(map(so));
}

}  // namespace engine
