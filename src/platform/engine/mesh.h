// Meshes and the components that show them: the mesh filter that holds a
// scene object's mesh, and the renderer that holds its material.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"

namespace engine {

// Axis-aligned bounds: centre and half extents.
struct Bounds {
  Vector3 center{};
  Vector3 extents{};
  Vector3 Min() const { return center - extents; }
  Vector3 Max() const { return center + extents; }
  Vector3 Size() const { return extents * 2; }
  constexpr bool operator==(const Bounds&) const = default;
};

class Mesh : public Object {
 public:
  static std::shared_ptr<Mesh> Create(std::string name = {});
  std::string TypeName() const override { return "Mesh"; }

  const std::vector<Vector3>& Vertices() const { return vertices_; }
  // Replacing the vertices drops triangles that would index past them.
  void SetVertices(std::vector<Vector3> v);
  const std::vector<Vector2>& UV() const { return uv_; }
  void SetUV(std::vector<Vector2> uv) {
    uv_ = std::move(uv);
    ++version_;
  }
  // The second texture coordinate set (the UI's uv1): empty, or one per
  // vertex. Text writes the glyph's atlas coordinates here as well as in UV.
  const std::vector<Vector2>& UV1() const { return uv1_; }
  void SetUV1(std::vector<Vector2> uv) {
    uv1_ = std::move(uv);
    ++version_;
  }
  // Per-vertex colours; empty, or one per vertex (white where missing).
  const std::vector<Color>& Colors() const { return colors_; }
  void SetColors(std::vector<Color> c) {
    colors_ = std::move(c);
    ++version_;
  }
  int VertexCount() const { return static_cast<int>(vertices_.size()); }
  const std::vector<int32_t>& Triangles() const { return triangles_; }
  // Indices must be a whole number of triples within the vertex array;
  // otherwise the mesh keeps its triangles and the call returns false.
  bool SetTriangles(std::vector<int32_t> t);
  // The trusted path for builders that guarantee whole triples within the
  // vertices (checked only in debug builds): swaps `v` and `t` in as the
  // vertices and triangles, handing back the arrays the mesh held so that
  // their storage is reused, drops uv, uv1 and colours, and sets the bounds.
  void SwapInGeometry(std::vector<Vector3>& v, std::vector<int32_t>& t, const Bounds& b);
  const Bounds& GetBounds() const { return bounds_; }
  void SetBounds(const Bounds& b) { bounds_ = b; }
  void RecalculateBounds();
  void Clear();
  // Counts changes of vertices, uv and triangles, for renderers that keep
  // the mesh on the GPU.
  uint64_t Version() const { return version_; }

 protected:
  explicit Mesh(std::string name) : Object(std::move(name)) {}

 private:
  std::vector<Vector3> vertices_;
  std::vector<Vector2> uv_;
  std::vector<Vector2> uv1_;
  std::vector<Color> colors_;
  std::vector<int32_t> triangles_;
  Bounds bounds_;
  uint64_t version_ = 1;
};

class Material : public Object {
 public:
  static std::shared_ptr<Material> Create(std::string name = {});
  std::string TypeName() const override { return "Material"; }

 protected:
  explicit Material(std::string name) : Object(std::move(name)) {}
};

class MeshFilter final : public Component {
 public:
  std::string TypeName() const override { return "MeshFilter"; }
  const std::shared_ptr<Mesh>& GetMesh() const { return mesh_; }
  void SetMesh(std::shared_ptr<Mesh> m) { mesh_ = std::move(m); }

 private:
  std::shared_ptr<Mesh> mesh_;
};

class MeshRenderer final : public Component {
 public:
  std::string TypeName() const override { return "MeshRenderer"; }
  const std::shared_ptr<Material>& GetMaterial() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }

 private:
  std::shared_ptr<Material> material_;
};

}  // namespace engine
