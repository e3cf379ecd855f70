/*
 * Builds a quadtree of shapes from JSON map records or single adds, and answers overlap and point
 * queries on it. The tree decides where a shape is stored and in what order hits are reported.
 * FindCollision does not walk it, but searches a flat index that BuildIndex derives from a
 * traversal when a query first needs it. A change to the tree must therefore drop that index, as
 * Init, Clear and the public Add do. IsBoxBlockPoint and Traverse work on the tree nodes
 * themselves.
 */
#include "geom/quad_tree.h"

#include <algorithm>
#include <cmath>

#include "geom/map_file.h"
#include "geom/map_json.h"

namespace Native {

using nlohmann::json;
using Core::mapjson::ArrayMember;
using Core::mapjson::ReadMember;

QuadTreeJsonRoot QuadTreeJsonRoot::FromJson(const std::string& text) {
  QuadTreeJsonRoot root;
  try {
    json j = json::parse(text);
    // Looking up a name in a JSON value that is not an object finds nothing, so without this check
    // a root of the wrong kind would pass as a map full of initial values.
    if (!j.is_object()) throw Core::MapFormatError("quadtree map: the root is not an object");
    ReadMember(j, "MinX", root.MinX);
    ReadMember(j, "MinY", root.MinY);
    ReadMember(j, "Width", root.Width);
    ReadMember(j, "Height", root.Height);
    if (const json::array_t* objs = ArrayMember(j, "CollisionObjs")) {
      for (const json& o : *objs) {
        if (!o.is_object()) throw Core::MapFormatError("quadtree map: a collision object is not an object");
        QuadTreeJsonObj obj;
        ReadMember(o, "Deep", obj.Deep);
        ReadMember(o, "ID", obj.ID);
        if (const json::array_t* pts = ArrayMember(o, "Points")) {
          for (const json& p : *pts) {
            if (!p.is_object()) throw Core::MapFormatError("quadtree map: a point is not an object");
            QuadTreeJsonPoint pt;
            ReadMember(p, "x", pt.x);
            ReadMember(p, "y", pt.y);
            obj.Points.push_back(pt);
          }
        }
        root.CollisionObjs.push_back(std::move(obj));
      }
    }
  } catch (const json::exception& e) {
    // Parser errors are turned into the one type callers expect. The MapFormatErrors thrown above
    // are not json exceptions and pass through unchanged.
    throw Core::MapFormatError(std::string("quadtree map: ") + e.what());
  }
  return root;
}

}  // namespace Native

namespace Core {

void QuadTree::Init(float x, float y, float maxWidth, float maxHeight, int maxDeep) {
  _Index.Reset();
  _MaxDeep = maxDeep;
  _Root = std::make_shared<QuadTreeNode>(AABB(x, y, maxWidth, maxHeight));
}

void QuadTree::Clear() {
  _Index.Reset();
  _MaxDeep = -1;
  _Root.reset();
}

void QuadTree::InitFromJson(const Native::QuadTreeJsonRoot& jsonRoot) {
  if (_Root) Clear();
  Init(jsonRoot.MinX, jsonRoot.MinY, jsonRoot.Width, jsonRoot.Height, 8);
  for (const auto& obj : jsonRoot.CollisionObjs) {
    // Checked before the four points are indexed; points beyond the fourth are ignored.
    if (obj.Points.size() < 4)
      throw IndexOutOfRangeError("quadtree map: box " + std::to_string(obj.ID) + " has " +
                                 std::to_string(obj.Points.size()) + " points, 4 are needed");
    auto box = std::make_shared<PolyBox>();
    box->SetID(obj.ID);
    box->SetP0({obj.Points[0].x, obj.Points[0].y});
    box->SetP1({obj.Points[1].x, obj.Points[1].y});
    box->SetP2({obj.Points[2].x, obj.Points[2].y});
    box->SetP3({obj.Points[3].x, obj.Points[3].y});
    // Goes straight to the recursive Add, since Init has just dropped the index. The record's Deep
    // is the level asked for, with the root as level 1.
    Add(_Root.get(), box, 1, obj.Deep);
  }
}

void QuadTree::InitFromFile(const std::string& filename) {
  std::optional<std::string> text = MapFileText::Load(filename);
  // Empty text is treated like an unreadable file. In both cases the previous map is cleared
  // first, so a failed load does not leave old shapes in use.
  if (!text || text->empty()) {
    Clear();
    throw MapFileError("quadtree map file could not be read: " + filename);
  }
  Native::QuadTreeJsonRoot root;
  try {
    root = Native::QuadTreeJsonRoot::FromJson(*text);
  } catch (...) {
    Clear();
    throw;
  }
  InitFromJson(root);
}

bool QuadTree::Add(const PolygonPtr& obj, int appointDeep) {
  if (!_Root || !obj) return false;
  // The index holds a copy of the bounds and the order, so it would miss the new shape if it were
  // kept.
  _Index.Reset();
  return Add(_Root.get(), obj, 1, appointDeep);
}

// Stores obj in node or below it, or returns false when node does not contain it. A positive
// appointDeep asks for that level and may go beyond _MaxDeep; zero lets the fill count and
// _MaxDeep decide; a negative value ignores the fill count. A shape that fits no quarter stays in
// the last node that contains it.
bool QuadTree::Add(QuadTreeNode* node, const PolygonPtr& obj, int deep, int appointDeep) {
  if (!node->IsContain(*obj)) return false;
  auto& list = node->ObjList();
  if (deep == appointDeep) {
    list.push_back(obj);
    return true;
  }
  // Children are tried before the fill count, so a node that has been split keeps only what fits
  // none of them.
  if (const auto& children = node->ChildList()) {
    for (auto& child : *children)
      if (child && Add(child.get(), obj, deep + 1, appointDeep)) return true;
  }
  if (appointDeep == 0 && list.size() <= QuadTreeNode::MIN_COUNT - 1) {
    list.push_back(obj);
    return true;
  }
  if (node->ChildList()) {
    list.push_back(obj);
    return true;
  }
  // The depth limit binds only shapes without an appointed level.
  if (appointDeep <= 0 && deep >= _MaxDeep) {
    list.push_back(obj);
    return true;
  }
  const AABB& r = node->GetAABB();
  const float x = r.Left(), y = r.Bottom(), w = r.Width(), h = r.Height();
  // The quarters share the middle lines. A node at (0,0) of 100 by 80 gives halves 50 and 40, so
  // LT starts at (0,40) and RB at (50,0).
  const float hw = w / 2, hh = h / 2;
  // A rectangle too small (or too large) to halve in floats has no quarters:
  // without this a degenerate shape with a deep request would split forever.
  if (!(hw > 0 && hw < w && hh > 0 && hh < h)) {
    list.push_back(obj);
    return true;
  }
  auto children = std::make_shared<QuadTreeNode::ChildArray>();
  (*children)[QuadTreeNode::LT] = std::make_shared<QuadTreeNode>(AABB(x, y + hh, hw, hh));
  (*children)[QuadTreeNode::RT] = std::make_shared<QuadTreeNode>(AABB(x + hw, y + hh, hw, hh));
  (*children)[QuadTreeNode::LB] = std::make_shared<QuadTreeNode>(AABB(x, y, hw, hh));
  (*children)[QuadTreeNode::RB] = std::make_shared<QuadTreeNode>(AABB(x + hw, y, hw, hh));
  node->SetChildList(children);
  bool taken = false;
  for (auto& child : *children) {
    if (!taken) taken = Add(child.get(), obj, deep + 1, appointDeep);
    // With automatic placement the shapes already held here move down too. With an appointed or
    // negative level they stay where they are.
    if (appointDeep == 0) {
      // Walking backwards keeps the remaining positions valid after an erase. obj is not in the
      // list yet, so it cannot be placed twice.
      for (size_t i = list.size(); i-- > 0;) {
        if (Add(child.get(), list[i], deep + 1, 0)) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (!taken) list.push_back(obj);
  return true;
}

namespace {

using IndexBox = QuadTree::Index::Box;

constexpr uint32_t kLeafSize = 8;
// Also sets the size of the search stack in FindCollision. Taking one node and adding up to four
// grows it by 3 a level, so 24 levels need at most 1 + 3 * 24 = 73 of its 104 entries.
constexpr int kIndexDepth = 24;

IndexBox Union(const IndexBox& a, const IndexBox& b) {
  return {std::min(a.minX, b.minX), std::max(a.maxX, b.maxX), std::min(a.minY, b.minY), std::max(a.maxY, b.maxY)};
}

// Whether a shape with bounds `b` may touch the query: its own test (the
// strict overlap of the x and y extents) for every collider, and for a
// circle the distance from the centre to the nearest point of the box, with
// a little room so that rounding never drops what the full test accepts.
struct Probe {
  IndexBox extent;
  bool circle = false;
  float cx = 0, cy = 0, reach2 = 0;

  bool MayTouch(const IndexBox& b) const {
    if (!(extent.maxX > b.minX && extent.minX < b.maxX && extent.maxY > b.minY && extent.minY < b.maxY)) return false;
    if (!circle) return true;
    // The distance on an axis is zero while the centre lies within the box's range. For a box from
    // 0 to 4 on both axes and the centre (7,8), dx is 3 and dy is 4, and 25 is compared with the
    // squared reach.
    const float dx = cx < b.minX ? b.minX - cx : (cx > b.maxX ? cx - b.maxX : 0.0f);
    const float dy = cy < b.minY ? b.minY - cy : (cy > b.maxY ? cy - b.maxY : 0.0f);
    return dx * dx + dy * dy <= reach2;
  }
};

// Sorts the shapes [first, last) into quarters of `cell` by their centres
// and fills node `at` for them, its children after it, recursively.
void BuildNode(QuadTree::Index& ix, std::vector<uint32_t>& perm, uint32_t first, uint32_t last, IndexBox cell,
               int depth, uint32_t at) {
  IndexBox all = ix.bounds[perm[first]];
  for (uint32_t i = first + 1; i < last; ++i) all = Union(all, ix.bounds[perm[i]]);
  // Every node starts as a leaf over its part of perm and stays one if it returns below. Nodes are
  // addressed by position, not by reference, because the later resize may move them.
  ix.nodes[at] = {all, first, last - first, 0, 0};
  const float mx = (cell.minX + cell.maxX) / 2, my = (cell.minY + cell.maxY) / 2;
  // The middle must lie strictly between the edges, or halving would make no progress. A map
  // without area thus ends as a single leaf.
  const bool splittable = mx > cell.minX && mx < cell.maxX && my > cell.minY && my < cell.maxY;
  if (last - first <= kLeafSize || depth >= kIndexDepth || !splittable) return;
  auto cx = [&](uint32_t k) { return (ix.bounds[k].minX + ix.bounds[k].maxX) / 2; };
  auto cy = [&](uint32_t k) { return (ix.bounds[k].minY + ix.bounds[k].maxY) / 2; };
  uint32_t* b = perm.data() + first;
  uint32_t* e = perm.data() + last;
  // Splits by x first and then each half by y, so the four quarters lie one after another in perm.
  // A centre exactly on a middle line goes to the higher side.
  uint32_t* xs = std::partition(b, e, [&](uint32_t k) { return cx(k) < mx; });
  uint32_t* y0 = std::partition(b, xs, [&](uint32_t k) { return cy(k) < my; });
  uint32_t* y1 = std::partition(xs, e, [&](uint32_t k) { return cy(k) < my; });
  // Quarter q covers cut[q] up to cut[q + 1], in the same order as cells. With 20 shapes split 5,
  // 0, 9 and 6, the cuts are 0, 5, 5, 14, 20 and the second quarter is empty.
  const uint32_t cut[5] = {first, static_cast<uint32_t>(y0 - perm.data()), static_cast<uint32_t>(xs - perm.data()),
                           static_cast<uint32_t>(y1 - perm.data()), last};
  const IndexBox cells[4] = {{cell.minX, mx, cell.minY, my},
                             {cell.minX, mx, my, cell.maxY},
                             {mx, cell.maxX, cell.minY, my},
                             {mx, cell.maxX, my, cell.maxY}};
  // Every centre in one quarter (shapes outside the map all land in a
  // corner): go on with that quarter in this same node.
  for (int q = 0; q < 4; ++q)
    if (cut[q] == first && cut[q + 1] == last) return BuildNode(ix, perm, first, last, cells[q], depth + 1, at);
  uint32_t n = 0;
  for (int q = 0; q < 4; ++q) n += cut[q + 1] > cut[q] ? 1 : 0;
  // Children get adjacent slots, reserved before any of them is filled, so child and childCount
  // are enough to find them. Empty quarters get no slot. The count becomes 0 because an inner
  // node's shapes are reached through its children.
  const uint32_t child = static_cast<uint32_t>(ix.nodes.size());
  ix.nodes.resize(ix.nodes.size() + n);
  ix.nodes[at].count = 0;
  ix.nodes[at].child = child;
  ix.nodes[at].childCount = n;
  uint32_t k = 0;
  for (int q = 0; q < 4; ++q)
    if (cut[q + 1] > cut[q]) BuildNode(ix, perm, cut[q], cut[q + 1], cells[q], depth + 1, child + k++);
}

}  // namespace

std::shared_ptr<const QuadTree::Index> QuadTree::IndexSlot::Get(const QuadTree& tree) const {
  // The lock is held during the build, so queries arriving together build the index once. The
  // returned pointer keeps an index alive for a running query even if the tree drops it meanwhile.
  std::lock_guard lk(_Mu);
  if (!_Built) _Built = tree.BuildIndex();
  return _Built;
}

std::shared_ptr<const QuadTree::Index> QuadTree::BuildIndex() const {
  auto ix = std::make_shared<Index>();
  // An index without nodes stands for an empty tree, and FindCollision reports no hit for it.
  if (!_Root) return ix;
  // Node order: what FindCollision reports its hits in.
  Traverse([&](QuadTreeNode*, QuadTreeNode*, const PolygonPtr& obj, int, int) {
    if (!obj) return;
    IndexBox b;
    obj->XYBounds(b.minX, b.maxX, b.minY, b.maxY);
    ix->bounds.push_back(b);
    ix->shapes.push_back(obj);
  });
  const uint32_t n = static_cast<uint32_t>(ix->shapes.size());
  if (n == 0) return ix;
  std::vector<uint32_t> perm(n);
  for (uint32_t i = 0; i < n; ++i) perm[i] = i;
  const AABB& r = _Root->GetAABB();
  ix->nodes.reserve(n / 2 + 8);
  ix->nodes.resize(1);
  BuildNode(*ix, perm, 0, n, {r.Left(), r.Right(), r.Bottom(), r.Top()}, 0, 0);
  // Shapes in leaf order, so that a leaf's shapes sit side by side.
  Index sorted;
  sorted.nodes = std::move(ix->nodes);
  sorted.bounds.reserve(n);
  sorted.shapes.reserve(n);
  sorted.order.reserve(n);
  // A node's first and count refer to positions in perm, so laying the shapes out in that order
  // makes them valid for these arrays. order keeps each shape's rank in the traversal: a perm of
  // 2, 0, 1 stores shape 2 first with rank 2.
  for (uint32_t k : perm) {
    sorted.bounds.push_back(ix->bounds[k]);
    sorted.shapes.push_back(std::move(ix->shapes[k]));
    sorted.order.push_back(k);
  }
  return std::make_shared<const Index>(std::move(sorted));
}

// Returns whether any shape overlaps the collider. Hits are appended to list, which is not
// cleared; with a null list the search stops at the first one.
bool QuadTree::FindCollision(const Polygon& collider, std::vector<PolygonPtr>* list) const {
  if (!_Root) return false;
  std::shared_ptr<const Index> ix = _Index.Get(*this);
  if (ix->nodes.empty()) return false;
  Probe probe;
  collider.Project({1, 0}, probe.extent.minX, probe.extent.maxX);
  collider.Project({0, 1}, probe.extent.minY, probe.extent.maxY);
  if (auto* c = dynamic_cast<const PolyCircle*>(&collider)) {
    const float r = std::fabs(c->Radius());
    // The extra room grows with radius and coordinates, as rounding errors do. Radius 2 at (10,5)
    // gives 2 + 0.0001 * 18 = 2.0018. A reach that is not finite turns the circle check off and
    // leaves the extent check.
    const float reach = r + 1e-4f * (r + std::fabs(c->Center().x) + std::fabs(c->Center().y) + 1);
    probe.circle = std::isfinite(reach);
    probe.cx = c->Center().x;
    probe.cy = c->Center().y;
    probe.reach2 = reach * reach;
  }
  // Hits as (rank in node order, shape); sorted back into node order.
  thread_local std::vector<std::pair<uint32_t, uint32_t>> hits;
  const size_t mark = hits.size();  // a nested query (from a shape's own test) appends after ours
  uint32_t stack[4 * kIndexDepth + 8];
  uint32_t top = 0;
  stack[top++] = 0;
  bool found = false;
  while (top) {
    const Index::Node& node = ix->nodes[stack[--top]];
    // A node's bounds enclose all shapes below it, so one failed check drops the whole branch.
    if (!probe.MayTouch(node.bounds)) continue;
    if (node.childCount) {
      for (uint32_t k = node.childCount; k-- > 0;) stack[top++] = node.child + k;
      continue;
    }
    for (uint32_t i = node.first, end = node.first + node.count; i < end; ++i) {
      if (!probe.MayTouch(ix->bounds[i])) continue;
      // The bounds only rule shapes out; the collider's own test decides.
      if (!collider.IsCollided(*ix->shapes[i])) continue;
      if (!list) {
        hits.resize(mark);
        return true;
      }
      hits.emplace_back(ix->order[i], i);
      found = true;
    }
  }
  // Partitioning mixes up the order of the shapes, so the hits are sorted by rank, which comes
  // first in the pair and is unique. Hits below mark belong to an outer query and are left alone.
  if (hits.size() - mark > 1) std::sort(hits.begin() + static_cast<std::ptrdiff_t>(mark), hits.end());
  for (size_t k = mark; k < hits.size(); ++k) list->push_back(ix->shapes[hits[k].second]);
  hits.resize(mark);
  return found;
}

bool QuadTree::IsBoxBlockPoint(engine::Vector2 pt) const {
  if (!_Root) return false;
  return IsBoxBlockPoint(_Root.get(), pt);
}

bool QuadTree::IsBoxBlockPoint(const QuadTreeNode* node, engine::Vector2 pt) const {
  // A shape below this node lies within its rectangle, so a point outside rules out the whole
  // branch.
  if (!node->GetAABB().IsContain(pt)) return false;
  // Only boxes can block a point; other shapes in the list are passed over.
  for (const auto& obj : node->ObjList())
    if (auto* box = dynamic_cast<const PolyBox*>(obj.get()); box && box->IsContainPoint(pt)) return true;
  if (const auto& children = node->ChildList())
    for (const auto& child : *children)
      if (child && IsBoxBlockPoint(child.get(), pt)) return true;
  return false;
}

void QuadTree::Traverse(const TraverseCallback& callback) const {
  if (!_Root || !callback) return;
  // Levels count from 1 as in Add. The root has no parent and gets region -1, while a child gets
  // its position in the child array. A node's own shapes come before those of its children.
  Traverse(_Root.get(), nullptr, 1, -1, callback);
}

void QuadTree::Traverse(QuadTreeNode* node, QuadTreeNode* parent, int deep, int region,
                        const TraverseCallback& callback) const {
  // The callback may add shapes to the tree while it runs: walk by index and
  // hold what is being visited.
  for (size_t i = 0; i < node->ObjList().size(); ++i) {
    PolygonPtr obj = node->ObjList()[i];
    callback(node, parent, obj, deep, region);
  }
  if (std::shared_ptr<QuadTreeNode::ChildArray> children = node->ChildList())
    for (int i = 0; i < QuadTreeNode::QUAD_CHILD_COUNT; ++i)
      if (QuadTreeNode* child = (*children)[i].get()) Traverse(child, node, deep + 1, i, callback);
}

}  // namespace Core
