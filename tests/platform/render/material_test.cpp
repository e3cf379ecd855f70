// Material properties by name and by shader property id, and the renderer's
// counters on the null backend (what headless runs use).
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace {

using namespace engine;
using content::Material;
using content::Shader;

TEST(ShaderPropertyIds, OneIdPerNameForTheWholeProcess) {
  const int radius = Shader::PropertyToID("_Radius");
  EXPECT_GT(radius, 0);
  EXPECT_EQ(Shader::PropertyToID("_Radius"), radius);
  EXPECT_NE(Shader::PropertyToID("_FogTex"), radius);
  EXPECT_EQ(Shader::PropertyName(radius), "_Radius");
  EXPECT_EQ(Shader::PropertyName(-1), "");
  EXPECT_EQ(Shader::PropertyName(1 << 30), "");

  // Loader threads make materials too: racing lookups of new names agree.
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen)
    threads.emplace_back([&s] {
      for (int i = 0; i < 200; ++i) s.push_back(Shader::PropertyToID("_race" + std::to_string(i)));
    });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(std::set<int>(seen[0].begin(), seen[0].end()).size(), 200u);
}

TEST(MaterialProperties, NamesAndIdsReachTheSameValues) {
  Material m("fog", "Fog/BoxCircle");
  const int center = Shader::PropertyToID("_CenterAndRadius");
  m.SetVector(center, {1, 2, 3, 4});
  EXPECT_EQ(m.GetVector("_CenterAndRadius"), Vector4(1, 2, 3, 4));
  EXPECT_EQ(m.GetColor(center), Color(1, 2, 3, 4));  // vectors and colours share storage
  m.SetFloat("_Radius", 2.5f);
  EXPECT_EQ(m.GetFloat(Shader::PropertyToID("_Radius")), 2.5f);
  EXPECT_TRUE(m.HasProperty("_Radius"));
  EXPECT_FALSE(m.HasProperty("_Nothing"));
  EXPECT_EQ(m.GetFloat("_Nothing"), 0.0f);
  EXPECT_EQ(m.PropertyNames(), (std::vector<std::string>{"_CenterAndRadius", "_Radius"}));

  auto tex = Texture2D::Create(2, 2);
  m.SetTexture(Shader::PropertyToID("_FogTex"), tex.get());
  EXPECT_EQ(m.GetTexture("_FogTex"), tex.get());
  Object::Destroy(tex.get());
  EXPECT_EQ(m.GetTexture("_FogTex"), nullptr);  // a destroyed texture reads as unset
  // A texture slot given a float no longer holds the texture.
  auto tex2 = Texture2D::Create(2, 2);
  m.SetTexture("_T", tex2.get());
  m.SetFloat("_T", 1);
  EXPECT_EQ(m.GetTexture("_T"), nullptr);
}

TEST(NullRenderer, CountsDrawCallsAndTrianglesAndBatchesRunsOfQuads) {
  auto r = render::Renderer::CreateNull();
  EXPECT_STREQ(r->BackendName(), "null");
  auto a = Texture2D::Create(1, 1), b = Texture2D::Create(1, 1);
  Material ui("ui", "UI/Default"), other("ui2", "UI/Default");
  std::vector<render::UIVertex> quad(4), partial(7);
  auto mesh = Mesh::Create();
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->SetTriangles({0, 1, 2});
  Material unlit("u", "Unlit/Color");

  // Draws outside a frame are ignored.
  r->DrawUIQuads(quad, &ui, a.get());
  r->DrawMesh(*mesh, unlit, Matrix4x4{});

  struct Case {
    bool batching;
    int calls;
  } cases[] = {{true, 5}, {false, 7}};
  for (const Case& c : cases) {
    r->SetBatching(c.batching);
    r->BeginFrame(64, 64, {});
    r->DrawUIQuads(quad, &ui, a.get());
    r->DrawUIQuads(partial, &ui, a.get());    // one whole quad, the rest ignored
    r->DrawUIQuads(quad, &other, a.get());    // another material
    r->DrawUIQuads(quad, &other, b.get());    // another texture
    r->DrawUIQuads(quad, &other, b.get());
    r->DrawMesh(*mesh, unlit, Matrix4x4{});  // ends the run
    r->DrawUIQuads(quad, &other, b.get());
    r->DrawLine({}, {1, 1, 1}, {1, 0, 0, 1});
    r->DrawLine({}, {1, 0, 1}, {1, 0, 0, 1});
    EXPECT_EQ(r->LastFrame().drawCalls, c.batching ? 0 : 6);  // still the previous frame
    r->EndFrame();
    const auto& s = r->LastFrame();
    EXPECT_EQ(s.drawCalls, c.calls + 1) << "batching " << c.batching;  // + the lines
    EXPECT_EQ(s.triangles, 6 * 2 + 1);
    EXPECT_EQ(s.lineSegments, 2);
  }
  EXPECT_EQ(r->ReadPixels(), nullptr);
}

}  // namespace
