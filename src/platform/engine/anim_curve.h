// Animation curves: keys with in and out tangents, cubic Hermite between
// neighbouring keys, held at the first and last value outside them.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

struct Keyframe {
  float time = 0, value = 0, inTangent = 0, outTangent = 0;
  Keyframe() = default;
  Keyframe(float t, float v, float in = 0, float out = 0) : time(t), value(v), inTangent(in), outTangent(out) {}
  bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // The keys are sorted by time; of keys with the same time the first stays.
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // 0 without keys; the first (last) key's value before (after) the keys.
  float Evaluate(float time) const;
  // Index of the new key, or -1 when a key with that time exists already.
  int AddKey(const Keyframe& key);
  int AddKey(float time, float value) { return AddKey(Keyframe(time, value)); }
  void RemoveKey(int index);
  const std::vector<Keyframe>& Keys() const { return keys_; }
  void SetKeys(std::vector<Keyframe> keys) { *this = AnimationCurve(std::move(keys)); }
  int Length() const { return static_cast<int>(keys_.size()); }

  // `value` from timeStart to timeEnd.
  static AnimationCurve Constant(float timeStart, float timeEnd, float value);
  // A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  // Flat at both ends, an S between them.
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

  // From a list of keys, [{"time", "value", "inTangent", "outTangent"}, ...]
  // (missing tangents are 0), or an object holding that list as "keys".
  // Throws std::invalid_argument naming what is wrong.
  static AnimationCurve FromJson(const nlohmann::json& j);

  bool operator==(const AnimationCurve&) const = default;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
