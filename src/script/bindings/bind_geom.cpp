// 2D collision geometry: boxes, convex shapes, the quadtree with its map
// records, the oriented box collider, the trigger mesh and door components.
#include <string_view>
#include <stdexcept>

#include "geom/aabb.h"
#include "geom/obb_collider_2d.h"
#include "geom/polygon.h"
#include "geom/quad_tree.h"
#include "geom/trigger_mesh.h"
#include "script/bindings/bindings.h"
#include "script/lua_delegate.h"

namespace Core::Bindings {

using engine::Vector2;
using luabind::Class;

namespace {

// The point array of a shape as a live list: Get and Set reach the shape's own
// points; its length is the shape's.
class PointList final : public luabind::ListBase {
 public:
  // Shares ownership of the shape, so the points stay valid for as long as a script holds the
  // list, even after it has dropped the shape.
  explicit PointList(std::shared_ptr<Polygon> shape) : shape_(std::move(shape)) {}
  int Count() const override { return static_cast<int>(shape_->Point().size()); }
  // The index is zero-based: it goes straight into the subscript.
  void Get(lua_State* L, int i) const override {
    // The check has to come before the cast below, which would turn a negative index into a huge
    // unsigned one.
    Check(i, Count());
    luabind::Stack<Vector2>::Push(L, shape_->Point()[static_cast<size_t>(i)]);
  }
  // Here i is the list position and v the Lua stack index of the new value. The write lands in the
  // shape's own array, with no setter of the shape involved.
  void Set(lua_State* L, int i, int v) override {
    Check(i, Count());
    shape_->Point()[static_cast<size_t>(i)] = luabind::Stack<Vector2>::Get(L, v);
  }
  void Add(lua_State*, int) override { Fixed(); }
  bool Remove(lua_State*, int) override { Fixed(); }
  void RemoveAt(int) override { Fixed(); }
  void Clear() override { Fixed(); }
  // The key is the address of the point storage, not of this wrapper, so two lists made for the
  // same shape give the same key.
  void* Key() override { return shape_->Point().data(); }

 private:
  // Being noreturn lets Remove call it without a return statement, although Remove is declared to
  // return bool.
  [[noreturn]] static void Fixed() { throw std::logic_error("the point array of a shape has a fixed length"); }
  std::shared_ptr<Polygon> shape_;
};

// Getter for Polygon.Point. It needs the Lua state because the answer depends on how the script
// holds the shape at stack index 1: an owned shape gives a live PointList, a lent one gives a
// copy.
luabind::Pushed PushPoints(Polygon& p, lua_State* L) {
  std::shared_ptr<Polygon> owner;
  // Only a box with an owner can yield a shared_ptr that keeps the shape alive, which is what a
  // live list depends on.
  if (luabind::Box* b = luabind::ToBox(L, 1); b && b->owner) owner = luabind::Stack<std::shared_ptr<Polygon>>::Get(L, 1);
  if (!owner) {  // a shape the host lends: its points as they are now
    auto pts = p.Point();
    // With no ownership to share, a live list could outlive the shape. The copy stays valid, but
    // writes to it do not reach the shape.
    luabind::Stack<std::vector<Vector2>>::Push(L, std::vector<Vector2>(pts.begin(), pts.end()));
    return {1};
  }
  auto list = std::make_shared<PointList>(owner);
  // The pointer is converted to ListBase before it becomes a void pointer, because it is
  // registered under the ListBase class and must point at exactly that base object.
  auto* base = static_cast<luabind::ListBase*>(list.get());
  // The shared_ptr<void> uses the aliasing constructor: it points at the base but shares the count
  // of the PointList, so the list and its hold on the shape are released together.
  luabind::PushRef(L, list->Key(), &luabind::ClassOf<luabind::ListBase>(), base, luabind::Box::Kind::Owned,
                   std::shared_ptr<void>(list, base), {}, nullptr);
  return {1};
}

// Polygon is registered ahead of the four shapes that name it as their base; keep that order when
// adding a shape.
void BindShapes(luabind::State& s) {
  // IsContain is registered twice under one name, for a point and for a polygon; the lambdas pick
  // the C++ overload. Right, Top and Center have no setter and follow from the writable values.
  Class<AABB>(s, "Core.AABB")
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Property("Left", &AABB::Left, &AABB::SetLeft)
      .Property("Bottom", &AABB::Bottom, &AABB::SetBottom)
      .Property("Right", &AABB::Right)
      .Property("Top", &AABB::Top)
      .Property("Center", &AABB::Center)
      .Property("Width", &AABB::Width, &AABB::SetWidth)
      .Property("Height", &AABB::Height, &AABB::SetHeight)
      .Property("HalfWidth", &AABB::HalfWidth)
      .Property("HalfHeight", &AABB::HalfHeight)
      .Property("AxisX", &AABB::AxisX)
      .Property("AxisY", &AABB::AxisY)
      .Method("IsContain", [](const AABB& a, Vector2 pt) { return a.IsContain(pt); })
      .Method("IsContain", [](const AABB& a, const Polygon& p) { return a.IsContain(p); })
      .Method("IsCollidedBox", &AABB::IsCollidedBox);

  // No constructor is bound, so scripts create the derived shapes instead. Point goes through
  // PushPoints rather than a plain getter.
  Class<Polygon>(s, "Core.Polygon")
      .Property("Point", &PushPoints)
      .Property("ID", &Polygon::ID, &Polygon::SetID)
      .Property("PointCount", &Polygon::PointCount)
      .Property("AxisCount", &Polygon::AxisCount)
      .Method("Project",
              [](const Polygon& p, const Vector2& axis) {
                // The two reference outputs become two Lua results, the minimum first.
                float min = 0, max = 0;
                p.Project(axis, min, max);
                return std::make_tuple(min, max);
              })
      .Method("GetAxes", &Polygon::GetAxes)
      .Method("IsCollided", &Polygon::IsCollided)
      .Method("IsCollidedAABB", &Polygon::IsCollidedAABB)
      .Static("IsOverlap", &Polygon::IsOverlap);

  Class<PolySegment>(s, "Core.PolySegment")
      .Base<Polygon>()
      .Ctor<>()
      .Property("P0", &PolySegment::P0, &PolySegment::SetP0)
      .Property("P1", &PolySegment::P1, &PolySegment::SetP1);

  Class<PolyTriangle>(s, "Core.PolyTriangle")
      .Base<Polygon>()
      .Ctor<>()
      .Property("P0", &PolyTriangle::P0, &PolyTriangle::SetP0)
      .Property("P1", &PolyTriangle::P1, &PolyTriangle::SetP1)
      .Property("P2", &PolyTriangle::P2, &PolyTriangle::SetP2)
      .Method("IsContainPoint", &PolyTriangle::IsContainPoint);

  // The corners are writable, while the centre, half sizes and axes can be read but not assigned.
  // A script changes a box through P0 to P3.
  Class<PolyBox>(s, "Core.PolyBox")
      .Base<Polygon>()
      .Ctor<>()
      .Property("P0", &PolyBox::P0, &PolyBox::SetP0)
      .Property("P1", &PolyBox::P1, &PolyBox::SetP1)
      .Property("P2", &PolyBox::P2, &PolyBox::SetP2)
      .Property("P3", &PolyBox::P3, &PolyBox::SetP3)
      .Property("Center", &PolyBox::Center)
      .Property("HalfWidth", &PolyBox::HalfWidth)
      .Property("HalfHeight", &PolyBox::HalfHeight)
      .Property("AxisX", &PolyBox::AxisX)
      .Property("AxisY", &PolyBox::AxisY)
      .Method("IsCollidedFast", &PolyBox::IsCollidedFast)
      .Method("IsContainPoint", &PolyBox::IsContainPoint)
      .Method("IsContainPolygon", &PolyBox::IsContainPolygon);

  Class<PolyCircle>(s, "Core.PolyCircle")
      .Base<Polygon>()
      .Ctor<>()
      .Property("Center", &PolyCircle::Center, &PolyCircle::SetCenter)
      .Property("Radius", &PolyCircle::Radius, &PolyCircle::SetRadius);
}

void BindMapRecords(luabind::State& s) {
  using namespace Native;
  Class<QuadTreeJsonPoint>(s, "Native.QuadTreeJsonPoint")
      .Value()
      .Ctor<>()
      .Field("x", &QuadTreeJsonPoint::x)
      .Field("y", &QuadTreeJsonPoint::y);
  Class<QuadTreeJsonObj>(s, "Native.QuadTreeJsonObj")
      .Value()
      .Ctor<>()
      .Field("Deep", &QuadTreeJsonObj::Deep)
      .Field("ID", &QuadTreeJsonObj::ID)
      .Field("Points", &QuadTreeJsonObj::Points);
  Class<QuadTreeJsonRoot>(s, "Native.QuadTreeJsonRoot")
      .Value()
      .Ctor<>()
      .Field("MinX", &QuadTreeJsonRoot::MinX)
      .Field("MinY", &QuadTreeJsonRoot::MinY)
      .Field("Width", &QuadTreeJsonRoot::Width)
      .Field("Height", &QuadTreeJsonRoot::Height)
      .Field("CollisionObjs", &QuadTreeJsonRoot::CollisionObjs)
      .Static("FromJson", &QuadTreeJsonRoot::FromJson);
}

using NodePtr = std::shared_ptr<QuadTreeNode>;

// Turns a node pointer lent by the tree into an owning one, passing null through. The node must
// already be owned by a shared_ptr, or shared_from_this throws.
NodePtr Shared(QuadTreeNode* n) { return n ? n->shared_from_this() : nullptr; }

void BindQuadTree(luabind::State& s) {
  using N = QuadTreeNode;
  // ObjList is an aliasing pointer: it refers to the vector inside the node but shares the node's
  // count. Script edits therefore change the node itself, and holding the list keeps the whole
  // node alive.
  Class<N>(s, "Core.QuadTreeNode")
      .Constant("LT", N::LT)
      .Constant("RT", N::RT)
      .Constant("LB", N::LB)
      .Constant("RB", N::RB)
      .Constant("QUAD_CHILD_COUNT", N::QUAD_CHILD_COUNT)
      .Constant("MIN_COUNT", N::MIN_COUNT)
      .Ctor<const AABB&>()
      // A copy: the node's rectangle changes through the setter only.
      .Property("AABB", [](const N& n) { return n.GetAABB(); }, &N::SetAABB)
      .Property("ObjList", [](N& n) { return std::shared_ptr<std::vector<PolygonPtr>>(n.shared_from_this(), &n.ObjList()); })
      // The four children in slot order, or nil for a leaf.
      .Property(
          "ChildList",
          [](const N& n) -> std::optional<std::vector<NodePtr>> {
            if (!n.ChildList()) return std::nullopt;
            // The vector is new but its entries are the same nodes. Replacing an entry does not
            // rewire the tree until the list is assigned to ChildList; changing a child takes
            // effect at once.
            return std::vector<NodePtr>(n.ChildList()->begin(), n.ChildList()->end());
          },
          [](N& n, const std::optional<std::vector<NodePtr>>& children) {
            // Assigning nil removes the child array, which makes the getter report a leaf again.
            if (!children) return n.SetChildList(nullptr);
            // The size is tested before the copy into the fixed array, so a list of three nodes
            // throws and the present children remain.
            if (children->size() != N::QUAD_CHILD_COUNT)
              throw std::invalid_argument("ChildList takes " + std::to_string(N::QUAD_CHILD_COUNT) + " nodes, not " +
                                          std::to_string(children->size()));
            // A new array is filled and then swapped in, so the one the node held before is not
            // altered in place.
            auto a = std::make_shared<N::ChildArray>();
            std::copy(children->begin(), children->end(), a->begin());
            n.SetChildList(std::move(a));
          })
      .Method("IsContain", &N::IsContain);

  using TraverseDelegate = LuaDelegate<NodePtr, NodePtr, PolygonPtr, int32_t, int32_t>;
  // Add and IsBoxBlockPoint go through lambdas that fix the arguments a script passes. Traverse
  // converts the tree's raw node pointers into shared ones before the script sees them.
  Class<QuadTree>(s, "Core.QuadTree")
      .Ctor<>()
      .Ctor<float, float, float, float, int>()
      .Method("Init", &QuadTree::Init)
      .Method("Clear", &QuadTree::Clear)
      .Method("InitFromJson", &QuadTree::InitFromJson)
      .Method("InitFromFile", &QuadTree::InitFromFile)
      .Method("Add", [](QuadTree& t, const PolygonPtr& obj, int appointDeep) { return t.Add(obj, appointDeep); })
      // With an Engine.List the hits are appended to it; with nil the answer
      // is whether there is one.
      .Method("FindCollision", [](const QuadTree& t, const Polygon& collider,
                                  std::vector<PolygonPtr>& list) { return t.FindCollision(collider, &list); })
      .Method("FindCollision",
              [](const QuadTree& t, const Polygon& collider, const luabind::Value& list) {
                // This overload takes a raw Value, so it has to turn down everything except nil
                // itself. The error carries the argument's index and the type that was expected.
                if (!list.IsNil()) throw luabind::Mismatch{list.index, "Engine.List of Core.Polygon or nil"};
                return t.FindCollision(collider, nullptr);
              })
      .Method("IsBoxBlockPoint", [](const QuadTree& t, Vector2 pt) { return t.IsBoxBlockPoint(pt); })
      .Method("Traverse", [](const QuadTree& t, const TraverseDelegate& callback) {
        // The delegate is captured by reference, which holds only while this wrapper runs;
        // Traverse must call the visitor during the call and not store it. Shared lets a script
        // keep a node after the walk, and a null parent stays null.
        t.Traverse([&callback](QuadTreeNode* node, QuadTreeNode* parent, const PolygonPtr& obj, int deep, int region) {
          callback(Shared(node), Shared(parent), obj, deep, region);
        });
      });
}

void BindComponents(luabind::State& s) {
  // _Size and Size are two routes to the size: the first writes the member directly, the second
  // goes through SetSize. The centre, half sizes and axes are read-only.
  Class<OBBCollider2D>(s, "Core.OBBCollider2D")
      .Base<engine::Component>()
      .Component()
      .Field("_Size", &OBBCollider2D::_Size)
      .Property("Size", &OBBCollider2D::Size, &OBBCollider2D::SetSize)
      .Property("Center", &OBBCollider2D::Center)
      .Property("HalfWidth", &OBBCollider2D::HalfWidth)
      .Property("HalfHeight", &OBBCollider2D::HalfHeight)
      .Property("AxisX", &OBBCollider2D::AxisX)
      .Property("AxisY", &OBBCollider2D::AxisY)
      .Method("IsCollided", &OBBCollider2D::IsCollided)
      .Method("GetIntersectPoint", &OBBCollider2D::GetIntersectPoint);

  using Native::TriggerMesh;
  Class<TriggerMesh>(s, "Native.TriggerMesh")
      .Base<engine::Component>()
      .Component()
      .Property("Size", &TriggerMesh::Size, &TriggerMesh::SetSize)
      .Property("EdgeSize", &TriggerMesh::EdgeSize, &TriggerMesh::SetEdgeSize)
      .Property("UVEdgeSize", &TriggerMesh::UVEdgeSize, &TriggerMesh::SetUVEdgeSize)
      .Method("RefreshVertices", &TriggerMesh::RefreshVertices)
      // out vertices, uvs, triangles: local v, uv, tri = mesh:GetVertices()
      .Method("GetVertices", [](const TriggerMesh& m) {
        // The native call fills three vectors by reference; they are local, so each call gives the
        // script lists of its own and editing them does not change the mesh.
        std::vector<engine::Vector3> vertices;
        std::vector<Vector2> uvs;
        std::vector<int32_t> triangles;
        m.GetVertices(vertices, uvs, triangles);
        // The moves hand the buffers over without copying them. The tuple order is the order in
        // which Lua receives the results.
        return std::make_tuple(std::move(vertices), std::move(uvs), std::move(triangles));
      });

  Class<ColliderInfo>(s, "Core.ColliderInfo")
      .Base<engine::Component>()
      .Component()
      .Property("ID", &ColliderInfo::ID, &ColliderInfo::SetID);

  // DoorOffset has a getter alone, so a script that wants to change the offset writes the
  // _DoorOffset field.
  Class<DoorObject>(s, "Core.DoorObject")
      .Base<engine::Component>()
      .Component()
      .Field("_DoorOffset", &DoorObject::_DoorOffset)
      .Field("_DoorRight", &DoorObject::_DoorRight)
      .Field("_DoorLeft", &DoorObject::_DoorLeft)
      .Property("DoorOffset", &DoorObject::DoorOffset);
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.AABB -- an axis-aligned rectangle on the map plane, from its lower-left corner
Core.AABB() -- the empty rectangle at the origin
Core.AABB(x, y, width, height) -- the rectangle with lower-left corner (x, y)
Core.AABB.IsCollidedBox(box) -- whether an oriented box overlaps it
Core.AABB.IsContain(point) -- whether a point lies inside it, edges included
Core.AABB.IsContain(polygon) -- whether every point of a shape lies inside it
Core.AABB.AxisX -- (1, 0)
Core.AABB.AxisY -- (0, 1)
Core.AABB.Bottom -- the lower edge, y
Core.AABB.Center -- the centre
Core.AABB.HalfHeight -- half the height
Core.AABB.HalfWidth -- half the width
Core.AABB.Height -- the height
Core.AABB.Left -- the left edge, x
Core.AABB.Right -- the right edge, x + width
Core.AABB.Top -- the upper edge, y + height
Core.AABB.Width -- the width
Core.ColliderInfo -- an id on a collider object, for the scripts
Core.ColliderInfo.ID -- the id
Core.DoorObject -- a door of two leaves that a trigger mesh opens
Core.DoorObject.DoorOffset -- how far each leaf slides from the middle
Core.DoorObject._DoorLeft -- the left leaf
Core.DoorObject._DoorOffset -- how far each leaf slides (the field)
Core.DoorObject._DoorRight -- the right leaf
Core.OBBCollider2D -- an oriented rectangle in the world x-y plane, from its object's transform
Core.OBBCollider2D.GetIntersectPoint(other) -- where the line between the centres leaves the other rectangle, (0, 0) when it does not
Core.OBBCollider2D.IsCollided(other) -- whether the two rectangles overlap
Core.OBBCollider2D.AxisX -- the object's world right direction
Core.OBBCollider2D.AxisY -- the object's world up direction
Core.OBBCollider2D.Center -- the object's world position
Core.OBBCollider2D.HalfHeight -- half the height
Core.OBBCollider2D.HalfWidth -- half the width
Core.OBBCollider2D.Size -- the full size, centred on the object
Core.OBBCollider2D._Size -- the full size (the field)
Core.PolyBox -- a rectangle of any orientation: corners P0 to P3, counter-clockwise
Core.PolyBox() -- a box with all corners at the origin
Core.PolyBox.IsCollidedFast(other) -- whether two boxes overlap
Core.PolyBox.IsContainPoint(point) -- whether a point lies inside, edges included
Core.PolyBox.IsContainPolygon(polygon) -- whether every point of a shape lies inside
Core.PolyBox.AxisX -- the direction from P0 to P1
Core.PolyBox.AxisY -- the direction from P0 to P3
Core.PolyBox.Center -- the middle of P0 and P2
Core.PolyBox.HalfHeight -- half the distance from P0 to P3
Core.PolyBox.HalfWidth -- half the distance from P0 to P1
Core.PolyBox.P0 -- a corner
Core.PolyBox.P1 -- the next corner
Core.PolyBox.P2 -- the corner opposite P0
Core.PolyBox.P3 -- the last corner
Core.PolyCircle -- a circle
Core.PolyCircle() -- a circle of radius 0 at the origin
Core.PolyCircle.Center -- the centre
Core.PolyCircle.Radius -- the radius
Core.PolySegment -- a line segment
Core.PolySegment() -- a segment of both ends at the origin
Core.PolySegment.P0 -- one end
Core.PolySegment.P1 -- the other end
Core.PolyTriangle -- a triangle
Core.PolyTriangle() -- a triangle of all corners at the origin
Core.PolyTriangle.IsContainPoint(point) -- whether a point lies inside, edges included
Core.PolyTriangle.P0 -- a corner
Core.PolyTriangle.P1 -- a corner
Core.PolyTriangle.P2 -- a corner
Core.Polygon -- a convex shape of the quadtree and the box fog, tested against others by separating axes
Core.Polygon.IsOverlap(aMin, aMax, bMin, bMax) -- whether two ranges overlap (ends excluded)
Core.Polygon.GetAxes(axes, other) -- adds the shape's separating axes against another to a list
Core.Polygon.IsCollided(other) -- whether two shapes overlap
Core.Polygon.IsCollidedAABB(aabb) -- whether the shape overlaps a rectangle
Core.Polygon.Project(axis) -- the shape's extent along an axis, as min, max
Core.Polygon.AxisCount -- how many separating axes it has
Core.Polygon.ID -- an id the scripts give (a quadtree map's box id)
Core.Polygon.Point -- its points
Core.Polygon.PointCount -- how many points it has
Core.QuadTree -- a quadtree of shapes over a map rectangle, for collision and blocking queries
Core.QuadTree() -- a tree without a root (Init gives one)
Core.QuadTree(x, y, width, height, maxDeep) -- a tree over a rectangle, at most maxDeep levels
Core.QuadTree.Add(obj, appointDeep) -- stores a shape at the deepest node that holds it (or at level appointDeep; 0: automatic)
Core.QuadTree.Clear() -- drops the root and every shape
Core.QuadTree.FindCollision(collider, list) -- whether a shape overlaps any stored; the ones it overlaps go into the list
Core.QuadTree.FindCollision(collider, list) -- the same into a Lua table
Core.QuadTree.Init(x, y, maxWidth, maxHeight, maxDeep) -- a new root over a rectangle
Core.QuadTree.InitFromFile(filename) -- the tree of a quadtree map file read by name
Core.QuadTree.InitFromJson(jsonRoot) -- the tree of a quadtree map record
Core.QuadTree.IsBoxBlockPoint(point) -- whether a stored box contains a point
Core.QuadTree.Traverse(callback) -- calls function(node, parent, deep, region) for every node
Core.QuadTreeNode -- a node of a quadtree: its rectangle, its shapes and four children
Core.QuadTreeNode(aabb) -- a leaf over a rectangle
Core.QuadTreeNode.LB -- the slot of the lower-left child
Core.QuadTreeNode.LT -- the slot of the upper-left child
Core.QuadTreeNode.MIN_COUNT -- shapes a node holds before it splits
Core.QuadTreeNode.QUAD_CHILD_COUNT -- children of a split node (4)
Core.QuadTreeNode.RB -- the slot of the lower-right child
Core.QuadTreeNode.RT -- the slot of the upper-right child
Core.QuadTreeNode.IsContain(polygon) -- whether a shape lies within the node's rectangle
Core.QuadTreeNode.AABB -- the node's rectangle
Core.QuadTreeNode.ChildList -- the four children, or nil for a leaf
Core.QuadTreeNode.ObjList -- the shapes stored at this node
Native.QuadTreeJsonObj -- a box of a quadtree map file
Native.QuadTreeJsonObj() -- an empty box
Native.QuadTreeJsonObj.Deep -- the level to store it at (0: automatic)
Native.QuadTreeJsonObj.ID -- its id
Native.QuadTreeJsonObj.Points -- its four corners, counter-clockwise
Native.QuadTreeJsonPoint -- a point of a quadtree map file
Native.QuadTreeJsonPoint() -- the origin
Native.QuadTreeJsonPoint.x -- x
Native.QuadTreeJsonPoint.y -- y
Native.QuadTreeJsonRoot -- a quadtree map file: the root rectangle and its boxes
Native.QuadTreeJsonRoot() -- an empty map
Native.QuadTreeJsonRoot.FromJson(text) -- the map of a JSON text
Native.QuadTreeJsonRoot.CollisionObjs -- the boxes
Native.QuadTreeJsonRoot.Height -- the root rectangle's height
Native.QuadTreeJsonRoot.MinX -- the root rectangle's left edge
Native.QuadTreeJsonRoot.MinY -- the root rectangle's lower edge
Native.QuadTreeJsonRoot.Width -- the root rectangle's width
Native.TriggerMesh -- a box mesh with a border frame on its faces, for trigger areas
Native.TriggerMesh.GetVertices() -- the mesh's vertices, texture coordinates and triangle indices
Native.TriggerMesh.RefreshVertices() -- builds the mesh again from the sizes
Native.TriggerMesh.EdgeSize -- the frame's width on the faces, per axis
Native.TriggerMesh.Size -- the box's full size, centred on the object
Native.TriggerMesh.UVEdgeSize -- the frame's width in texture coordinates
)doc";

}  // namespace

void BindGeom(luabind::State& s) {
  s.Document(kApiDocs);
  BindShapes(s);
  BindMapRecords(s);
  BindQuadTree(s);
  BindComponents(s);
}

}  // namespace Core::Bindings
