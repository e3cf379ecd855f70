// The fog meshes as scripts use them (components on a scene object beside a
// mesh filter and renderer), the grid fan's gap fill on hand-made results,
// the harness components, and the grid fog mesh drawn by the GL renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/component_types.h"
#include "base/const_info.h"
#include "fog/battle_fog_mesh.h"
#include "platform/engine/render/renderer.h"
#include "render/image_compare.h"
#include "script/lua_test_support.h"
#include "storage/file_stream_native.h"

namespace {

using FogMeshes = scripttest::LuaTest;

// A scene object with a mesh filter, a renderer with a material of `shader`
// and the fog component `cls` (Lua globals go, filter, mat, fog).
std::string Object(const std::string& cls, const std::string& shader) {
  // The Lua names are globals, so a later Run can still use them. Calling this again points them
  // at a new object, and a script that still needs the old mesh must have kept it in a local. The
  // scene object is named 'fog', which lets C++ find it by name.
  return "go = Engine.SceneObject('fog')\n"
         "filter = go:AddComponent(Engine.MeshFilter)\n"
         "mat = Engine.Material('" + shader + "')\n"
         "go:AddComponent(Engine.MeshRenderer).Material = mat\n"
         "fog = go:AddComponent(" + cls + ")\n";
}

TEST_F(FogMeshes, GridMeshIsTheFanOfTheResultInLocalSpace) {
  // The viewer at (15, 25) stands in cell (2, 2), as (15 - 10) / 2 and (25 - 20) / 2 are both 2.5.
  // Radius 2 then reaches cells 0 to 4, whose border has 16 cells: 16 pairs make 32 numbers, 17
  // vertices and 48 indices. Map y becomes world z, and the object's position is taken off: (15,
  // 3, 25) less (1, 0.5, -2) is (14, 2.5, 27). The bounds measure 8 and not 10 because the
  // vertices lie at cell centres, 11 to 19 along x.
  Run(Object("Core.BattleFogGridMesh", "Fog/Grid") + R"lua(
    local V = Engine.Vector3
    assert(fog.ShowHeight == 0.966 or math.abs(fog.ShowHeight - 0.966) < 1e-6)
    local ok, err = pcall(function() fog:RefreshVertices() end)
    assert(not ok and tostring(err):find("BFManager"), tostring(err))

    -- A 5x5 open map of cells of side 2 from (10, 20); nothing computed yet:
    -- no vertex at all, and the radius still reaches the material.
    local g = Core.BattleFogGridManager()
    local blocks = {}
    for i = 1, 25 do blocks[i] = false end
    g:Init(10, 20, 10, 10, 5, 5, blocks)
    g.VisibleRadius = 2
    fog.BFManager = g
    assert(fog.BFManager == g)
    fog:RefreshVertices()
    assert(filter.Mesh.VertexCount == 0 and #filter.Mesh.Triangles == 0)
    assert(mat:GetFloat("_Radius") == 2)

    -- The viewer in the middle cell sees the whole 5x5 window: 16 pairs of
    -- consecutive border cells, one vertex per border cell plus the viewer's,
    -- no gap fill on straight sides or at convex corners.
    g:Compute(15, 25)
    assert(g.Triangles.Count == 32)
    go.Transform.Position = V(1, 0.5, -2)
    fog.ShowHeight = 3
    fog:RefreshVertices()
    local m = filter.Mesh
    assert(m.VertexCount == 17, m.VertexCount)
    assert(#m.Triangles == 48, #m.Triangles)
    assert(m.Vertices[1] == V(15 - 1, 3 - 0.5, 25 + 2), tostring(m.Vertices[1]))
    -- The first pair's cells: top-left corner (10+1, 20+9) then its right neighbour.
    assert(m.Triangles[1] == 0 and m.Triangles[2] == 1 and m.Triangles[3] == 2)
    assert(m.Vertices[2] == V(11 - 1, 2.5, 29 + 2) and m.Vertices[3] == V(13 - 1, 2.5, 29 + 2))
    for i = 1, #m.Triangles, 3 do assert(m.Triangles[i] == 0) end
    assert(m.Bounds.Size == V(8, 0, 8), tostring(m.Bounds.Size))
  )lua");
}

// Fans built from hand-made pair lists on a 5x5 grid round cell 12 = (2, 2).
TEST(GridFogFan, GapFillAndSharedVertices) {
  // Cells are numbered row by row, y * 5 + x, so 14 is (4, 2) and 18 is (3, 3). The map is open
  // throughout because the pairs are supplied by hand.
  auto blocks = std::make_shared<std::vector<engine::Bool8>>(25, engine::Bool8::False);
  Core::BattleFogGridManager g;
  g.Init(0, 0, 5, 5, 5, 5, blocks);
  // Sets the viewer's cell directly, without Compute, which would make pairs of its own.
  g.SetComputeOriginX(2);
  g.SetComputeOriginY(2);
  // `pairs` is a flat list, two cells per triangle. `vertices` counts the viewer's vertex too,
  // except that an empty list gives no vertex at all. Index 0 is the viewer, cells are numbered as
  // they first appear, and a cell met again keeps its number. Fill triangles come after those of
  // the pairs.
  struct Case {
    const char* what;
    std::vector<int32_t> pairs;
    size_t vertices;
    std::vector<int32_t> indices;
  } cases[] = {
      {"no pair", {}, 0, {}},
      {"one pair", {14, 18}, 3, {0, 1, 2}},
      // a = (4,2), b = (3,3), c = (4,4): s0 = (2,0), s1 = (-1,1), s2 = (1,1); 2 > -2 fills (o, a, c).
      {"a step back and out again", {14, 18, 18, 24}, 4, {0, 1, 2, 0, 1, 3, 0, 2, 3}},
      // The same turn across the end of the list: the last pair's next is the first.
      {"across the wrap", {18, 24, 14, 18}, 4, {0, 1, 2, 0, 3, 1, 0, 3, 2}},
      // Straight along a side: s0 . s2 == s0 . s1, no fill.
      {"straight run", {14, 19, 19, 24}, 4, {0, 1, 2, 0, 2, 3}},
      // Pairs that do not join take no fill.
      {"apart", {14, 19, 24, 23}, 5, {0, 1, 2, 0, 3, 4}},
  };
  // One builder serves all the cases, so each Build must drop the vertices, indices and cell
  // numbers of the one before; anything left over would upset the next case's counts.
  Core::GridFogFanBuilder fan;
  for (const Case& c : cases) {
    fan.Build(g, c.pairs, 1, engine::Matrix4x4{});
    EXPECT_EQ(fan.Vertices().size(), c.vertices) << c.what;
    EXPECT_EQ(fan.Indices(), c.indices) << c.what;
  }
  // With cells of side 1, cell (2, 2) has its centre at 2.5 and cell (3, 3) at 3.5; the height
  // passed in becomes y. The default matrix leaves the points where they are.
  fan.Build(g, std::vector<int32_t>{14, 18}, 1, engine::Matrix4x4{});
  EXPECT_EQ(fan.Vertices()[0], engine::Vector3(2.5f, 1, 2.5f));
  EXPECT_EQ(fan.Vertices()[2], engine::Vector3(3.5f, 1, 3.5f));
  // The 25 cells are numbered 0 to 24, so 25 is the first number outside the map.
  EXPECT_THROW(fan.Build(g, std::vector<int32_t>{14, 25}, 1, engine::Matrix4x4{}), std::out_of_range);
}

// The pieces are joined into one Lua chunk, so the locals `b`, `V` and `m` stay visible after the
// second Object call has replaced the globals. Both mesh components therefore read the same
// manager.
TEST_F(FogMeshes, BoxMeshesAroundTheViewer) {
  // The viewer at (1, 1.5) is inside the box 0..2, so the shadow is the full square of half side
  // 3: x from -2 to 4, z from -1.5 to 4.5. Moving the object by 1 along x shifts the bounds'
  // centre from 1 to 0 but leaves the vertices alone. For the circle mesh, a texture can be set
  // once InitMaterial has taken the renderer's material. The second InitMaterial must not switch
  // to the replacement, so the values go on reaching `mat`.
  Run(R"lua(
    local V = Engine.Vector3
    -- Shadow points come from unit diagonals: equal to about 1e-6.
    function Near(a, b) return math.abs(a.x - b.x) < 1e-5 and math.abs(a.y - b.y) < 1e-5 and math.abs(a.z - b.z) < 1e-5 end
    local function Box(x, y, w, h)
      local b = Core.PolyBox()
      b.P0, b.P1, b.P2, b.P3 = Engine.Vector2(x, y), Engine.Vector2(x + w, y),
                               Engine.Vector2(x + w, y + h), Engine.Vector2(x, y + h)
      return b
    end
    local tree = Core.QuadTree(-50, -50, 100, 100, 8)
    tree:Add(Box(0, 0, 2, 2), 0)
    local b = Core.BattleFogBoxManager()
    b.BattleFogQuadTree = tree
    b.ShadowRadius = 3
    b.VisibleRadius = 2
    b:Init()
  )lua" + Object("Core.BattleFogBoxMesh", "Fog/Box") + R"lua(
    local ok, err = pcall(function() fog:RefreshVertices() end)
    assert(not ok and tostring(err):find("BFManager"), tostring(err))
    fog.BFManager = b
    fog.ShowHeight = 0.25
    -- The viewer inside the box: the whole square is shadow.
    assert(b:Compute(1, 1.5))
    fog:RefreshVertices()
    local m = filter.Mesh
    assert(m.VertexCount == 4 and #m.Triangles == 6)
    assert(Near(m.Vertices[1], V(-2, 0.25, 4.5)) and Near(m.Vertices[3], V(4, 0.25, -1.5)), tostring(m.Vertices[1]))
    for i, t in ipairs({0, 1, 2, 0, 2, 3}) do assert(m.Triangles[i] == t) end
    assert(m.Bounds == Engine.Bounds(V(1, 0, 1.5), V(2, 2, 2)), tostring(m.Bounds.extents))
    -- The bounds' centre is local, the vertices are not.
    go.Transform.Position = V(1, 0, 0)
    fog:RefreshVertices()
    assert(m.Bounds.center == V(0, 0, 1.5) and Near(m.Vertices[1], V(-2, 0.25, 4.5)))
  )lua" + Object("Core.BattleFogBoxCircleMesh", "Fog/BoxCircle") + R"lua(
    fog:RefreshCenterAndRadius()  -- no manager: nothing
    fog.BFManager = b
    local ok2, err2 = pcall(function() fog.BFTexture = Engine.Texture2D(2, 2) end)
    assert(not ok2 and tostring(err2):find("InitMaterial"), tostring(err2))
    fog.ShowHeight = 0.5
    fog:RefreshVertices()
    local q = filter.Mesh
    -- Lower-left, upper-left, upper-right, lower-right round (1, 1.5), side 2 x ShadowRadius.
    local want = {V(-2, 0.5, -1.5), V(-2, 0.5, 4.5), V(4, 0.5, 4.5), V(4, 0.5, -1.5)}
    for i = 1, 4 do assert(q.Vertices[i] == want[i], tostring(q.Vertices[i])) end
    for i, t in ipairs({0, 1, 2, 0, 2, 3}) do assert(q.Triangles[i] == t) end
    assert(q.Bounds == Engine.Bounds(V(1, 0, 1.5), V(2, 2, 2)))

    -- InitMaterial twice keeps the first material.
    fog:InitMaterial()
    go:GetComponent(Engine.MeshRenderer).Material = Engine.Material("Fog/BoxCircle")
    fog:InitMaterial()
    local tex = Engine.Texture2D(2, 2)
    fog.BFTexture = tex
    assert(fog.BFTexture == tex and mat:GetTexture("_FogTex") == tex)
    b.FadeStartRadius, b.FadeEndRadius = 1.5, 2.5
    fog:RefreshCenterAndRadius()
    assert(mat:GetVector("_CenterAndRadius") == Engine.Vector4(1, 1.5, 1.5, 1))
    assert(not go:GetComponent(Engine.MeshRenderer).Material:HasProperty("_CenterAndRadius"))
  )lua");
}

TEST_F(FogMeshes, HarnessComponents) {
  // The obstacle map BattleFogBoxTest reads at creation: one box 0..2 x 0..2.
  Core::FileStreamNative::Init();  // as the game does at start-up
  // An ofstream does not create directories; without this the file would fail to open and the
  // write would be lost silently.
  std::filesystem::create_directories(Core::ConstInfo::WritablePath());
  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before the script below adds the component that reads it.
  std::ofstream(Core::ConstInfo::WritablePath() + "/BattleFogBoxMap.json")
      << R"({"MinX":-8,"MinY":-8,"Width":16,"Height":16,"CollisionObjs":[{"Deep":0,"ID":1,"Points":[)"
         R"({"x":0,"y":0},{"x":2,"y":0},{"x":2,"y":2},{"x":0,"y":2}]}]})";
  // The 10 x 10 map has 2 x 2 cells of side 5, so the mover's local (7, 1, 2) falls in cell (1,
  // 0). Its parent stands at x = -100, which puts its world x at -93, off the map; using the world
  // position would give a different result. boxGo, boxFilter and boxTest are globals because the
  // next script reads them after the frames have run.
  Run(R"lua(
    local V = Engine.Vector3
    local go = Engine.SceneObject("harness")
    local q = go:AddComponent(Test.QuadBattleFog)
    assert(q.StandIndex == -1 and q.DrawGrid and q.XCount == 1 and q.Width == 10 and q.Radius == 1)
    assert(q.SelfDrawColor == Engine.Color(0, 1, 0, 1))
    local g = q.Manager
    assert(g.Inited and g.XCount == 1 and g.GridSize == 10 and g.VisibleRadius == 1)
    local ok, err = pcall(function() q:Compute() end)
    assert(not ok and tostring(err):find("MoveTransform"), tostring(err))
    -- Compute takes x and z of the mover's local position.
    local free = {false, false, false, false}
    g:Init(0, 0, 10, 10, 2, 2, free)
    local parent = Engine.SceneObject("parent")
    parent.Transform.Position = V(-100, 0, 0)
    local mover = Engine.SceneObject("mover")
    mover.Transform:SetParent(parent.Transform, false)
    mover.Transform.LocalPosition = V(7, 1, 2)
    q.MoveTransform = mover.Transform
    assert(q.MoveTransform == mover.Transform)
    q:Compute()
    assert(g.ComputeOriginX == 1 and g.ComputeOriginY == 0, g.ComputeOriginX .. "," .. g.ComputeOriginY)

    local p = go:AddComponent(Test.Quad2D)
    assert(p.DrawColor == Engine.Color(1, 0.92156863, 0.015686275, 1) and #p.P == 4)
    p.P = {V(0, 0, 0), V(0, 0, 1), V(1, 0, 1), V(1, 0, 0)}
    assert(p.P[3] == V(1, 0, 1))
    assert(not pcall(function() p.P = {V(0, 0, 0)} end))
    assert(#go:AddComponent(Test.QuadAABB).P == 4)

    boxGo = Engine.SceneObject("box")
    boxFilter = boxGo:AddComponent(Engine.MeshFilter)
    boxTest = boxGo:AddComponent(Test.BattleFogBoxTest)
    boxTest.Radius = 3
    boxGo.Transform.Position = V(1, 0, 1)
  )lua");
  // Radius and position were set after the component was added; the frames give it the chance to
  // compute from them and fill the mesh.
  Frames(2);
  // The viewer at (1, 1) is inside the box read from the file, so the shadow is again one square
  // of four vertices and two triangles.
  Run(R"lua(
    local m = boxFilter.Mesh
    assert(boxTest.Manager.VisibleRadius == 3 and boxTest.Manager.ComputePos == Engine.Vector2(1, 1))
    assert(m.VertexCount == 4 and #m.Triangles == 6 and m.Vertices[1].y == 0, m.VertexCount)
  )lua");
  // Content and scripts can name every one of them once the root registered the types.
  Core::RegisterComponentTypes();
  auto* byName = engine::SceneObject::Create("by name");
  for (const char* type : {"BattleFogGridMesh", "BattleFogBoxMesh", "BattleFogBoxCircleMesh", "QuadBattleFog",
                           "BattleFogBoxTest", "Quad2D", "QuadAABB"}) {
    engine::Component* c = byName->AddComponentByName(type);
    ASSERT_TRUE(c) << type;
    EXPECT_EQ(c->TypeName(), type);
  }
}

// An 8x8 map, cells of side 1, with a wall and a pillar; the viewer at cell
// (2, 3). Looked at from above: map x to the right, map y up the picture.
TEST_F(FogMeshes, GridFogMeshRendersAsTheReference) {
  std::unique_ptr<engine::render::Renderer> r;
  // A RenderError means that no GL renderer can be made on this machine, and the test is skipped.
  // Another kind of exception still fails it.
  try {
    r = engine::render::Renderer::CreateGL();
  } catch (const engine::render::RenderError& e) {
    GTEST_SKIP() << "no OpenGL ES here: " << e.what();
  }
  // The blocks are appended row by row, x running fastest, to match the cell numbering: cell (4,
  // 2) is number 2 * 8 + 4 = 20, the 21st entry in Lua. The viewer at (2.5, 3.5) is the centre of
  // cell (2, 3).
  Run(Object("Core.BattleFogGridMesh", "Fog/Grid") + R"lua(
    mat:SetColor("_Color", Engine.Color(1, 0.9, 0.5, 0.8))
    local blocks = {}
    for y = 0, 7 do for x = 0, 7 do
      local wall = (x == 4 and y >= 2 and y <= 5) or (x == 1 and y == 5)
      blocks[#blocks + 1] = wall
    end end
    local g = Core.BattleFogGridManager()
    g:Init(0, 0, 8, 8, 8, 8, blocks)
    g.VisibleRadius = 3
    g:Compute(2.5, 3.5)
    fog.BFManager = g
    fog.ShowHeight = 0
    fog:RefreshVertices()
  )lua");
  auto* go = engine::SceneObject::Find("fog");
  ASSERT_TRUE(go);
  auto* mesh = go->GetComponent<engine::MeshFilter>()->GetMesh().get();
  // The cast gives null for a material of another class, which the ASSERT below catches. It is the
  // object's own material, so the SetFloat further down changes what the next draw shows.
  auto* mat = dynamic_cast<content::Material*>(go->GetComponent<engine::MeshRenderer>()->GetMaterial().get());
  ASSERT_TRUE(mesh && mat);
  ASSERT_GT(mesh->VertexCount(), 0);

  // The fixture has gap fills: more triangles than pairs, overlapping the fan.
  const auto& manager = go->GetComponent<Core::BattleFogGridMesh>()->BFManager();
  // Indices come three to a triangle and cells two to a pair, so a larger left side proves at
  // least one fill. Without an overlap the brightness check at the end would prove nothing.
  ASSERT_GT(mesh->Triangles().size() / 3, manager->Triangles().size() / 2);

  using namespace engine::render;
  const engine::Color background{0.1f, 0.12f, 0.2f, 1};
  // Captures by reference, so a second call draws the same mesh with whatever the material holds
  // by then.
  auto draw = [&] {
    // The view spans 4 units each way from (4, 4), exactly the 8 x 8 map, so a cell covers 16 x 16
    // of the 128 x 128 pixels. The up vector is z because the camera looks along y.
    r->BeginFrame(128, 128, background);
    // Looking down -y from above the map's centre, map y (world z) up the picture.
    r->SetCamera(LookAt({4, 10, 4}, {4, 0, 4}, {0, 0, 1}), Orthographic(-4, 4, -4, 4, 0.1f, 20));
    r->DrawMesh(*mesh, *mat, go->GetTransform()->LocalToWorldMatrix());
    r->EndFrame();
    return r->ReadPixels();
  };
  auto frame = draw();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(rendertest::MatchesReference(*frame, "grid_fog_mesh"));

  // Every pixel of the visible area is lit once: with the rim's fade made
  // negligible, the fan is one flat colour, overlaps or not.
  mat->SetFloat(content::Shader::PropertyToID("_Radius"), 1000);
  frame = draw();
  double sum = 0;
  int lit = 0, brightest = 0;
  for (int y = 0; y < frame->Height(); ++y)
    for (int x = 0; x < frame->Width(); ++x) {
      const engine::Color c = frame->GetPixel(x, y);
      // Counts a pixel as lit by its red channel alone: the background's red is 0.1 and the fog
      // colour's is 1. Pixels within 0.05 of the background are left out of the mean.
      if (std::fabs(c.r - background.r) < 0.05f) continue;
      const int v = static_cast<int>(std::lround(c.r * 255));
      sum += v;
      ++lit;
      brightest = std::max(brightest, v);
    }
  // An eighth of the picture is 2048 pixels, or 8 cells. This also keeps the mean below from
  // dividing by zero when nothing was drawn.
  ASSERT_GT(lit, 128 * 128 / 8);
  // A flat colour has its brightest pixel at the mean, with two levels allowed for rounding.
  // Blending an overlap twice would stand out: red 1 at alpha 0.8 over 0.1 gives 0.82 once and
  // 0.964 twice, about 37 levels of 255 apart.
  EXPECT_LE(brightest - sum / lit, 2.0) << "the brightest lit pixel against the mean of " << lit;
}

}  // namespace
