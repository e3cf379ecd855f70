// Quadtree of convex shapes over a battle map, and its JSON map records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geom/aabb.h"
#include "geom/polygon.h"

namespace Native {

struct QuadTreeJsonPoint {
  float x = 0;
  float y = 0;
};

struct QuadTreeJsonObj {
  int32_t Deep = 0;
  int32_t ID = 0;
  std::vector<QuadTreeJsonPoint> Points;
};

struct QuadTreeJsonRoot {
  float MinX = 0;
  float MinY = 0;
  float Width = 0;
  float Height = 0;
  std::vector<QuadTreeJsonObj> CollisionObjs;

  // Maps a map file's text; throws MapFormatError when it is not JSON of this shape.
  static QuadTreeJsonRoot FromJson(const std::string& text);
};

}  // namespace Native

namespace Core {

using PolygonPtr = std::shared_ptr<Polygon>;

class QuadTreeNode : public std::enable_shared_from_this<QuadTreeNode> {
 public:
  static constexpr int LT = 0;
  static constexpr int RT = 1;
  static constexpr int LB = 2;
  static constexpr int RB = 3;
  static constexpr int QUAD_CHILD_COUNT = 4;
  static constexpr int MIN_COUNT = 8;

  using ChildArray = std::array<std::shared_ptr<QuadTreeNode>, QUAD_CHILD_COUNT>;

  explicit QuadTreeNode(const AABB& aabb) : _AABB(aabb) {}

  const AABB& GetAABB() const { return _AABB; }
  void SetAABB(const AABB& aabb) { _AABB = aabb; }
  std::vector<PolygonPtr>& ObjList() { return _ObjList; }
  const std::vector<PolygonPtr>& ObjList() const { return _ObjList; }
  // Null for a leaf.
  const std::shared_ptr<ChildArray>& ChildList() const { return _ChildList; }
  void SetChildList(std::shared_ptr<ChildArray> children) { _ChildList = std::move(children); }

  bool IsContain(const Polygon& obj) const { return _AABB.IsContain(obj); }

 private:
  AABB _AABB;
  std::vector<PolygonPtr> _ObjList;
  std::shared_ptr<ChildArray> _ChildList;
};

class QuadTree {
 public:
  // (node, parent, object, depth, region); parent is null and region -1 at the root.
  using TraverseCallback =
      std::function<void(QuadTreeNode* node, QuadTreeNode* parent, const PolygonPtr& obj, int deep, int region)>;

  QuadTree() = default;
  QuadTree(float x, float y, float maxWidth, float maxHeight, int maxDeep) { Init(x, y, maxWidth, maxHeight, maxDeep); }

  void Init(float x, float y, float maxWidth, float maxHeight, int maxDeep);
  void Clear();
  void InitFromJson(const Native::QuadTreeJsonRoot& jsonRoot);
  // Reads the map file through the map text loader; no text clears the tree
  // and throws MapFileError.
  void InitFromFile(const std::string& filename);

  // appointDeep: 0 automatic, > 0 that depth, < 0 as deep as the shape fits.
  bool Add(const PolygonPtr& obj, int appointDeep);
  // Appends every stored shape overlapping `collider` to `list`, in the order
  // of the nodes (a node's own shapes, then its children LT, RT, LB, RB);
  // with a null list answers whether there is one.
  //
  // Queries run on a search index of the stored shapes' bounds, built at the
  // first query after a change made through this tree (Init, Add, Clear,
  // InitFromJson, InitFromFile). A shape moved after it was added, or a node
  // list edited by hand, is seen by queries after Refresh().
  bool FindCollision(const Polygon& collider, std::vector<PolygonPtr>* list) const;
  // Takes the stored shapes and their bounds again at the next query.
  void Refresh() { _Index.Reset(); }
  bool IsBoxBlockPoint(engine::Vector2 pt) const;
  void Traverse(const TraverseCallback& callback) const;

  // The search index: every stored shape with its bounds, grouped by the
  // quarter of the map that holds its centre (a loose quadtree: a shape never
  // stays high up for straddling a split line), each group's bounds the
  // union of its shapes' bounds. Flat arrays, no pointers between nodes.
  struct Index {
    struct Box {
      float minX, maxX, minY, maxY;
    };
    struct Node {
      Box bounds;
      uint32_t first, count;       // shapes [first, first + count) when a leaf
      uint32_t child, childCount;  // children [child, child + childCount) otherwise
    };
    std::vector<Node> nodes;
    std::vector<Box> bounds;         // per shape, as Polygon::XYBounds gave it
    std::vector<PolygonPtr> shapes;  // parallel to bounds
    std::vector<uint32_t> order;     // the shape's rank in node order
  };
  // For hosts and tests: the root node, or null.
  QuadTreeNode* Root() const { return _Root.get(); }
  int MaxDeep() const { return _MaxDeep; }

 private:
  bool Add(QuadTreeNode* node, const PolygonPtr& obj, int deep, int appointDeep);
  // Holds the index of one tree; a copy of the tree builds its own.
  class IndexSlot {
   public:
    IndexSlot() = default;
    IndexSlot(const IndexSlot&) {}
    IndexSlot& operator=(const IndexSlot&) {
      Reset();
      return *this;
    }
    void Reset() {
      std::lock_guard lk(_Mu);
      _Built.reset();
    }
    std::shared_ptr<const Index> Get(const QuadTree& tree) const;

   private:
    mutable std::mutex _Mu;
    mutable std::shared_ptr<const Index> _Built;
  };
  std::shared_ptr<const Index> BuildIndex() const;
  bool IsBoxBlockPoint(const QuadTreeNode* node, engine::Vector2 pt) const;
  void Traverse(QuadTreeNode* node, QuadTreeNode* parent, int deep, int region,
                const TraverseCallback& callback) const;

  int _MaxDeep = -1;
  std::shared_ptr<QuadTreeNode> _Root;
  IndexSlot _Index;
};

}  // namespace Core
