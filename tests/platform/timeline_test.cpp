/*
 * Plays a two-track timeline in fixed 0.25 s frames and checks what its clips do over time. JSON
 * goes through the clip registry to become clip assets, and each playable made from them appends
 * its enter, process and exit calls to one shared log. A flip track also drives the flags of a
 * skeleton that is bound to it. The clip type has to be registered before the fixture parses the
 * JSON, and the log is cleared before every test.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"
#include "platform/engine/timeline.h"
#include "support/test_env.h"

using namespace engine;

namespace {

std::vector<std::string> gLog;

// A clip whose behaviour logs its calls and carries flip flags.
struct FlipBehaviour final : TimelineBehaviour, SkeletonFlipSource {
  std::string tag;
  bool x = false, y = false;
  void OnClipEnter() override { gLog.push_back(tag + " enter"); }
  // Four characters keep two decimals: 0.25 becomes "0.250000" and is logged as "0.25".
  void ProcessFrame(double t) override { gLog.push_back(tag + " " + std::to_string(t).substr(0, 4)); }
  void OnClipExit() override { gLog.push_back(tag + " exit"); }
  bool FlipX() const override { return x; }
  bool FlipY() const override { return y; }
};

struct FlipClip final : TimelineClipAsset {
  FlipBehaviour prototype;
  // Builds a new behaviour per call and copies the tag and flags, so playables share no state with
  // the asset.
  std::shared_ptr<TimelineBehaviour> CreatePlayable() const override {
    auto b = std::make_shared<FlipBehaviour>();
    b->tag = prototype.tag, b->x = prototype.x, b->y = prototype.y;
    return b;
  }
};

// Initialised before main runs the tests, so the type is known when SetUp parses the timeline.
const bool kRegistered = [] {
  TimelineClipRegistry::Register("TestFlipClip", [](const nlohmann::json& f) {
    auto c = std::make_shared<FlipClip>();
    c->prototype.tag = f.value("tag", std::string());
    c->prototype.x = f.value("flipX", false);
    c->prototype.y = f.value("flipY", false);
    return c;
  });
  return true;
}();

// Track 0: clips a [0, 1) and b [1, 2). Track 1, a flip track: f [0.5, 1.5) flipping x.
const char* kTimeline = R"({"tracks": [
  {"name": "events", "clips": [
    {"name": "a", "type": "TestFlipClip", "start": 0, "duration": 1, "fields": {"tag": "a"}},
    {"name": "b", "type": "TestFlipClip", "start": 1, "duration": 1, "fields": {"tag": "b"}}]},
  {"name": "flip", "type": "SkeletonFlipTrack", "clips": [
    {"name": "f", "type": "TestFlipClip", "start": 0.5, "duration": 1, "fields": {"tag": "f", "flipX": true}}]}]})";

class Timeline : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gLog.clear();
    SceneObject* o = SceneObject::Create("hero");
    skeleton = o->AddComponent<SkeletonAnimation>();
    // The skeleton's own flags (false, true) are the opposite of f's (true, false), so both taking
    // them over and giving them back are visible.
    skeleton->SetFlipY(true);
    director = o->AddComponent<PlayableDirector>();
    director->SetTimeline(TimelineAsset::FromJson(nlohmann::json::parse(kTimeline)));
    // The key 1 is the index of the flip track.
    director->SetBinding(1, o);
  }
  SkeletonAnimation* skeleton = nullptr;
  PlayableDirector* director = nullptr;
};

}  // namespace

TEST_F(Timeline, ClipsEnterProcessAndExitInOrderAndTheFlipTrackSetsTheFlags) {
  (void)kRegistered;
  EXPECT_EQ(director->Duration(), 2.0);
  director->Play();
  // This first pair is taken before any frame runs, so nine frames give ten pairs and flags[i]
  // belongs to time i * 0.25.
  std::vector<std::pair<bool, bool>> flags{{skeleton->FlipX(), skeleton->FlipY()}};
  for (int i = 0; i < 9; ++i) {  // 0.25 s steps to 2.25
    Frames(1, 0.25);
    flags.emplace_back(skeleton->FlipX(), skeleton->FlipY());
  }
  // Times are local to the clip: at 1.0 f, which started at 0.5, logs 0.50. Ends are exclusive, so
  // at 1.0 a exits and b enters at 0.00. At 1.5 f's exit comes before b is processed.
  EXPECT_EQ(gLog, (std::vector<std::string>{"a enter", "a 0.00", "a 0.25", "a 0.50", "f enter", "f 0.00", "a 0.75",
                                            "f 0.25", "a exit", "b enter", "b 0.00", "f 0.50", "b 0.25", "f 0.75",
                                            "f exit", "b 0.50", "b 0.75", "b exit"}));
  // f's flags (x set, y clear) while it is active (0.5 .. 1.5); the skeleton's own before and after.
  std::vector<std::pair<bool, bool>> expected{{false, true}, {false, true}, {true, false}, {true, false}, {true, false},
                                              {true, false}, {false, true}, {false, true}, {false, true}, {false, true}};
  EXPECT_EQ(flags, expected);
  EXPECT_FALSE(director->IsPlaying()) << "without wrapping the director stops at the end";
}

TEST_F(Timeline, StopExitsTheActiveClipsAndGivesTheFlagsBack) {
  director->SetWrap(PlayableDirector::WrapMode::Loop);
  director->Play();
  Frames(3, 0.25);  // 0.75: a and f active
  director->Pause();
  Frames(4, 0.25);
  EXPECT_EQ(director->Time(), 0.75) << "paused";
  EXPECT_TRUE(skeleton->FlipX());
  // Drops the playback entries, so that what is left comes from Stop alone.
  gLog.clear();
  director->Stop();
  EXPECT_EQ(gLog, (std::vector<std::string>{"a exit", "f exit"}));
  EXPECT_FALSE(skeleton->FlipX());
  EXPECT_TRUE(skeleton->FlipY());
  EXPECT_EQ(director->Time(), 0);

  director->Play();
  Frames(8, 0.25);  // 2.0 wraps to 0: b exits, a enters again
  EXPECT_TRUE(director->IsPlaying());
  EXPECT_EQ(director->Time(), 0);
  // Stepping back three from the end needs at least three entries.
  ASSERT_GE(gLog.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(gLog.end() - 3, gLog.end()), (std::vector<std::string>{"b exit", "a enter", "a 0.00"}));
}

TEST_F(Timeline, BadTimelinesNameTheirFault) {
  // One fault each: an unknown track type, an unregistered clip type, and a negative start on a
  // clip whose type is registered.
  for (const char* bad : {R"({"tracks": [{"type": "Nope"}]})", R"({"tracks": [{"clips": [{"type": "Unknown"}]}]})",
                          R"({"tracks": [{"clips": [{"type": "TestFlipClip", "start": -1}]}]})"})
    EXPECT_THROW(TimelineAsset::FromJson(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
}
