/*
 * Development-scene components that feed a transform's position to a fog manager and, for the box
 * variant, turn the result into a mesh. Settings arrive through RestoreFields, pass to new
 * instances through Clone and are handed to the managers from Awake on. QuadBattleFog then
 * computes when Compute is called, while BattleFogBoxTest computes in each Update. Clone copies
 * settings and leaves out the managers, so each copy starts with fog state of its own.
 */
#include "fog/harness/fog_harness.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "base/const_info.h"
#include "base/log.h"
#include "fog/battle_fog_mesh.h"
#include "platform/engine/debug.h"
#include "storage/file_stream_native.h"

namespace Core::Test {

void RegisterFogHarnessComponents() {
  engine::ComponentRegistry::Register(QuadBattleFog::kTypeName, [] { return std::make_shared<QuadBattleFog>(); });
  engine::ComponentRegistry::Register(BattleFogBoxTest::kTypeName, [] { return std::make_shared<BattleFogBoxTest>(); });
  engine::ComponentRegistry::Register(Quad2D::kTypeName, [] { return std::make_shared<Quad2D>(); });
  engine::ComponentRegistry::Register(QuadAABB::kTypeName, [] { return std::make_shared<QuadAABB>(); });
}

namespace {
// Overwrites a point only where its entry parses, so a short or partly malformed list keeps the
// other points. A list of two leaves p[2] and p[3] as they were; with six, the last two are
// ignored.
void RestorePoints(const engine::SerializedFields& fields, QuadPoints& p) {
  const nlohmann::json* list = fields.Find("_P");
  if (!list || !list->is_array()) return;
  for (size_t i = 0; i < p.size() && i < list->size(); ++i) {
    float f[3];
    if (engine::ReadNumbers(&(*list)[i], {"x", "y", "z"}, f)) p[i] = {f[0], f[1], f[2]};
  }
}
}  // namespace

std::shared_ptr<engine::Component> QuadBattleFog::Clone() const {
  auto c = std::make_shared<QuadBattleFog>();
  // Still refers to the source's transform; RemapNodes moves it to the copy's own node.
  c->_MoveTransform = _MoveTransform;
  c->_StandX = _StandX, c->_StandY = _StandY, c->_StandIndex = _StandIndex;
  c->_DrawGrid = _DrawGrid, c->_DrawVisible = _DrawVisible;
  c->_BlockDrawColor = _BlockDrawColor, c->_NoBlockDrawColor = _NoBlockDrawColor;
  c->_VisibleDrawColor = _VisibleDrawColor, c->_SelfDrawColor = _SelfDrawColor;
  c->_SelfBlockDrawColor = _SelfBlockDrawColor;
  c->_X = _X, c->_Y = _Y, c->_Width = _Width, c->_Height = _Height, c->_Radius = _Radius;
  c->_XCount = _XCount, c->_YCount = _YCount;
  // Copies the vector and not just the pointer, otherwise an edit of one instance's blocks would
  // show in the other. A null list stays null.
  if (_BlockList) c->_BlockList = std::make_shared<std::vector<engine::Bool8>>(*_BlockList);
  return c;
}

// Each read passes the field's present value as the fallback. A new setting has to be added here,
// in Clone and in RestoredFields, since the three lists are kept by hand.
void QuadBattleFog::RestoreFields(const engine::SerializedFields& fields) {
  if (engine::SceneObject* so = fields.NodeOf("_MoveTransform")) SetMoveTransform(so->GetTransform());
  _StandX = fields.Int("_StandX", _StandX);
  _StandY = fields.Int("_StandY", _StandY);
  _StandIndex = fields.Int("_StandIndex", _StandIndex);
  _DrawGrid = fields.Bool("_DrawGrid", _DrawGrid);
  _DrawVisible = fields.Bool("_DrawVisible", _DrawVisible);
  _BlockDrawColor = fields.Colour("_BlockDrawColor", _BlockDrawColor);
  _NoBlockDrawColor = fields.Colour("_NoBlockDrawColor", _NoBlockDrawColor);
  _VisibleDrawColor = fields.Colour("_VisibleDrawColor", _VisibleDrawColor);
  _SelfDrawColor = fields.Colour("_SelfDrawColor", _SelfDrawColor);
  _SelfBlockDrawColor = fields.Colour("_SelfBlockDrawColor", _SelfBlockDrawColor);
  _X = fields.Float("_X", _X);
  _Y = fields.Float("_Y", _Y);
  _Width = fields.Float("_Width", _Width);
  _Height = fields.Float("_Height", _Height);
  _Radius = fields.Float("_Radius", _Radius);
  _XCount = fields.Int("_XCount", _XCount);
  _YCount = fields.Int("_YCount", _YCount);
  if (const nlohmann::json* list = fields.Find("_BlockList"); list && list->is_array()) {
    auto blocks = std::make_shared<std::vector<engine::Bool8>>();
    blocks->reserve(list->size());
    // An entry that is not a boolean becomes false and is not dropped, so later blocks keep their
    // index: [true, 1, false] gives true, false, false.
    for (const nlohmann::json& b : *list) blocks->push_back(engine::ToBool8(b.is_boolean() && b.get<bool>()));
    _BlockList = std::move(blocks);
  }
}

std::optional<engine::FieldDecls> QuadBattleFog::RestoredFields() const {
  return engine::FieldDecls{{"_MoveTransform"},   {"_StandX"},           {"_StandY"},        {"_StandIndex"},
                            {"_DrawGrid"},        {"_DrawVisible"},      {"_BlockDrawColor"}, {"_NoBlockDrawColor"},
                            {"_VisibleDrawColor"}, {"_SelfDrawColor"},   {"_SelfBlockDrawColor"}, {"_X"},
                            {"_Y"},               {"_Width"},            {"_Height"},        {"_Radius"},
                            {"_XCount"},          {"_YCount"},           {"_BlockList"}};
}

// When the map has no counterpart for the node, the present reference stays.
void QuadBattleFog::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (engine::Transform* t = MoveTransform())
    if (engine::SceneObject* so = map(t->GetSceneObject())) SetMoveTransform(so->GetTransform());
}

std::shared_ptr<engine::Component> BattleFogBoxTest::Clone() const {
  auto c = std::make_shared<BattleFogBoxTest>();
  c->_Radius = _Radius;
  return c;
}

void BattleFogBoxTest::RestoreFields(const engine::SerializedFields& fields) {
  _Radius = fields.Float("_Radius", _Radius);
}

std::optional<engine::FieldDecls> BattleFogBoxTest::RestoredFields() const {
  return engine::FieldDecls{{"_Radius"}};
}

std::shared_ptr<engine::Component> Quad2D::Clone() const {
  auto c = std::make_shared<Quad2D>();
  c->_DrawColor = _DrawColor;
  c->_P = _P;
  return c;
}

void Quad2D::RestoreFields(const engine::SerializedFields& fields) {
  _DrawColor = fields.Colour("_DrawColor", _DrawColor);
  RestorePoints(fields, _P);
}

std::optional<engine::FieldDecls> Quad2D::RestoredFields() const {
  return engine::FieldDecls{{"_DrawColor"}, {"_P"}};
}

std::shared_ptr<engine::Component> QuadAABB::Clone() const {
  auto c = std::make_shared<QuadAABB>();
  c->_P = _P;
  return c;
}

void QuadAABB::RestoreFields(const engine::SerializedFields& fields) { RestorePoints(fields, _P); }

std::optional<engine::FieldDecls> QuadAABB::RestoredFields() const {
  return engine::FieldDecls{{"_P"}};
}

// Hands over the grid settings once. Later changes to _Radius or the grid fields do not reach the
// manager through this class's other methods.
void QuadBattleFog::Awake() {
  _Manager->Init(_X, _Y, _Width, _Height, _XCount, _YCount, _BlockList);
  _Manager->SetVisibleRadius(_Radius);
}

void QuadBattleFog::SetMoveTransform(engine::Transform* t) {
  // Held weakly, so this component does not keep the transform alive. The transform must already
  // be owned by a shared_ptr, or shared_from_this throws.
  _MoveTransform = t ? std::static_pointer_cast<engine::Transform>(t->shared_from_this()) : nullptr;
}

void QuadBattleFog::Compute() {
  // The lock keeps the transform in memory for the whole call. IsDestroyed is tested as well
  // because a destroyed transform can still be held by other owners.
  std::shared_ptr<engine::Transform> t = _MoveTransform.lock();
  if (!t || t->IsDestroyed()) throw engine::NullReferenceError("QuadBattleFog.Compute: no MoveTransform");
  const engine::Vector3 p = t->LocalPosition();
  // The fog plane is x/z, so a local position of (3, 5, 7) computes at (3, 7) and height is
  // ignored.
  _Manager->Compute(p.x, p.z);
}

void BattleFogBoxTest::Awake() {
  _Mesh = engine::Mesh::Create();
  // The filter gets the mesh before the map is read, so a failed load still leaves it with a mesh
  // that Update can fill. Without a filter the mesh is built but not attached.
  if (auto* filter = GetSceneObject()->GetComponent<engine::MeshFilter>()) filter->SetMesh(_Mesh);
  const std::string path = ConstInfo::WritablePath() + "/BattleFogBoxMap.json";
  try {
    const std::string text = FileStreamNative::ReadFileDataAsString(path);
    _QuadTree->InitFromJson(Native::QuadTreeJsonRoot::FromJson(text));
    // Comes last in the try block, so a tree whose reading or parsing threw is not handed to the
    // manager.
    _Manager->SetBattleFogQuadTree(_QuadTree);
  } catch (const std::exception& e) {
    Log::ErrorLog("BattleFogBoxTest: no obstacle map from {0}: {1}", path, std::string(e.what()));
  }
  _Manager->Init();
}

// The order matters: the radius must be set before Compute uses it, and the mesh is built from
// what Compute left in the manager. Setting the radius each frame lets a changed _Radius take
// effect at once. Unlike QuadBattleFog, this uses Position() and not the local position.
void BattleFogBoxTest::Update() {
  _Manager->SetVisibleRadius(_Radius);
  const engine::Vector3 p = GetTransform()->Position();
  _Manager->Compute(p.x, p.z);
  BuildBoxFogMesh(*_Mesh, *_Manager, 0, *GetTransform());
}

}  // namespace Core::Test
