#include "geom/quad_tree.h"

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
    throw Core::MapFormatError(std::string("quadtree map: ") + e.what());
  }
  return root;
}

}  // namespace Native

namespace Core {

void QuadTree::Init(float x, float y, float maxWidth, float maxHeight, int maxDeep) {
  _MaxDeep = maxDeep;
  _Root = std::make_shared<QuadTreeNode>(AABB(x, y, maxWidth, maxHeight));
}

void QuadTree::Clear() {
  _MaxDeep = -1;
  _Root.reset();
}

void QuadTree::InitFromJson(const Native::QuadTreeJsonRoot& jsonRoot) {
  if (_Root) Clear();
  Init(jsonRoot.MinX, jsonRoot.MinY, jsonRoot.Width, jsonRoot.Height, 8);
  for (const auto& obj : jsonRoot.CollisionObjs) {
    if (obj.Points.size() < 4)
      throw IndexOutOfRangeError("quadtree map: box " + std::to_string(obj.ID) + " has " +
                                 std::to_string(obj.Points.size()) + " points, 4 are needed");
    auto box = std::make_shared<PolyBox>();
    box->SetID(obj.ID);
    box->SetP0({obj.Points[0].x, obj.Points[0].y});
    box->SetP1({obj.Points[1].x, obj.Points[1].y});
    box->SetP2({obj.Points[2].x, obj.Points[2].y});
    box->SetP3({obj.Points[3].x, obj.Points[3].y});
    Add(_Root.get(), box, 1, obj.Deep);
  }
}

void QuadTree::InitFromFile(const std::string& filename) {
  std::optional<std::string> text = MapFileText::Load(filename);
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
  return Add(_Root.get(), obj, 1, appointDeep);
}

bool QuadTree::Add(QuadTreeNode* node, const PolygonPtr& obj, int deep, int appointDeep) {
  if (!node->IsContain(*obj)) return false;
  auto& list = node->ObjList();
  if (deep == appointDeep) {
    list.push_back(obj);
    return true;
  }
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
  if (appointDeep <= 0 && deep >= _MaxDeep) {
    list.push_back(obj);
    return true;
  }
  const AABB& r = node->GetAABB();
  const float x = r.Left(), y = r.Bottom(), w = r.Width(), h = r.Height();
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
    if (appointDeep == 0) {
      for (size_t i = list.size(); i-- > 0;) {
        if (Add(child.get(), list[i], deep + 1, 0)) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (!taken) list.push_back(obj);
  return true;
}

bool QuadTree::FindCollision(const Polygon& collider, std::vector<PolygonPtr>* list) const {
  if (!_Root) return false;
  Extent e;
  collider.Project({1, 0}, e.minX, e.maxX);
  collider.Project({0, 1}, e.minY, e.maxY);
  return FindCollision(_Root.get(), collider, e, list);
}

bool QuadTree::FindCollision(const QuadTreeNode* node, const Polygon& collider, const Extent& extent,
                             std::vector<PolygonPtr>* list) const {
  const AABB& r = node->GetAABB();
  if (!Polygon::IsOverlap(extent.minX, extent.maxX, r.Left(), r.Right()) ||
      !Polygon::IsOverlap(extent.minY, extent.maxY, r.Bottom(), r.Top()))
    return false;
  if (!collider.IsCollidedAABB(r)) return false;
  // Shapes are never null: Add refuses them.
  bool hit = false;
  const auto& objs = node->ObjList();
  const size_t n = objs.size();
  for (size_t i = 0; i < n; ++i) {
    // The x and y axes separate shapes whose bounds do not overlap: a cheap
    // first look before the full test (bounds are taken now, as shapes may
    // have moved since they were added).
    float x0, x1, y0, y1;
    objs[i]->XYBounds(x0, x1, y0, y1);
    if (!Polygon::IsOverlap(extent.minX, extent.maxX, x0, x1) || !Polygon::IsOverlap(extent.minY, extent.maxY, y0, y1))
      continue;
    if (collider.IsCollided(*objs[i])) {
      if (!list) return true;
      list->push_back(objs[i]);
      hit = true;
    }
  }
  const auto& children = node->ChildList();
  if (!children) return hit;
  for (const auto& child : *children) {
    if (child && FindCollision(child.get(), collider, extent, list)) {
      if (!list) return true;
      hit = true;
    }
  }
  return hit;
}

bool QuadTree::IsBoxBlockPoint(engine::Vector2 pt) const {
  if (!_Root) return false;
  return IsBoxBlockPoint(_Root.get(), pt);
}

bool QuadTree::IsBoxBlockPoint(const QuadTreeNode* node, engine::Vector2 pt) const {
  if (!node->GetAABB().IsContain(pt)) return false;
  for (const auto& obj : node->ObjList())
    if (auto* box = dynamic_cast<const PolyBox*>(obj.get()); box && box->IsContainPoint(pt)) return true;
  if (const auto& children = node->ChildList())
    for (const auto& child : *children)
      if (child && IsBoxBlockPoint(child.get(), pt)) return true;
  return false;
}

void QuadTree::Traverse(const TraverseCallback& callback) const {
  if (!_Root || !callback) return;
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
