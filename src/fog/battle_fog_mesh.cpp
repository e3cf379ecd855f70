/*
 * Turns the fog managers' results into engine meshes and material properties. The grid path feeds
 * the manager's cell pairs to a fan builder, which makes one vertex per cell and swaps its lists
 * into the mesh. The box paths copy the shadow triangles or lay out one square, then set bounds
 * round the viewer. Each component holds its mesh, made in Awake, and reads its manager only when
 * a refresh is called, so the manager's Compute has to come first. The managers work in a plane
 * whose y becomes the mesh's z.
 */
#include "fog/battle_fog_mesh.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/engine/debug.h"

namespace Core {

namespace {

using engine::Vector3;

// The affine part of a transform matrix applied to a point.
Vector3 Affine(const engine::Matrix4x4& t, Vector3 p) {
  // The first index of m is the column, so m[3] is the translation. The fourth row is left out and
  // there is no perspective divide.
  return {t.m[0][0] * p.x + t.m[1][0] * p.y + t.m[2][0] * p.z + t.m[3][0],
          t.m[0][1] * p.x + t.m[1][1] * p.y + t.m[2][1] * p.z + t.m[3][1],
          t.m[0][2] * p.x + t.m[1][2] * p.y + t.m[2][2] * p.z + t.m[3][2]};
}

// The comparison is exact: a nearly identical matrix counts as a real transform and merely costs
// the multiplication.
bool IsIdentity(const engine::Matrix4x4& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (t.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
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
  // Bounds take a centre and half sizes, hence the 0.5. Only the centre goes through the matrix;
  // the half sizes stay unscaled and unrotated.
  mesh.SetBounds({Affine(local.WorldToLocalMatrix(), {p.x, 0, p.y}), Vector3{r, r, r} * 0.5f});
}

void SetMeshLists(engine::Mesh& mesh, std::vector<Vector3> vertices, std::vector<int32_t> indices) {
  // Clearing first keeps the old indices from standing beside a new, perhaps shorter, vertex list.
  mesh.Clear();
  mesh.SetVertices(std::move(vertices));
  mesh.SetTriangles(std::move(indices));  // built within the vertices
}

// A new component of the same kind at the same height.
template <class T>
std::shared_ptr<engine::Component> WithHeightOf(const T& from) {
  auto c = std::make_shared<T>();
  c->SetShowHeight(from.ShowHeight());
  return c;
}

}  // namespace

void RegisterFogComponents() {
  engine::ComponentRegistry::Register(BattleFogGridMesh::kTypeName, [] { return std::make_shared<BattleFogGridMesh>(); });
  engine::ComponentRegistry::Register(BattleFogBoxMesh::kTypeName, [] { return std::make_shared<BattleFogBoxMesh>(); });
  engine::ComponentRegistry::Register(BattleFogBoxCircleMesh::kTypeName,
                                      [] { return std::make_shared<BattleFogBoxCircleMesh>(); });
}

// ---- the grid fog's fan ----

void GridFogFanBuilder::OutsideGrid(int32_t pointIndex) {
  throw std::out_of_range("BattleFogGridMesh: cell " + std::to_string(pointIndex) + " is outside the grid");
}

engine::Bounds GridFogFanBuilder::VertexBounds() const {
  // Build returns early for an empty fan without touching lo_ and hi_, so they may still hold an
  // earlier fan's corners.
  if (vertices_.empty()) return {};
  return {(lo_ + hi_) * 0.5f, (hi_ - lo_) * 0.5f};
}

void GridFogFanBuilder::Build(const BattleFogGridManager& manager, std::span<const int32_t> tri, float showHeight,
                              const engine::Matrix4x4& worldToLocal) {
  // Resets just the entries the last build set, which costs the size of the fan and not of the
  // grid. It must precede both the clearing of cellOf_ and any resizing of the table, and it does
  // not rely on vertices_, which the mesh may have swapped.
  for (const VertexCell& c : cellOf_) vertexOfCell_[c.cell] = -1;
  cellOf_.clear();
  vertices_.clear();
  indices_.clear();
  const size_t n = tri.size();
  if (n < 2) return;
  const int32_t xc = manager.XCount();
  // A grid without columns or rows counts zero cells, so the range check in `vertex` rejects every
  // cell before anything is divided by xc.
  const size_t cellCount = xc > 0 && manager.YCount() > 0
                               ? static_cast<size_t>(xc) * static_cast<size_t>(manager.YCount())
                               : 0;
  if (vertexOfCell_.size() != cellCount) vertexOfCell_.assign(cellCount, -1);
  // At most one vertex per listed cell and the origin, two triangles per pair.
  vertices_.reserve(n + 1);
  cellOf_.reserve(n + 1);
  indices_.reserve(3 * n);

  // The grid, the transform and the bounds so far stay in locals, and the
  // lookup of a cell's vertex is inlined into the loop.
  int32_t* const vertexOf = vertexOfCell_.data();
  const float minX = manager.MinX(), minY = manager.MinY(), grid = manager.GridSize();
  const bool toLocal = !IsIdentity(worldToLocal);
  Vector3 lo{}, hi{};
  // The cell's vertex, made when the cell has none yet.
  auto vertex = [&](int32_t cell) __attribute__((always_inline)) -> int32_t {
    // The unsigned cast lets one comparison catch negative cells too: -1 becomes 4294967295.
    if (static_cast<uint32_t>(cell) >= cellCount) OutsideGrid(cell);
    int32_t& v = vertexOf[cell];
    if (v >= 0) return v;
    // With 10 columns, cell 23 is row 2, column 3; for a grid size of 2 and minimums of 0 its
    // centre is x = 7, z = 5.
    const int32_t row = cell / xc;
    const int32_t col = cell - row * xc;
    const Vector3 world{minX + grid * col + grid * 0.5f, showHeight, minY + grid * row + grid * 0.5f};
    const Vector3 p = toLocal ? Affine(worldToLocal, world) : world;
    // The first vertex seeds both corners; starting from the zero vectors would stretch the bounds
    // to the origin.
    if (vertices_.empty()) {
      lo = hi = p;
    } else {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    v = static_cast<int32_t>(vertices_.size());
    vertices_.push_back(p);
    cellOf_.push_back({col, row, cell});
    return v;
  };
  auto triangle = [&](int32_t a, int32_t b, int32_t c) {
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
  };

  // Made before any pair so that the viewer's cell is vertex 0. SetVisibleRadius puts the compute
  // origin at -1, -1, which gives a negative cell here and throws, so Compute must run again
  // before a non-empty fan is built.
  const int32_t o = vertex(manager.ComputeOriginX() + manager.ComputeOriginY() * xc);
  const VertexCell oc = cellOf_[o];
  // An odd index left at the end is ignored.
  const size_t pairs = n / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const int32_t a = tri[2 * i], b = tri[2 * i + 1];
    const int32_t va = vertex(a);
    const int32_t vb = vertex(b);
    triangle(o, va, vb);
    // A lone pair has no following pair to make a turn with.
    if (n < 4) continue;
    // The last pair wraps round to the first, closing the fan. A gap is considered only where the
    // next pair starts at the cell this one ends at.
    const size_t j = i + 1 < pairs ? i + 1 : 0;
    if (tri[2 * j] != b) continue;
    // The turn at b in grid steps: s0 = a - origin, s1 = b - a, s2 = c - b.
    const int32_t c = tri[2 * j + 1];
    int32_t ccol, crow;
    // A cell that already has a vertex has its column and row stored, which saves the division.
    if (static_cast<uint32_t>(c) < cellCount && vertexOf[c] >= 0) {
      const VertexCell& vc = cellOf_[vertexOf[c]];
      ccol = vc.col;
      crow = vc.row;
    } else {
      crow = c / xc;
      ccol = c - crow * xc;
    }
    const VertexCell &ac = cellOf_[va], &bc = cellOf_[vb];
    const int64_t s0x = ac.col - oc.col, s0y = ac.row - oc.row;
    const int64_t dot2 = s0x * (ccol - bc.col) + s0y * (crow - bc.row);
    const int64_t dot1 = s0x * (bc.col - ac.col) + s0y * (bc.row - ac.row);
    // Fills the notch at b when the outline turns outward there, measured along the direction from
    // the viewer to a. With the viewer at (0,0), a (0,3), b (1,2) and c (2,2), dot1 is -3 and dot2
    // is 0, so the triangle viewer, a, c is added. With b at (1,3) they are 0 and -3, and nothing
    // is added.
    if (dot2 > dot1) triangle(o, va, vertex(c));
  }
  lo_ = lo;
  hi_ = hi;
}

// ---- BattleFogGridMesh ----

content::Material* BattleFogGridMesh::GetMaterial() const { return dynamic_cast<content::Material*>(_Material.get()); }

std::shared_ptr<engine::Component> BattleFogGridMesh::Clone() const { return WithHeightOf(*this); }

void BattleFogGridMesh::Awake() {
  _Mesh = engine::Mesh::Create();
  GiveToFilter(*this, _Mesh);
  _Material = SiblingMaterial(*this);
  _RadiusPropertyID = content::Shader::PropertyToID("_Radius");
}

void BattleFogGridMesh::RefreshVertices() {
  if (!_BFManager) NoManager("BattleFogGridMesh.RefreshVertices");
  // The material is taken in Awake, so Awake has to run before the first refresh.
  content::Material* m = GetMaterial();
  if (!m) throw engine::NullReferenceError("BattleFogGridMesh.RefreshVertices: the mesh renderer had no material");
  if (!_Mesh) Awake();
  m->SetFloat(_RadiusPropertyID, _BFManager->VisibleRadius());
  const engine::Transform* t = GetTransform();
  // The stored transform starts as null, so the first refresh reads the matrix. Later ones reuse
  // it, relying on the scene revision to change whenever the transform's matrix may have.
  if (t != worldToLocalOf_ || engine::SceneRevision() != worldToLocalRevision_) {
    worldToLocal_ = t->WorldToLocalMatrix();
    worldToLocalOf_ = t;
    worldToLocalRevision_ = engine::SceneRevision();
  }
  fan_.Build(*_BFManager, _BFManager->Triangles(), _ShowHeight, worldToLocal_);
  // The builder makes whole triples within its vertices.
  _Mesh->SwapInGeometry(fan_.Vertices(), fan_.Indices(), fan_.VertexBounds());
}

// ---- BattleFogBoxMesh ----

void BuildBoxFogMesh(engine::Mesh& mesh, const BattleFogBoxManager& manager, float height,
                     const engine::Transform& local) {
  std::vector<Vector3> vertices;
  vertices.reserve(manager.TrianglePoints().size());
  for (const engine::Vector2& p : manager.TrianglePoints()) vertices.push_back({p.x, height, p.y});
  // The indices are passed by value, so the manager's own list is copied and stays intact.
  SetMeshLists(mesh, std::move(vertices), manager.TriangleIndices());
  SetViewerBounds(mesh, manager, local);
}

std::shared_ptr<engine::Component> BattleFogBoxMesh::Clone() const { return WithHeightOf(*this); }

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
  // The cast gives null both for no material and for one of another kind, so the callers' single
  // null check covers both.
  return dynamic_cast<content::Material*>(_Material.get());
}

std::shared_ptr<engine::Component> BattleFogBoxCircleMesh::Clone() const { return WithHeightOf(*this); }

void BattleFogBoxCircleMesh::Awake() {
  _Mesh = engine::Mesh::Create();
  GiveToFilter(*this, _Mesh);
}

void BattleFogBoxCircleMesh::InitMaterial() {
  if (_Material) return;
  _Material = SiblingMaterial(*this);
  // Leaves the property ids unset, so a later call can try again once the renderer has a material.
  if (!_Material) return;
  _BFTexPropertyID = content::Shader::PropertyToID("_FogTex");
  _CenterAndRadiusSqrPropertyID = content::Shader::PropertyToID("_CenterAndRadius");
}

void BattleFogBoxCircleMesh::SetBFTexture(std::shared_ptr<engine::Texture2D> t) {
  content::Material* m = GetMaterial();
  if (!m) throw engine::NullReferenceError("BattleFogBoxCircleMesh.BFTexture: no material; call InitMaterial first");
  // Stored only after the material check, so a throw keeps the previous texture. The component
  // holds the shared ownership while the material is given a raw pointer.
  _BFTexture = std::move(t);
  m->SetTexture(_BFTexPropertyID, _BFTexture.get());
}

void BattleFogBoxCircleMesh::RefreshVertices() {
  if (!_BFManager) NoManager("BattleFogBoxCircleMesh.RefreshVertices");
  if (!_Mesh) Awake();
  const engine::Vector2 p = _BFManager->ComputePos();
  const float s = _BFManager->ShadowRadius(), h = _ShowHeight;
  // ShadowRadius is half the side: a viewer at (10, 20) with radius 5 gives x from 5 to 15 and z
  // from 15 to 25. The two triangles share the diagonal from corner 0 to corner 2 and wind the
  // same way.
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
  // Sends the centre, the fade's start and its width, so a fade from 4 to 6 goes out as 4 and 2.
  // The radii are plain, not squared as the id's name suggests. RefreshVertices does not send
  // them, so this call is needed as well after the viewer moves.
  m->SetVector(_CenterAndRadiusSqrPropertyID, {p.x, p.y, start, _BFManager->FadeEndRadius() - start});
}

}  // namespace Core
