// Dashed lines drawn by the GL scene walk: two lines that each emit an odd
// number of vertices stay apart (nothing is drawn between the end of one and
// the start of the next). Compared with a reference image (at most 0.5% of
// the pixels may differ by more than 8 in a channel).
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/camera.h"
#include "platform/engine/immediate.h"
#include "platform/engine/render/scene_walk.h"
#include "platform/engine/runtime.h"
#include "render/image_compare.h"
#include "ui/vector_lines.h"

namespace {

using namespace engine;

TEST(DashedLinesRender, LinesWithOddVertexCountsStayApart) {
  std::unique_ptr<render::Renderer> r;
  try {
    r = render::Renderer::CreateGL();
  } catch (const render::RenderError& e) {
    GTEST_SKIP() << "no OpenGL ES here: " << e.what();
  }
  RuntimeConfig cfg;
  cfg.screenWidth = 160;
  cfg.screenHeight = 120;
  Runtime rt(cfg);
  {
    // World units are screen pixels: an orthographic camera over the screen
    // (the lines run through pixel centres).
    SceneObject* o = SceneObject::Create("Camera");
    o->GetTransform()->SetPosition({80, 60, -10});
    auto* cam = o->AddComponent<Camera>();
    cam->SetIsMain(true);
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(60);
    cam->SetBackgroundColor({0, 0, 0, 1});
    Core::VectorLines::instance()->lineMaterial = Material::Create("lines");
    auto pts = [](std::vector<Vector3> p) { return std::make_shared<std::vector<Vector3>>(std::move(p)); };
    // Each emits a, a + 20 and b: the dash a..a+20, then b alone.
    auto first = Core::Line::Create(Core::LineType::Dashed, pts({{10, 30.5f, 0}, {50, 30.5f, 0}}), 20);
    auto second = Core::Line::Create(Core::LineType::Dashed, pts({{100, 90.5f, 0}, {140, 90.5f, 0}}), 20);
    render::SceneWalk walk(*r);
    rt.RunFrame(1.0 / 30);
    walk.DrawFrame();
    auto frame = r->ReadPixels();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ImmediateDrawing::Current().segments.size(), 2u);
    EXPECT_TRUE(rendertest::MatchesReference(*frame, "dashed_lines_apart"));
    // Rows from the top. The dashes are drawn, the second line's gap is not.
    auto lit = [&](int x, int y) { return frame->GetPixel(x, 119 - y).r > 0.25f; };
    EXPECT_TRUE(lit(20, 30));
    EXPECT_TRUE(lit(110, 90));
    EXPECT_FALSE(lit(130, 90));
    // Nothing on or beside the segment from (50, 30) to (100, 90).
    for (int i = 1; i < 20; ++i) {
      const int x = 50 + 50 * i / 20, y = 30 + 60 * i / 20;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) EXPECT_FALSE(lit(x + dx, y + dy)) << "at " << x + dx << ", " << y + dy;
    }
    first->Cancel();
    second->Cancel();
  }
  rt.Shutdown();
}

}  // namespace
