// Resources, geometry, fog and storage as the scripts see them: reachable
// under their names and behaving through the binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "net/http/download_mgr.h"
#include "res/res_fixture.h"
#include "res/sprite_info.h"
#include "app/bind_game_main.h"

namespace {

// What a shell command prints on stdout; fails the test when it exits non-zero.
std::string Output(const std::string& command) {
  // The command goes through the shell, so callers can put redirections in it. Only stdout arrives
  // here; stderr goes wherever the command sends it.
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    // This is a non-fatal failure, so the caller carries on with an empty string and needs its own
    // check where empty output would mislead.
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  std::string out;
  char buf[4096];
  // Appends the n bytes read and not a C string, so a NUL in the output does not cut it short. A
  // read of zero bytes, at the end or on an error, stops the loop.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose waits for the command and yields its wait status, so a non-zero exit and a death by
  // signal both fail the test. The output read so far is still returned.
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// A VM with every binding over a package built by the content packer.
class AreaBindingTest : public restest::PackageTest {
 protected:
  // The base class goes first because it prepares the directory whose path is handed to scripts as
  // the global `dir`. No manager exists yet: a test writes its sources, calls Start and then
  // publishes the manager itself.
  void SetUp() override {
    PackageTest::SetUp();
    vm_ = std::make_unique<luabind::State>();
    Core::Bindings::BindScriptApi(*vm_);
    vm_->SetGlobal("dir", dir_.path());
  }
  // The VM goes before the base class resets the manager. Scripts hold records, objects and the
  // `mgr` global, and closing the VM lets go of them while the manager and the native file layer
  // are still up.
  void TearDown() override {
    vm_.reset();
    PackageTest::TearDown();
  }
  // A Lua assert that fails leaves here as a C++ exception, which gtest reports as a failure of
  // the test. The rest of the test body is then skipped.
  void Run(const std::string& code) { vm_->DoString(code, "test"); }
  // Returns the message of the Lua error that the code raises, or an empty string when it runs to
  // its end. Comparing with "" therefore tells success from failure. Exceptions of other types
  // pass through.
  std::string ErrorOf(const std::string& code) {
    try {
      Run(code);
    } catch (const luabind::LuaError& e) {
      return e.what();
    }
    return "";
  }
  // Made anew for each test, so globals set by one script do not reach the next test.
  std::unique_ptr<luabind::State> vm_;
};

// Checks edge rules with shapes that just touch. Containment includes the border: (2, 1) is a
// corner of the box, and (0.5, 0.5) lies on the triangle's long side, where x + y = 1. Collision
// excludes it: the circle around (0, 0.5) with radius 1 reaches x = 1, where the box begins, and
// does not collide until the radius is 1.01. IsOverlap(0, 1, 1, 2) is false by the same rule.
TEST_F(AreaBindingTest, ShapesBoxesAndTheirPointArrays) {
  // Setting Left moves the AABB and keeps its width: Left 1 plus width 2 gives Right 3, which is
  // what lets it contain the PolyBox from x = 1 to 2. The write through Point is undone before the
  // circle checks, since they and the segment checks count on the unit square.
  Run(R"lua(
    local V = Engine.Vector2
    local box = Core.AABB(0, 0, 2, 1)
    assert(box:IsContain(V(2, 1)) and not box:IsContain(V(2.01, 0)))
    assert(box.Right == 2 and box.Top == 1 and box.Center == V(1, 0.5) and box.AxisY == V(0, 1))
    box.Left = 1
    assert(box.Right == 3)

    local pb = Core.PolyBox()
    pb.P0, pb.P1, pb.P2, pb.P3 = V(1, 0), V(2, 0), V(2, 1), V(1, 1)
    assert(box:IsContain(pb) and box:IsCollidedBox(pb))        -- a Polygon where a Polygon is expected
    assert(pb.PointCount == 4 and pb.AxisCount == 2 and pb.HalfWidth == 0.5)
    local lo, hi = pb:Project(V(1, 0))
    assert(lo == 1 and hi == 2)

    -- Point is the shape's own array: writes reach the shape, its length is fixed
    local pts = pb.Point
    assert(pts.Count == 4 and pts:Get(2) == V(2, 1))
    pts:Set(2, V(3, 1))
    assert(pb.P2 == V(3, 1))
    local ok, err = pcall(pts.Add, pts, V(0, 0))
    assert(not ok and err:find("fixed length"), err)
    pts:Set(2, V(2, 1))

    local c = Core.PolyCircle()
    c.Center, c.Radius = V(0, 0.5), 1
    assert(c:IsCollided(pb) == false)                           -- the rim only touches x = 1
    c.Radius = 1.01
    assert(c:IsCollided(pb) and Core.Polygon.IsOverlap(0, 1, 0.5, 2) and not Core.Polygon.IsOverlap(0, 1, 1, 2))
    local axes = Engine.List()
    c:GetAxes(axes, pb)
    assert(axes.Count > 0)

    local tri = Core.PolyTriangle()
    tri.P0, tri.P1, tri.P2 = V(0, 0), V(1, 0), V(0, 1)
    assert(tri:IsContainPoint(V(0.5, 0.5)) and not tri:IsContainPoint(V(0.6, 0.6)))
    local seg = Core.PolySegment()
    seg.P0, seg.P1 = V(0, 0.5), V(5, 0.5)
    assert(seg:IsCollided(pb) and seg:IsCollidedAABB(Core.AABB(4, 0, 1, 1)))
  )lua");
}

// Box 7 is kept in the root, which the walk reports as depth 1 with region -1 and no parent. Box 9
// is kept one level down, in the RB quarter: half of the width 8 gives a node with Left 4 and
// Width 4. The script table of children counts from 1, hence the `+ 1` on the region constants,
// while a List's Get counts from 0.
TEST_F(AreaBindingTest, QuadTreeFromMapRecordQueriedAndWalked) {
  // The probe at (5.5, 0) with radius 1.2 hits box 9, whose lower side is 1 away, and misses box
  // 7, whose nearest corner (2, 1) is more than 3 away. At (4, 7) both boxes are over 5 away. A
  // nil list asks for the yes or no alone. After Clear the tree has no root to add to, so Add
  // answers false.
  Run(R"lua(
    local V = Engine.Vector2
    local root = Native.QuadTreeJsonRoot.FromJson([[{"MinX":0,"MinY":0,"Width":8,"Height":8,"CollisionObjs":[
      {"Deep":0,"ID":7,"Points":[{"x":1,"y":1},{"x":2,"y":1},{"x":2,"y":2},{"x":1,"y":2}]},
      {"Deep":2,"ID":9,"Points":[{"x":5,"y":1},{"x":6,"y":1},{"x":6,"y":2},{"x":5,"y":2}]}]}]])
    assert(root.Width == 8 and #root.CollisionObjs == 2 and root.CollisionObjs[2].Points[3].x == 6)
    local tree = Core.QuadTree()
    tree:InitFromJson(root)

    local probe = Core.PolyCircle()
    probe.Center, probe.Radius = V(5.5, 0), 1.2
    local hits = Engine.List()
    assert(tree:FindCollision(probe, hits) and hits.Count == 1 and hits:Get(0).ID == 9)
    assert(hits:Get(0).P2 == V(6, 2))                              -- the shape comes back as a Core.PolyBox
    assert(tree:FindCollision(probe, nil) == true)
    probe.Center = V(4, 7)
    assert(tree:FindCollision(probe, nil) == false)
    assert(tree:IsBoxBlockPoint(V(2, 2)) and not tree:IsBoxBlockPoint(V(3, 3)))

    local seen = {}
    tree:Traverse(function(node, parent, obj, deep, region)
      seen[obj.ID] = {node = node, parent = parent, deep = deep, region = region}
    end)
    local r7, r9 = seen[7], seen[9]
    assert(r7.deep == 1 and r7.region == -1 and r7.parent == nil)
    assert(r9.deep == 2 and r9.region == Core.QuadTreeNode.RB and r9.parent == r7.node)
    assert(r9.node.AABB.Left == 4 and r9.node.AABB.Width == 4)
    local kids = r7.node.ChildList
    assert(#kids == Core.QuadTreeNode.QUAD_CHILD_COUNT and kids[Core.QuadTreeNode.RB + 1] == r9.node)
    assert(r9.node.ObjList.Count == 1 and r9.node.ObjList:Get(0).ID == 9)

    -- a shape added by the script lands in the live list of its node
    local b = Core.PolyBox()
    b.P0, b.P1, b.P2, b.P3 = V(0.5, 6), V(1, 6), V(1, 6.5), V(0.5, 6.5)
    b.ID = 11
    local lt = kids[Core.QuadTreeNode.LT + 1].ObjList
    assert(lt.Count == 0 and tree:Add(b, 0) and lt.Count == 1 and lt:Get(0) == b)
    tree:Clear()
    assert(not tree:Add(b, 0))
  )lua");
  EXPECT_EQ(ErrorOf("Core.QuadTree():Traverse(nil)"), "");  // no root: no call
  // Assigning one child is refused with an error that states the required number, so a node does
  // not end up with a partial set of quarters through this property.
  EXPECT_NE(ErrorOf("local n = Core.QuadTreeNode(Core.AABB(0, 0, 1, 1)); n.ChildList = {n}").find("4 nodes"),
            std::string::npos);
}

TEST_F(AreaBindingTest, ComponentsOfTheCollisionGeometry) {
  // GetVertices returns three tables that scripts index from 1, but the triangle numbers inside
  // stay zero-based: tri[1] is 0 and means v[1]. Size scales the corners about the centre, so
  // doubling it moves -0.5 to -1. An unset object reference such as _DoorRight reads as nil.
  Run(R"lua(
    local V2, V3 = Engine.Vector2, Engine.Vector3
    local function obb(x)
      local go = Engine.SceneObject("obb")
      go.Transform.Position = V3(x, 0, 0)
      local c = go:AddComponent(Core.OBBCollider2D)
      c.Size = V2(2, 2)
      return c
    end
    local a, b = obb(0), obb(1.9)
    assert(a:IsCollided(b) and a.HalfWidth == 1 and a._Size == V2(2, 2))
    local far = obb(4)
    assert(not a:IsCollided(far) and a:GetIntersectPoint(far) == V2(3, 0))

    local tm = Engine.SceneObject("trigger"):AddComponent(Native.TriggerMesh)
    local v, uv, tri = tm:GetVertices()
    assert(#v == 48 and #uv == 48 and #tri == 180)
    assert(v[1] == V3(-0.5, -0.5, -0.5) and tri[1] == 0 and tri[2] == 1 and tri[3] == 5)
    tm.Size = V3(2, 2, 2)
    assert((tm:GetVertices())[1] == V3(-1, -1, -1))

    local door = Engine.SceneObject("door"):AddComponent(Core.DoorObject)
    door._DoorOffset = 1.5
    door._DoorLeft = door.Transform
    assert(door.DoorOffset == 1.5 and door._DoorLeft == door.Transform and door._DoorRight == nil)
    local info = Engine.SceneObject("tag"):AddComponent(Core.ColliderInfo)
    info.ID = 42
    assert(info.ID == 42)
  )lua");
}

// The map is 5 by 5 units with 5 by 5 cells, so a cell is 1 wide and its index is x + y * 5. Cell
// (3, 2) is 13, and IndexToXYIndex(13) gives back y = 2. Positions round down to cells, (3.0,
// 4.99) being cell (3, 4), and cells map back to their centres, (1, 2) being (1.5, 2.5).
TEST_F(AreaBindingTest, GridFogOnASmallMapWithASharedBlockList) {
  // A change in the block list does not reach the visible cells by itself. Compute skips its work
  // while the viewer stays in the same cell, so a script that adds a wall must call ResetCompute
  // first. The wall itself remains visible; the cell behind it goes dark, and TraceLine stops on
  // the wall. Clear also drops the manager's hold on the list.
  Run(R"lua(
    local fog = Core.BattleFogGridManager()
    local blocks = Engine.List()
    for i = 1, 25 do blocks:Add(false) end
    assert(fog:Init(0, 0, 5, 5, 5, 5, blocks) and fog.Inited and fog.GridSize == 1)
    assert(fog:IsVisible(2, 2) == false)
    fog:Compute(2.5, 2.5)
    assert(fog.ComputeOriginX == 2 and fog.ComputeWidth == 5 and fog.Triangles.Count == 32)
    assert(fog:IsVisible(0, 0) and fog:IsVisible(4, 4))
    local bits, count = fog:GetNeighborVisible(2, 2)
    assert(bits == 15 and count == 4)
    local x, y = fog:PositionToXYIndex(3.0, 4.99)
    assert(x == 3 and y == 4)
    local px, py = fog:XYIndexToPosition(1, 2)
    assert(px == 1.5 and py == 2.5)
    assert(select(2, fog:IndexToXYIndex(13)) == 2)

    -- the manager holds the script's own list: a wall at (3, 2) hides (4, 2)
    blocks:Set(fog:XYIndexToIndex(3, 2), true)
    assert(fog.BlockList == blocks and fog:BlockLight(3, 2))
    fog:Compute(2.5, 2.5)                 -- same cell: nothing recomputed
    assert(fog:IsVisible(4, 2))
    fog:ResetCompute()
    fog:Compute(2.5, 2.5)
    assert(fog:IsVisible(3, 2) and not fog:IsVisible(4, 2))
    local lx, ly = fog:TraceLine(2, 2, 4, 2)
    assert(lx == 3 and ly == 2)
    assert(fog:GetNeighborVisible(4, 3) == Core.BFNeighborVisible.LeftTop)   -- (4, 2) hidden, (5, 3) off the window

    local rec = Native.BattleFogJsonRoot.FromJson(
        '{"MinX":0,"MinY":0,"Width":4,"Height":2,"XCount":4,"YCount":2,"BlockRanges":[{"MinIndex":1,"MaxIndex":3}]}')
    assert(rec.XCount == 4 and rec.BlockRanges[1].MaxIndex == 3)
    fog:Clear()
    assert(not fog.Inited and fog.BlockList == nil and fog.XCount == 0)
  )lua");
}

// The viewer stands below a box that covers x 0 to 1 and y 2 to 3. The filter gets the list of
// colliders during Compute and edits it in place: emptying it leaves no shadow points, though
// Compute still answers true. Without the filter the one box casts one quad, 4 points and 6
// indices, which covers (0.5, 3.5) behind the box.
TEST_F(AreaBindingTest, BoxFogShadowAndItsScriptFilter) {
  // The second Compute uses y = 0.0001 and not 0, so its result does not hinge on how a repeated
  // position is treated. The shadow radius is kept at or above the visible one: raising
  // VisibleRadius to 6 pulls ShadowRadius up from 4, and setting 5 afterwards has no effect.
  Run(R"lua(
    local V = Engine.Vector2
    local tree = Core.QuadTree(-10, -10, 20, 20, 4)
    local b = Core.PolyBox()
    b.P0, b.P1, b.P2, b.P3 = V(0, 2), V(1, 2), V(1, 3), V(0, 3)
    tree:Add(b, 0)
    local fog = Core.BattleFogBoxManager()
    fog.BattleFogQuadTree = tree
    fog.ShadowRadius = 4
    assert(fog:Init() and fog.BattleFogQuadTree == tree)

    local offered = -1
    local function dropAll(list)
      offered = list.Count
      list:Clear()
    end
    fog.LuaFilterColliders = dropAll
    assert(fog.LuaFilterColliders == dropAll)
    assert(fog:Compute(0.5, 0) and offered == 1 and fog.TrianglePoints.Count == 0)

    fog.LuaFilterColliders = nil
    assert(fog:Compute(0.5, 0.0001))
    local p, idx = fog.TrianglePoints, fog.TriangleIndices
    assert(p.Count == 4 and idx.Count == 6 and idx:Get(2) == 2)
    assert(fog:IsInShadow(0.5, 3.5) and not fog:IsInShadow(3, 0.5))
    assert(fog.ComputePos == V(0.5, 0.0001) and fog.BattleFogGenerated)
    local s, e = fog:GetLineIntersectRegion(V(0, 0), V(-1, 1), V(1, 1))
    assert(s == 0 and e == 1)

    fog.VisibleRadius = 6
    assert(fog.ShadowRadius == 6)
    fog.ShadowRadius = 5                  -- below VisibleRadius: ignored
    assert(fog.ShadowRadius == 6)
  )lua");
  // With a circle among the colliders and no filter set, Compute raises an error that reaches the
  // script. Just the presence of a message is checked, not its wording.
  EXPECT_NE(ErrorOf(R"lua(
    local tree = Core.QuadTree(-10, -10, 20, 20, 4)
    local c = Core.PolyCircle()
    c.Radius = 0.5
    tree:Add(c, 0)
    local fog = Core.BattleFogBoxManager()
    fog.BattleFogQuadTree = tree
    fog.ShadowRadius = 5
    fog:Compute(3, 0)
  )lua"),
            "");
}

// Follows records through their life from the script's side: lookup, load with a dependency,
// completion handlers, prefab instances and release. The reference counts checked along the way
// depend on the order of the calls, so a load added in the middle shifts the later numbers.
TEST_F(AreaBindingTest, ResourceManagerOverAPackedContentTree) {
  // The same name exists in the plain tree and in the cn tree with different text, so the text
  // read shows which one was picked. With the language at cn the script must see "ni hao".
  Src("raw/greeting.txt", "hello");
  Src("lang/cn/raw/greeting.txt", "ni hao");
  Src("bundles/A.json", R"({"objects":[{"type":"text","name":"a","text":"A"}]})");
  // The reference "A:a" names a bundle and an object in it, and makes B depend on A. That is why
  // loading B alone leaves A with a count of 1.
  Src("bundles/B.json", R"({"objects":[{"type":"material","name":"b","shader":"s",
      "properties":{"_T":{"$asset":"A:a"}}}]})");
  // The variable points at its node by a path below the root, Panel/Button. The script later finds
  // the live node under the name `btn`, which shows that the path was resolved when the instance
  // was made.
  Src("bundles/ui/Login.json", R"({"objects":[{"type":"template","name":"ui/Login","root":{"name":"Login",
      "components":[{"type":"RRPrefab","fields":{"Variables":[{"Name":"btn","Node":{"$node":"Panel/Button"}}]}}],
      "children":[{"name":"Panel","children":[{"name":"Button"}]}]}}]})");
  // Start packs what has been written so far, so the Src calls have to come before it.
  Core::ResManager& m = Start();
  // The script gets a pointer; the fixture keeps ownership of the manager.
  vm_->SetGlobal("mgr", &m);
  // The encoded index travels as a Lua string, which carries a length and can hold zero bytes.
  vm_->SetGlobal("sprites", Core::EncodeSpriteIndex({{"atlas", {"star", "moon"}}}));
  // LoadBinaryFlatten returns a byte count and a buffer that may be longer: 6 and 8 here, so a
  // reader must stop at the count. A prefab instance holds one reference, Copy adds one and
  // Destroy gives it back, hence 1, 2, 1. Releasing B's last reference leaves it in state
  // Unloading and not yet gone. Handlers in Completed run once, and the list is empty afterwards.
  Run(R"lua(
    local M = Core.ResManager
    assert(M.GetFileNameMD5(nil) == "" and #M.GetFileNameMD5("a") == 32 and M.ASSET_BUFFER_SIZE == 8192)
    assert(M.DependsFileName == "bundleresources.tavik3d" and M.FormatLanFilename("x", "en") == "[en]x")
    assert(mgr.Language == "cn" and mgr:LoadTextFlatten("greeting.txt") == "ni hao")
    assert(mgr:LoadTextFlatten("missing") == nil)
    local ok, text = mgr:LoadResourceText("greeting.txt")
    assert(ok and text == "ni hao")
    local n, buf = mgr:LoadBinaryFlatten("greeting.txt", nil)
    assert(n == 6 and #buf == 8 and buf:sub(1, 6) == "ni hao")

    local plain = mgr:GetResource("greeting.txt", "")
    assert(plain.Name == "greeting.txt.ab" and plain.PureName == "greeting" and plain.ResType == Core.GameResType.Raw)
    assert(mgr:GetResource("greeting.txt", "en") == nil and mgr:GetResource(-1, true) == nil)

    local b = mgr:LoadResource("B")
    local a = mgr:GetResource("A", nil)
    assert(b == mgr:GetResource("B", nil) and b.State == Core.ResState.Loaded and b.IsDone)
    assert(b.RefCount == 1 and a.RefCount == 1 and #b.Depends == 1 and not b.Bundle.IsUnloaded)
    assert(b.MainObject == b:GetObject(0) and #b.AllObjects == 1 and b:GetObject(5) == nil)
    assert(mgr:LoadResourceBinary("B") == nil and select(1, mgr:LoadResourceBinary("B", nil)) == -1)
    assert(tostring(b) == "Core.ReferencedResource - B.ab")

    -- the completion handlers are the record's own list
    local calls = {}
    b.Completed:Add(function(success, res) calls[#calls + 1] = {success, res} end)
    b:OnLoadAsyncCompleted(true)
    assert(#calls == 1 and calls[1][1] == true and calls[1][2] == b and b.Completed.Count == 0)

    local go = mgr:CreateFromPrefab("ui/Login")
    local pf = go:GetComponent(Core.RRPrefab)
    assert(pf.PrefabName == "ui/Login.ab" and pf.Resource.RefCount == 1 and go:GetComponent(Core.RRBase) == pf)
    local vars = pf.Variables
    assert(vars.Count == 1 and vars:Get(0).Name == "btn" and vars:Get(0).Node.Name == "Button")
    local copy = mgr:Copy(go)
    assert(pf.Resource.RefCount == 2)
    copy:Destroy()
    assert(pf.Resource.RefCount == 1)

    mgr:UnloadResource(b, false)
    assert(b.RefCount == 0 and b.State == Core.ResState.Unloading)

    local map = {}
    assert(Core.SpriteInfo.LoadSpritesFromBinary(sprites, map) == map and map.moon.TextureName == "atlas")
    assert(Core.SpriteInfo.LoadSpritesFromBinary(sprites, nil).star.SpriteName == "star")

    -- a file cut short: the entries read before the fault stay in the table passed in
    local kept = {old = map.star}
    assert(not pcall(Core.SpriteInfo.LoadSpritesFromBinary, sprites:sub(1, #sprites - 2), kept))
    assert(kept.star.TextureName == "atlas" and kept.moon == nil and kept.old ~= nil)
  )lua");
  // Without a live root the application's accessors answer nothing.
  Run("assert(GameMain.ResManager == nil and GameMain.Language == '')");
}

// Lookups by type take the bound class tables and the type names, and a
// template is found by the name its bundle lists it under.
TEST_F(AreaBindingTest, RecordLookupsByTypeAndTemplatesByListedName) {
  // The names are chosen to tell lookups apart. The template listed as "kit" has a root called
  // KitRoot, while "other" has a root whose name merely starts with "kit". The two templates are
  // also why the count for SceneObject is 2 and for the other types 1.
  Src("bundles/kit.json", R"({"objects":[
      {"type":"template","name":"kit","root":{"name":"KitRoot","children":[{"name":"Inner"}]}},
      {"type":"template","name":"other","root":{"name":"kit_not"}},
      {"type":"atlas","name":"icons","file":"icons.png","sprites":[{"name":"star","rect":[0,0,1,1]}]},
      {"type":"material","name":"mat","shader":"s","properties":{}},
      {"type":"text","name":"note","text":"hi"}]})");
  // The atlas entry refers to this image by file name, so it has to be in the source tree before
  // Start runs the packer.
  Src("icons.png", restest::Png(4, 4));
  Core::ResManager& m = Start();
  vm_->SetGlobal("mgr", &m);
  // A row of the loop holds the class table, the short name, the full name, an object's name and
  // the expected count. GetObject finds the template by its root's name, KitRoot, whereas
  // CreateFromPrefab goes by the listed name, kit. A known type with no objects, AudioClip, gives
  // an empty result. Vector3 is a bound class but not an object type, so it is refused like an
  // unknown name.
  Run(R"lua(
    local r = mgr:LoadResource("kit")
    -- a class table, its script name and the type name answer alike
    for _, c in ipairs({
        {Engine.SceneObject, "SceneObject", "Engine.SceneObject", "KitRoot", 2},
        {Engine.Texture2D, "Texture2D", "Engine.Texture2D", "icons", 1},
        {Engine.Sprite, "Sprite", "Engine.Sprite", "star", 1},
        {Engine.Material, "Material", "Engine.Material", "mat", 1},
        {Engine.TextAsset, "TextAsset", "Engine.TextAsset", "note", 1}}) do
      local o = r:GetObject(c[4], c[1])
      assert(o ~= nil and o.Name == c[4], c[2])
      assert(r:GetObject(c[4], c[2]) == o and r:GetObject(c[4], c[3]) == o, c[2])
      local all = r:GetAllAssets(c[1])
      assert(#all == c[5] and #r:GetAllAssets(c[2]) == c[5] and #r:GetAllAssets(c[3]) == c[5], c[2])
    end
    assert(#r:GetAllAssets(Engine.AudioClip) == 0 and r:GetObject("nope", Engine.Sprite) == nil)
    assert(r:GetObject("star", Engine.Sprite).Rect.width == 1 and r:GetObject("note", "TextAsset").Text == "hi")

    -- an unknown type is an error naming it
    for _, t in ipairs({"Engine.Nope", "Nope", Engine.Vector3}) do
      local ok, err = pcall(r.GetObject, r, "mat", t)
      assert(not ok and err:find("unknown object type " .. (type(t) == "string" and t or "Engine.Vector3"), 1, true), err)
      ok, err = pcall(r.GetAllAssets, r, t)
      assert(not ok and err:find("unknown object type", 1, true), err)
    end
    assert(not pcall(r.GetAllAssets, r, 3) and not pcall(r.GetObject, r, "mat", nil))

    -- the template listed as "kit", whose root node is named otherwise
    local go = mgr:CreateFromPrefab("kit")
    assert(go ~= nil and go.Name:find("KitRoot", 1, true) and go.Transform:Find("Inner") ~= nil)
    assert(go:GetComponent(Core.RRPrefab).PrefabName == "kit.ab")
  )lua");
}

// Covers the file helpers, the stream and the archive in one pass, because the later steps work on
// note.txt written at the start. CreatFilePath comes first since the folder is not there yet;
// CreateFile needs no such call, as it makes the missing folder b itself.
TEST_F(AreaBindingTest, FilesStreamsAndArchivesRoundTrip) {
  // Lua strings cannot be changed in place, so Read returns a new one: 5 bytes put at offset 1 of
  // 7 zeros leave a zero at both ends. Compress cuts the base folder off the path, giving
  // a/note.txt, and Decompress rebuilds that below its target. ParseFileInfo turns the backslash
  // into a slash and reads the time as UTC: 1577923200 for the day plus 11045 seconds for 03:04:05
  // gives 1577934245.
  Run(R"lua(
    local H = Core.FileHelper
    local f = dir .. "/files/a/note.txt"
    H.CreatFilePath(f)
    H.WriteStringByFile(f, "hello")
    assert(H.FileExists(f) and H.ReadStringByFile(f) == "hello" and H.GetFileSize(f) == 5)
    assert(H.MD5File(f) == "5d41402abc4b2a76b9719d911017c592")
    assert(H.GetEncodingType(f) == Core.TextEncoding.UTF8 and H.GetExpandName(f) == ".txt")
    H.CreateFile(dir .. "/files/a/b/raw.bin", "\0\1\2")
    assert(Core.FileStreamNative.ReadFileData(dir .. "/files/a/b/raw.bin") == "\0\1\2")
    -- a NUL inside a path is not where the path ends
    local N = Core.FileStreamNative
    assert(N.GameOpenFile(f .. "\0../../x", 0) == 0 and N.ReadFileData(f .. "\0x") == nil)
    assert(N.GamePathExists(dir .. "\0/nothing", 2) == false and N.GamePathExists(dir, 2))
    local all = H.GetAllFileNamesByPath(dir .. "/files", {"txt"})
    assert(#all == 1 and all[1]:find("note.txt", 1, true))
    local visited = {}
    H.RecursionFileExecute(dir .. "/files/a", "txt", function(path) visited[#visited + 1] = path end)
    assert(#visited == 1 and visited[1] == f)

    local tex = Engine.Texture2D(4, 2)
    H.WriteTexture2DByFile(dir .. "/t.png", tex)
    local back = H.ReadTextureByFile(dir .. "/t.png", 1, 1)
    assert(back.Width == 4 and back.Height == 2)

    -- a stream over a file: read it in the bytes passed in
    local st = Core.AssetStream(f, false)
    assert(st.Length == 5 and st.CanSeek and not st.CanWrite)
    local n, bytes = st:Read("\0\0\0\0\0\0\0", 1, 5)
    assert(n == 5 and bytes == "\0hello\0")
    st:Close()

    H.CreatPath(dir .. "/zip")
    local res = Core.GZip.Compress({f}, dir .. "/files/", dir .. "/zip/", "p.gz")
    assert(not res.Errors and res.FileCount == 1 and res.Files[1].RelativePath == "a/note.txt")
    assert(res.Files[1].ModifiedDate > 0)
    local out = Core.GZip.Decompress(dir .. "/zip/", dir .. "/out/", "p.gz")
    assert(not out.Errors and H.ReadStringByFile(dir .. "/out/a/note.txt") == "hello")
    local info = Core.GZipFileInfo()
    assert(info:ParseFileInfo("3,x\\y.txt,2020-01-02 03:04:05,9") and info.RelativePath == "x/y.txt")
    assert(info.ModifiedDate == 1577934245)
  )lua");
}

// Every class bound here is in the host's API listing.
TEST(AreaBindingApi, HostListsEveryBoundClass) {
  // The newline put in front lets the search below match a class on the first line of the listing
  // as well.
  std::string out = "\n" + Output(GAMEHOST_PATH " --api");
  const char* classes[] = {
      "Core.RefObject", "Core.ReferencedResource", "Core.ResManager", "Core.SpriteInfo", "Core.RRBase",
      "Core.RRPrefab", "Core.PrefabVar", "Core.AABB", "Core.Polygon", "Core.PolyBox", "Core.PolyCircle",
      "Core.PolySegment", "Core.PolyTriangle", "Core.QuadTree", "Core.QuadTreeNode", "Core.OBBCollider2D",
      "Native.TriggerMesh", "Core.ColliderInfo", "Core.DoorObject", "Native.QuadTreeJsonRoot",
      "Native.QuadTreeJsonObj", "Native.QuadTreeJsonPoint", "Core.BattleFogGridManager", "Core.BattleFogBoxManager",
      "Native.BattleFogJsonRoot", "Native.BattleFogJsonBlockRange", "Core.FileStreamNative", "Core.AssetStream",
      "Core.FileHelper", "Core.GZip", "Core.GZipResult", "Core.GZipFileInfo", "Engine.Texture2D", "Engine.Stream",
      "Engine.AssetBundle"};
  for (const char* c : classes) {
    // Anchoring at a line start keeps a class name that appears inside a member's signature from
    // counting.
    size_t at = out.find(std::string("\nclass ") + c);
    // A fatal check, because the next line indexes the text from this position.
    ASSERT_NE(at, std::string::npos) << c;
    // "\nclass " is 7 characters long, so this is the character right after the name. It must end
    // the word, otherwise Core.GZipResult could pass for Core.GZip.
    char next = out[at + 7 + std::strlen(c)];
    EXPECT_TRUE(next == '\n' || next == ' ') << c;
  }
  EXPECT_NE(out.find("GameMain static property ResManager"), std::string::npos);
  EXPECT_NE(out.find("GameMain static property Language"), std::string::npos);
}

// A script run by the host walks everything it can reach from the globals:
// class tables (statics, enumerations, constants, nested classes, the
// constructor and static properties behind their metatable), the instance
// metatable of each class (methods, properties, operators), free functions
// and enumerations. One line per member, in the form `Listed` gives the
// host's listing.
const char* kWalker = R"lua(
local standard = {}
for name in ("_G _VERSION assert collectgarbage coroutine debug dofile error getmetatable io ipairs load loadfile " ..
             "math next os package pairs pcall print rawequal rawget rawlen rawset require select setmetatable " ..
             "string table tonumber tostring type utf8 warn xpcall GlobalInit GlobalUpdate"):gmatch("%S+") do
  standard[name] = true
end
local registry, out = debug.getregistry(), {}
local function emit(s) out[#out + 1] = s end
local function upvalue(f, i)
  if type(f) ~= "function" then return nil end
  local _, v = debug.getupvalue(f, i)
  return v
end
local function keys(t, prefix)
  if type(t) == "table" then for k in next, t do emit(prefix .. tostring(k)) end end
end
local function classOf(t)
  for k, v in next, t do if type(k) == "userdata" then return v end end
end
local function isEnum(t)
  if getmetatable(t) ~= nil or next(t) == nil then return false end
  for k, v in next, t do
    if type(k) ~= "string" or math.type(v) ~= "integer" then return false end
  end
  return true
end
local function enum(t, prefix)
  for k, v in next, t do emit(prefix .. " " .. k .. "=" .. v) end
end
local walk
local function class(t, path, cls)
  emit("class " .. path)
  local cmt = getmetatable(t)
  if cmt.__call then emit(path .. " ctor") end
  keys(upvalue(cmt.__index, 1), path .. " static get ")
  keys(upvalue(cmt.__newindex, 1), path .. " static set ")
  local mt = registry[cls]
  if type(mt.__index) == "table" then
    keys(mt.__index, path .. " method ")
  else
    keys(upvalue(mt.__index, 1), path .. " method ")
    keys(upvalue(mt.__index, 2), path .. " get ")
  end
  keys(upvalue(mt.__newindex, 1), path .. " set ")
  for k, v in next, mt do
    -- the binding's own: everything but a bound __tostring (a closure over its callable)
    local own = k == "__name" or k == "__index" or k == "__newindex" or k == "__gc" or
                (k == "__tostring" and upvalue(v, 1) == nil)
    if not own then emit(path .. " operator " .. k) end
  end
  for k, v in next, t do
    if type(k) == "string" then
      if type(v) == "function" then emit(path .. " static " .. k)
      elseif type(v) == "table" and classOf(v) then class(v, path .. "." .. k, classOf(v))
      elseif type(v) == "table" and isEnum(v) then enum(v, path .. " enum " .. k)
      elseif type(v) == "table" then walk(v, path .. "." .. k)
      else emit(path .. " constant " .. k) end
    elseif type(k) ~= "userdata" then emit("odd key in " .. path) end
  end
end
walk = function(t, path)
  for k, v in next, t do
    local p = path == "" and tostring(k) or path .. "." .. tostring(k)
    if type(k) ~= "string" then emit("odd key in " .. path)
    elseif path == "" and standard[k] then
    elseif type(v) == "function" then emit("function " .. p)
    elseif type(v) == "table" and classOf(v) then class(v, p, classOf(v))
    elseif type(v) == "table" and isEnum(v) then enum(v, "enum " .. p)
    elseif type(v) == "table" and next(v) ~= nil then walk(v, p)
    else emit("value " .. p) end
  end
end
walk(_G, "")
for _, l in ipairs(out) do print("reach: " .. l) end
function GlobalInit() end
function GlobalUpdate() end
)lua";

// A line of the host's listing as the walker names it: one entry per member
// (overloads fold), per property direction and per enumeration value.
std::vector<std::string> Listed(const std::string& line) {
  // A line is split at white space. The first word is either class, function or enum, or else the
  // owner of a member; the second is then the name or the kind of member.
  std::istringstream in(line);
  std::string first, kind;
  in >> first >> kind;
  // Takes the next word from the shared stream, so the order of calls matters. For a static
  // property the first call yields the word "property" and the second the real name. A word with
  // neither mark is kept whole.
  auto name = [&] {  // the member name after `kind`, up to '(' or ':'
    std::string rest;
    in >> rest;
    return rest.substr(0, rest.find_first_of("(:"));
  };
  // Turns the braces of an enumeration into one entry per value: with prefix "enum E", the body {A
  // = 0, B = 1} gives "enum E A=0" and "enum E B=1", the form in which the walker prints them.
  auto values = [](const std::string& prefix, const std::string& l) {
    std::vector<std::string> out;
    std::string body = l.substr(l.find('{') + 1);
    body = body.substr(0, body.rfind('}'));
    std::istringstream items(body);
    for (std::string item; std::getline(items, item, ',');) {
      std::istringstream kv(item);
      std::string k, eq, v;
      // Reading by words drops the blank after a comma, and it relies on white space around the
      // equals sign.
      kv >> k >> eq >> v;
      out.push_back(prefix + " " + k + "=" + v);
    }
    return out;
  };
  // The walker finds getters and setters in separate tables, so a writable property has to yield
  // two entries to match it.
  bool writable = line.find("(read, write)") != std::string::npos;
  if (first == "class") return {"class " + kind};
  // The parameters are cut off, because the walker sees a function's name and not its signature.
  if (first == "function") return {"function " + kind.substr(0, kind.find('('))};
  if (first == "enum") return values("enum " + kind, line);
  if (kind == "ctor") return {first + " ctor"};
  if (kind == "static") {
    std::string n = name();
    if (n != "property") return {first + " static " + n};
    n = name();
    if (writable) return {first + " static get " + n, first + " static set " + n};
    return {first + " static get " + n};
  }
  if (kind == "property") {
    std::string n = name();
    if (writable) return {first + " get " + n, first + " set " + n};
    return {first + " get " + n};
  }
  if (kind == "enum") return values(first + " enum " + name(), line);
  // Overloads give the same string several times; the set in the caller folds them into one.
  if (kind == "constant" || kind == "method" || kind == "operator") return {first + " " + kind + " " + name()};
  // An unknown kind of line becomes an entry that the walker does not print, so a new form in the
  // listing fails the comparison below and is not silently skipped.
  return {"unparsed: " + line};
}

// Compares two independent views of the API: what a script running in the host finds by walking
// its globals, and what the host prints with --api. Both are brought to the same one-line form and
// compared as sets, so order and repeats do not matter.
TEST(AreaBindingApi, TheListingNamesExactlyWhatAScriptCanReach) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "src/package.json", R"({"Version": "1.0.0.1"})");
  // The walker is packed as the content's Main.lua, so the host runs it like an ordinary game
  // script. It does its work while loading and defines empty GlobalInit and GlobalUpdate.
  testenv::WriteFile(dir / "src/lua/Main.lua", kWalker);
  contentpack::Pack(dir / "src", dir / "pkg");
  // The slash binds tighter than the plus, so the paths are joined before the command is put
  // together. Input comes from /dev/null so that the host cannot wait for a terminal, and stderr
  // is dropped to keep its messages out of the test log. One frame is enough, as the walk is over
  // by then.
  std::istringstream run(Output(std::string(GAMEHOST_PATH) + " --content " + dir / "pkg" + " --data " + dir / "data" +
                                " --frames 1 --dt 0.05 < /dev/null 2>/dev/null"));
  std::set<std::string> reached, listed;
  // Other output of the host is passed over: lines that start with "reach: " count, and those 7
  // characters are cut off.
  for (std::string line; std::getline(run, line);)
    if (line.rfind("reach: ", 0) == 0) reached.insert(line.substr(7));
  std::istringstream api(Output(GAMEHOST_PATH " --api"));
  for (std::string line; std::getline(api, line);)
    for (std::string& l : Listed(line)) listed.insert(l);
  // Stops here when the walk gave little or nothing. Otherwise the last loop would report nearly
  // the whole listing as unreachable and bury the real cause.
  ASSERT_GT(reached.size(), 1000u) << "the walk did not run";
  EXPECT_TRUE(reached.count("GameMain static get Trie"));
  // Both directions are needed: this one finds bindings that the listing forgets, the next finds
  // listed members that a script cannot get at. The checks are non-fatal, so one run names all the
  // differences.
  for (const std::string& l : reached) EXPECT_TRUE(listed.count(l)) << "reachable but not listed: " << l;
  for (const std::string& l : listed) EXPECT_TRUE(reached.count(l)) << "listed but not reachable: " << l;
}

// A plain Lua table is accepted where a list is expected, but it is copied into a new list, unlike
// an Engine.List, which is shared. Lists that a manager hands out are its own: one fetched before
// Compute shows the new contents afterwards, and Clear empties it too.
TEST_F(AreaBindingTest, SequencesPassAsListsAndListsHandedOutStayLive) {
  // The wall at (3, 2) has index 3 + 2 * 5 = 13, which is cells[14] in the table and Get(13) in
  // the list. Clearing cells[14] later changes the table alone, so the wall still blocks light.
  // Elements are checked by type: the numbers 1 and 0 are not taken for booleans.
  Run(R"lua(
    local fog = Core.BattleFogGridManager()
    local cells = {}
    for i = 1, 25 do cells[i] = false end
    cells[3 + 2 * 5 + 1] = true                -- a wall at (3, 2)
    assert(fog:Init(0, 0, 5, 5, 5, 5, cells))
    local blocks = fog.BlockList
    assert(blocks.Count == 25 and blocks:Get(13) == true and blocks:Get(0) == false)
    cells[14] = false                          -- converted: a copy
    assert(fog:BlockLight(3, 2) and fog.BlockList == blocks)

    local tri = fog.Triangles
    assert(tri.Count == 0)
    fog:Compute(2.5, 2.5)
    assert(tri == fog.Triangles and tri.Count > 0 and tri.Count % 2 == 0)
    fog:Clear()
    assert(tri.Count == 0)

    local e = select(2, pcall(fog.Init, fog, 0, 0, 5, 5, 5, 5, {1, 0}))
    assert(e:find("sequence of boolean expected", 1, true), e)

    local box = Core.BattleFogBoxManager()
    local tree = Core.QuadTree(-10, -10, 20, 20, 4)
    local b = Core.PolyBox()
    local V = Engine.Vector2
    b.P0, b.P1, b.P2, b.P3 = V(0, 2), V(1, 2), V(1, 3), V(0, 3)
    tree:Add(b, 0)
    box.BattleFogQuadTree = tree
    box.ShadowRadius = 4
    assert(box:Init())
    local points, indices = box.TrianglePoints, box.TriangleIndices
    assert(points.Count == 0 and indices.Count == 0)
    assert(box:Compute(0.5, 0.0001))
    assert(points.Count == 4 and indices.Count == 6 and indices:Get(2) == 2 and points == box.TrianglePoints)
  )lua");
}

// Pins how the binding treats nil, missing and mistyped arguments. A left-out argument works like
// nil where nil is allowed; where a string is required, the error says "no value".
TEST_F(AreaBindingTest, NullableStringsLeftOutArgumentsAndTheFirstWrongArgument) {
  Src("raw/greeting.txt", "hello");
  Core::ResManager& m = Start();
  // Lives in the test body, and the script shuts it down with dm:Destroy. The downloads are merely
  // started; nothing here waits for their results.
  Core::DownloadMgr dm;
  vm_->SetGlobal("mgr", &m);
  vm_->SetGlobal("dm", &dm);
  // Numbers are not converted to strings, although plain Lua often does so, which is why
  // FormatLanFilename(1, 2) has two wrong arguments. The error must name argument 1, so the
  // arguments have to be judged from left to right, also for a constructor.
  Run(R"lua(
    -- a null save path is a memory download, a null MD5 no check
    local u = Core.DownloadUnit("http://127.0.0.1:9/x", nil, 0, false, nil, -1, nil)
    assert(u:GetDownSize() == 0 and u._Url == "http://127.0.0.1:9/x")
    u:Dispose()
    assert(dm:Download(7, "http://127.0.0.1:9/x", nil, 0, false, nil, -1) ~= nil)
    assert(dm:DownloadFileResumeVertify(8, "http://127.0.0.1:9/y", dir .. "/y.bin", nil, -1) ~= nil)
    dm:Destroy()

    -- trailing arguments left out read as nil, where nil is accepted
    assert(mgr:GetResource("greeting.txt") == mgr:GetResource("greeting.txt", nil))
    local e = select(2, pcall(function() return mgr:LoadTextFlatten() end))
    assert(e:find("(string expected, got no value)", 1, true), e)

    -- with several wrong arguments the first is named
    e = select(2, pcall(Core.ResManager.FormatLanFilename, 1, 2))
    assert(e:find("bad argument #1 to 'Core.ResManager.FormatLanFilename' (string expected, got number", 1, true), e)
    e = select(2, pcall(function() return Core.DownloadUnit(1, 2, "t", 3, 4, "s", 5) end))
    assert(e:find("bad argument #1", 1, true), e)
  )lua");
}

TEST_F(AreaBindingTest, MapFilesAreReadAsContentText) {
  // The two versions differ in size, 4 cells across here and 3 in the cn tree, so XCount alone
  // tells which file was read.
  Src("raw/fog.json", R"({"MinX":0,"MinY":0,"Width":4,"Height":4,"XCount":4,"YCount":4,"BlockRanges":[]})");
  Src("lang/cn/raw/fog.json", R"({"MinX":0,"MinY":0,"Width":3,"Height":3,"XCount":3,"YCount":3,"BlockRanges":[]})");
  // The manager is not passed to the script. The call is needed for the package it builds and the
  // content root it sets, through which InitFromFile finds the map.
  Start();
  // A missing map makes InitFromFile answer false; no Lua error is raised, so scripts have to
  // check the result.
  Run(R"lua(
    local fog = Core.BattleFogGridManager()
    assert(fog:InitFromFile("fog.json") and fog.XCount == 3)   -- the language variant of the package
    assert(not fog:InitFromFile("missing.json"))
  )lua");
}

}  // namespace
