/*
 * Drives the two fog managers from scene components. The grid component hands its settings to its
 * manager once, in Awake, and recomputes when its Compute is called. The box component loads an
 * obstacle map in Awake, then recomputes and rebuilds its mesh on each Update, so Awake has to run
 * first. Both take x and z of a position as the fog's plane coordinates.
 */
#include "fog/harness/fog_harness.h"

#include <exception>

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

void QuadBattleFog::Awake() {
  _Manager->Init(_X, _Y, _Width, _Height, _XCount, _YCount, _BlockList);
  _Manager->SetVisibleRadius(_Radius);
}

void QuadBattleFog::SetMoveTransform(engine::Transform* t) {
  _MoveTransform = t ? std::static_pointer_cast<engine::Transform>(t->shared_from_this()) : nullptr;
}

void QuadBattleFog::Compute() {
  std::shared_ptr<engine::Transform> t = _MoveTransform.lock();
  // The lock fails for a freed transform; IsDestroyed catches one that is still held elsewhere but
  // already destroyed.
  if (!t || t->IsDestroyed()) throw engine::NullReferenceError("QuadBattleFog.Compute: no MoveTransform");
  const engine::Vector3 p = t->LocalPosition();
  _Manager->Compute(p.x, p.z);
}

void BattleFogBoxTest::Awake() {
  _Mesh = engine::Mesh::Create();
  if (auto* filter = GetSceneObject()->GetComponent<engine::MeshFilter>()) filter->SetMesh(_Mesh);
  const std::string path = ConstInfo::WritablePath() + "/BattleFogBoxMap.json";
  try {
    const std::string text = FileStreamNative::ReadFileDataAsString(path);
    _QuadTree->InitFromJson(Native::QuadTreeJsonRoot::FromJson(text));
    // Reached only after reading and parsing succeeded, so a half-loaded tree is not handed to the
    // manager.
    _Manager->SetBattleFogQuadTree(_QuadTree);
  } catch (const std::exception& e) {
    Log::ErrorLog("BattleFogBoxTest: no obstacle map from {0}: {1}", path, std::string(e.what()));
  }
  _Manager->Init();
}

void BattleFogBoxTest::Update() {
  // Set every frame so that a changed _Radius takes effect at the next Update.
  _Manager->SetVisibleRadius(_Radius);
  const engine::Vector3 p = GetTransform()->Position();
  _Manager->Compute(p.x, p.z);
  BuildBoxFogMesh(*_Mesh, *_Manager, 0, *GetTransform());
}

}  // namespace Core::Test
