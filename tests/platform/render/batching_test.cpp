// The renderer's batching, seen through a backend that records the calls it
// is given: which draws go out together, in which order, and which never may.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace {

using namespace engine;
using namespace engine::render;

// Feeds the renderer hand-placed draws and compares what reaches its backend with the expected
// calls. The fixture's renderer owns a Recorder that appends to the fixture's list; a test calls
// Begin, submits draws, and reads the list only after EndFrame, since draws may be held back until
// then. Each quad carries a number in its red channel, so the vertices of a merged call can be
// traced back to the draws they came from and their order.
struct Call {
  std::string kind;  // "quads", "meshes", "mesh", "lines"
  Texture2D* texture = nullptr;
  ClipState clip;
  std::vector<UIVertex> vertices;
  std::vector<uint32_t> indices;
};

// Writes into a list it does not own, because the renderer takes the backend itself and the test
// still needs to read the calls. That list must outlive the recorder.
class Recorder final : public RenderBackend {
 public:
  explicit Recorder(std::vector<Call>& calls) : calls_(calls) {}
  const char* Name() const override { return "recorder"; }
  void BeginFrame(int, int) override {}
  void SetViewport(int, int, int, int) override {}
  void Clear(Color, bool, bool) override {}
  void SetCamera(const Matrix4x4&, const Matrix4x4&) override {}
  void DrawMesh(const Mesh&, const content::Material&, ShaderKind, const Matrix4x4&) override {
    // Keeps only the kind: for a mesh drawn on its own, the tests check just its place among the
    // calls.
    calls_.push_back({"mesh", nullptr, {}, {}, {}});
  }
  void DrawQuads(std::span<const UIVertex> v, const content::Material*, ShaderKind, Texture2D* t,
                 const ClipState& clip) override {
    // The vertices are copied, since a span does not keep the memory it points to alive until the
    // test looks at it.
    calls_.push_back({"quads", t, clip, {v.begin(), v.end()}, {}});
  }
  void DrawMeshBatch(std::span<const UIVertex> v, std::span<const uint32_t> i, ShaderKind, Texture2D* t) override {
    calls_.push_back({"meshes", t, {}, {v.begin(), v.end()}, {i.begin(), i.end()}});
  }
  void DrawLines(std::span<const LineVertex>) override { calls_.push_back({"lines", nullptr, {}, {}, {}}); }
  void EndFrame() override {}
  std::shared_ptr<Texture2D> ReadPixels() override { return nullptr; }

 private:
  std::vector<Call>& calls_;
};

// A quad from (x, y) to (x + w, y + h) in frame pixels, its colour's red
// channel naming it.
std::vector<UIVertex> Quad(float x, float y, float w, float h, float name) {
  // The corners run from (x, y + h) round to (x, y), so the second vertex has u = 1 and the first
  // u = 0, which the UV tests rely on.
  const Color c{name, 0, 0, 1};
  return {{{x, y + h, 0}, c, {0, 1}, {0, 1}},
          {{x + w, y + h, 0}, c, {1, 1}, {1, 1}},
          {{x + w, y, 0}, c, {1, 0}, {1, 0}},
          {{x, y, 0}, c, {0, 0}, {0, 0}}};
}

// The names of a call's quads, in order.
std::vector<float> Names(const Call& c) {
  std::vector<float> out;
  // Four vertices make a quad and share one colour, so the first of each four is enough.
  for (size_t i = 0; i < c.vertices.size(); i += 4) out.push_back(c.vertices[i].color.r);
  return out;
}

class Batching : public ::testing::Test {
 protected:
  Batching() : r_(std::make_unique<Recorder>(calls_)) {}
  void Begin() {
    calls_.clear();
    r_.BeginFrame(200, 100, {});
    // Makes one unit one pixel of the 200 x 100 frame, so the rectangles in the tests can be read
    // as pixels.
    r_.SetCamera(Matrix4x4{}, ScreenSpace(200, 100));
  }
  // Declared before the renderer, so that it exists when the recorder binds to it and is destroyed
  // after it.
  std::vector<Call> calls_;
  Renderer r_;
  std::shared_ptr<Texture2D> a_ = Texture2D::Create(1, 1, "a"), b_ = Texture2D::Create(1, 1, "b");
};

// Each case draws quads in order (texture, rectangle, clip) and expects the
// calls that go out, each as the names of its quads.
TEST_F(Batching, ADrawMovesEarlierOnlyPastDrawsItDoesNotTouch) {
  ClipState left;
  left.scissor = true, left.width = 50, left.height = 100;
  ClipState mask;
  mask.stencil = ClipState::Stencil::Inside, mask.level = 1;
  struct Draw {
    char texture;  // 'a', 'b' or 'w' (none)
    float x, y, w, h;
    ClipState clip = {};
  };
  // The texture-preference case shows how the rules combine. Draw 1 has its own clip and starts a
  // run; draw 2 covers x 8 to 12, touches draw 1 at 5 to 15 and so cannot reach run 0. Draw 3,
  // untextured, joins run 0. Draw 4 could join run 0 too, but goes to draw 2's run, which already
  // has its texture: {0, 3}, {1}, {2, 4}. In the pixel-centre case, b ends and the second a starts
  // at 30.5, the centre of pixel 30, so they count as touching.
  struct Case {
    const char* what;
    std::vector<Draw> draws;
    // Numbers are positions in draws: {{0, 2}, {1}} means two calls, the first holding draws 0 and
    // 2.
    std::vector<std::vector<float>> calls;
  } cases[] = {
      {"a, b, a apart: the second a joins the first", {{'a', 0, 0, 10, 10}, {'b', 20, 0, 10, 10}, {'a', 40, 0, 10, 10}},
       {{0, 2}, {1}}},
      {"the second a lies over the b: three calls", {{'a', 0, 0, 10, 10}, {'b', 20, 0, 10, 10}, {'a', 25, 5, 10, 10}},
       {{0}, {1}, {2}}},
      {"over its own run's draws it joins, after them", {{'a', 0, 0, 10, 10}, {'a', 5, 5, 10, 10}}, {{0, 1}}},
      {"edges that only meet do not touch", {{'a', 0, 0, 10, 10}, {'b', 10, 0, 10, 10}, {'a', 20, 0, 10, 10}},
       {{0, 2}, {1}}},
      {"no move past a touching run to an earlier one",
       {{'a', 0, 0, 10, 10}, {'b', 20, 0, 10, 10}, {'a', 40, 0, 10, 10}, {'b', 45, 0, 10, 10}, {'a', 50, 0, 10, 10}},
       {{0, 2}, {1, 3}, {4}}},
      {"edges through pixels' centres count as touching",
       {{'a', 0, 0, 10, 10}, {'b', 20, 0, 10.5f, 10}, {'a', 30.5f, 0, 10, 10}}, {{0}, {1}, {2}}},
      {"an untextured draw joins a textured run, and a textured draw an untextured one",
       {{'w', 0, 0, 10, 10}, {'a', 5, 5, 10, 10}, {'w', 8, 8, 10, 10}}, {{0, 1, 2}}},
      {"a run keeps the texture it took", {{'w', 0, 0, 10, 10}, {'a', 20, 0, 10, 10}, {'b', 40, 0, 10, 10}},
       {{0, 1}, {2}}},
      {"a textured draw prefers its own texture's run to an untextured one",
       {{'w', 0, 0, 10, 10}, {'b', 5, 0, 10, 10, left}, {'a', 8, 0, 4, 10}, {'w', 30, 0, 10, 10}, {'a', 60, 0, 10, 10}},
       {{0, 3}, {1}, {2, 4}}},
      {"clip states never share a call, however apart",
       {{'a', 0, 0, 10, 10, left}, {'a', 60, 0, 10, 10}, {'a', 80, 0, 10, 10, mask}}, {{0}, {1}, {2}}},
      {"but a draw moves past other clip states it does not touch",
       {{'a', 0, 0, 10, 10}, {'a', 20, 0, 10, 10, left}, {'a', 60, 0, 10, 10}}, {{0, 2}, {1}}},
      {"what a scissor cuts away is not touched",
       {{'a', 0, 0, 10, 10}, {'b', 0, 20, 200, 10, left}, {'a', 100, 20, 10, 10}}, {{0, 2}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    // Counts up with the draws, so a quad's name is also its index in c.draws.
    float name = 0;
    for (const Draw& d : c.draws) {
      r_.SetClip(d.clip);
      Texture2D* t = d.texture == 'a' ? a_.get() : d.texture == 'b' ? b_.get() : nullptr;
      r_.DrawUIQuads(Quad(d.x, d.y, d.w, d.h, name++), nullptr, t);
    }
    r_.EndFrame();
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(calls_.size(), c.calls.size());
    for (size_t i = 0; i < calls_.size(); ++i) {
      EXPECT_EQ(Names(calls_[i]), c.calls[i]) << "call " << i;
      // A call has a single clip state, so its first draw's clip has to be the call's.
      EXPECT_EQ(calls_[i].clip, c.draws[static_cast<size_t>(c.calls[i][0])].clip) << "call " << i;
    }
    EXPECT_EQ(r_.LastFrame().drawCalls, static_cast<int>(c.calls.size()));
  }
}

TEST_F(Batching, UntexturedQuadsAreMarkedWhiteAndTexturedOnesKeepTheirUV) {
  Begin();
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 0), nullptr, nullptr);
  r_.DrawUIQuads(Quad(20, 0, 10, 10, 1), nullptr, a_.get());
  r_.EndFrame();
  // The untextured quad and the textured one share a call, so the mark in the UVs is what tells
  // them apart there.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].texture, a_.get());
  EXPECT_EQ(calls_[0].vertices[0].uv0.x, kUntexturedUV);
  EXPECT_EQ(calls_[0].vertices[0].uv1.y, kUntexturedUV);
  // Vertex 4 is the first corner of the second quad, whose coordinates must come through
  // unchanged.
  EXPECT_EQ(calls_[0].vertices[4].uv0.x, 0);
  EXPECT_EQ(calls_[0].vertices[5].uv0.x, 1);
  // Another shader keeps an untextured draw's own coordinates and run.
  Begin();
  content::Material emoji("e", "UI/EmojiText");
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 0), &emoji, nullptr);
  r_.DrawUIQuads(Quad(20, 0, 10, 10, 1), &emoji, a_.get());
  r_.EndFrame();
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].vertices[1].uv0.x, 1);
}

// Where the camera puts a draw decides what it touches; a vertex behind the
// camera makes a draw touch everything.
TEST_F(Batching, FootprintsFollowTheCameraAndViewport) {
  // In the right half of the frame, the b draw lies outside its scissor.
  Begin();
  // Moves the quads at x 0 to 10 to frame pixels 100 to 110, while the scissor below still covers
  // frame pixels 0 to 50.
  r_.SetViewport(100, 0, 100, 100);
  r_.SetCamera(Matrix4x4{}, ScreenSpace(100, 100));
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 0), nullptr, a_.get());
  ClipState left;
  left.scissor = true, left.width = 50, left.height = 100;
  r_.SetClip(left);
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 1), nullptr, b_.get());
  // The last draw needs the first one's clip state again, or it could not join it whatever it
  // touches.
  r_.SetClip({});
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 2), nullptr, a_.get());
  r_.EndFrame();
  EXPECT_EQ(calls_.size(), 2u);

  Begin();
  r_.SetCamera(LookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0}), Perspective(60, 2, 0.1f, 100));
  auto behind = Quad(-1, -1, 2, 2, 1);
  // The camera stands at z = -10 and looks towards +z, so z = -20 lies behind it.
  for (auto& v : behind) v.position.z = -20;
  r_.DrawUIQuads(Quad(-5, -1, 2, 2, 0), nullptr, a_.get());
  r_.DrawUIQuads(behind, nullptr, b_.get());
  r_.DrawUIQuads(Quad(3, -1, 2, 2, 2), nullptr, a_.get());
  r_.EndFrame();
  // The two a quads span x -5 to -3 and 3 to 5, clear of b's -1 to 1. With b in front of the
  // camera they could share a call; behind it, b blocks the move.
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(Batching, ConsecutiveUnlitMeshesMergeInWorldSpaceWithTheirColours) {
  auto tri = Mesh::Create();
  tri->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  tri->SetUV({{0, 0}, {1, 0}, {0, 1}});
  tri->SetTriangles({0, 1, 2});
  content::Material red("r", "Unlit/Color"), green("g", "Unlit/Color"), plain("p", "Unlit/Color");
  red.SetColor("_Color", {1, 0, 0, 1});
  green.SetColor("_Color", {0, 1, 0, 1});
  content::Material texA("ta", "Unlit/Texture"), texB("tb", "Unlit/Texture"), fog("f", "Fog/Grid");
  texA.SetTexture("_MainTex", a_.get());
  texB.SetTexture("_MainTex", b_.get());
  // Three vertices over the limit, though only one triangle is used: the vertex count decides, not
  // the triangles drawn.
  std::vector<Vector3> many(Renderer::kBatchedMeshVertices + 3);
  auto big = Mesh::Create();
  big->SetVertices(many);
  big->SetTriangles({0, 1, 2});

  Begin();
  r_.DrawMesh(*tri, red, Matrix4x4{});
  r_.DrawMesh(*tri, green, Matrix4x4::TRS({5, 0, 0}, {}, {2, 2, 2}));
  r_.DrawMesh(*tri, plain, Matrix4x4{});
  r_.DrawMesh(*tri, texA, Matrix4x4{});  // another shader
  r_.DrawMesh(*tri, texA, Matrix4x4{});
  r_.DrawMesh(*tri, texB, Matrix4x4{});  // another texture
  r_.DrawMesh(*tri, fog, Matrix4x4{});   // never merged
  // Starts a new call although red was drawn before: meshes merge only with the draw just before
  // them, and the fog mesh came between.
  r_.DrawMesh(*tri, red, Matrix4x4{});
  r_.DrawMesh(*big, red, Matrix4x4{});   // too big to move on the CPU every frame
  r_.DrawMesh(*tri, red, Matrix4x4{});
  r_.EndFrame();
  std::vector<std::string> kinds;
  for (const Call& c : calls_) kinds.push_back(c.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"meshes", "meshes", "meshes", "mesh", "meshes", "mesh", "meshes"}));
  EXPECT_EQ(r_.LastFrame().drawCalls, 7);
  // Ten draws of one triangle each; merging changes the number of calls but not this count.
  EXPECT_EQ(r_.LastFrame().triangles, 10);
  ASSERT_EQ(calls_[0].vertices.size(), 9u);
  // Each mesh's 0, 1, 2 is shifted by the vertices already in the batch, by 3 for the second and 6
  // for the third.
  EXPECT_EQ(calls_[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(calls_[0].vertices[0].color, Color(1, 0, 0, 1));
  EXPECT_EQ(calls_[0].vertices[4].color, Color(0, 1, 0, 1));
  // Vertex 4 is the green mesh's second, (1, 0, 0), scaled by 2 and moved by 5: x = 7.
  EXPECT_EQ(calls_[0].vertices[4].position, Vector3(7, 0, 0)) << "moved into world space";
  EXPECT_EQ(calls_[0].vertices[8].color, Color(1, 1, 1, 1)) << "a material without a colour draws white";
  EXPECT_EQ(calls_[1].texture, a_.get());
  EXPECT_EQ(calls_[1].vertices[1].uv0, Vector2(1, 0));
  EXPECT_EQ(calls_[2].texture, b_.get());

  // Without batching every draw is a call of its own.
  r_.SetBatching(false);
  Begin();
  r_.DrawMesh(*tri, red, Matrix4x4{});
  r_.DrawMesh(*tri, red, Matrix4x4{});
  r_.DrawUIQuads(Quad(0, 0, 10, 10, 0), nullptr, a_.get());
  r_.DrawUIQuads(Quad(20, 0, 10, 10, 1), nullptr, a_.get());
  r_.EndFrame();
  // Two meshes and two quads stay apart; with batching on, each pair would merge and leave two
  // calls.
  EXPECT_EQ(calls_.size(), 4u);
}

}  // namespace
