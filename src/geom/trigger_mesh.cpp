/*
 * Builds a box mesh whose six faces each have a border ring around an inner rectangle, and
 * implements two small components, an ID holder and a two-leaf door. Awake creates the mesh,
 * attaches it to the sibling filter and calls RefreshVertices, which uploads the arrays that
 * GetVertices computes from the size fields. Changed sizes therefore reach the mesh when
 * RefreshVertices runs again. The door places its leaves from one offset when UpdateDoor is
 * called.
 */
#include "geom/trigger_mesh.h"

namespace Native {

using engine::Vector2;
using engine::Vector3;

// The mesh is left out, so the copy creates its own and resizing one does not reshape the other.
std::shared_ptr<engine::Component> TriggerMesh::Clone() const {
  auto c = std::make_shared<TriggerMesh>();
  c->_Size = _Size;
  c->_EdgeSize = _EdgeSize;
  c->_UVEdgeSize = _UVEdgeSize;
  return c;
}

void TriggerMesh::RestoreFields(const engine::SerializedFields& fields) {
  _Size = fields.Vector("_Size", _Size);
  _EdgeSize = fields.Vector("_EdgeSize", _EdgeSize);
  _UVEdgeSize = fields.Vector("_UVEdgeSize", _UVEdgeSize);
}

std::optional<engine::FieldDecls> TriggerMesh::RestoredFields() const {
  return engine::FieldDecls{{"_Size"}, {"_EdgeSize"}, {"_UVEdgeSize"}};
}

void TriggerMesh::Awake() {
  _Mesh = engine::Mesh::Create("TriggerMesh");
  if (engine::SceneObject* so = GetSceneObject()) {
    if (auto* filter = so->GetComponent<engine::MeshFilter>()) filter->SetMesh(_Mesh);
    if (auto* renderer = so->GetComponent<engine::MeshRenderer>()) _Material = renderer->GetMaterial();
  }
  RefreshVertices();
}

void TriggerMesh::RefreshVertices() {
  // Allows a call before Awake; Awake then replaces this mesh with a new one and fills it again.
  if (!_Mesh) _Mesh = engine::Mesh::Create("TriggerMesh");
  std::vector<Vector3> vertices;
  std::vector<Vector2> uvs;
  std::vector<int32_t> triangles;
  GetVertices(vertices, uvs, triangles);
  // Triangles index into the vertices, and the bounds depend on the new positions, so both follow
  // the vertex upload.
  _Mesh->SetVertices(std::move(vertices));
  _Mesh->SetUV(std::move(uvs));
  _Mesh->SetTriangles(std::move(triangles));
  _Mesh->RecalculateBounds();
}

// Each face has 8 vertices, 0-3 the outer corners and 4-7 the inner ones, and 10 triangles. Six
// faces give 48 vertices and 6 * 30 = 180 indices. Faces share no vertices, because each needs its
// own UVs.
void TriggerMesh::GetVertices(std::vector<Vector3>& vertices, std::vector<Vector2>& uvs,
                              std::vector<int32_t>& triangles) const {
  const Vector3 H = _Size * 0.5f;
  // Half extents of the inner rectangles: size 4 with edge 1 gives H = 2 and I = 1, a border 1
  // wide. The edge must stay below half the size, or the inner corners cross over to the opposite
  // side.
  const Vector3 I = H - _EdgeSize;
  const float u = _UVEdgeSize.x, v = _UVEdgeSize.y;

  // Per face: the fixed axis and its sign, then the two in-face axes and the
  // signs of the four outer corners in order.
  struct Face {
    int fixedAxis;
    float fixedSign;
    int a, b;
    float corners[4][2];
  };
  // Corner order differs per face so that (p1 - p0) x (p2 - p0) points out of the box on all six,
  // which lets them share one triangle list. Reordering a row can turn that face inside out.
  static constexpr Face kFaces[6] = {
      {2, -1, 0, 1, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
      {2, 1, 0, 1, {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}},
      {0, -1, 1, 2, {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}},
      {0, 1, 1, 2, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
      {1, -1, 0, 2, {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}},
      {1, 1, 0, 2, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
  };
  auto comp = [](const Vector3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };

  vertices.assign(48, Vector3{});
  uvs.assign(48, Vector2{});
  triangles.assign(180, 0);
  // The border takes a fixed strip of the texture whatever the box size: with u = v = 0.25 the
  // inner rectangle spans 0.25 to 0.75.
  const Vector2 faceUV[8] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {u, v}, {u, 1 - v}, {1 - u, 1 - v}, {1 - u, v}};
  // The first 24 indices are the four border sides, two triangles each; the last 6 fill the inner
  // rectangle.
  static constexpr int kTris[30] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7,
                                    2, 7, 6, 3, 0, 4, 3, 4, 7, 4, 5, 6, 4, 6, 7};
  for (int f = 0; f < 6; ++f) {
    const Face& face = kFaces[f];
    for (int k = 0; k < 8; ++k) {
      const Vector3& half = k < 4 ? H : I;
      float c[3] = {0, 0, 0};
      // Uses H for inner corners too, so they lie flush in the face. With size (4, 2, 6) and edge
      // (1, 0.5, 1), face 0 and k = 6 give (1, 0.5, -3).
      c[face.fixedAxis] = face.fixedSign * comp(H, face.fixedAxis);
      c[face.a] = face.corners[k % 4][0] * comp(half, face.a);
      c[face.b] = face.corners[k % 4][1] * comp(half, face.b);
      vertices[f * 8 + k] = {c[0], c[1], c[2]};
      uvs[f * 8 + k] = faceUV[k];
    }
    // Shifts the indices to this face's vertices: for face 2, local vertex 5 becomes 21.
    for (int t = 0; t < 30; ++t) triangles[f * 30 + t] = kTris[t] + 8 * f;
  }
}

}  // namespace Native

namespace Core {

void RegisterGeomComponents() {
  engine::ComponentRegistry::Register(Native::TriggerMesh::kTypeName,
                                      [] { return engine::MakeComponent<Native::TriggerMesh>(); });
  engine::ComponentRegistry::Register(ColliderInfo::kTypeName, [] { return engine::MakeComponent<ColliderInfo>(); });
  engine::ComponentRegistry::Register(DoorObject::kTypeName, [] { return engine::MakeComponent<DoorObject>(); });
}

std::shared_ptr<engine::Component> ColliderInfo::Clone() const {
  auto c = std::make_shared<ColliderInfo>();
  c->_ID = _ID;
  return c;
}

void ColliderInfo::RestoreFields(const engine::SerializedFields& fields) { _ID = fields.Int("_ID", _ID); }

std::optional<engine::FieldDecls> ColliderInfo::RestoredFields() const {
  return engine::FieldDecls{{"_ID"}};
}

std::shared_ptr<engine::Component> DoorObject::Clone() const {
  auto c = std::make_shared<DoorObject>();
  c->_DoorOffset = _DoorOffset;
  // Both handles still name the source's leaves until RemapNodes redirects them.
  c->_DoorRight = _DoorRight;
  c->_DoorLeft = _DoorLeft;
  return c;
}

void DoorObject::RestoreFields(const engine::SerializedFields& fields) {
  _DoorOffset = fields.Float("_DoorOffset", _DoorOffset);
  if (engine::SceneObject* right = fields.NodeOf("_DoorRight")) _DoorRight = right->GetTransform();
  if (engine::SceneObject* left = fields.NodeOf("_DoorLeft")) _DoorLeft = left->GetTransform();
}

std::optional<engine::FieldDecls> DoorObject::RestoredFields() const {
  return engine::FieldDecls{{"_DoorOffset"}, {"_DoorRight"}, {"_DoorLeft"}};
}

void DoorObject::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  // Iterates over the addresses of the handles so the assignment changes the members themselves. A
  // leaf that is unset or has no mapped node is left as it is.
  for (engine::Handle<engine::Transform>* leaf : {&_DoorRight, &_DoorLeft})
    if (engine::Transform* t = leaf->Get())
      if (engine::SceneObject* so = map(t->GetSceneObject())) *leaf = so->GetTransform();
}

void DoorObject::UpdateDoor() {
  if (!_NeedUpdate) return;
  // The leaves move in opposite directions along local x: an offset of 1.5 puts them at 1.5 and
  // -1.5. Their local y and z are overwritten with 0, and a missing leaf does not stop the other.
  if (engine::Transform* right = _DoorRight.Get()) right->SetLocalPosition({_DoorOffset, 0, 0});
  if (engine::Transform* left = _DoorLeft.Get()) left->SetLocalPosition({-_DoorOffset, 0, 0});
}

}  // namespace Core
