// The scene walk on OpenGL ES: a running scene (cameras, mesh renderers,
// canvases, immediate-mode lines and labels) drawn as the screen shows it,
// compared with reference images (at most 0.5% of the pixels may differ by
// more than 8 in a channel), and the order and counters of what it issues.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/immediate.h"
#include "platform/engine/render/scene_walk.h"
#include "platform/engine/runtime.h"
#include "platform/engine/text/font.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/controls.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "render/image_compare.h"
#include "render/test_meshes.h"

namespace {

using namespace engine;
using namespace engine::render;
using rendertest::Cube;

// Dashed lines across the view: 10-unit dashes with 6-unit gaps.
class Dashes : public Component {
 public:
  std::string TypeName() const override { return "Dashes"; }
  void OnPostRender() override {
    GL::Begin(GL::Lines);
    for (int row = 0; row < 3; ++row) {
      GL::Color(row == 0 ? Color(1, 0.9f, 0.2f) : row == 1 ? Color(0.3f, 0.8f, 1) : Color(1, 0.4f, 0.4f));
      const float y = 30.0f + 30.0f * row;
      for (float x = 10; x + 10 <= 150; x += 16) {
        GL::Vertex({x, y, 0});
        GL::Vertex({x + 10, y + row * 4.0f, 0});
      }
    }
    GL::End();
  }
};

class Labels : public Component {
 public:
  std::string TypeName() const override { return "Labels"; }
  void OnGUI() override { GUI::Label({8, 8, 180, 80}, "Hello 世界\n第二行 line two", 18, {1, 1, 1, 1}); }
};

class SceneWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      r_ = Renderer::CreateGL();
    } catch (const RenderError& e) {
      GTEST_SKIP() << "no OpenGL ES here: " << e.what();
    }
    RuntimeConfig cfg;
    cfg.screenWidth = 160;
    cfg.screenHeight = 120;
    rt_ = std::make_unique<Runtime>(cfg);
    walk_ = std::make_unique<SceneWalk>(*r_);
  }
  void TearDown() override {
    walk_.reset();
    if (rt_) rt_->Shutdown();
  }
  Camera* AddCamera(Vector3 at, Vector3 euler, Color background) {
    SceneObject* o = SceneObject::Create("Camera");
    o->GetTransform()->SetPosition(at);
    o->GetTransform()->SetEulerAngles(euler);
    auto* c = o->AddComponent<Camera>();
    c->SetBackgroundColor(background);
    return c;
  }
  void AddMesh(std::shared_ptr<Mesh> mesh, const char* shader, Color c, Vector3 at = {}) {
    SceneObject* o = SceneObject::Create("Mesh");
    o->GetTransform()->SetPosition(at);
    o->AddComponent<MeshFilter>()->SetMesh(std::move(mesh));
    auto m = std::make_shared<content::Material>("m", shader);
    m->SetColor("_Color", c);
    o->AddComponent<MeshRenderer>()->SetMaterial(m);
  }
  // A graphic on a root canvas (or under `parent`): bottom left corner and
  // size in pixels (canvas units).
  template <class G>
  G* AddGraphic(Vector2 at, Vector2 size, Transform* parent = nullptr) {
    if (!canvas_ && !parent) {
      canvas_ = SceneObject::Create("Canvas");
      canvas_->AddComponent<ui::RectTransform>();
      canvas_->AddComponent<ui::Canvas>();
    }
    SceneObject* o = SceneObject::Create("Graphic");
    auto* rt = o->AddComponent<ui::RectTransform>();
    rt->SetParent(parent ? parent : canvas_->GetTransform(), false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetAnchoredPosition(at);
    rt->SetSizeDelta(size);
    return o->AddComponent<G>();
  }
  std::shared_ptr<Texture2D> Frame() {
    rt_->RunFrame(1.0 / 30);
    walk_->DrawFrame();
    return r_->ReadPixels();
  }

  std::unique_ptr<Renderer> r_;
  std::unique_ptr<Runtime> rt_;
  std::unique_ptr<SceneWalk> walk_;
  SceneObject* canvas_ = nullptr;
};

// A 4 x 4 checker board of two colours.
std::shared_ptr<Texture2D> Checker(std::array<uint8_t, 3> on, std::array<uint8_t, 3> off) {
  auto tex = Texture2D::Create(4, 4);
  std::vector<uint8_t> px;
  for (int i = 0; i < 16; ++i) {
    const auto& c = ((i % 4) + (i / 4)) % 2 == 0 ? on : off;
    px.insert(px.end(), {c[0], c[1], c[2], 255});
  }
  tex->SetPixels(4, 4, px);
  return tex;
}

std::shared_ptr<Mesh> Ground() {
  auto m = Mesh::Create();
  m->SetVertices({{-3, 0, -3}, {-3, 0, 3}, {3, 0, 3}, {3, 0, -3}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

}  // namespace

TEST_F(SceneWalkTest, ColouredMeshesThroughAPerspectiveCamera) {
  AddCamera({0, 2.2f, -4.5f}, {25, 0, 0}, {0.1f, 0.1f, 0.15f, 1});
  AddMesh(Ground(), "Unlit/Color", {0.2f, 0.7f, 0.3f, 1}, {0, -0.5f, 0});
  AddMesh(Cube(0.5f), "Unlit/Transparent", {0.2f, 0.4f, 1, 0.5f}, {0.9f, 0, -0.9f});
  AddMesh(Cube(0.5f), "Unlit/Color", {0.9f, 0.3f, 0.2f, 1});
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_mesh_perspective"));
  EXPECT_EQ(r_->LastFrame().drawCalls, 3);
  EXPECT_EQ(r_->LastFrame().triangles, 2 + 12 + 12);
}

TEST_F(SceneWalkTest, CamerasDrawInDepthOrderIntoTheirViewports) {
  Camera* inset = AddCamera({0, 0, -5}, {}, {0.8f, 0.8f, 0.1f, 1});
  AddCamera({0, 0, -5}, {}, {0.2f, 0.2f, 0.6f, 1});
  inset->SetDepth(1);
  inset->SetViewportRect({0.5f, 0.5f, 0.5f, 0.5f});
  auto frame = Frame();
  ASSERT_TRUE(frame);
  // Rows from the top: the inset is the top right quarter.
  EXPECT_NEAR(frame->GetPixel(150, 10).b, 0.1f, 0.02f);
  EXPECT_NEAR(frame->GetPixel(10, 110).b, 0.6f, 0.02f);
  inset->SetDepth(-1);  // now drawn first, then covered by the full-screen camera
  frame = Frame();
  EXPECT_NEAR(frame->GetPixel(150, 10).b, 0.6f, 0.02f);
}

TEST_F(SceneWalkTest, TexturedImageOnACanvasOverTheCamera) {
  AddCamera({0, 0, -5}, {}, {0.15f, 0.15f, 0.15f, 1});
  auto tex = Checker({240, 200, 40}, {30, 90, 200});
  AddGraphic<ui::RawImage>({20, 20}, {80, 80})->SetTexture(tex.get());
  AddGraphic<ui::Image>({90, 40}, {50, 50})->SetColor({1, 1, 1, 0.5f});
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_ui_image"));
  EXPECT_EQ(r_->LastFrame().drawCalls, 2) << "a textured quad, then a white one";
}

TEST_F(SceneWalkTest, DashedLinesAfterTheirCameraAndLabelsOnTop) {
  if (Font::FindSystemFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVu Sans";
  Camera* cam = AddCamera({80, 60, -10}, {}, {0.05f, 0.05f, 0.1f, 1});
  cam->SetOrthographic(true);
  cam->SetOrthographicSize(60);
  SceneObject* o = SceneObject::Create("Drawing");
  o->AddComponent<Dashes>();
  o->AddComponent<Labels>();
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_lines_label"));
  ASSERT_FALSE(ImmediateDrawing::Current().segments.empty());
  EXPECT_EQ(ImmediateDrawing::Current().segments.front().camera, cam->InstanceId());
  EXPECT_EQ(r_->LastFrame().lineSegments, 3 * 9);
  EXPECT_EQ(r_->LastFrame().drawCalls, 2) << "one line batch, one label batch";
}

// A 200 x 120 canvas (0.01 world units per canvas unit) turned 35 degrees
// about y in front of a perspective camera, over a ground plane: a panel, a
// button on its left, a checker texture on its right, and a cube standing in
// front of the canvas's lower right that hides that part of it. The
// reference's tolerance is the file's (0.5% of the pixels off by more than 8).
TEST_F(SceneWalkTest, AWorldSpaceCanvasIsDrawnAndHitThroughTheCamera) {
  Camera* cam = AddCamera({0, 0.4f, -3}, {8, 0, 0}, {0.1f, 0.1f, 0.15f, 1});
  cam->SetIsMain(true);
  AddMesh(Ground(), "Unlit/Color", {0.25f, 0.5f, 0.3f, 1}, {0, -1, 0});
  AddMesh(Cube(0.2f), "Unlit/Color", {0.9f, 0.25f, 0.2f, 1}, {0.55f, -0.45f, -0.7f});

  SceneObject* so = SceneObject::Create("WorldCanvas");
  auto* rect = so->AddComponent<ui::RectTransform>();
  so->AddComponent<ui::Canvas>()->SetRenderMode(ui::Canvas::RenderMode::WorldSpace);
  rect->SetSizeDelta({200, 120});
  rect->SetLocalScale({0.01f, 0.01f, 0.01f});
  rect->SetEulerAngles({0, 35, 0});
  rect->SetPosition({0, 0, 0});  // its layout as an overlay put it at the screen's centre
  AddGraphic<ui::Image>({0, 0}, {200, 120}, rect)->SetColor({0.2f, 0.3f, 0.8f, 1});
  auto* button = AddGraphic<ui::Image>({15, 40}, {70, 40}, rect);
  button->SetColor({1, 0.6f, 0.1f, 1});
  int clicks = 0;
  button->GetSceneObject()->AddComponent<ui::Button>()->OnClick().AddListener([&] { ++clicks; });
  auto tex = Checker({240, 240, 240}, {30, 30, 30});
  AddGraphic<ui::RawImage>({115, 60}, {70, 50}, rect)->SetTexture(tex.get());

  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_world_canvas"));

  // Where the camera sees the button's centre, the picture shows the button
  // and a press reaches it; beside it, on the panel, a press does not.
  auto screenOf = [&](Vector2 local) {
    Vector3 p = cam->WorldToScreenPoint(rect->LocalToWorldMatrix().MultiplyPoint({local.x, local.y, 0}));
    return Vector2{p.x, p.y};
  };
  auto colourAt = [&](Vector2 p) {
    return frame->GetPixel(static_cast<int>(p.x), frame->Height() - 1 - static_cast<int>(p.y));
  };
  const Vector2 onButton = screenOf({-100 + 50, -60 + 60}), beside = screenOf({-100 + 100, -60 + 60});
  EXPECT_NEAR(colourAt(onButton).g, 0.6f, 0.05f);
  EXPECT_NEAR(colourAt(beside).b, 0.8f, 0.05f);
  // The cube in front hides the canvas's lower right corner.
  EXPECT_NEAR(colourAt(screenOf({90, -55})).r, 0.9f, 0.05f);
  auto tap = [&](Vector2 p) {
    ui::EventSystem::QueuePointer({ui::PointerCommand::Kind::Down, p, 0});
    rt_->RunFrame(1.0 / 30);
    ui::EventSystem::QueuePointer({ui::PointerCommand::Kind::Up, p, 0});
    rt_->RunFrame(1.0 / 30);
  };
  tap(onButton);
  EXPECT_EQ(clicks, 1);
  tap(beside);
  EXPECT_EQ(clicks, 1);
}
