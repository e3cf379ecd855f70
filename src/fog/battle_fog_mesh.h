// The fog results as meshes: the grid fog's fan of visible triangles, the
// box fog's shadow triangles and the square round the box-fog viewer whose
// material fades the fog by distance. Each sits beside a mesh filter (which
// gets the component's mesh on creation) and a mesh renderer (whose material
// receives the shader properties). Nothing refreshes by itself: after the
// manager's Compute the scripts call RefreshVertices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fog/battle_fog_box_manager.h"
#include "fog/battle_fog_grid_manager.h"
#include "platform/content/assets.h"
#include "platform/engine/mesh.h"
#include "platform/engine/texture.h"

namespace Core {

// Registers the fog mesh components by type name. Idempotent.
void RegisterFogComponents();

// The grid fog's fan as vertex and index lists, one vertex per distinct cell
// (cell centres at height `showHeight`, world coordinates) with the viewer's
// cell as vertex 0, and the gap-filling triangles. Keeps its cell-to-vertex
// table between builds so that a build costs what the fan holds.
class GridFogFanBuilder {
 public:
  // The fan of `triangles` (cell pairs as the manager's Triangles holds them)
  // on the manager's grid round its compute origin; empty lists for fewer
  // than one pair. Vertices go through `worldToLocal`. Throws
  // std::out_of_range for a cell index outside the grid.
  void Build(const BattleFogGridManager& manager, std::span<const int32_t> triangles, float showHeight,
             const engine::Matrix4x4& worldToLocal);
  std::vector<engine::Vector3>& Vertices() { return vertices_; }
  std::vector<int32_t>& Indices() { return indices_; }
  // The bounds of the vertices, as engine::Mesh::RecalculateBounds finds them.
  engine::Bounds VertexBounds() const;

 private:
  [[noreturn]] static void OutsideGrid(int32_t pointIndex);

  engine::Vector3 lo_{}, hi_{};  // the corners of the vertices of the last build
  std::vector<engine::Vector3> vertices_;
  std::vector<int32_t> indices_;
  std::vector<int32_t> vertexOfCell_;  // -1 for a cell without a vertex yet
  // Per vertex, its cell's column and row and the cell (whose table entry
  // the next build resets).
  struct VertexCell {
    int32_t col, row, cell;
  };
  std::vector<VertexCell> cellOf_;
};

// The box fog's shadow triangles into `mesh` at `height`, the points used as
// local coordinates unchanged; the bounds round the viewer in the local space
// of `local`.
void BuildBoxFogMesh(engine::Mesh& mesh, const BattleFogBoxManager& manager, float height,
                     const engine::Transform& local);

class BattleFogGridMesh : public engine::Component {
 public:
  static constexpr const char* kTypeName = "BattleFogGridMesh";
  std::string TypeName() const override { return kTypeName; }
  // Copies the height; the scripts give each instance its manager.
  std::shared_ptr<engine::Component> Clone() const override;

  float ShowHeight() const { return _ShowHeight; }
  void SetShowHeight(float v) { _ShowHeight = v; }
  const std::shared_ptr<BattleFogGridManager>& BFManager() const { return _BFManager; }
  void SetBFManager(std::shared_ptr<BattleFogGridManager> m) { _BFManager = std::move(m); }
  const std::shared_ptr<engine::Mesh>& GetMesh() const { return _Mesh; }
  content::Material* GetMaterial() const;

  // Takes the sibling renderer's material and gives a new mesh to the sibling filter.
  void Awake() override;
  // Throws engine::NullReferenceError without a manager, or without a
  // material to take "_Radius".
  void RefreshVertices();

 private:
  float _ShowHeight = 0.966f;
  std::shared_ptr<BattleFogGridManager> _BFManager;
  std::shared_ptr<engine::Mesh> _Mesh;
  std::shared_ptr<engine::Material> _Material;
  int32_t _RadiusPropertyID = -1;
  GridFogFanBuilder fan_;
  // The transform's world-to-local matrix, kept while the scene revision and
  // the transform are those it was taken at.
  engine::Matrix4x4 worldToLocal_;
  uint64_t worldToLocalRevision_ = 0;
  const engine::Transform* worldToLocalOf_ = nullptr;
};

class BattleFogBoxMesh : public engine::Component {
 public:
  static constexpr const char* kTypeName = "BattleFogBoxMesh";
  std::string TypeName() const override { return kTypeName; }
  // Copies the height; the scripts give each instance its manager.
  std::shared_ptr<engine::Component> Clone() const override;

  float ShowHeight() const { return _ShowHeight; }
  void SetShowHeight(float v) { _ShowHeight = v; }
  const std::shared_ptr<BattleFogBoxManager>& BFManager() const { return _BFManager; }
  void SetBFManager(std::shared_ptr<BattleFogBoxManager> m) { _BFManager = std::move(m); }
  const std::shared_ptr<engine::Mesh>& GetMesh() const { return _Mesh; }

  void Awake() override;
  // Throws engine::NullReferenceError without a manager.
  void RefreshVertices();

 private:
  float _ShowHeight = 0.966f;
  std::shared_ptr<BattleFogBoxManager> _BFManager;
  std::shared_ptr<engine::Mesh> _Mesh;
};

class BattleFogBoxCircleMesh : public engine::Component {
 public:
  static constexpr const char* kTypeName = "BattleFogBoxCircleMesh";
  std::string TypeName() const override { return kTypeName; }
  // Copies the height; the scripts give each instance its manager (and texture).
  std::shared_ptr<engine::Component> Clone() const override;

  float ShowHeight() const { return _ShowHeight; }
  void SetShowHeight(float v) { _ShowHeight = v; }
  const std::shared_ptr<BattleFogBoxManager>& BFManager() const { return _BFManager; }
  void SetBFManager(std::shared_ptr<BattleFogBoxManager> m) { _BFManager = std::move(m); }
  const std::shared_ptr<engine::Texture2D>& BFTexture() const { return _BFTexture; }
  // Also sets "_FogTex" on the material; throws engine::NullReferenceError
  // when InitMaterial found none.
  void SetBFTexture(std::shared_ptr<engine::Texture2D> t);
  const std::shared_ptr<engine::Mesh>& GetMesh() const { return _Mesh; }
  content::Material* GetMaterial() const;

  void Awake() override;
  // Only the first call that finds a material takes it and the property ids.
  void InitMaterial();
  // Throws engine::NullReferenceError without a manager.
  void RefreshVertices();
  // Nothing without a manager; throws engine::NullReferenceError with a
  // manager but no material.
  void RefreshCenterAndRadius();

 private:
  float _ShowHeight = 0.966f;
  std::shared_ptr<BattleFogBoxManager> _BFManager;
  std::shared_ptr<engine::Texture2D> _BFTexture;
  std::shared_ptr<engine::Mesh> _Mesh;
  std::shared_ptr<engine::Material> _Material;
  int32_t _BFTexPropertyID = -1;
  int32_t _CenterAndRadiusSqrPropertyID = -1;
};

}  // namespace Core
