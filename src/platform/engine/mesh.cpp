/*
 * Creates meshes and materials and changes mesh geometry while keeping triangle indices inside the
 * vertex array. Vertices go in before triangles, because SetTriangles checks against the current
 * vertices. Changes to the geometry raise the version that renderers compare, but SetVertices
 * leaves the bounds alone, so RecalculateBounds has to follow it when they matter.
 */
#include "platform/engine/mesh.h"

#include <algorithm>
#include <cassert>

namespace engine {

namespace {
// Gives make_shared a public constructor to call, since Mesh and Material keep theirs protected.
template <class T>
struct Enabler : T {
  explicit Enabler(std::string n) : T(std::move(n)) {}
};
}  // namespace

std::shared_ptr<Mesh> Mesh::Create(std::string name) { return std::make_shared<Enabler<Mesh>>(std::move(name)); }

std::shared_ptr<Material> Material::Create(std::string name) {
  return std::make_shared<Enabler<Material>>(std::move(name));
}

void Mesh::SetVertices(std::vector<Vector3> v) {
  vertices_ = std::move(v);
  ++version_;
  const auto n = static_cast<int32_t>(vertices_.size());
  // One index out of range drops the whole list: going from 4 to 3 vertices clears {0, 1, 2, 0, 2,
  // 3}.
  if (std::any_of(triangles_.begin(), triangles_.end(), [n](int32_t i) { return i < 0 || i >= n; }))
    triangles_.clear();
}

bool Mesh::SetTriangles(std::vector<int32_t> t) {
  const auto n = static_cast<int32_t>(vertices_.size());
  if (t.size() % 3 != 0 || std::any_of(t.begin(), t.end(), [n](int32_t i) { return i < 0 || i >= n; }))
    return false;
  triangles_ = std::move(t);
  ++version_;
  return true;
}

void Mesh::SwapInGeometry(std::vector<Vector3>& v, std::vector<int32_t>& t, const Bounds& b) {
#ifndef NDEBUG
  const auto n = static_cast<int32_t>(v.size());
  assert(t.size() % 3 == 0 && std::none_of(t.begin(), t.end(), [n](int32_t i) { return i < 0 || i >= n; }));
#endif
  vertices_.swap(v);
  triangles_.swap(t);
  // These arrays run parallel to the old vertices, so they cannot outlive them.
  uv_.clear();
  uv1_.clear();
  colors_.clear();
  bounds_ = b;
  ++version_;
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  // Starting from a vertex rather than from zero keeps the origin out of the box of a mesh that
  // lies away from it.
  Vector3 lo = vertices_[0], hi = vertices_[0];
  for (const Vector3& p : vertices_) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  bounds_.center = (lo + hi) * 0.5f;
  bounds_.extents = (hi - lo) * 0.5f;
}

void Mesh::Clear() {
  vertices_.clear();
  uv_.clear();
  uv1_.clear();
  colors_.clear();
  triangles_.clear();
  bounds_ = {};
  ++version_;
}

}  // namespace engine
