/*
 * Keeps keys in strictly rising time order, and evaluates and builds curves on that basis. The
 * constructor sorts and removes repeats, AddKey inserts in place, and the factories and FromJson
 * go through the constructor. Evaluate can therefore use a binary search and divide by the gap
 * between neighbours.
 */
#include "platform/engine/anim_curve.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  for (const Keyframe& k : keys)
    if (keys_.empty() || keys_.back().time != k.time) keys_.push_back(k);
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // For a time strictly between the first and last key, hi is neither the first key nor the end,
  // so hi - 1 exists. As key times differ, dt is above 0.
  auto hi = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& b = *hi;
  const Keyframe& a = *(hi - 1);
  float dt = b.time - a.time;
  float s = (time - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  // Tangents are slopes per unit of time, so dt scales them to the 0..1 range of s. From (0, 0) to
  // (2, 4) with slope 2, time 0.5 gives s = 0.25 and 0.5625 + 0.625 - 0.1875 = 1.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

int AnimationCurve::AddKey(const Keyframe& key) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  // With keys at 0, 1 and 3, a key at 2 goes in at index 2, and one at 1 is refused.
  if (at != keys_.end() && at->time == key.time) return -1;
  auto index = at - keys_.begin();
  keys_.insert(at, key);
  return static_cast<int>(index);
}

void AnimationCurve::RemoveKey(int index) {
  if (index < 0 || index >= Length()) throw std::out_of_range("AnimationCurve.RemoveKey: no key " + std::to_string(index));
  keys_.erase(keys_.begin() + index);
}

AnimationCurve AnimationCurve::Constant(float timeStart, float timeEnd, float value) {
  return Linear(timeStart, value, timeEnd, value);
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueEnd)});
  float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
  return AnimationCurve({Keyframe(timeStart, valueStart, 0, slope), Keyframe(timeEnd, valueEnd, slope, 0)});
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueEnd)});
  // Zero tangents leave just the h00 and h01 terms: from 0 to 1, a quarter of the way gives
  // 0.15625.
  return AnimationCurve({Keyframe(timeStart, valueStart), Keyframe(timeEnd, valueEnd)});
}

AnimationCurve AnimationCurve::FromJson(const nlohmann::json& j) {
  const nlohmann::json& list = j.is_object() && j.contains("keys") ? j["keys"] : j;
  if (!list.is_array()) throw std::invalid_argument("an animation curve is a list of keys");
  std::vector<Keyframe> keys;
  for (const nlohmann::json& k : list) {
    auto num = [&](const char* name, bool required) -> float {
      if (!k.is_object() || !k.contains(name)) {
        if (required) throw std::invalid_argument(std::string("a curve key needs a number \"") + name + "\"");
        return 0;
      }
      // A missing tangent counts as 0, but one that is present and not a number is an error, as
      // for time and value.
      if (!k[name].is_number()) throw std::invalid_argument(std::string("the curve key field ") + name + " is not a number");
      return k[name].get<float>();
    };
    keys.emplace_back(num("time", true), num("value", true), num("inTangent", false), num("outTangent", false));
  }
  return AnimationCurve(std::move(keys));
}

}  // namespace engine
