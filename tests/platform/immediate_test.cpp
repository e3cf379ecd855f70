// Immediate-mode lines and labels drawn from the component drawing steps,
// and the records each frame leaves.
#include "platform/engine/immediate.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/mesh.h"
#include "support/test_env.h"

using namespace engine;

namespace {

// Lets a test supply the drawing as functions. An empty function draws nothing, so a test can
// switch a step off by assigning nullptr; the order log is written only when a test points it at a
// list.
struct Drawer : Component {
  std::function<void()> postRender, gui;
  std::vector<std::string>* order = nullptr;
  void LateUpdate() override {
    if (order) order->push_back("LateUpdate");
  }
  void OnPostRender() override {
    if (order) order->push_back("OnPostRender");
    if (postRender) postRender();
  }
  void OnGUI() override {
    if (order) order->push_back("OnGUI");
    if (gui) gui();
  }
};

class ImmediateTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Added after the base set-up and removed before the base tear-down. The handler captures this
    // fixture, so it must not outlive it. Only warnings are kept; other log types pass by.
    token_ = Debug::AddLogHandler([this](const std::string& msg, const std::string&, LogType t) {
      if (t == LogType::Warning) warnings.push_back(msg);
    });
  }
  void TearDown() override {
    Debug::RemoveLogHandler(token_);
    EngineTest::TearDown();
  }
  std::vector<std::string> warnings;
  uint64_t token_ = 0;
};

const Color kGray(0.5f, 0.5f, 0.5f, 1), kRed(1, 0, 0, 1), kWhite(1, 1, 1, 1);

TEST_F(ImmediateTest, AFrameRecordsTheLinesOfItsPostRenderAndTheLabelsOfItsGui) {
  auto mat = Material::Create("lines");
  std::vector<std::string> order;
  auto* d = SceneObject::Create("drawer")->AddComponent<Drawer>();
  d->order = &order;
  d->postRender = [&] {
    // Inside a lambda a failed ASSERT_TRUE leaves just the lambda; the test goes on and fails
    // again at the segment count.
    ASSERT_TRUE(GL::SetPass(mat, 0));
    GL::Begin(GL::Lines);
    GL::Color(kGray);
    GL::Vertex({0, 0, 0});
    GL::Vertex({1, 0, 0});
    GL::Vertex3(1, 0, 0);
    // A vertex takes the colour in force when it is added, so the second segment must run from
    // gray to red rather than have one colour.
    GL::Color(kRed);  // between the vertices of a segment
    GL::Vertex3(1, 2, 0);
    GL::End();
  };
  d->gui = [] { GUI::Label({0, 360, 300, 300}, "FPS:60.00", 68, Color(0, 1, 0, 1)); };
  Frames(1);

  const FrameDrawing& f = ImmediateDrawing::Current();
  EXPECT_EQ(f.frame, rt().FrameCount());
  EXPECT_EQ(order, (std::vector<std::string>{"LateUpdate", "OnPostRender", "OnGUI"}));
  // Vertices are taken in pairs: four give the two segments 0-1 and 2-3, not the three of a
  // connected strip.
  ASSERT_EQ(f.segments.size(), 2u);
  EXPECT_EQ(f.segments[0].from, Vector3(0, 0, 0));
  EXPECT_EQ(f.segments[0].to, Vector3(1, 0, 0));
  EXPECT_EQ(f.segments[0].fromColor, kGray);
  EXPECT_EQ(f.segments[0].toColor, kGray);
  EXPECT_EQ(f.segments[1].to, Vector3(1, 2, 0));
  EXPECT_EQ(f.segments[1].fromColor, kGray);
  EXPECT_EQ(f.segments[1].toColor, kRed);
  EXPECT_EQ(f.segments[1].material, mat);
  EXPECT_EQ(f.segments[1].pass, 0);
  ASSERT_EQ(f.labels.size(), 1u);
  EXPECT_EQ(f.labels[0].text, "FPS:60.00");
  EXPECT_EQ(f.labels[0].rect, Rect(0, 360, 300, 300));
  EXPECT_EQ(f.labels[0].fontSize, 68);
  EXPECT_EQ(f.labels[0].color, Color(0, 1, 0, 1));

  // The next frame starts over: same drawing, same counts; colour and pass
  // are back to white and none when nothing sets them.
  Frames(1);
  EXPECT_EQ(ImmediateDrawing::Current().segments.size(), 2u);
  EXPECT_EQ(ImmediateDrawing::Current().labels.size(), 1u);
  // Sets neither colour nor pass, so a leftover of the previous frame, whose last colour was red,
  // would show up in this segment.
  d->postRender = [] {
    GL::Begin(GL::Lines);
    GL::Vertex3(0, 0, 0);
    GL::Vertex3(0, 1, 0);
    GL::End();
  };
  d->gui = nullptr;
  Frames(1);
  ASSERT_EQ(ImmediateDrawing::Current().segments.size(), 1u);
  EXPECT_EQ(ImmediateDrawing::Current().segments[0].fromColor, kWhite);
  EXPECT_EQ(ImmediateDrawing::Current().segments[0].material, nullptr);
  EXPECT_TRUE(ImmediateDrawing::Current().labels.empty());
  EXPECT_TRUE(warnings.empty());
}

// A frame resets only what was drawn or set since the last reset; what the
// last step of a frame sets must still be gone when the next frame draws.
TEST_F(ImmediateTest, SettingsLeftByTheGuiStepAndFramesThatDrawNothing) {
  auto mat = Material::Create("lines");
  auto* d = SceneObject::Create("drawer")->AddComponent<Drawer>();
  // The GUI step comes last in a frame, after the lines are drawn. These settings reach no segment
  // of their own frame and could show only in the next one.
  d->gui = [&] {
    ASSERT_TRUE(GL::SetPass(mat, 1));
    GL::Color(kRed);
  };
  Frames(1);
  d->gui = nullptr;
  d->postRender = [] {
    GL::Begin(GL::Lines);
    GL::Vertex3(0, 0, 0);
    GL::Vertex3(1, 0, 0);
    GL::End();
  };
  Frames(1);
  ASSERT_EQ(ImmediateDrawing::Current().segments.size(), 1u);
  EXPECT_EQ(ImmediateDrawing::Current().segments[0].fromColor, kWhite);
  EXPECT_EQ(ImmediateDrawing::Current().segments[0].material, nullptr);
  // The GUI step had set pass 1, so 0 here proves the reset.
  EXPECT_EQ(ImmediateDrawing::Current().segments[0].pass, 0);

  d->SetEnabled(false);
  for (int i = 0; i < 2; ++i) {  // the first clears the drawing, the second has nothing to clear
    Frames(1);
    EXPECT_TRUE(ImmediateDrawing::Current().segments.empty());
    // The frame number has to advance even when there is nothing to draw or clear.
    EXPECT_EQ(ImmediateDrawing::Current().frame, rt().FrameCount());
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ImmediateTest, OddVerticesUnclosedListsAndDisabledComponents) {
  auto* d = SceneObject::Create("drawer")->AddComponent<Drawer>();
  // A second drawer that stays disabled throughout; its functions fail the test if any frame below
  // calls them.
  auto* off = SceneObject::Create("off")->AddComponent<Drawer>();
  off->postRender = [] { FAIL() << "a disabled component draws"; };
  off->gui = [] { FAIL() << "a disabled component draws"; };
  off->SetEnabled(false);
  struct Case {
    const char* name;
    std::function<void()> draw;
    size_t segments;
    bool warns;
  } table[] = {
      {"odd trailing vertex dropped",
       [] {
         GL::Begin(GL::Lines);
         // Five vertices make the pairs 0-1 and 2-3. The fifth has no partner and is dropped
         // without a warning.
         for (int i = 0; i < 5; ++i) GL::Vertex3(float(i), 0, 0);
         GL::End();
       },
       2, false},
      {"begin without end draws nothing",
       [] {
         // The two vertices would make a whole segment, yet none may be recorded, because a list
         // counts only once End closes it.
         GL::Begin(GL::Lines);
         GL::Vertex3(0, 0, 0);
         GL::Vertex3(1, 0, 0);
       },
       0, true},
      {"a second begin drops the open list",
       [] {
         GL::Begin(GL::Lines);
         GL::Vertex3(0, 0, 0);
         GL::Vertex3(1, 0, 0);
         // Discards the pair collected so far with a warning, so just the segment to x = 2
         // remains.
         GL::Begin(GL::Lines);
         GL::Vertex3(0, 0, 0);
         GL::Vertex3(2, 0, 0);
         GL::End();
       },
       1, true},
      {"vertices outside a list and end without begin are ignored",
       [] {
         // Neither stray call may log a warning or spoil the proper list that follows.
         GL::Vertex3(0, 0, 0);
         GL::End();
         GL::Begin(GL::Lines);
         GL::Vertex3(0, 0, 0);
         GL::Vertex3(3, 0, 0);
         GL::End();
       },
       1, false},
  };
  for (auto& c : table) {
    SCOPED_TRACE(c.name);
    // The handler keeps adding to this list across frames, so each case has to start from an empty
    // one.
    warnings.clear();
    d->postRender = c.draw;
    Frames(1);
    EXPECT_EQ(ImmediateDrawing::Current().segments.size(), c.segments);
    EXPECT_EQ(!warnings.empty(), c.warns);
    if (c.warns) {
      EXPECT_NE(warnings[0].find("GL.Begin without GL.End"), std::string::npos) << warnings[0];
    }
  }
  // An unclosed list in the post-render step does not leak into the GUI step.
  d->gui = [] {
    // If the list left open by the post-render step were still alive, this End would close it and
    // record its first two vertices as a segment.
    GL::Vertex3(5, 5, 5);
    GL::End();
  };
  d->postRender = table[1].draw;
  Frames(1);
  EXPECT_TRUE(ImmediateDrawing::Current().segments.empty());

  // A wrong primitive is an error reported by the frame, not a crash.
  d->postRender = [] { GL::Begin(7); };
  d->gui = nullptr;
  // Passes when the frame returns at all; the outcome of the bad Begin is not examined further.
  Frames(1);
  EXPECT_FALSE(GL::SetPass(nullptr));
}

}  // namespace
