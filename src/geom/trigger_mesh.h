// Components that dress up collision volumes: the framed box of a trigger
// volume, a numeric collider tag and the two leaves of a sliding door.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/mesh.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"

namespace Native {

// A box of `Size` centred on the object whose six faces are a border frame of
// `EdgeSize` round an inner panel; the texture's border keeps the width
// `UVEdgeSize` whatever the box size.
class TriggerMesh : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "TriggerMesh";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"_Size", "_EdgeSize", "_UVEdgeSize"}
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void Awake() override;

  engine::Vector3 Size() const { return _Size; }
  void SetSize(engine::Vector3 v) { _Size = v; }
  engine::Vector3 EdgeSize() const { return _EdgeSize; }
  void SetEdgeSize(engine::Vector3 v) { _EdgeSize = v; }
  engine::Vector3 UVEdgeSize() const { return _UVEdgeSize; }
  void SetUVEdgeSize(engine::Vector3 v) { _UVEdgeSize = v; }

  void RefreshVertices();
  void GetVertices(std::vector<engine::Vector3>& vertices, std::vector<engine::Vector2>& uvs,
                   std::vector<int32_t>& triangles) const;

  // The generated mesh (null before the component is awake).
  const std::shared_ptr<engine::Mesh>& GetMesh() const { return _Mesh; }

 private:
  engine::Vector3 _Size{1, 1, 1};
  engine::Vector3 _EdgeSize{0.1f, 0.1f, 0.1f};
  engine::Vector3 _UVEdgeSize{0.1f, 0.1f, 0.1f};
  std::shared_ptr<engine::Mesh> _Mesh;
  std::shared_ptr<engine::Material> _Material;
};

}  // namespace Native

namespace Core {

// Lets content and scripts name TriggerMesh, ColliderInfo and DoorObject;
// run by the root's list of component types. Idempotent.
void RegisterGeomComponents();

class ColliderInfo : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "ColliderInfo";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"_ID"}
  std::optional<engine::FieldDecls> RestoredFields() const override;
  int32_t ID() const { return _ID; }
  void SetID(int32_t id) { _ID = id; }

 private:
  int32_t _ID = 0;
};

class DoorObject : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "DoorObject";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  // {"_DoorOffset", "_DoorRight": {"$node"}, "_DoorLeft": {"$node"}}
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

  float _DoorOffset = 0;
  engine::Handle<engine::Transform> _DoorRight;
  engine::Handle<engine::Transform> _DoorLeft;

  float DoorOffset() const { return _DoorOffset; }

 private:
  friend struct DoorObjectAccess;  // harness and tests
  // Places the leaves at ±DoorOffset along local x while an update is pending.
  void UpdateDoor();
  bool _NeedUpdate = false;
};

}  // namespace Core
