#include "fog/battle_fog_mesh.h"

#include <stdexcept>
#include <string>

#include "platform/engine/debug.h"

namespace Core {

namespace {

using engine::Vector3;

// The affine part of a transform matrix applied to a point.
Vector3 Affine(const engine::Matrix4x4& t, Vector3 p) {
  return {t.m[0][0] * p.x + t.m[1][0] * p.y + t.m[2][0] * p.z + t.m[3][0],
          t.m[0][1] * p.x + t.m[1][1] * p.y + t.m[2][1] * p.z + t.m[3][1],
          t.m[0][2] * p.x + t.m[1][2] * p.y + t.m[2][2] * p.z + t.m[3][2]};
}

[[noreturn]] void NoManager(const char* where) {
  throw engine::NullReferenceError(std::string(where) + ": no BFManager is attached");
}

// Gives `mesh` to the sibling mesh filter, when there is one.
void GiveToFilter(engine::Component& c, const std::shared_ptr<engine::Mesh>& mesh) {
  if (engine::SceneObject* o = c.GetSceneObject())
    if (auto* filter = o->GetComponent<engine::MeshFilter>()) filter->SetMesh(mesh);
}

std::shared_ptr<engine::Material> SiblingMaterial(engine::Component& c) {
  if (engine::SceneObject* o = c.GetSceneObject())
    if (auto* r = o->GetComponent<engine::MeshRenderer>()) return r->GetMaterial();
  return nullptr;
}

// The bounds of the box meshes: a cube of side VisibleRadius round the viewer.
void SetViewerBounds(engine::Mesh& mesh, const BattleFogBoxManager& manager, const engine::Transform& local) {
  const engine::Vector2 p = manager.ComputePos();
  const float r = manager.VisibleRadius();
  mesh.SetBounds({Affine(local.WorldToLocalMatrix(), {p.x, 0, p.y}), Vector3{r, r, r} * 0.5f});
}

void SetMeshLists(engine::Mesh& mesh, std::vector<Vector3> vertices, std::vector<int32_t> indices) {
  mesh.Clear();
  mesh.SetVertices(std::move(vertices));
  mesh.SetTriangles(std::move(indices));  // built within the vertices
}

}  // namespace

void RegisterFogComponents() {
  engine::ComponentRegistry::Register(BattleFogGridMesh::kTypeName, [] { return std::make_shared<BattleFogGridMesh>(); });
  engine::ComponentRegistry::Register(BattleFogBoxMesh::kTypeName, [] { return std::make_shared<BattleFogBoxMesh>(); });
  engine::ComponentRegistry::Register(BattleFogBoxCircleMesh::kTypeName,
                                      [] { return std::make_shared<BattleFogBoxCircleMesh>(); });
}

// ---- the grid fog's fan ----

int32_t GridFogFanBuilder::AddVertex(int32_t pointIndex, const BattleFogGridManager& manager) {
  if (pointIndex < 0 || static_cast<size_t>(pointIndex) >= vertexOfCell_.size())
    throw std::out_of_range("BattleFogGridMesh: cell " + std::to_string(pointIndex) + " is outside the grid");
  int32_t& v = vertexOfCell_[pointIndex];
  if (v < 0) {
    const int32_t row = pointIndex / manager.XCount();
    const int32_t col = pointIndex - row * manager.XCount();
    const float g = manager.GridSize();
    const Vector3 world{manager.MinX() + g * col + g * 0.5f, height_, manager.MinY() + g * row + g * 0.5f};
    v = static_cast<int32_t>(vertices_.size());
    vertices_.push_back(Affine(worldToLocal_, world));
    cells_.push_back(pointIndex);
  }
  indices_.push_back(v);
  return v;
}

void GridFogFanBuilder::Build(const BattleFogGridManager& manager, std::span<const int32_t> tri, float showHeight,
                              const engine::Matrix4x4& worldToLocal) {
  for (int32_t c : cells_) vertexOfCell_[c] = -1;
  cells_.clear();
  vertices_.clear();
  indices_.clear();
  const size_t n = tri.size();
  if (n < 2) return;
  height_ = showHeight;
  worldToLocal_ = worldToLocal;
  const int32_t xCount = manager.XCount();
  const size_t cellCount = xCount > 0 && manager.YCount() > 0
                               ? static_cast<size_t>(xCount) * static_cast<size_t>(manager.YCount())
                               : 0;
  if (vertexOfCell_.size() != cellCount) vertexOfCell_.assign(cellCount, -1);

  const int32_t origin = manager.ComputeOriginX() + manager.ComputeOriginY() * xCount;
  const int32_t o = AddVertex(origin, manager);
  indices_.pop_back();  // the origin's vertex only
  const int32_t originRow = origin / xCount, originCol = origin - originRow * xCount;
  auto colRow = [xCount](int32_t cell, int32_t& col, int32_t& row) {
    row = cell / xCount;
    col = cell - row * xCount;
  };
  const size_t pairs = n / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const int32_t a = tri[2 * i], b = tri[2 * i + 1];
    indices_.push_back(o);
    AddVertex(a, manager);
    AddVertex(b, manager);
    if (n < 4) continue;
    const size_t j = i + 1 < pairs ? i + 1 : 0;
    if (tri[2 * j] != b) continue;
    const int32_t c = tri[2 * j + 1];
    int32_t ac, ar, bc, br, cc, cr;
    colRow(a, ac, ar);
    colRow(b, bc, br);
    colRow(c, cc, cr);
    const int64_t s0x = ac - originCol, s0y = ar - originRow;
    const int64_t dot2 = s0x * (cc - bc) + s0y * (cr - br);
    const int64_t dot1 = s0x * (bc - ac) + s0y * (br - ar);
    if (dot2 > dot1) {
      indices_.push_back(o);
      AddVertex(a, manager);
      AddVertex(c, manager);
    }
  }
}

// ---- BattleFogGridMesh ----

content::Material* BattleFogGridMesh::GetMaterial() const { return dynamic_cast<content::Material*>(_Material.get()); }

void BattleFogGridMesh::Awake() {
  _Mesh = engine::Mesh::Create();
  GiveToFilter(*this, _Mesh);
  _Material = SiblingMaterial(*this);
  _RadiusPropertyID = content::Shader::PropertyToID("_Radius");
}

void BattleFogGridMesh::RefreshVertices() {
  if (!_BFManager) NoManager("BattleFogGridMesh.RefreshVertices");
  content::Material* m = GetMaterial();
  if (!m) throw engine::NullReferenceError("BattleFogGridMesh.RefreshVertices: the mesh renderer had no material");
  if (!_Mesh) Awake();
  m->SetFloat(_RadiusPropertyID, _BFManager->VisibleRadius());
  fan_.Build(*_BFManager, _BFManager->Triangles(), _ShowHeight, GetTransform()->WorldToLocalMatrix());
  SetMeshLists(*_Mesh, fan_.Vertices(), fan_.Indices());
  _Mesh->RecalculateBounds();
}

// ---- BattleFogBoxMesh ----

void BuildBoxFogMesh(engine::Mesh& mesh, const BattleFogBoxManager& manager, float height,
                     const engine::Transform& local) {
  std::vector<Vector3> vertices;
  vertices.reserve(manager.TrianglePoints().size());
  for (const engine::Vector2& p : manager.TrianglePoints()) vertices.push_back({p.x, height, p.y});
  SetMeshLists(mesh, std::move(vertices), manager.TriangleIndices());
  SetViewerBounds(mesh, manager, local);
}

void BattleFogBoxMesh::Awake() {
  _Mesh = engine::Mesh::Create();
  GiveToFilter(*this, _Mesh);
}

void BattleFogBoxMesh::RefreshVertices() {
  if (!_BFManager) NoManager("BattleFogBoxMesh.RefreshVertices");
  if (!_Mesh) Awake();
  BuildBoxFogMesh(*_Mesh, *_BFManager, _ShowHeight, *GetTransform());
}

// ---- BattleFogBoxCircleMesh ----

content::Material* BattleFogBoxCircleMesh::GetMaterial() const {
  return dynamic_cast<content::Material*>(_Material.get());
}

void BattleFogBoxCircleMesh::Awake() {
  _Mesh = engine::Mesh::Create();
  GiveToFilter(*this, _Mesh);
}

void BattleFogBoxCircleMesh::InitMaterial() {
  if (_Material) return;
  _Material = SiblingMaterial(*this);
  if (!_Material) return;
  _BFTexPropertyID = content::Shader::PropertyToID("_FogTex");
  _CenterAndRadiusSqrPropertyID = content::Shader::PropertyToID("_CenterAndRadius");
}

void BattleFogBoxCircleMesh::SetBFTexture(std::shared_ptr<engine::Texture2D> t) {
  content::Material* m = GetMaterial();
  if (!m) throw engine::NullReferenceError("BattleFogBoxCircleMesh.BFTexture: no material; call InitMaterial first");
  _BFTexture = std::move(t);
  m->SetTexture(_BFTexPropertyID, _BFTexture.get());
}

void BattleFogBoxCircleMesh::RefreshVertices() {
  if (!_BFManager) NoManager("BattleFogBoxCircleMesh.RefreshVertices");
  if (!_Mesh) Awake();
  const engine::Vector2 p = _BFManager->ComputePos();
  const float s = _BFManager->ShadowRadius(), h = _ShowHeight;
  SetMeshLists(*_Mesh, {{p.x - s, h, p.y - s}, {p.x - s, h, p.y + s}, {p.x + s, h, p.y + s}, {p.x + s, h, p.y - s}},
               {0, 1, 2, 0, 2, 3});
  SetViewerBounds(*_Mesh, *_BFManager, *GetTransform());
}

void BattleFogBoxCircleMesh::RefreshCenterAndRadius() {
  if (!_BFManager) return;
  content::Material* m = GetMaterial();
  if (!m)
    throw engine::NullReferenceError("BattleFogBoxCircleMesh.RefreshCenterAndRadius: no material; call InitMaterial first");
  const engine::Vector2 p = _BFManager->ComputePos();
  const float start = _BFManager->FadeStartRadius();
  m->SetVector(_CenterAndRadiusSqrPropertyID, {p.x, p.y, start, _BFManager->FadeEndRadius() - start});
}

}  // namespace Core
