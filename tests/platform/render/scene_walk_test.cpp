// The scene walk on OpenGL ES: a running scene (cameras, mesh renderers,
// canvases, immediate-mode lines and labels) drawn as the screen shows it,
// compared with reference images (at most 0.5% of the pixels may differ by
// more than 8 in a channel), and the order and counters of what it issues.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <fstream>
#include <iterator>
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
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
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
    // Every two vertices make one segment. Row 0 is level, while dashes in rows 1 and 2 climb 4
    // and 8 units from left to right.
    for (int row = 0; row < 3; ++row) {
      GL::Color(row == 0 ? Color(1, 0.9f, 0.2f) : row == 1 ? Color(0.3f, 0.8f, 1) : Color(1, 0.4f, 0.4f));
      const float y = 30.0f + 30.0f * row;
      // x runs 10, 26, ... 138, as 138 + 10 still fits in 150 and 154 + 10 does not. That gives 9
      // dashes a row, which the segment count in the lines test relies on.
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

// A UI rectangle under `parent`, placed by its bottom left corner in the
// parent's rectangle, with a graphic of type G in colour `c`.
template <class G>
G* AddUI(Transform* parent, Vector2 at, Vector2 size, Color c = {1, 1, 1, 1}, const char* name = "Graphic") {
  SceneObject* o = SceneObject::Create(name);
  auto* rt = o->AddComponent<ui::RectTransform>();
  rt->SetParent(parent, false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetAnchoredPosition(at);
  rt->SetSizeDelta(size);
  G* g = o->AddComponent<G>();
  g->SetColor(c);
  return g;
}

SceneObject* MakeCanvas() {
  SceneObject* c = SceneObject::Create("Canvas");
  c->AddComponent<ui::RectTransform>();
  c->AddComponent<ui::Canvas>();
  return c;
}

// A title bar over the top of a 160x120 screen and a list below it (y 5 to
// 100), clipped to its viewport: six rows of 22 pixels every 26, the first
// half hidden under the title, the fifth partly below the list's bottom, the
// sixth wholly below; then a bar beside the list.
void ClippedList(Transform* canvas) {
  AddUI<ui::Image>(canvas, {0, 100}, {160, 20}, {0.8f, 0.5f, 0.2f, 1}, "Title");
  auto* list = AddUI<ui::Image>(canvas, {30, 5}, {100, 95}, {0.15f, 0.15f, 0.2f, 1}, "List");
  list->GetSceneObject()->AddComponent<ui::RectMask>();
  const Color rows[] = {{0.3f, 0.7f, 0.9f, 1}, {0.9f, 0.9f, 0.9f, 1}};
  for (int i = 0; i < 6; ++i)
    AddUI<ui::Image>(list->GetTransform(), {10, 84.0f - 26 * i}, {80, 22}, rows[i % 2], "Row");
  AddUI<ui::Image>(canvas, {134, 5}, {6, 95}, {0.5f, 0.5f, 0.5f, 1}, "Bar");
}

// 16x16 textures: a disc (opaque inside radius 8, clear outside) and
// stripes of two colours, `vertical` or not, 4 texels wide.
std::shared_ptr<Texture2D> Disc() {
  auto t = Texture2D::Create(16, 16);
  std::vector<uint8_t> px;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = x + 0.5f - 8, dy = y + 0.5f - 8;
      px.insert(px.end(), {255, 255, 255, uint8_t(dx * dx + dy * dy <= 64 ? 255 : 0)});
    }
  t->SetPixels(16, 16, px);
  return t;
}

std::shared_ptr<Texture2D> Stripes(bool vertical, Color a, Color b) {
  auto t = Texture2D::Create(16, 16);
  std::vector<uint8_t> px;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Color c = ((vertical ? x : y) / 4) % 2 ? a : b;
      px.insert(px.end(), {uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), 255});
    }
  t->SetPixels(16, 16, px);
  return t;
}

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
  // A graphic on a root canvas: bottom left corner and size in pixels.
  template <class G>
  G* AddGraphic(Vector2 at, Vector2 size) {
    return AddUI<G>(Canvas(), at, size);
  }
  // A 200 x 120 world-space canvas, `scale` world units per canvas unit,
  // turned `yaw` degrees about y, its centre at the origin.
  ui::RectTransform* AddWorldCanvas(float scale, float yaw) {
    SceneObject* so = SceneObject::Create("WorldCanvas");
    auto* rect = so->AddComponent<ui::RectTransform>();
    so->AddComponent<ui::Canvas>()->SetRenderMode(ui::Canvas::RenderMode::WorldSpace);
    rect->SetSizeDelta({200, 120});
    rect->SetLocalScale({scale, scale, scale});
    rect->SetEulerAngles({0, yaw, 0});
    rect->SetPosition({0, 0, 0});  // its layout as an overlay put it at the screen's centre
    return rect;
  }
  Transform* Canvas() {
    if (!canvas_) canvas_ = MakeCanvas();
    return canvas_->GetTransform();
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
  EXPECT_EQ(r_->LastFrame().drawCalls, 2) << "the opaque meshes as one, then the blended one";
  EXPECT_EQ(r_->LastFrame().triangles, 2 + 12 + 12);
}

TEST_F(SceneWalkTest, CamerasDrawInDepthOrderIntoTheirViewports) {
  // The inset is created first, so it is depth 1, not creation order, that puts it on top.
  Camera* inset = AddCamera({0, 0, -5}, {}, {0.8f, 0.8f, 0.1f, 1});
  AddCamera({0, 0, -5}, {}, {0.2f, 0.2f, 0.6f, 1});
  inset->SetDepth(1);
  // Fractions of the screen from the bottom left: x 80 to 160 and the upper 60 rows. Pixel (150,
  // 10) lies inside and (10, 110) outside.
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
  EXPECT_EQ(r_->LastFrame().drawCalls, 1) << "the white quad joins the textured one's call";
}

TEST_F(SceneWalkTest, DashedLinesAfterTheirCameraAndLabelsOnTop) {
  // The reference image holds glyph shapes, so it can only match where this font is installed.
  if (Font::FindSystemFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVu Sans";
  Camera* cam = AddCamera({80, 60, -10}, {}, {0.05f, 0.05f, 0.1f, 1});
  cam->SetOrthographic(true);
  // Centred on (80, 60) with a half height of 60, the view spans 160 x 120 units, so one unit of
  // the dashes is one pixel.
  cam->SetOrthographicSize(60);
  SceneObject* o = SceneObject::Create("Drawing");
  o->AddComponent<Dashes>();
  o->AddComponent<Labels>();
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_lines_label"));
  // Stops the test here if nothing was recorded, since front() on an empty list is undefined.
  ASSERT_FALSE(ImmediateDrawing::Current().segments.empty());
  // Each recorded segment carries the id of the camera it belongs to.
  EXPECT_EQ(ImmediateDrawing::Current().segments.front().camera, cam->InstanceId());
  EXPECT_EQ(r_->LastFrame().lineSegments, 3 * 9);
  EXPECT_EQ(r_->LastFrame().drawCalls, 2) << "one line batch, one label batch";
}

// A text laid out later in the frame grows the font's atlas, which moves the
// glyphs of a text laid out before it; both wait in one batch. The first
// frame looks as the next one, drawn with the atlas settled.
TEST_F(SceneWalkTest, GlyphsStayRightWhenALaterTextGrowsTheAtlas) {
  const std::string path = Font::FindSystemFontFile("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP() << "no DejaVu Sans";
  std::ifstream in(path, std::ios::binary);
  auto font = std::make_shared<content::Font>(
      "DejaVuSans", std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  auto text = [&](Vector2 at, float size, const char* s) {
    auto* t = AddUI<ui::Text>(Canvas(), at, {160, 60}, {1, 1, 1, 1}, s);
    t->SetFont(font.get());
    t->SetFontSize(size);
    t->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
    t->SetVerticalOverflow(VerticalWrapMode::Overflow);
    t->SetText(s);
    return t;
  };
  ui::Text* first = text({4, 60}, 24, "Ag");
  text({4, 0}, 80, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  auto before = Frame();
  ASSERT_TRUE(before);
  ASSERT_GT(first->MainTexture()->Width() * first->MainTexture()->Height(), 256 * 256) << "the atlas grew";
  auto after = Frame();
  EXPECT_TRUE(before->Pixels() == after->Pixels()) << "the first frame's glyphs were drawn from the atlas as it was";
  EXPECT_EQ(r_->LastFrame().drawCalls, 1);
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

  auto* rect = AddWorldCanvas(0.01f, 35);
  AddUI<ui::Image>(rect, {0, 0}, {200, 120}, {0.2f, 0.3f, 0.8f, 1});
  auto* button = AddUI<ui::Image>(rect, {15, 40}, {70, 40}, {1, 0.6f, 0.1f, 1});
  int clicks = 0;
  button->GetSceneObject()->AddComponent<ui::Button>()->OnClick().AddListener([&] { ++clicks; });
  auto tex = Checker({240, 240, 240}, {30, 30, 30});
  AddUI<ui::RawImage>(rect, {115, 60}, {70, 50})->SetTexture(tex.get());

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

// A world-space canvas turned 30 degrees about y in front of a grid fog
// wall (whose draw leaves its marks in the stencil): a list whose rect mask
// clips rows wider than it, and a hidden disc mask over stripes larger than
// the disc. The clips follow the turned rectangles, not their screen bounds.
TEST_F(SceneWalkTest, MasksOnAWorldSpaceCanvasClipInTheCanvasPlaneOverGridFog) {
  Camera* cam = AddCamera({0, 0, -3}, {}, {0.1f, 0.1f, 0.15f, 1});
  auto wall = Mesh::Create();
  wall->SetVertices({{0, 0, 1.5f}, {-3, -3, 1.5f}, {-3, 3, 1.5f}, {3, 3, 1.5f}, {3, -3, 1.5f}});
  wall->SetTriangles({0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
  AddMesh(wall, "Fog/Grid", {0.5f, 0.2f, 0.5f, 1});

  auto* rect = AddWorldCanvas(0.015f, 30);
  AddUI<ui::Image>(rect, {0, 0}, {200, 120}, {0.2f, 0.3f, 0.8f, 1}, "Panel");
  auto* list = AddUI<ui::Image>(rect, {20, 20}, {90, 80}, {0.15f, 0.15f, 0.2f, 1}, "List");  // y 20 to 100
  list->GetSceneObject()->AddComponent<ui::RectMask>();
  const Color rows[] = {{0.3f, 0.9f, 0.9f, 1}, {0.9f, 0.9f, 0.9f, 1}};
  for (int i = 0; i < 3; ++i)  // x 0 to 130; y 70 to 110 (past the list's top), 30 to 60, -10 to 30
    AddUI<ui::Image>(list->GetTransform(), {-20, 50.0f - 40 * i}, {130, i == 1 ? 30.0f : 40.0f}, rows[i % 2], "Row");
  auto disc = Disc();
  auto* shape = AddUI<ui::RawImage>(rect, {125, 35}, {60, 60}, {1, 1, 1, 1}, "Disc");
  shape->SetTexture(disc.get());
  shape->GetSceneObject()->AddComponent<ui::Mask>()->SetShowMaskGraphic(false);
  AddUI<ui::Image>(shape->GetTransform(), {-15, -15}, {90, 90}, {0.95f, 0.85f, 0.1f, 1}, "Inside");

  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_world_masks"));
  // Points of the canvas (its own units, centre 0, 0) where the camera sees them.
  auto at = [&](Vector2 local) {
    Vector3 p = cam->WorldToScreenPoint(rect->LocalToWorldMatrix().MultiplyPoint({local.x - 100, local.y - 60, 0}));
    return frame->GetPixel(static_cast<int>(p.x), frame->Height() - 1 - static_cast<int>(p.y));
  };
  EXPECT_NEAR(at({65, 85}).r, 0.3f, 0.03f) << "the first row inside the list";
  EXPECT_NEAR(at({65, 110}).b, 0.8f, 0.03f) << "the first row above the list's top: the panel";
  EXPECT_NEAR(at({10, 85}).b, 0.8f, 0.03f) << "the first row left of the list: the panel";
  EXPECT_NEAR(at({120, 45}).b, 0.8f, 0.03f) << "the second row right of the list: the panel";
  EXPECT_NEAR(at({65, 45}).g, 0.9f, 0.03f) << "the second row inside the list";
  EXPECT_NEAR(at({155, 65}).r, 0.95f, 0.03f) << "inside the disc";
  EXPECT_NEAR(at({129, 39}).b, 0.8f, 0.03f) << "the disc's square corner: the panel";
  EXPECT_NEAR(at({155, 27}).b, 0.8f, 0.03f) << "the inside square below the disc: the panel";
}

TEST_F(SceneWalkTest, AListIsClippedToItsViewport) {
  AddCamera({0, 0, -5}, {}, {0.05f, 0.05f, 0.05f, 1});
  ClippedList(Canvas());
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_clipped_list"));
  // Rows from the top: the first row stays under the title, the fifth ends at the list's bottom.
  EXPECT_NEAR(frame->GetPixel(80, 12).r, 0.8f, 0.02f);
  EXPECT_NEAR(frame->GetPixel(80, 22).r, 0.3f, 0.02f);
  EXPECT_NEAR(frame->GetPixel(80, 114).r, 0.3f, 0.02f);
  EXPECT_NEAR(frame->GetPixel(80, 117).r, 0.05f, 0.02f);
  // The title with the bar, which touches no row, then the list with its
  // rows (one clip rectangle, the sixth row left out).
  EXPECT_EQ(r_->LastFrame().drawCalls, 2);
  EXPECT_EQ(r_->LastFrame().triangles, 2 * (1 + 1 + 5 + 1));
}

TEST_F(SceneWalkTest, ANestedClipIsTheIntersectionOfItsRectangles) {
  AddCamera({0, 0, -5}, {}, {0.05f, 0.05f, 0.05f, 1});
  auto* outer = AddUI<ui::Image>(Canvas(), {20, 20}, {100, 80}, {0.2f, 0.2f, 0.3f, 1}, "Outer");
  outer->GetSceneObject()->AddComponent<ui::RectMask>();
  // (70, 50) to (150, 110): clipped to (70, 50) to (120, 100).
  auto* inner = AddUI<ui::Image>(outer->GetTransform(), {50, 30}, {80, 60}, {0.2f, 0.5f, 0.3f, 1}, "Inner");
  inner->GetSceneObject()->AddComponent<ui::RectMask>();
  auto stripes = Stripes(true, {0.9f, 0.8f, 0.2f, 1}, {0.8f, 0.3f, 0.2f, 1});
  AddUI<ui::RawImage>(inner->GetTransform(), {-70, -50}, {160, 120}, {1, 1, 1, 1}, "Everywhere")
      ->SetTexture(stripes.get());
  // After the inner clip, in the outer one only: crosses the outer's left and bottom edges.
  AddUI<ui::Image>(outer->GetTransform(), {-10, -10}, {40, 40}, {0.6f, 0.6f, 0.9f, 1}, "Corner");
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_nested_clip"));
  EXPECT_NEAR(frame->GetPixel(130, 40).r, 0.05f, 0.02f) << "stripes outside the outer clip";
  EXPECT_NEAR(frame->GetPixel(40, 40).r, 0.2f, 0.02f) << "stripes outside the inner clip";
  EXPECT_NEAR(frame->GetPixel(10, 110).b, 0.05f, 0.02f) << "the corner outside the outer clip";
  EXPECT_NEAR(frame->GetPixel(25, 95).b, 0.9f, 0.02f);
}

TEST_F(SceneWalkTest, MasksClipToTheirGraphicsShapeNestedAndOneAfterAnother) {
  AddCamera({0, 0, -5}, {}, {0.05f, 0.05f, 0.05f, 1});
  auto disc = Disc();
  auto across = Stripes(false, {0.3f, 0.6f, 0.9f, 1}, {0.1f, 0.2f, 0.5f, 1});
  auto down = Stripes(true, {0.3f, 0.8f, 0.3f, 1}, {0.1f, 0.4f, 0.1f, 1});
  // Disc A, shown, with stripes and a hidden diamond mask holding a yellow square.
  auto* a = AddUI<ui::RawImage>(Canvas(), {10, 15}, {90, 90}, {0.5f, 0.5f, 0.5f, 1}, "A");
  a->SetTexture(disc.get());
  a->GetSceneObject()->AddComponent<ui::Mask>();
  AddUI<ui::RawImage>(a->GetTransform(), {-10, 25}, {180, 40}, {1, 1, 1, 1}, "Across")->SetTexture(across.get());
  // Its tips reach past A's disc.
  auto* diamond = AddUI<ui::Image>(a->GetTransform(), {45, 45}, {70, 70}, {1, 1, 1, 1}, "Diamond");
  auto* dt = diamond->GetRectTransform();
  dt->SetPivot({0.5f, 0.5f});
  dt->SetLocalRotation(Quaternion::Euler(0, 0, 45));
  diamond->GetSceneObject()->AddComponent<ui::Mask>()->SetShowMaskGraphic(false);
  AddUI<ui::Image>(dt, {-15, -15}, {100, 100}, {0.95f, 0.85f, 0.1f, 1}, "Yellow");
  // Disc B, hidden, overlapping A and drawn after it: its stripes show over A's.
  auto* b = AddUI<ui::RawImage>(Canvas(), {70, 15}, {80, 80}, {1, 1, 1, 1}, "B");
  b->SetTexture(disc.get());
  b->GetSceneObject()->AddComponent<ui::Mask>()->SetShowMaskGraphic(false);
  AddUI<ui::RawImage>(b->GetTransform(), {-70, -15}, {160, 120}, {1, 1, 1, 1}, "Down")->SetTexture(down.get());
  auto frame = Frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "walk_stencil_masks"));
  // Rows from the top.
  EXPECT_NEAR(frame->GetPixel(55, 60).r, 0.95f, 0.02f) << "the yellow square in the diamond in A";
  EXPECT_NEAR(frame->GetPixel(55, 12).r, 0.05f, 0.02f) << "the diamond's tip outside A's disc";
  EXPECT_NEAR(frame->GetPixel(30, 25).r, 0.5f, 0.02f) << "A shown above its stripes";
  EXPECT_NEAR(frame->GetPixel(14, 19).r, 0.05f, 0.02f) << "outside A's disc, inside its square";
  EXPECT_NEAR(frame->GetPixel(145, 30).g, 0.05f, 0.02f) << "B's stripes outside its disc";
  const Color overlap = frame->GetPixel(90, 60);
  EXPECT_GT(overlap.g, overlap.r + 0.05f) << "B's stripes over A, where A's marks were taken out";
  EXPECT_EQ(r_->LastFrame().drawCalls, 9) << "each mask's mark, content and unmark apart";
}

// A label whose text and size the test sets (none while the text is empty).
class BigLabel : public Component {
 public:
  std::string TypeName() const override { return "BigLabel"; }
  void OnGUI() override {
    if (!text.empty()) GUI::Label({0, 60, 4000, 400}, text, size, {0, 1, 0, 1});
  }
  std::string text;
  int size = 12;
};

// A caption that is the last text on its canvas and so waits in the UI
// batch of the font atlas, then a layout of new, large glyphs that makes the
// atlas repack (moving every glyph): the caption still looks as it does in
// a frame where nothing grows. `grow(n)` sets up the n-th such layout; each
// try uses a glyph size not laid out before, until one repacks the atlas
// however large earlier tests left it.
void ExpectTheCaptionSurvivesARepack(std::function<std::shared_ptr<Texture2D>()> frame,
                                     std::function<void(int)> grow) {
  auto caption = [](const Texture2D& f) {  // the caption's rows, 10 to 45 from the top
    return std::vector<uint8_t>(f.Pixels().begin() + 10 * f.Width() * 4, f.Pixels().begin() + 45 * f.Width() * 4);
  };
  const std::vector<uint8_t> steady = caption(*frame());
  int light = 0;
  for (size_t i = 0; i < steady.size(); i += 4) light += steady[i] > 200 && steady[i + 1] > 200 && steady[i + 2] > 200;
  ASSERT_GT(light, 100) << "the caption is drawn";
  FontAtlas& atlas = Font::Default()->Atlas();
  for (int n = 0; n < 40; ++n) {
    grow(n);
    const uint64_t before = atlas.Generation();
    auto f = frame();
    if (atlas.Generation() == before) continue;
    EXPECT_TRUE(caption(*f) == steady) << "layout " << n << " repacked the atlas";
    return;
  }
  FAIL() << "no layout repacked the atlas";
}

TEST_F(SceneWalkTest, TheLastTextBeforeTheLabelsIsDrawnWhenTheLabelsGrowTheAtlas) {
  if (Font::FindSystemFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVu Sans";
  AddGraphic<ui::Image>({20, 75}, {120, 35})->SetColor({0.2f, 0.6f, 0.35f, 1});
  auto* text = AddGraphic<ui::Text>({20, 75}, {120, 35});
  text->SetText("Restart");
  text->SetFontSize(24);
  text->SetAlignment(TextAnchor::MiddleCenter);
  auto* label = SceneObject::Create("Labels")->AddComponent<BigLabel>();
  ExpectTheCaptionSurvivesARepack([this] { return Frame(); },
                                  [&](int n) {
                                    label->text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
                                    label->size = 90 + 7 * n;
                                  });
}

TEST_F(SceneWalkTest, ATextIsDrawnWhenTheNextTextsLayoutGrowsTheAtlas) {
  if (Font::FindSystemFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVu Sans";
  auto* text = AddGraphic<ui::Text>({20, 75}, {120, 35});
  text->SetText("Restart");
  text->SetFontSize(24);
  text->SetAlignment(TextAnchor::MiddleCenter);
  auto* next = AddGraphic<ui::Text>({0, 0}, {4000, 60});
  next->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
  next->SetVerticalOverflow(VerticalWrapMode::Overflow);
  ExpectTheCaptionSurvivesARepack([this] { return Frame(); },
                                  [&](int n) {
                                    next->SetText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                                    next->SetFontSize(static_cast<float>(90 + 7 * n));
                                  });
}

// The null renderer sees the same draws: clipped-away graphics are not sent
// and batches never span two clip states.
TEST(SceneWalkNullTest, CountsTheClippedDraws) {
  RuntimeConfig cfg;
  cfg.screenWidth = 160;
  cfg.screenHeight = 120;
  Runtime rt(cfg);
  ClippedList(MakeCanvas()->GetTransform());
  auto r = Renderer::CreateNull();
  SceneWalk walk(*r);
  rt.RunFrame(1.0 / 30);
  walk.DrawFrame();
  EXPECT_EQ(r->LastFrame().drawCalls, 2);
  EXPECT_EQ(r->LastFrame().triangles, 2 * (1 + 1 + 5 + 1));
  rt.Shutdown();
}
