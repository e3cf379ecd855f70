// Components for trying the fog out in a development scene (Lua namespace
// Test); nothing else refers to them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fog/battle_fog_box_manager.h"
#include "fog/battle_fog_grid_manager.h"
#include "geom/quad_tree.h"
#include "platform/engine/mesh.h"
#include "platform/engine/serialized.h"

namespace Core::Test {

// Registers the harness components by type name. Idempotent.
void RegisterFogHarnessComponents();

// The harness components keep their settings in a development scene: every
// field below restores from a template under its own name (or its name
// without the underscore) and is copied with each instance.

// A grid fog manager made from the component's settings on creation; the
// drawing settings are only stored.
class QuadBattleFog : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "QuadBattleFog";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  // "_MoveTransform" is a {"$node"}; "_BlockList" an array of booleans.
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

  void Awake() override;
  // The manager's Compute from the x and z of MoveTransform's local position;
  // throws engine::NullReferenceError without a live MoveTransform.
  void Compute();

  engine::Transform* MoveTransform() const { return _MoveTransform.lock().get(); }
  void SetMoveTransform(engine::Transform* t);
  const std::shared_ptr<BattleFogGridManager>& Manager() const { return _Manager; }

  int32_t _StandX = 0;
  int32_t _StandY = 0;
  int32_t _StandIndex = -1;
  bool _DrawGrid = true;
  bool _DrawVisible = true;
  engine::Color _BlockDrawColor{0.8509804f, 0.14901961f, 0.28235295f, 1};
  engine::Color _NoBlockDrawColor{0.3882353f, 0.6901961f, 0.4117647f, 1};
  engine::Color _VisibleDrawColor{1, 1, 1, 1};
  engine::Color _SelfDrawColor{0, 1, 0, 1};
  engine::Color _SelfBlockDrawColor{1, 0.92156863f, 0.015686275f, 1};
  float _X = 0;
  float _Y = 0;
  float _Width = 10;
  float _Height = 10;
  float _Radius = 1;
  int32_t _XCount = 1;
  int32_t _YCount = 1;
  BlockArray _BlockList;

 private:
  std::weak_ptr<engine::Transform> _MoveTransform;
  std::shared_ptr<BattleFogGridManager> _Manager = std::make_shared<BattleFogGridManager>();
};

// Box fog from the obstacle map "<WritablePath>/BattleFogBoxMap.json", computed
// every frame at the object's position into the sibling mesh filter's mesh.
class BattleFogBoxTest : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "BattleFogBoxTest";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

  // Without a readable map the error is logged and the manager stays without
  // a quadtree (its Compute then keeps the empty result).
  void Awake() override;
  void Update() override;

  float _Radius = 1;
  const std::shared_ptr<BattleFogBoxManager>& Manager() const { return _Manager; }
  const std::shared_ptr<QuadTree>& GetQuadTree() const { return _QuadTree; }
  const std::shared_ptr<engine::Mesh>& GetMesh() const { return _Mesh; }

 private:
  std::shared_ptr<BattleFogBoxManager> _Manager = std::make_shared<BattleFogBoxManager>();
  std::shared_ptr<QuadTree> _QuadTree = std::make_shared<QuadTree>();
  std::shared_ptr<engine::Mesh> _Mesh;
};

using QuadPoints = std::array<engine::Vector3, 4>;

// "_P" is an array of up to four points, each [x, y, z] or {"x", "y", "z"}.
class Quad2D : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Quad2D";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  engine::Color _DrawColor{1, 0.92156863f, 0.015686275f, 1};
  QuadPoints _P{};
};

class QuadAABB : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "QuadAABB";
  std::string TypeName() const override { return kTypeName; }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  QuadPoints _P{};
};

}  // namespace Core::Test
