// Battle fog of war: grid fog, box fog, their map records, the fog meshes
// and the developer harness (Test.*).
#include <string_view>
#include <stdexcept>

#include "fog/battle_fog_box_manager.h"
#include "fog/battle_fog_grid_manager.h"
#include "fog/battle_fog_mesh.h"
#include "fog/harness/fog_harness.h"
#include "script/bindings/bindings.h"
#include "script/bindings/host_function.h"
#include "script/lua_delegate.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

using PolygonList = std::shared_ptr<std::vector<PolygonPtr>>;
using FilterDelegate = LuaDelegate<PolygonList>;

// The script's collider filter: it receives the candidates as an Engine.List
// of its own, and what the list holds when it returns replaces them.
struct LuaColliderFilter {
  // The delegate itself is kept, not a lambda around it, so the property getter in BindBox can
  // find it inside the stored filter and hand the very same function back to the script.
  FilterDelegate fn;
  // Works in place on the caller's vector. With candidates A, B, C and a script that removes B
  // from its list, the vector holds A, C afterwards; a script that leaves the list alone gives
  // back all three, and one that empties it leaves no obstacles.
  void operator()(std::vector<PolygonPtr>& colliders) const {
    // The candidates are moved, not copied, so from here until PutBack runs the caller's vector no
    // longer holds them. The list sits behind a shared_ptr because the script may keep a reference
    // to it beyond this call.
    auto list = std::make_shared<std::vector<PolygonPtr>>(std::move(colliders));
    // A scope guard: its destructor runs on a normal return and also while an exception from the
    // script call unwinds. Without it, an error in the script would leave the caller with the
    // moved-from vector and its candidates lost.
    struct PutBack {
      std::vector<PolygonPtr>& to;
      // Both members are references, which holds up because the list is declared before the guard
      // and locals are destroyed in reverse order: the guard reads the list before the shared_ptr
      // to it is released.
      const PolygonList& from;
      // Copies instead of moving: a script that stored the list would otherwise find it emptied
      // after the call. If the script failed halfway, the vector gets whatever the list held at
      // that moment, for example A, C when B had already been removed.
      ~PutBack() { to = *from; }
    } putBack{colliders, list};
    // The call has no result to read; the filter's answer is only what it did to the list, which
    // the guard copies out when this scope ends.
    fn(list);
  }
};

// Registers the grid side: the neighbour flags, the two records of a map file and the manager.
// Methods that answer through reference parameters in C++ are wrapped in lambdas that return
// tuples, since a script has no variables to pass by reference.
void BindGrid(luabind::State& s) {
  using E = BFNeighborVisible;
  // Casting explicitly gives every entry of the table below the same integer type, and takes the
  // numbers from the C++ enum, so the script's values follow if the enum's change.
  auto v = [](E e) { return static_cast<long long>(e); };
  // The names cover no side, each single side and all six pairs of sides. Three or four visible
  // sides have no name here, so script code should not expect every result to match one of these
  // entries; the count that GetNeighborVisible returns beside the bits tells how many sides are
  // set.
  luabind::Enum(s, "Core.BFNeighborVisible",
                {{"None", v(E::None)}, {"Left", v(E::Left)}, {"Right", v(E::Right)}, {"LeftRight", v(E::LeftRight)},
                 {"Bottom", v(E::Bottom)}, {"LeftBottom", v(E::LeftBottom)}, {"RightBottom", v(E::RightBottom)},
                 {"Top", v(E::Top)}, {"LeftTop", v(E::LeftTop)}, {"RightTop", v(E::RightTop)},
                 {"BottomTop", v(E::BottomTop)}});

  using Native::BattleFogJsonBlockRange;
  using Native::BattleFogJsonRoot;
  // The range is half open: MinIndex 3 with MaxIndex 6 stands for cells 3, 4 and 5, and equal
  // bounds stand for no cell. Code that builds ranges in a script has to add one to the last
  // blocking index.
  Class<BattleFogJsonBlockRange>(s, "Native.BattleFogJsonBlockRange")
      .Value()
      .Ctor<>()
      .Field("MinIndex", &BattleFogJsonBlockRange::MinIndex)
      .Field("MaxIndex", &BattleFogJsonBlockRange::MaxIndex);
  // FromJson is registered as a static, so a script calls it on the class with the file's text and
  // receives a filled record; it needs no instance first. BlockRanges holds the half-open ranges
  // registered just above.
  Class<BattleFogJsonRoot>(s, "Native.BattleFogJsonRoot")
      .Value()
      .Ctor<>()
      .Field("MinX", &BattleFogJsonRoot::MinX)
      .Field("MinY", &BattleFogJsonRoot::MinY)
      .Field("Width", &BattleFogJsonRoot::Width)
      .Field("Height", &BattleFogJsonRoot::Height)
      .Field("XCount", &BattleFogJsonRoot::XCount)
      .Field("YCount", &BattleFogJsonRoot::YCount)
      .Field("BlockRanges", &BattleFogJsonRoot::BlockRanges)
      .Static("FromJson", &BattleFogJsonRoot::FromJson);

  using G = BattleFogGridManager;
  // The usual order is Init or InitFromFile, then VisibleRadius, then Compute, and only then
  // IsVisible, GetNeighborVisible or Triangles, which read the last result. Triangles is bound
  // with a getter alone, so a script cannot assign it, while the grid and window values can be
  // written one by one. Cell indexes run row by row: with XCount 10, cell (3, 2) is 3 + 2 * 10 =
  // 23.
  Class<G>(s, "Core.BattleFogGridManager")
      .Ctor<>()
      .Property("Inited", &G::Inited, &G::SetInited)
      .Property("MinX", &G::MinX, &G::SetMinX)
      .Property("MinY", &G::MinY, &G::SetMinY)
      .Property("Width", &G::Width, &G::SetWidth)
      .Property("Height", &G::Height, &G::SetHeight)
      .Property("GridSize", &G::GridSize, &G::SetGridSize)
      .Property("XCount", &G::XCount, &G::SetXCount)
      .Property("YCount", &G::YCount, &G::SetYCount)
      .Property("VisibleRadius", &G::VisibleRadius, &G::SetVisibleRadius)
      // An Engine.List of 0 (free) and 1 (blocking), shared with the manager.
      .Property("BlockList", &G::BlockList, &G::SetBlockList)
      .Property("ComputeOriginX", &G::ComputeOriginX, &G::SetComputeOriginX)
      .Property("ComputeOriginY", &G::ComputeOriginY, &G::SetComputeOriginY)
      .Property("ComputeStartX", &G::ComputeStartX, &G::SetComputeStartX)
      .Property("ComputeEndX", &G::ComputeEndX, &G::SetComputeEndX)
      .Property("ComputeStartY", &G::ComputeStartY, &G::SetComputeStartY)
      .Property("ComputeEndY", &G::ComputeEndY, &G::SetComputeEndY)
      .Property("ComputeWidth", &G::ComputeWidth, &G::SetComputeWidth)
      .Property("ComputeHeight", &G::ComputeHeight, &G::SetComputeHeight)
      .Property("Triangles", &G::TrianglesList)
      .Method("Init", &G::Init)
      .Method("InitFromFile", &G::InitFromFile)
      .Method("Clear", &G::Clear)
      .Method("ResetCompute", &G::ResetCompute)
      .Method("InitComputeVisible", &G::InitComputeVisible)
      .Method("Compute", &G::Compute)
      .Method("TraceLine",
              [](G& g, int32_t originX, int32_t originY, int32_t endX, int32_t endY) {
                // Starting from zero means the script gets defined numbers even for an output the
                // call leaves unwritten. The manager is taken by non-const reference here, unlike
                // in the wrappers below, because tracing marks cells as seen.
                int32_t x = 0, y = 0;
                g.TraceLine(originX, originY, endX, endY, x, y);
                // The tuple reaches the script as two results, so it writes "local x, y =
                // grid:TraceLine(...)" and gets the last cell of the line.
                return std::make_tuple(x, y);
              })
      .Method("BlockLight", &G::BlockLight)
      .Method("SetVisible", &G::SetVisible)
      .Method("IsVisible", &G::IsVisible)
      .Method("GetNeighborVisible",
              [](const G& g, int32_t x, int32_t y) {
                // The count is the C++ method's output parameter and becomes the second result,
                // after the bits. A cell whose left and top neighbours are visible gives LeftTop
                // and 2.
                int32_t count = 0;
                BFNeighborVisible bits = g.GetNeighborVisible(x, y, count);
                return std::make_tuple(bits, count);
              })
      .Method("XYIndexToIndex", &G::XYIndexToIndex)
      .Method("IndexToXYIndex",
              [](const G& g, int32_t index) {
                // The inverse of XYIndexToIndex: with XCount 10, index 23 comes back as x 3, y 2.
                // The answer therefore depends on the grid's current column count, and an index
                // saved under another grid means a different cell.
                int32_t x = 0, y = 0;
                g.IndexToXYIndex(index, x, y);
                return std::make_tuple(x, y);
              })
      .Method("PositionToXYIndex",
              [](const G& g, float xPos, float yPos) {
                // Takes map coordinates and gives whole cells. With MinX 0 and GridSize 2, an xPos
                // of 5 lies in the cell spanning 4 to 6, which is column 2.
                int32_t x = 0, y = 0;
                g.PositionToXYIndex(xPos, yPos, x, y);
                return std::make_tuple(x, y);
              })
      .Method("XYIndexToPosition", [](const G& g, int32_t x, int32_t y) {
        // Gives the centre of the cell, so going from position to cell and back does not restore
        // the position: with MinX 0 and GridSize 2, an xPos of 4.5 falls in column 2, whose centre
        // is 5.
        float xPos = 0, yPos = 0;
        g.XYIndexToPosition(x, y, xPos, yPos);
        return std::make_tuple(xPos, yPos);
      });
}

// Registers the box fog manager. Besides plain accessors it holds the one property here that
// carries a function, LuaFilterColliders, whose getter and setter must stay in step with
// LuaColliderFilter above.
void BindBox(luabind::State& s) {
  using B = BattleFogBoxManager;
  // ShadowRadius belongs before Init, which readies the square from it, and the quadtree before
  // Compute. ComputePos, TrianglePoints and TriangleIndices have no setter because they are
  // results. The indices are read in threes: 0, 1, 2, 0, 2, 3 describes two triangles that share
  // points 0 and 2.
  Class<B>(s, "Core.BattleFogBoxManager")
      .Ctor<>()
      .Property("BattleFogQuadTree", &B::BattleFogQuadTree, &B::SetBattleFogQuadTree)
      .Property("VisibleRadius", &B::VisibleRadius, &B::SetVisibleRadius)
      .Property("ShadowRadius", &B::ShadowRadius, &B::SetShadowRadius)
      .Property("FadeStartRadius", &B::FadeStartRadius, &B::SetFadeStartRadius)
      .Property("FadeEndRadius", &B::FadeEndRadius, &B::SetFadeEndRadius)
      .Property("BattleFogGenerated", &B::BattleFogGenerated, &B::SetBattleFogGenerated)
      .Property("ComputePos", &B::ComputePos)
      .Property("TrianglePoints", &B::TrianglePointsList)
      .Property("TriangleIndices", &B::TriangleIndicesList)
      // A function taking an Engine.List of Core.Polygon; nil is no filter.
      .Property(
          "LuaFilterColliders",
          [](const B& b, lua_State* L) -> luabind::Pushed {
            // The stored filter is a type-erased callable, so its origin has to be found out when
            // a script reads it: none, one set by a script, or one set from C++.
            const B::ColliderFilter& f = b.LuaFilterColliders();
            // The empty case comes first and gives nil. A script's filter is then recognised by
            // its type and its original function pushed, so reading the property and writing it
            // back adds no wrapper. A C++ filter is exposed as a host function that captures a
            // copy, and so stays callable after the manager's filter is replaced.
            if (!f) lua_pushnil(L);
            else if (auto* lua = f.target<LuaColliderFilter>()) luabind::Stack<FilterDelegate>::Push(L, lua->fn);
            else
              PushHostFunction(L, "Core.BattleFogBoxManager.LuaFilterColliders",
                               [f](std::vector<PolygonPtr>& colliders) { f(colliders); });
            // Tells the binding layer how many values were left on the Lua stack. Each of the
            // three branches leaves one, and a new branch must do the same or this number would be
            // wrong.
            return {1};
          },
          [](B& b, const FilterDelegate& fn) {
            // Assigning nil arrives as an empty delegate and has to clear the filter. Wrapped in a
            // LuaColliderFilter it would make the stored callable non-empty, and the getter's test
            // for no filter would no longer give nil.
            if (!fn) b.SetLuaFilterColliders(nullptr);
            else b.SetLuaFilterColliders(LuaColliderFilter{fn});
          })
      .Method("Init", &B::Init)
      .Method("Clear", &B::Clear)
      .Method("Compute", &B::Compute)
      .Method("IsInShadow", &B::IsInShadow)
      .Method("IsLineVisible", &B::IsLineVisible)
      .Method("GetLineIntersectRegion", [](const B& b, engine::Vector2 origin, engine::Vector2 pt0, engine::Vector2 pt1) {
        // Both regions start at -1, so an end for which the call writes nothing shows up as -1 in
        // the script and not as an arbitrary number.
        int32_t startRegion = -1, endRegion = -1;
        b.GetLineIntersectRegion(origin, pt0, pt1, startRegion, endRegion);
        return std::make_tuple(startRegion, endRegion);
      });
}

// Registers the three components that draw a manager's result. Each is given its manager through
// BFManager, and RefreshVertices builds from the last computation, so a script computes first and
// refreshes afterwards.
void BindFogMeshes(luabind::State& s) {
  using GM = BattleFogGridMesh;
  // This mesh draws from a grid manager, while the two below draw from a box manager, although the
  // property has the same name in all three.
  Class<GM>(s, "Core.BattleFogGridMesh")
      .Base<engine::Component>()
      .Component()
      .Property("ShowHeight", &GM::ShowHeight, &GM::SetShowHeight)
      .Property("BFManager", &GM::BFManager, &GM::SetBFManager)
      .Method("RefreshVertices", &GM::RefreshVertices);
  using BM = BattleFogBoxMesh;
  Class<BM>(s, "Core.BattleFogBoxMesh")
      .Base<engine::Component>()
      .Component()
      .Property("ShowHeight", &BM::ShowHeight, &BM::SetShowHeight)
      .Property("BFManager", &BM::BFManager, &BM::SetBFManager)
      .Method("RefreshVertices", &BM::RefreshVertices);
  using CM = BattleFogBoxCircleMesh;
  // Shares the box manager with the plain box mesh but also works through a material: geometry is
  // built by RefreshVertices, whereas the viewer's position and the fade radii are handed over by
  // RefreshCenterAndRadius.
  Class<CM>(s, "Core.BattleFogBoxCircleMesh")
      .Base<engine::Component>()
      .Component()
      .Property("ShowHeight", &CM::ShowHeight, &CM::SetShowHeight)
      .Property("BFManager", &CM::BFManager, &CM::SetBFManager)
      .Property("BFTexture", [](const CM& c) { return c.BFTexture().get(); },
                [](CM& c, engine::Texture2D* t) {
                  // The script side passes a raw pointer, while the mesh stores a shared one.
                  // shared_from_this joins the ownership that already exists; building a new
                  // shared_ptr from the raw pointer would create a second owner and delete the
                  // texture twice. It needs a texture already held by a shared_ptr. The cast goes
                  // back from the base type it returns, and nil clears the texture.
                  c.SetBFTexture(t ? std::static_pointer_cast<engine::Texture2D>(t->shared_from_this()) : nullptr);
                })
      .Method("InitMaterial", &CM::InitMaterial)
      .Method("RefreshVertices", &CM::RefreshVertices)
      .Method("RefreshCenterAndRadius", &CM::RefreshCenterAndRadius);
}

// The four corners as an Engine.List of Engine.Vector3; exactly four on setting.
std::vector<engine::Vector3> Corners(const Test::QuadPoints& p) { return {p.begin(), p.end()}; }
// Corners returns a copy, so changing an element of the list read from P does not move the quad; a
// script edits the list and assigns it back, which ends up here.
void SetCorners(Test::QuadPoints& p, const std::vector<engine::Vector3>& v) {
  // The check comes before any write, so a rejected list leaves the old corners whole. Without it
  // five points would be copied past the end of the fixed-size array, and three would leave the
  // fourth corner at its old value.
  if (v.size() != p.size()) throw std::invalid_argument("P: a quad has four points");
  std::copy(v.begin(), v.end(), p.begin());
}

// Registers the developer components. Their settings are mostly bound as fields, that is straight
// to the data members, whose leading underscore the script names drop.
void BindHarness(luabind::State& s) {
  using Q = Test::QuadBattleFog;
  // Writing a field such as Width or Radius only stores the value, as no setter runs; Compute is
  // the call that works out the fog. Manager has a getter alone, so a script cannot put another
  // grid in its place.
  Class<Q>(s, "Test.QuadBattleFog")
      .Base<engine::Component>()
      .Component()
      .Property("MoveTransform", &Q::MoveTransform, &Q::SetMoveTransform)
      .Field("StandX", &Q::_StandX)
      .Field("StandY", &Q::_StandY)
      .Field("StandIndex", &Q::_StandIndex)
      .Field("DrawGrid", &Q::_DrawGrid)
      .Field("DrawVisible", &Q::_DrawVisible)
      .Field("BlockDrawColor", &Q::_BlockDrawColor)
      .Field("NoBlockDrawColor", &Q::_NoBlockDrawColor)
      .Field("VisibleDrawColor", &Q::_VisibleDrawColor)
      .Field("SelfDrawColor", &Q::_SelfDrawColor)
      .Field("SelfBlockDrawColor", &Q::_SelfBlockDrawColor)
      .Field("X", &Q::_X)
      .Field("Y", &Q::_Y)
      .Field("Width", &Q::_Width)
      .Field("Height", &Q::_Height)
      .Field("Radius", &Q::_Radius)
      .Field("XCount", &Q::_XCount)
      .Field("YCount", &Q::_YCount)
      .Field("BlockList", &Q::_BlockList)
      .Property("Manager", &Q::Manager)
      .Method("Compute", &Q::Compute);
  using T = Test::BattleFogBoxTest;
  Class<T>(s, "Test.BattleFogBoxTest")
      .Base<engine::Component>()
      .Component()
      .Field("Radius", &T::_Radius)
      .Property("Manager", &T::Manager);
  using Q2 = Test::Quad2D;
  // The corners go through Corners and SetCorners because the member is a fixed-size array, while
  // scripts handle them as a list that could have any length.
  Class<Q2>(s, "Test.Quad2D")
      .Base<engine::Component>()
      .Component()
      .Field("DrawColor", &Q2::_DrawColor)
      .Property("P", [](const Q2& q) { return Corners(q._P); },
                [](Q2& q, const std::vector<engine::Vector3>& v) { SetCorners(q._P, v); });
  using QA = Test::QuadAABB;
  Class<QA>(s, "Test.QuadAABB")
      .Base<engine::Component>()
      .Component()
      .Property("P", [](const QA& q) { return Corners(q._P); },
                [](QA& q, const std::vector<engine::Vector3>& v) { SetCorners(q._P, v); });
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.BFNeighborVisible -- which of a cell's four edge neighbours are visible, as bits
Core.BattleFogBoxCircleMesh -- draws the box fog's shadows with a faded circle of sight
Core.BattleFogBoxCircleMesh.InitMaterial() -- takes the renderer's material (once)
Core.BattleFogBoxCircleMesh.RefreshCenterAndRadius() -- passes the viewer and the fade radii to the material
Core.BattleFogBoxCircleMesh.RefreshVertices() -- builds the mesh from the manager's last result
Core.BattleFogBoxCircleMesh.BFManager -- the box fog it draws
Core.BattleFogBoxCircleMesh.BFTexture -- the fog texture given to the material
Core.BattleFogBoxCircleMesh.ShowHeight -- the height above the map it is drawn at
Core.BattleFogBoxManager -- fog of war among box obstacles: the shadow triangles behind the boxes a viewer sees
Core.BattleFogBoxManager() -- a manager with radii of 1
Core.BattleFogBoxManager.Clear() -- forgets the result and the obstacles
Core.BattleFogBoxManager.Compute(x, y) -- the shadows for a viewer at (x, y); false when nothing was computed
Core.BattleFogBoxManager.GetLineIntersectRegion(origin, pt0, pt1) -- the regions of an edge's two ends seen from origin
Core.BattleFogBoxManager.Init() -- readies the shadow square for ShadowRadius; true
Core.BattleFogBoxManager.IsInShadow(x, y) -- whether a point lies in a shadow of the last computation
Core.BattleFogBoxManager.IsLineVisible(origin, pt0, pt1) -- whether the edge pt0 to pt1 casts a shadow for a viewer at origin
Core.BattleFogBoxManager.BattleFogGenerated -- whether a computation has run
Core.BattleFogBoxManager.BattleFogQuadTree -- the obstacles, a quadtree of Core.PolyBox
Core.BattleFogBoxManager.ComputePos -- the viewer of the last computation
Core.BattleFogBoxManager.FadeEndRadius -- where the drawn fog is full (for the meshes)
Core.BattleFogBoxManager.FadeStartRadius -- where the drawn fog starts (for the meshes)
Core.BattleFogBoxManager.LuaFilterColliders -- function(list) that may take obstacles out of a computation
Core.BattleFogBoxManager.ShadowRadius -- half the side of the shadow square around the viewer
Core.BattleFogBoxManager.TriangleIndices -- the shadows: triples of indexes into TrianglePoints
Core.BattleFogBoxManager.TrianglePoints -- the shadows' points, map coordinates
Core.BattleFogBoxManager.VisibleRadius -- the range of sight (at most ShadowRadius)
Core.BattleFogBoxMesh -- draws the box fog's shadow triangles
Core.BattleFogBoxMesh.RefreshVertices() -- builds the mesh from the manager's last result
Core.BattleFogBoxMesh.BFManager -- the box fog it draws
Core.BattleFogBoxMesh.ShowHeight -- the height above the map it is drawn at
Core.BattleFogGridManager -- fog of war on a grid of blocking cells: which cells a viewer sees along straight lines
Core.BattleFogGridManager() -- an empty grid
Core.BattleFogGridManager.BlockLight(x, y) -- whether a cell stops sight (cells off the grid do)
Core.BattleFogGridManager.Clear() -- forgets the grid and the result
Core.BattleFogGridManager.Compute(posX, posY) -- the cells seen from a map position, within VisibleRadius
Core.BattleFogGridManager.GetNeighborVisible(x, y) -- which edge neighbours are visible (Core.BFNeighborVisible bits) and how many
Core.BattleFogGridManager.IndexToXYIndex(index) -- the cell x, y of a cell index
Core.BattleFogGridManager.Init(minX, minY, width, height, xCount, yCount, blockList) -- sets the grid and its blocking cells
  (one boolean per cell, index x + y * xCount)
Core.BattleFogGridManager.InitComputeVisible(left, right, bottom, top) -- sets the window of cells a computation covers, all unseen
Core.BattleFogGridManager.InitFromFile(filename) -- reads a grid fog map (see docs/formats.md) by name; false when missing
Core.BattleFogGridManager.IsVisible(x, y) -- whether the last computation saw a cell
Core.BattleFogGridManager.PositionToXYIndex(xPos, yPos) -- the cell x, y holding a map position
Core.BattleFogGridManager.ResetCompute() -- forgets the window, so that the next Compute runs
Core.BattleFogGridManager.SetVisible(x, y) -- marks a cell of the window seen
Core.BattleFogGridManager.TraceLine(originX, originY, endX, endY) -- marks the cells seen along one line; the last one, as x, y
Core.BattleFogGridManager.XYIndexToIndex(x, y) -- the cell index x + y * XCount
Core.BattleFogGridManager.XYIndexToPosition(x, y) -- the map position of a cell's centre
Core.BattleFogGridManager.BlockList -- the blocking cells, one boolean per cell
Core.BattleFogGridManager.ComputeEndX -- the window's last column
Core.BattleFogGridManager.ComputeEndY -- the window's last row
Core.BattleFogGridManager.ComputeHeight -- the window's rows
Core.BattleFogGridManager.ComputeOriginX -- the viewer's column in the last computation, -1 for none
Core.BattleFogGridManager.ComputeOriginY -- the viewer's row in the last computation, -1 for none
Core.BattleFogGridManager.ComputeStartX -- the window's first column
Core.BattleFogGridManager.ComputeStartY -- the window's first row
Core.BattleFogGridManager.ComputeWidth -- the window's columns
Core.BattleFogGridManager.GridSize -- a cell's side, Width / XCount
Core.BattleFogGridManager.Height -- the grid's height
Core.BattleFogGridManager.Inited -- whether Init has run
Core.BattleFogGridManager.MinX -- the grid's left edge
Core.BattleFogGridManager.MinY -- the grid's lower edge
Core.BattleFogGridManager.Triangles -- the last computation's cell pairs, from which the grid mesh makes its fan
Core.BattleFogGridManager.VisibleRadius -- half the side of the window of sight; setting it makes the next Compute run
Core.BattleFogGridManager.Width -- the grid's width
Core.BattleFogGridManager.XCount -- the columns
Core.BattleFogGridManager.YCount -- the rows
Core.BattleFogGridMesh -- draws the cells the grid fog's viewer sees, as a fan
Core.BattleFogGridMesh.RefreshVertices() -- builds the mesh from the manager's last result
Core.BattleFogGridMesh.BFManager -- the grid fog it draws
Core.BattleFogGridMesh.ShowHeight -- the height above the map it is drawn at
Native.BattleFogJsonBlockRange -- blocking cells of a grid fog map: indexes from MinIndex up to but not including MaxIndex
Native.BattleFogJsonBlockRange() -- an empty range
Native.BattleFogJsonBlockRange.MaxIndex -- the first index after the range
Native.BattleFogJsonBlockRange.MinIndex -- the first blocking index
Native.BattleFogJsonRoot -- a grid fog map file (see docs/formats.md)
Native.BattleFogJsonRoot() -- an empty map
Native.BattleFogJsonRoot.FromJson(text) -- the map of a JSON text
Native.BattleFogJsonRoot.BlockRanges -- the blocking cells
Native.BattleFogJsonRoot.Height -- the grid's height
Native.BattleFogJsonRoot.MinX -- the grid's left edge
Native.BattleFogJsonRoot.MinY -- the grid's lower edge
Native.BattleFogJsonRoot.Width -- the grid's width
Native.BattleFogJsonRoot.XCount -- the columns
Native.BattleFogJsonRoot.YCount -- the rows
Test.BattleFogBoxTest -- a developer component: the box fog around it, from WritablePath/BattleFogBoxMap.json
Test.BattleFogBoxTest.Manager -- its box fog
Test.BattleFogBoxTest.Radius -- its viewer's radius
Test.Quad2D -- a developer component: four points drawn as a quad
Test.Quad2D.DrawColor -- the colour drawn
Test.Quad2D.P -- the four points
Test.QuadAABB -- a developer component: four points
Test.QuadAABB.P -- the four points
Test.QuadBattleFog -- a developer component: a grid fog around a moving object, drawn as lines
Test.QuadBattleFog.Compute() -- computes the fog from the object's position
Test.QuadBattleFog.BlockDrawColor -- the colour of blocking cells
Test.QuadBattleFog.BlockList -- the blocking cells
Test.QuadBattleFog.DrawGrid -- whether the grid is drawn
Test.QuadBattleFog.DrawVisible -- whether the seen cells are drawn
Test.QuadBattleFog.Height -- the grid's height
Test.QuadBattleFog.Manager -- its grid fog
Test.QuadBattleFog.MoveTransform -- the object whose position is the viewer
Test.QuadBattleFog.NoBlockDrawColor -- the colour of free cells
Test.QuadBattleFog.Radius -- the range of sight
Test.QuadBattleFog.SelfBlockDrawColor -- the colour of the viewer's cell when it blocks
Test.QuadBattleFog.SelfDrawColor -- the colour of the viewer's cell
Test.QuadBattleFog.StandIndex -- the viewer's cell index, -1 for none
Test.QuadBattleFog.StandX -- the viewer's column
Test.QuadBattleFog.StandY -- the viewer's row
Test.QuadBattleFog.VisibleDrawColor -- the colour of seen cells
Test.QuadBattleFog.Width -- the grid's width
Test.QuadBattleFog.X -- the grid's left edge
Test.QuadBattleFog.XCount -- the columns
Test.QuadBattleFog.Y -- the grid's lower edge
Test.QuadBattleFog.YCount -- the rows
)doc";

}  // namespace

// The only function here visible outside, as the helpers sit in unnamed namespaces. A new group of
// bindings reaches scripts only once it is called from here.
void BindFog(luabind::State& s) {
  // The text is a literal with static storage, so a view of it stays valid for the whole run. Its
  // entries are written with the registered names, so renaming a class or member in a binding
  // above means renaming it there too.
  s.Document(kApiDocs);
  BindGrid(s);
  BindBox(s);
  BindFogMeshes(s);
  BindHarness(s);
}

}  // namespace Core::Bindings
