/*
 * Checks animation curves against values worked out by hand. A curve sorts its keys by time,
 * interpolates between neighbours with their tangents and holds the end values outside its range.
 * The factories and the JSON reader build the same kind of curve, so they are checked by
 * evaluating or comparing it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/anim_curve.h"

using engine::AnimationCurve;
using engine::Keyframe;

TEST(AnimationCurve, HermiteBetweenKeysAndHeldOutside) {
  // One segment 1..3 from 2 to 6 with out tangent 4 and in tangent -2; by hand:
  // s = 0.5, dt = 2: 0.5*2 + 0.125*2*4 + 0.5*6 + (-0.125)*2*(-2) = 1 + 1 + 3 + 0.5
  AnimationCurve c({Keyframe(3, 6, -2, 0), Keyframe(1, 2, 0, 4)});
  ASSERT_EQ(c.Keys().front().time, 1) << "keys are sorted";
  EXPECT_FLOAT_EQ(c.Evaluate(2), 5.5f);
  EXPECT_FLOAT_EQ(c.Evaluate(1), 2);
  EXPECT_FLOAT_EQ(c.Evaluate(3), 6);
  EXPECT_FLOAT_EQ(c.Evaluate(-10), 2) << "clamped before the first key";
  EXPECT_FLOAT_EQ(c.Evaluate(10), 6) << "clamped after the last key";
  // A curve without keys evaluates to 0, and one with a single key holds that value everywhere.
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
  EXPECT_EQ(AnimationCurve({Keyframe(5, 7)}).Evaluate(0), 7);
  EXPECT_EQ(c.AddKey(1, 9), -1) << "a second key at the same time is refused";
  // The result is the new key's index: time 2 falls between 1 and 3, so it is 1.
  EXPECT_EQ(c.AddKey(2, 0), 1);
  EXPECT_FLOAT_EQ(c.Evaluate(2), 0);
}

TEST(AnimationCurve, Factories) {
  struct Case {
    AnimationCurve curve;
    float at, expected;
  } cases[] = {
      {AnimationCurve::Constant(0, 1, 1), 0.3f, 1},
      {AnimationCurve::Constant(0, 1, 1), 7, 1},
      {AnimationCurve::Linear(0, 0, 2, 10), 0.5f, 2.5f},
      {AnimationCurve::Linear(0, 0, 2, 10), 1.5f, 7.5f},
      {AnimationCurve::Linear(1, 4, 1, 8), 0, 8},  // empty span: one key
      {AnimationCurve::EaseInOut(0, 0, 1, 1), 0.5f, 0.5f},
      {AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},  // 3s^2 - 2s^3
      {AnimationCurve::EaseInOut(0, 0, 1, 1), 2, 1},
  };
  // For the ease at 0.25 the sum is 3 * 0.0625 - 2 * 0.015625 = 0.15625.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.curve.Evaluate(c.at), c.expected) << "at " << c.at;
}

TEST(AnimationCurve, RestoresFromAListOfKeys) {
  auto j = nlohmann::json::parse(R"([{"time": 1, "value": 2, "outTangent": 4}, {"time": 3, "value": 6, "inTangent": -2}])");
  // Tangents left out of the JSON count as 0.
  EXPECT_EQ(AnimationCurve::FromJson(j), AnimationCurve({Keyframe(1, 2, 0, 4), Keyframe(3, 6, -2, 0)}));
  EXPECT_EQ(AnimationCurve::FromJson(nlohmann::json{{"keys", j}}).Length(), 2);
  // Not a list, a key without a value, and a time that is not a number.
  for (const char* bad : {R"(5)", R"([{"time": 1}])", R"([{"time": "x", "value": 1}])"})
    EXPECT_THROW(AnimationCurve::FromJson(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
}
