// The renderer on OpenGL ES through EGL without a surface (llvmpipe here):
// frames compared with reference images, the batching counters, texture
// uploads and the built-in shaders' looks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/engine/render/renderer.h"
#include "render/image_compare.h"
#include "render/test_meshes.h"

namespace {

using namespace engine;
using namespace engine::render;
using rendertest::Cube;

std::shared_ptr<Texture2D> Solid(int w, int h, std::vector<uint8_t> rgba) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
  auto t = Texture2D::Create(w, h);
  t->SetPixels(w, h, px);
  return t;
}

std::shared_ptr<content::Material> Mat(const char* shader, Color c = {1, 1, 1, 1}, Texture2D* main = nullptr) {
  auto m = std::make_shared<content::Material>("m", shader);
  m->SetColor("_Color", c);
  if (main) m->SetTexture("_MainTex", main);
  return m;
}

// A quad in the xy plane from (x0, y0) to (x1, y1), uv 0..1, at depth z.
std::shared_ptr<Mesh> Quad(float x0, float y0, float x1, float y1, float z = 0) {
  auto m = Mesh::Create();
  m->SetVertices({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}});
  m->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

// Screen-space UI quad, origin bottom left, with uv covering the texture.
void PushQuad(std::vector<UIVertex>& v, float x, float y, float w, float h, Color c = {1, 1, 1, 1}) {
  v.push_back({{x, y + h, 0}, c, {0, 1}, {0, 1}});
  v.push_back({{x + w, y + h, 0}, c, {1, 1}, {1, 1}});
  v.push_back({{x + w, y, 0}, c, {1, 0}, {1, 0}});
  v.push_back({{x, y, 0}, c, {0, 0}, {0, 0}});
}

Color At(const Texture2D& t, int x, int yFromTop) { return t.GetPixel(x, yFromTop); }

class GlRender : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      r_ = Renderer::CreateGL();
    } catch (const RenderError& e) {
      GTEST_SKIP() << "no OpenGL ES here: " << e.what();
    }
  }
  std::unique_ptr<Renderer> r_;
};

TEST_F(GlRender, ColouredMeshesThroughAPerspectiveCamera) {
  r_->BeginFrame(160, 120, {0.1f, 0.1f, 0.15f, 1});
  r_->SetCamera(LookAt({2.5f, 2.2f, -4}, {0, 0, 0}, {0, 1, 0}), Perspective(50, 160.0f / 120, 0.1f, 50));
  auto ground = Mesh::Create();
  ground->SetVertices({{-3, -0.5f, -3}, {-3, -0.5f, 3}, {3, -0.5f, 3}, {3, -0.5f, -3}});
  ground->SetTriangles({0, 1, 2, 0, 2, 3});
  r_->DrawMesh(*ground, *Mat("Unlit/Color", {0.2f, 0.7f, 0.3f, 1}), Matrix4x4{});
  auto cube = Cube(0.5f);
  r_->DrawMesh(*cube, *Mat("Unlit/Color", {0.9f, 0.2f, 0.2f, 1}), Matrix4x4{});
  // A blue cube behind the red one (further along +z), partly hidden by it.
  r_->DrawMesh(*cube, *Mat("Unlit/Color", {0.2f, 0.3f, 0.9f, 1}),
               Matrix4x4::TRS({-0.6f, 0.2f, 1.5f}, Quaternion::Euler(0, 30, 0), {1, 1, 1}));
  r_->EndFrame();
  EXPECT_EQ(r_->LastFrame().drawCalls, 1) << "three meshes of one unlit shader go out as one";
  EXPECT_EQ(r_->LastFrame().triangles, 2 + 12 + 12);
  auto frame = r_->ReadPixels();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "mesh_perspective"));
}

TEST_F(GlRender, ACameraSeesAlongPlusZWithXToTheRightAndYUp) {
  auto cube = Cube(0.3f);
  auto red = Mat("Unlit/Color", {1, 0, 0, 1});
  struct Case {
    Vector3 at;
    int x, yFromTop;  // where the cube must show in a 64x64 frame
  } cases[] = {{{1, 0, 4}, 48, 32}, {{-1, 0, 4}, 16, 32}, {{0, 1, 4}, 32, 16}, {{0, -1, 4}, 32, 48}};
  for (const Case& c : cases) {
    r_->BeginFrame(64, 64, {0, 0, 0, 1});
    Matrix4x4 pose;  // at the origin, unrotated
    r_->SetCamera(ViewFromCamera(pose), Perspective(60, 1, 0.1f, 20));
    r_->DrawMesh(*cube, *red, Matrix4x4::TRS(c.at, {}, {1, 1, 1}));
    r_->EndFrame();
    auto f = r_->ReadPixels();
    EXPECT_EQ(At(*f, c.x, c.yFromTop), Color(1, 0, 0, 1)) << c.at.x << "," << c.at.y;
    EXPECT_EQ(At(*f, 64 - c.x, 64 - c.yFromTop), Color(0, 0, 0, 1)) << "mirrored";
  }
}

TEST_F(GlRender, TexturedQuadAndAlphaBlending) {
  // A 4x4 checker, rows from the top: the top-left texel is red.
  std::vector<uint8_t> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool red = (x + y) % 2 == 0;
      px.insert(px.end(), {255, uint8_t(red ? 0 : 255), uint8_t(red ? 0 : 255), 255});
    }
  auto checker = Texture2D::Create(4, 4);
  checker->SetPixels(4, 4, px);
  auto glass = Solid(1, 1, {0, 255, 0, 128});

  r_->BeginFrame(128, 128, {0, 0, 0.5f, 1});
  r_->SetCamera(Matrix4x4{}, ScreenSpace(128, 128));
  r_->DrawMesh(*Quad(16, 16, 80, 80), *Mat("Unlit/Texture", {1, 1, 1, 1}, checker.get()), Matrix4x4{});
  r_->DrawMesh(*Quad(48, 48, 112, 112, 1), *Mat("Unlit/Transparent", {1, 1, 1, 1}, glass.get()), Matrix4x4{});
  r_->EndFrame();
  auto f = r_->ReadPixels();
  EXPECT_TRUE(rendertest::MatchesReference(*f, "textured_blend"));
  // The texture's top row is the quad's top (uv v = 1): red in the quad's top-left corner.
  EXPECT_EQ(At(*f, 18, 128 - 78), Color(1, 0, 0, 1));
  // Half green over the blue background.
  Color over = At(*f, 100, 128 - 100);
  EXPECT_NEAR(over.g, 0.5f, 0.02f);
  EXPECT_NEAR(over.b, 0.25f, 0.02f);
}

TEST_F(GlRender, BatchedUIQuadsLookTheSameAsUnbatchedInFewerCalls) {
  auto a = Solid(2, 2, {255, 160, 0, 255});
  auto b = Solid(2, 2, {40, 200, 255, 255});
  auto ui = Mat("UI/Default");
  auto frame = [&](bool batching) {
    r_->SetBatching(batching);
    r_->BeginFrame(128, 96, {0.2f, 0.2f, 0.2f, 1});
    r_->SetCamera(Matrix4x4{}, ScreenSpace(128, 96));
    // Runs of texture: a a | b b | a (with vertex colours); the last a
    // touches no b, so it joins the first run: two batches.
    std::vector<UIVertex> v;
    PushQuad(v, 4, 4, 24, 24);
    PushQuad(v, 32, 4, 24, 24);
    r_->DrawUIQuads(std::span(v).first(4), ui.get(), a.get());
    r_->DrawUIQuads(std::span(v).subspan(4), ui.get(), a.get());
    v.clear();
    PushQuad(v, 4, 36, 24, 24);
    PushQuad(v, 32, 36, 24, 24);
    r_->DrawUIQuads(v, ui.get(), b.get());
    v.clear();
    PushQuad(v, 64, 4, 56, 56, {1, 1, 1, 0.5f});
    v[0].color = {1, 0, 0, 1};
    Matrix4x4 up = Matrix4x4::TRS({0, 30, 0}, {}, {1, 1, 1});  // moved up by a model matrix
    r_->DrawUIQuads(v, ui.get(), a.get(), &up);
    r_->EndFrame();
    return r_->ReadPixels();
  };
  auto unbatched = frame(false);
  EXPECT_EQ(r_->LastFrame().drawCalls, 4);
  auto batched = frame(true);
  EXPECT_EQ(r_->LastFrame().drawCalls, 2);
  EXPECT_EQ(r_->LastFrame().triangles, 10);
  EXPECT_TRUE(rendertest::MatchesReference(*batched, "ui_quads"));
  EXPECT_TRUE(rendertest::MatchesReference(*unbatched, "ui_quads"));
}

TEST_F(GlRender, LineSegmentsWithColours) {
  r_->BeginFrame(96, 96, {1, 1, 1, 1});
  r_->SetCamera(Matrix4x4{}, ScreenSpace(96, 96));
  r_->DrawLine({8.5f, 8.5f, 0}, {88.5f, 88.5f, 0}, {1, 0, 0, 1}, {0, 0, 1, 1});
  r_->DrawLine({8.5f, 88.5f, 0}, {88.5f, 8.5f, 0}, {0, 0.6f, 0, 1});
  r_->DrawLine({48.5f, 4.5f, 0}, {48.5f, 92.5f, 0}, {0, 0, 0, 1});
  r_->EndFrame();
  EXPECT_EQ(r_->LastFrame().drawCalls, 1);
  EXPECT_EQ(r_->LastFrame().lineSegments, 3);
  auto f = r_->ReadPixels();
  EXPECT_TRUE(rendertest::MatchesReference(*f, "lines"));
}

TEST_F(GlRender, TexturesUploadOnceAndAgainWhenTheirPixelsChange) {
  auto t = Solid(1, 1, {255, 0, 0, 255});
  auto m = Mat("Unlit/Texture", {1, 1, 1, 1}, t.get());
  auto quad = Quad(0, 0, 8, 8);
  auto draw = [&] {
    r_->BeginFrame(8, 8, {0, 0, 0, 1});
    r_->SetCamera(Matrix4x4{}, ScreenSpace(8, 8));
    r_->DrawMesh(*quad, *m, Matrix4x4{});
    r_->DrawMesh(*quad, *m, Matrix4x4{});
    r_->EndFrame();
    return r_->ReadPixels()->GetPixel(4, 4);
  };
  EXPECT_EQ(draw(), Color(1, 0, 0, 1));
  EXPECT_EQ(r_->LastFrame().textureUploads, 1);
  EXPECT_EQ(draw(), Color(1, 0, 0, 1));
  EXPECT_EQ(r_->LastFrame().textureUploads, 0);
  t->SetPixels(1, 1, {0, 0, 255, 255});
  EXPECT_EQ(draw(), Color(0, 0, 1, 1));
  EXPECT_EQ(r_->LastFrame().textureUploads, 1);
}

// Glyph quads take the vertex colour with the font atlas' alpha; emoji quads,
// whose uv0 (the atlas cell) differs from uv1 (the glyph's), the emoji atlas.
TEST_F(GlRender, EmojiTextDrawsGlyphsFromTheFontAndEmojiFromTheAtlas) {
  auto font = Solid(4, 4, {255, 255, 255, 0});
  std::vector<uint8_t> px = font->Pixels();
  for (int y = 0; y < 4; ++y)  // the left half of the font atlas is ink
    for (int x = 0; x < 2; ++x) px[(y * 4 + x) * 4 + 3] = 255;
  font->SetPixels(4, 4, px);
  auto emoji = Solid(2, 2, {255, 220, 0, 255});
  auto mat = Mat("UI/EmojiText");
  mat->SetTexture("_EmojiTex", emoji.get());

  std::vector<UIVertex> v;
  // A glyph covering the ink: uv0 == uv1 inside the left half of the font.
  const Color blue{0, 0, 1, 1};
  Vector2 g[4] = {{0.1f, 0.9f}, {0.4f, 0.9f}, {0.4f, 0.1f}, {0.1f, 0.1f}};
  Vector3 p[4] = {{0, 16, 0}, {16, 16, 0}, {16, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) v.push_back({p[i], blue, g[i], g[i]});
  // An emoji quad: the same glyph's uv1, the atlas cell in uv0.
  Vector2 cell[4] = {{0.6f, 0.9f}, {0.9f, 0.9f}, {0.9f, 0.6f}, {0.6f, 0.6f}};
  for (int i = 0; i < 4; ++i) v.push_back({p[i] + Vector3{16, 0, 0}, blue, cell[i], g[i]});

  r_->BeginFrame(32, 16, {0, 0, 0, 1});
  r_->SetCamera(Matrix4x4{}, ScreenSpace(32, 16));
  r_->DrawUIQuads(v, mat.get(), font.get());
  r_->EndFrame();
  EXPECT_EQ(r_->LastFrame().drawCalls, 1);
  auto f = r_->ReadPixels();
  EXPECT_EQ(At(*f, 8, 8), blue);
  EXPECT_EQ(At(*f, 24, 8), Color(1, 220 / 255.0f, 0, 1));
}

TEST_F(GlRender, FogShadersReadTheirProperties) {
  // Map (x, y) is world (x, z); the camera looks straight down on a 20x20 map.
  Matrix4x4 down = Matrix4x4::TRS({10, 10, 10}, Quaternion::Euler(90, 0, 0), {1, 1, 1});
  auto view = ViewFromCamera(down);
  auto proj = Orthographic(-10, 10, -10, 10, 0.1f, 50);
  auto floor = Mesh::Create();
  floor->SetVertices({{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 0}});
  floor->SetTriangles({0, 1, 2, 0, 2, 3});
  auto white = Mat("Unlit/Color", {1, 1, 1, 1});

  // Box circle: clear inside radius 3 around (10, 10), full fog from 3 + 2 = 5 on.
  auto circle = std::make_shared<content::Material>("fog", "Fog/BoxCircle");
  circle->SetVector(content::Shader::PropertyToID("_CenterAndRadius"), {10, 10, 3, 2});
  auto quad = Mesh::Create();
  quad->SetVertices({{2, 1, 2}, {2, 1, 18}, {18, 1, 18}, {18, 1, 2}});
  quad->SetTriangles({0, 1, 2, 0, 2, 3});

  r_->BeginFrame(40, 40, {0, 0, 0, 1});
  r_->SetCamera(view, proj);
  r_->DrawMesh(*floor, *white, Matrix4x4{});
  r_->DrawMesh(*quad, *circle, Matrix4x4{});
  r_->EndFrame();
  auto f = r_->ReadPixels();
  EXPECT_EQ(f->GetPixel(20, 20), Color(1, 1, 1, 1));  // the viewer's spot is clear
  Color fogged = f->GetPixel(20, 33);                   // 6.75 units away
  EXPECT_NEAR(fogged.r, 1 - 178 / 255.0f, 0.02f);

  // Grid: a fan from the viewer (vertex 0) to the ray ends, fading at its rim.
  auto grid = std::make_shared<content::Material>("grid", "Fog/Grid");
  grid->SetColor("_Color", {1, 0, 0, 1});
  grid->SetFloat(content::Shader::PropertyToID("_Radius"), 8);
  auto fan = Mesh::Create();
  fan->SetVertices({{10, 1, 10}, {2, 1, 2}, {2, 1, 18}, {18, 1, 18}, {18, 1, 2}});
  fan->SetTriangles({0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
  r_->BeginFrame(40, 40, {0, 0, 0, 1});
  r_->SetCamera(view, proj);
  r_->DrawMesh(*fan, *grid, Matrix4x4{});
  r_->EndFrame();
  f = r_->ReadPixels();
  EXPECT_NEAR(f->GetPixel(20, 20).r, 1, 0.02f);  // lit at the viewer
  EXPECT_NEAR(f->GetPixel(12, 20).r, 1, 0.02f);  // half way out
  EXPECT_LT(f->GetPixel(4, 20).r, 0.3f);          // faded at the rim
}

}  // namespace
