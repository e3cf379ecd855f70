// Camera follow, line drawing, the flip-book animator, the FPS overlay, the
// mesh texture switch and the skeleton flip clip.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "support/test_env.h"
#include "platform/engine/debug.h"
#include "platform/content/assets.h"
#include "platform/engine/camera.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "platform/engine/timeline.h"
#include "ui/camera_follow.h"
#include "ui/presentation.h"
#include "ui/vector_lines.h"

using namespace Core;
using engine::Vector3;

namespace {

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// The camera starts at the origin, facing along z, so the place it heads for is 8 above and 6
// behind the target: (10, 8, 14). Tests call DoUpdate themselves, which makes the time step exact.
class CameraFollowTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    cam = engine::SceneObject::Create("cam")->AddComponent<CameraFollow>();
    target = engine::SceneObject::Create("target")->GetTransform();
    target->SetPosition({10, 0, 20});
  }
  CameraFollow* cam = nullptr;
  engine::Transform* target = nullptr;
};

// 0.1 s covers half of the distance left: from about 18.97 at the origin to 9.49, 4.74 and 2.37.
// 0.2 s covers all of it, and the 0.5 s step must land on the goal rather than pass it, so the
// share taken has to be capped at the whole.
TEST_F(CameraFollowTest, DampingHalvesTheDistanceAndLargeStepsLand) {
  cam->DoUpdate(0.1f);  // no target: stays
  ExpectNear(cam->GetTransform()->Position(), {0, 0, 0});
  cam->target = target;  // set without SetTarget: damped from the start
  const Vector3 goal{10, 8, 14};
  Vector3 before = cam->GetTransform()->Position();
  for (int i = 0; i < 3; ++i) {
    cam->DoUpdate(0.1f);
    Vector3 now = cam->GetTransform()->Position();
    EXPECT_NEAR(Vector3::Distance(now, goal), Vector3::Distance(before, goal) / 2, 1e-4f) << i;
    before = now;
  }
  cam->DoUpdate(0.2f);
  ExpectNear(cam->GetTransform()->Position(), goal);
  cam->SetPosition(-5, 0, 0);
  cam->DoUpdate(0.5f);
  ExpectNear(cam->GetTransform()->Position(), goal);
}

TEST_F(CameraFollowTest, SetTargetJumpsAndYawTurnsTheOffset) {
  cam->GetTransform()->SetEulerAngles({30, 90, 0});  // pitch ignored
  // Unlike setting the field, SetTarget arms a jump for the next update: a damped step of 0.001 s
  // could not get there.
  cam->SetTarget(target);
  cam->DoUpdate(0.001f);
  // Yaw 90 turns the offset (0, 8, -6) into (-6, 8, 0), and 10 - 6 = 4.
  ExpectNear(cam->GetTransform()->Position(), {4, 8, 20});  // distance 6 to the negative x side
  target->SetPosition({0, 0, 0});
  cam->DoUpdate(0.001f);  // the jump was for one update only
  // The goal is now at x = -6. At the damping rate of the test above, 0.001 s covers about 0.5% of
  // the 10 units between, so x stays near 3.95; another jump would land on -6.
  EXPECT_GT(cam->GetTransform()->Position().x, 3.9f);
}

// Runs lines through a whole frame with a main camera and a material, and reads back the segments
// that came out. Every log text is collected too, so tests can count the complaints a line makes.
class LinesTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto* c = engine::SceneObject::Create("main camera")->AddComponent<engine::Camera>();
    c->SetIsMain(true);
    VectorLines::instance()->lineMaterial = engine::Material::Create("lines");
    token_ = engine::Debug::AddLogHandler([this](const std::string& text, const std::string&, engine::LogType) {
      errors_.push_back(text);
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it is removed before the engine goes down and the
    // fixture is destroyed.
    engine::Debug::RemoveLogHandler(token_);
    EngineTest::TearDown();
  }
  int Logged(const std::string& text) const { return static_cast<int>(std::count(errors_.begin(), errors_.end(), text)); }
  uint64_t token_ = 0;
  std::vector<std::string> errors_;
  static Line::Points Pts(std::vector<Vector3> p) { return std::make_shared<std::vector<Vector3>>(std::move(p)); }
  // The vertices drawn in the last frame, segment by segment.
  std::vector<Vector3> Drawn() {
    // Runs a frame of its own, so changes made to lines since the last call show. A vertex left
    // without a partner belongs to no segment and is not returned.
    rt().RunFrame(1.0 / 30);
    std::vector<Vector3> out;
    for (const auto& s : engine::ImmediateDrawing::Current().segments) {
      out.push_back(s.from);
      out.push_back(s.to);
      EXPECT_EQ(s.fromColor, engine::Color(0.5f, 0.5f, 0.5f, 1));
    }
    return out;
  }
};

TEST_F(LinesTest, SolidAndDashedEmission) {
  // Vertices pair up as segments. A solid line emits both ends of each piece, so three points give
  // 4 vertices. A dashed one emits a vertex at each step, and the pairing leaves the gaps: a piece
  // of 3 at step 1 emits 0, 1, 2, 3, drawn as 0 to 1 and 2 to 3.
  struct Case {
    const char* what;
    LineType type;
    std::vector<Vector3> points;
    std::vector<Vector3> drawn;
  } cases[] = {
      {"solid over three points", LineType::Line, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"dashed piece of 3", LineType::Dashed, {{0, 0, 0}, {3, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
      {"equal points", LineType::Dashed, {{2, 2, 2}, {2, 2, 2}}, {{2, 2, 2}, {2, 2, 2}}},
      // 11 vertices in the first piece: its last pairs with the next piece's first.
      {"dashed piece of 10", LineType::Dashed, {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}},
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0},
        {10, 0, 0}, {10, 0, 0}, {10, 1, 0}, {10, 2, 0}}},
  };
  for (const Case& c : cases) {
    auto line = Line::Create(c.type, Pts(c.points), 1);
    std::vector<Vector3> got = Drawn();
    ASSERT_EQ(got.size(), c.drawn.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], c.drawn[i]);
    line->Cancel();
  }
  // A step too small to move the point along a long piece ends the piece instead of hanging.
  auto tiny = Line::Create(LineType::Dashed, Pts({{1e6f, 0, 0}, {1e6f + 10, 0, 0}}), 1e-9f);
  // Floats near 1e6 lie 0.0625 apart, so adding 1e-9 gives the same x back; the piece comes out as
  // one segment.
  EXPECT_EQ(Drawn().size(), 2u);
}

TEST_F(LinesTest, ALineWithAnOddCountKeepsItsPairsToItself) {
  // 3 and 7 vertices: each line's last is left out rather than paired with
  // the next line's first.
  auto a = Line::Create(LineType::Dashed, Pts({{0, 0, 0}, {2, 0, 0}}), 1);
  auto b = Line::Create(LineType::Dashed, Pts({{5, 0, 0}, {7, 0, 0}, {7, 3, 0}}), 1);
  auto c = Line::Create(LineType::Line, Pts({{9, 9, 9}, {9, 9, 8}}), 1);
  // The vertices at (2, 0, 0) and (7, 3, 0) are missing. Were pairing to run on across lines, (2,
  // 0, 0) would join (5, 0, 0) and the later pairs of the second line would shift by one.
  std::vector<Vector3> want = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0},
                               {7, 0, 0}, {7, 1, 0}, {7, 2, 0}, {9, 9, 9}, {9, 9, 8}};
  std::vector<Vector3> got = Drawn();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], want[i]);
}

TEST_F(LinesTest, ActionsDrawInOrderAmongStyledLines) {
  // A replaced action draws where the line was registered; an action that
  // cancels a later line while drawing takes it out of this frame already.
  auto a = Line::Create(LineType::Dashed, Pts({{0, 0, 0}, {2, 0, 0}}), 1);
  auto b = Line::Create(LineType::Line, Pts({{5, 5, 5}, {6, 6, 6}}), 1);
  auto c = Line::Create(LineType::Line, Pts({{7, 7, 7}, {8, 8, 8}}), 1);
  auto d = Line::Create(LineType::Dashed, Pts({{0, 9, 0}, {0, 9, 3}}), 1);
  VectorLines* v = VectorLines::instance();
  // The action takes over the slot of b between a and c, and its two vertices form one segment. It
  // cancels c while the lines are being drawn, so the drawing loop has to stand a removal under
  // way.
  v->Draw(b, [&] {
    engine::GL::Vertex({1, 1, 1});
    engine::GL::Vertex({2, 2, 2});
    c->Cancel();
  });
  std::vector<Vector3> want = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {2, 2, 2},
                               {0, 9, 0}, {0, 9, 1}, {0, 9, 2}, {0, 9, 3}};
  std::vector<Vector3> got = Drawn();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], want[i]);
  EXPECT_FALSE(v->Has(c.get()));
  EXPECT_EQ(v->Count(), 3u);
  // Its own drawing again, in the same place.
  b->SetLength(2);
  // A changed length makes b register its own drawing over the action. Vertices 0 and 1 belong to
  // a, so b starts at index 2.
  got = Drawn();
  ASSERT_EQ(got.size(), 8u);
  ExpectNear(got[2], {5, 5, 5});
}

TEST_F(LinesTest, RedrawRulesErrorsAndLiveList) {
  auto pts = Pts({{0, 0, 0}, {1, 0, 0}});
  auto line = Line::Create(LineType::Dashed, pts, 1);
  EXPECT_EQ(Drawn().size(), 2u);
  pts->push_back({1, 1, 0});  // the list is read every frame
  EXPECT_EQ(Drawn().size(), 4u);
  (*pts)[2] = {1, 0, 1};  // a point changed in place, as many vertices as before
  std::vector<Vector3> got = Drawn();
  ASSERT_EQ(got.size(), 4u);
  ExpectNear(got[3], {1, 0, 1});

  VectorLines* v = VectorLines::instance();
  // Cancel does not rule out a later registration: setting the same length does nothing, but a
  // changed one puts the line back in the list.
  line->Cancel();
  EXPECT_FALSE(v->Has(line.get()));
  line->SetLength(1);  // the same value: nothing
  EXPECT_FALSE(v->Has(line.get()));
  line->SetLength(0.5f);
  EXPECT_TRUE(v->Has(line.get()));

  line->SetLength(0);
  EXPECT_EQ(Logged(Line::kBadLength), 1);
  EXPECT_TRUE(v->Has(line.get()));  // the earlier registration stays
  auto one = Line::Create(LineType::Line, Pts({{0, 0, 0}}), 1);
  EXPECT_EQ(Logged(Line::kTooFewPoints), 1);
  EXPECT_FALSE(v->Has(one.get()));
  EXPECT_EQ(v->Count(), 1u);
  line->SetVectors(nullptr);  // a script's nil: logged, and nothing to draw
  EXPECT_EQ(Logged(Line::kTooFewPoints), 2);
  EXPECT_TRUE(v->Has(line.get()));
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(LinesTest, NothingRendersWithoutAMaterial) {
  VectorLines::instance()->lineMaterial = nullptr;
  auto line = Line::Create();
  EXPECT_TRUE(Drawn().empty());
}

// A flip-book of four sprites on a UI image.
class FrameAnimatorTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto* so = engine::SceneObject::Create("anim");
    image = so->AddComponent<ui::Image>();
    anim = so->AddComponent<FrameAnimator>();
    FrameAnimator::Sprites frames;
    for (int i = 0; i < 4; ++i) {
      sprites.push_back(std::make_shared<content::Sprite>("s" + std::to_string(i), nullptr, engine::Rect{0, 0, 1, 1},
                                                          engine::Vector2{0.5f, 0.5f}, 100.0f));
      frames.emplace_back(sprites.back().get());
    }
    anim->SetFrames(std::move(frames));
    anim->FinishEvent().AddListener([this] { shown.push_back(-1); });
  }
  // Frames of 0.06 s: one step each at 20 frames per second.
  void Step(int n) {
    for (int i = 0; i < n; ++i) {
      rt().RunFrame(0.06);
      if (anim->Enabled()) shown.push_back(Index());
    }
  }
  int Index() const {
    for (int i = 0; i < 4; ++i)
      if (image->GetSprite() == sprites[static_cast<size_t>(i)].get()) return i;
    return -2;
  }
  std::vector<std::shared_ptr<content::Sprite>> sprites;
  ui::Image* image = nullptr;
  FrameAnimator* anim = nullptr;
  std::vector<int> shown;  // the frame after each step, -1 for a FinishEvent
};

TEST_F(FrameAnimatorTest, LoopsInOrderRaisingFinishAtEachWrap) {
  Step(6);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, -1, 0, 1, 2}));
}

TEST_F(FrameAnimatorTest, WithoutLoopStopsOnTheLastFrameAndStopRewinds) {
  anim->SetLoop(false);
  Step(5);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, -1}));
  EXPECT_FALSE(anim->Enabled());
  EXPECT_EQ(anim->CurrentFrameIndex(), 3);
  shown.clear();
  // Play goes on from the index where it stopped, here 3, so the next step finishes again. Stop is
  // what sets the index back to 0.
  anim->Play();
  Step(1);
  EXPECT_EQ(shown, (std::vector<int>{-1}));  // finishes again at once
  anim->Play();
  anim->Stop();
  EXPECT_FALSE(anim->Enabled());
  anim->Play();
  shown.clear();
  Step(1);
  EXPECT_EQ(shown, (std::vector<int>{1}));  // from frame 0 again
}

TEST_F(FrameAnimatorTest, ZeroSpeedFreezes) {
  // The speed is read at index / count. Frame 0 runs at full speed, so 0.06 s passes its 0.05 s.
  // Frame 1 is at 0.25, speed 0.5, and needs 0.1 s, that is two steps. Frame 2 is at 0.5, where
  // the speed is 0, and stays.
  anim->Curve() = engine::AnimationCurve::Linear(0, 1, 0.5f, 0);  // 0 from half way
  Step(6);
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 2, 2, 2, 2}));  // half speed at frame 1
}

class FpsShowTest : public testenv::EngineTest {
 protected:
  void TearDown() override {
    // The switch is static, so left on it would carry over into later tests in the same process.
    FpsShow::SetShowFPS(false);
    EngineTest::TearDown();
  }
};

TEST_F(FpsShowTest, LabelTextAndColourThresholds) {
  struct Case {
    int rate;
    engine::Color color;
  } cases[] = {{60, {0, 1, 0, 1}}, {30, {1, 0.92f, 0.016f, 1}}, {20, {1, 0, 0, 1}}};
  rt().SetScreenSize(750, 1334);
  for (const Case& c : cases) {
    auto* so = engine::SceneObject::Create("fps");
    auto* f = so->AddComponent<FpsShow>();
    FpsShow::SetShowFPS(false);
    rt().RunFrame(1.0 / c.rate);
    EXPECT_TRUE(engine::ImmediateDrawing::Current().labels.empty());
    FpsShow::SetShowFPS(true);
    // One second of frames. The reading covers a little over half a second: at 60, 32 frames
    // counted over 31 frame times give 60 * 32 / 31 = 61.94, which is why the check below expects
    // more than the rate itself.
    for (int i = 0; i < c.rate; ++i) rt().RunFrame(1.0 / c.rate);
    // Counted from the frame it started in: one frame more than the time between.
    ASSERT_NEAR(f->Fps(), c.rate * (c.rate / 2.0 + 2) / (c.rate / 2.0 + 1), 0.2) << c.rate;
    const auto& labels = engine::ImmediateDrawing::Current().labels;
    ASSERT_EQ(labels.size(), 1u);
    char want[32];
    std::snprintf(want, sizeof want, "FPS:%.2f", static_cast<double>(f->Fps()));
    EXPECT_EQ(labels[0].text, want);
    EXPECT_EQ(labels[0].color, c.color) << c.rate;
    EXPECT_EQ(labels[0].fontSize, 40);
    EXPECT_EQ(labels[0].rect, (engine::Rect{0, 375, 300, 300}));
    engine::Object::Destroy(so);
  }
}

class PresentationTest : public testenv::EngineTest {};

TEST_F(PresentationTest, MainTextureGoesToTheMaterialAtOnce) {
  auto mat = std::make_shared<content::Material>("m", "s");
  auto tex = engine::Texture2D::Create(2, 2);
  auto* so = engine::SceneObject::Create("mesh");
  so->AddComponent<engine::MeshRenderer>()->SetMaterial(mat);
  auto* sm = so->AddComponent<ScreenMesh>();
  // The material is that of the renderer on the same object, by pointer and not as a copy, so the
  // texture set below can be read from mat with no frame run in between.
  EXPECT_EQ(sm->GetMaterial(), mat.get());
  sm->SetMainTexture(tex.get());
  EXPECT_EQ(mat->GetTexture("_MainTex"), tex.get());
}

TEST_F(PresentationTest, RegisteredClipFlipsTheSkeletonWhileActive) {
  RegisterPresentationComponents();
  auto timeline = engine::TimelineAsset::FromJson(nlohmann::json::parse(R"({"name": "t", "tracks": [
    {"name": "flip", "type": "SkeletonFlipTrack", "clips": [
      {"name": "c", "type": "SkeletonFlipClip", "start": 0.5, "duration": 1, "fields": {"template": {"flipX": true}}}]}]})"));
  auto* so = engine::SceneObject::Create("hero");
  auto* skel = so->AddComponent<engine::SkeletonAnimation>();
  auto* dir2 = so->AddComponent<engine::PlayableDirector>();
  dir2->SetTimeline(timeline);
  dir2->SetBinding(0, skel);
  dir2->Play();
  // The clip covers 0.5 to 1.5 s. The three frames put the director at 0.25, 0.75 and 1.75 s:
  // before it, inside it and past it, where the flip is taken back.
  rt().RunFrame(0.25);
  EXPECT_FALSE(skel->FlipX());
  rt().RunFrame(0.5);
  EXPECT_TRUE(skel->FlipX());
  EXPECT_FALSE(skel->FlipY());
  rt().RunFrame(1);
  EXPECT_FALSE(skel->FlipX());
}

}  // namespace
