// Battle fog of war: grid fog, box fog, their map records, the fog meshes
// and the developer harness (Test.*).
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
  FilterDelegate fn;
  // Works on a heap-allocated list because the script may keep a reference to it after the call.
  // The caller's vector is emptied into that list first and refilled by PutBack, so the call
  // itself returns nothing.
  void operator()(std::vector<PolygonPtr>& colliders) const {
    // Moving avoids copying the shared pointers, but it leaves the caller's vector without
    // dependable contents until PutBack has run.
    auto list = std::make_shared<std::vector<PolygonPtr>>(std::move(colliders));
    // A destructor does the write-back so that it also happens when an exception leaves the script
    // call; the caller then gets the list as far as the script had changed it. It must be declared
    // after the list, since locals are destroyed in reverse order and it reads the list through a
    // reference.
    struct PutBack {
      std::vector<PolygonPtr>& to;
      const PolygonList& from;
      // Copies rather than moves: a script that stored the list would otherwise find it emptied
      // once the filter returns. If the script got five candidates and removed two, the caller's
      // vector ends with three.
      ~PutBack() { to = *from; }
    } putBack{colliders, list};
    fn(list);
  }
};

// Registers the neighbour flags, the two map records and the grid manager. Native methods that
// answer through reference parameters are wrapped in lambdas that return a tuple, which reaches
// Lua as several results.
void BindGrid(luabind::State& s) {
  using E = BFNeighborVisible;
  // The values come from the enumerators themselves, so script constants cannot drift from the
  // native ones if the enum is renumbered. A newly added enumerator still needs its own entry in
  // the table below.
  auto v = [](E e) { return static_cast<long long>(e); };
  luabind::Enum(s, "Core.BFNeighborVisible",
                {{"None", v(E::None)}, {"Left", v(E::Left)}, {"Right", v(E::Right)}, {"LeftRight", v(E::LeftRight)},
                 {"Bottom", v(E::Bottom)}, {"LeftBottom", v(E::LeftBottom)}, {"RightBottom", v(E::RightBottom)},
                 {"Top", v(E::Top)}, {"LeftTop", v(E::LeftTop)}, {"RightTop", v(E::RightTop)},
                 {"BottomTop", v(E::BottomTop)}});

  using Native::BattleFogJsonBlockRange;
  using Native::BattleFogJsonRoot;
  Class<BattleFogJsonBlockRange>(s, "Native.BattleFogJsonBlockRange")
      .Value()
      .Ctor<>()
      .Field("MinIndex", &BattleFogJsonBlockRange::MinIndex)
      .Field("MaxIndex", &BattleFogJsonBlockRange::MaxIndex);
  // FromJson is bound as a static, so a script calls it on the class and needs no record first.
  // The other names are bound straight to the members, with no check on what a script writes.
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
  // Most of the manager's state is exposed with a setter, the Compute* bounds included, so a
  // script can change values that the native methods also use. Triangles has a getter alone and
  // cannot be assigned.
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
                // The zeros are what the script receives for an output the call leaves unwritten;
                // without them it would read an indeterminate value. Lua gets the pair as two
                // results, x first.
                int32_t x = 0, y = 0;
                g.TraceLine(originX, originY, endX, endY, x, y);
                return std::make_tuple(x, y);
              })
      .Method("BlockLight", &G::BlockLight)
      .Method("SetVisible", &G::SetVisible)
      .Method("IsVisible", &G::IsVisible)
      .Method("GetNeighborVisible",
              [](const G& g, int32_t x, int32_t y) {
                // The count is the last parameter of the native call but the second result in Lua,
                // after the flags.
                int32_t count = 0;
                BFNeighborVisible bits = g.GetNeighborVisible(x, y, count);
                return std::make_tuple(bits, count);
              })
      .Method("XYIndexToIndex", &G::XYIndexToIndex)
      .Method("IndexToXYIndex",
              [](const G& g, int32_t index) {
                // Takes one index and gives two results, the reverse shape of XYIndexToIndex,
                // which needs no wrapper because it returns its answer directly.
                int32_t x = 0, y = 0;
                g.IndexToXYIndex(index, x, y);
                return std::make_tuple(x, y);
              })
      .Method("PositionToXYIndex",
              [](const G& g, float xPos, float yPos) {
                // World coordinates go in as floats and the cell comes back as integers;
                // XYIndexToPosition below swaps the two types.
                int32_t x = 0, y = 0;
                g.PositionToXYIndex(xPos, yPos, x, y);
                return std::make_tuple(x, y);
              })
      .Method("XYIndexToPosition", [](const G& g, int32_t x, int32_t y) {
        float xPos = 0, yPos = 0;
        g.XYIndexToPosition(x, y, xPos, yPos);
        return std::make_tuple(xPos, yPos);
      });
}

// Registers the box manager. Its collider filter may come from Lua or from native code, so the
// property has a hand-written getter that tells the two apart.
void BindBox(luabind::State& s) {
  using B = BattleFogBoxManager;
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
            // Three cases: no filter gives nil, a filter set from Lua gives back the script's own
            // function, and a native one is wrapped as a callable host function. The target test
            // matches the exact stored type, so the setter must keep storing a LuaColliderFilter
            // for the second case to work.
            const B::ColliderFilter& f = b.LuaFilterColliders();
            if (!f) lua_pushnil(L);
            else if (auto* lua = f.target<LuaColliderFilter>()) luabind::Stack<FilterDelegate>::Push(L, lua->fn);
            else
              PushHostFunction(L, "Core.BattleFogBoxManager.LuaFilterColliders",
                               [f](std::vector<PolygonPtr>& colliders) { f(colliders); });
            // Each branch above leaves exactly one value on the stack, and this count must agree
            // with that.
            return {1};
          },
          [](B& b, const FilterDelegate& fn) {
            // An empty delegate must become a null filter. Wrapped in a LuaColliderFilter it would
            // make a non-empty function object, and the getter's test for no filter would no
            // longer hold.
            if (!fn) b.SetLuaFilterColliders(nullptr);
            else b.SetLuaFilterColliders(LuaColliderFilter{fn});
          })
      .Method("Init", &B::Init)
      .Method("Clear", &B::Clear)
      .Method("Compute", &B::Compute)
      .Method("IsInShadow", &B::IsInShadow)
      .Method("IsLineVisible", &B::IsLineVisible)
      .Method("GetLineIntersectRegion", [](const B& b, engine::Vector2 origin, engine::Vector2 pt0, engine::Vector2 pt1) {
        // Starting at -1 means that a region the call does not write reaches the script as -1 and
        // cannot be mistaken for index 0.
        int32_t startRegion = -1, endRegion = -1;
        b.GetLineIntersectRegion(origin, pt0, pt1, startRegion, endRegion);
        return std::make_tuple(startRegion, endRegion);
      });
}

// The three mesh components share one pattern: a height, a manager to read from, and
// RefreshVertices, which a script calls itself. Nothing in these bindings triggers a refresh when
// a property is set.
void BindFogMeshes(luabind::State& s) {
  using GM = BattleFogGridMesh;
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
  // Beyond the shared pattern this one takes a texture. The getter lends a raw pointer while the
  // setter needs shared ownership, so the two directions are converted differently.
  Class<CM>(s, "Core.BattleFogBoxCircleMesh")
      .Base<engine::Component>()
      .Component()
      .Property("ShowHeight", &CM::ShowHeight, &CM::SetShowHeight)
      .Property("BFManager", &CM::BFManager, &CM::SetBFManager)
      .Property("BFTexture", [](const CM& c) { return c.BFTexture().get(); },
                [](CM& c, engine::Texture2D* t) {
                  // The owner is recovered from the object itself, because a new shared_ptr built
                  // from the raw pointer would count separately and delete the texture twice. The
                  // cast is needed as shared_from_this yields a base type; nil clears the texture.
                  c.SetBFTexture(t ? std::static_pointer_cast<engine::Texture2D>(t->shared_from_this()) : nullptr);
                })
      .Method("InitMaterial", &CM::InitMaterial)
      .Method("RefreshVertices", &CM::RefreshVertices)
      .Method("RefreshCenterAndRadius", &CM::RefreshCenterAndRadius);
}

// The four corners as an Engine.List of Engine.Vector3; exactly four on setting.
std::vector<engine::Vector3> Corners(const Test::QuadPoints& p) { return {p.begin(), p.end()}; }
// Replaces all corners or none: the size is checked before anything is written, so a list of three
// points throws and leaves the quad as it was.
void SetCorners(Test::QuadPoints& p, const std::vector<engine::Vector3>& v) {
  if (v.size() != p.size()) throw std::invalid_argument("P: a quad has four points");
  // Relies on the check above, since std::copy would run past the fixed array if the list were
  // longer.
  std::copy(v.begin(), v.end(), p.begin());
}

// Binds the harness components. Their members carry a leading underscore that the script names
// drop, so _StandX is StandX in Lua.
void BindHarness(luabind::State& s) {
  using Q = Test::QuadBattleFog;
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
  // P hands out a fresh copy of the corners. Changing an element of that list does not move the
  // quad; the script has to assign the whole list back to P.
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

void BindFog(luabind::State& s) {
  BindGrid(s);
  BindBox(s);
  BindFogMeshes(s);
  BindHarness(s);
}

}  // namespace Core::Bindings
