// Scene components: the oriented box collider, the trigger mesh, the door.
#include <gtest/gtest.h>

#include "geom/obb_collider_2d.h"
#include "geom/trigger_mesh.h"
#include "platform/engine/mesh.h"
#include "support/test_env.h"

namespace Core {
struct DoorObjectAccess {
  static void Update(DoorObject& d) { d.UpdateDoor(); }
  static void SetNeedUpdate(DoorObject& d, bool v) { d._NeedUpdate = v; }
};
}  // namespace Core

using namespace Core;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

namespace {

class GeomComponents : public testenv::EngineTest {
 protected:
  OBBCollider2D* Obb(Vector3 pos, Vector2 size, float zDeg = 0, Vector3 scale = {1, 1, 1}) {
    SceneObject* o = SceneObject::Create("obb");
    o->GetTransform()->SetPosition(pos);
    o->GetTransform()->SetRotation(Quaternion::Euler(0, 0, zDeg));
    o->GetTransform()->SetLocalScale(scale);
    auto* c = o->AddComponent<OBBCollider2D>();
    c->SetSize(size);
    return c;
  }
};

}  // namespace

TEST_F(GeomComponents, ObbOverlap) {
  auto* a = Obb({0, 0, 0}, {2, 2});
  EXPECT_FALSE(a->IsCollided(*Obb({2, 0, 0}, {2, 2})));  // touching
  EXPECT_TRUE(a->IsCollided(*Obb({1.9f, 0, 0}, {2, 2})));
  // The world z of the objects does not matter.
  EXPECT_TRUE(a->IsCollided(*Obb({1.9f, 0, 5}, {2, 2})));
  // Turned by 45 deg: bounding squares overlap, the diagonal axis separates.
  auto* d = Obb({2.3f, 2.3f, 0}, {2, 2}, 45);
  EXPECT_FALSE(a->IsCollided(*d));
  EXPECT_FALSE(d->IsCollided(*a));
  EXPECT_TRUE(a->IsCollided(*Obb({1.6f, 1.6f, 0}, {2, 2}, 45)));
  // Scale moves the corners but not the half sizes of the test.
  auto* scaled = Obb({2.5f, 0, 0}, {2, 2}, 0, {3, 3, 1});
  EXPECT_FALSE(a->IsCollided(*scaled));
  EXPECT_FLOAT_EQ(scaled->HalfWidth(), 1);
}

TEST_F(GeomComponents, ObbIntersectPoint) {
  auto* a = Obb({0, 0, 0}, {2, 2});
  Vector2 p = a->GetIntersectPoint(*Obb({4, 0, 0}, {2, 2}));
  EXPECT_FLOAT_EQ(p.x, 3);
  EXPECT_FLOAT_EQ(p.y, 0);
  EXPECT_EQ(a->GetIntersectPoint(*Obb({0.5f, 0, 0}, {4, 4})), Vector2(0, 0));  // centre inside
  Vector2 q = a->GetIntersectPoint(*Obb({0, 4, 0}, {2, 2}));
  EXPECT_FLOAT_EQ(q.x, 0);
  EXPECT_FLOAT_EQ(q.y, 3);  // bottom edge P0P1
  // Scaled by 2: the corners, and so the crossing, follow the scale.
  Vector2 s = a->GetIntersectPoint(*Obb({4, 0, 0}, {2, 2}, 0, {2, 2, 1}));
  EXPECT_FLOAT_EQ(s.x, 2);
  // A destroyed object reads as null.
  auto* gone = Obb({4, 0, 0}, {2, 2});
  engine::Object::Destroy(gone->GetSceneObject());
  EXPECT_THROW(gone->Center(), engine::NullReferenceError);
}

TEST_F(GeomComponents, TriggerMeshBuildsFramedBox) {
  SceneObject* o = SceneObject::Create("trigger");
  auto* filter = o->AddComponent<engine::MeshFilter>();
  auto* renderer = o->AddComponent<engine::MeshRenderer>();
  renderer->SetMaterial(engine::Material::Create("frame"));
  auto* tm = o->AddComponent<Native::TriggerMesh>();
  ASSERT_TRUE(filter->GetMesh());
  EXPECT_EQ(filter->GetMesh(), tm->GetMesh());
  const auto& m = *filter->GetMesh();
  ASSERT_EQ(m.Vertices().size(), 48u);
  ASSERT_EQ(m.UV().size(), 48u);
  ASSERT_EQ(m.Triangles().size(), 180u);
  EXPECT_EQ(m.Vertices()[0], Vector3(-0.5f, -0.5f, -0.5f));
  EXPECT_NEAR(m.Vertices()[4].x, -0.4f, 1e-6);
  EXPECT_NEAR(m.Vertices()[4].y, -0.4f, 1e-6);
  EXPECT_EQ(m.Vertices()[4].z, -0.5f);
  EXPECT_EQ(m.GetBounds().extents, Vector3(0.5f, 0.5f, 0.5f));
  // Every vertex lies on its face's plane and inside the box; the border
  // strips and the panel of each face use only that face's vertices.
  const int fixedAxis[6] = {2, 2, 0, 0, 1, 1};
  const float sign[6] = {-1, 1, -1, 1, -1, 1};
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 8; ++k) {
      Vector3 v = m.Vertices()[f * 8 + k];
      float c[3] = {v.x, v.y, v.z};
      EXPECT_EQ(c[fixedAxis[f]], 0.5f * sign[f]) << f << " " << k;
    }
    for (int t = 0; t < 30; ++t) {
      int idx = m.Triangles()[f * 30 + t];
      EXPECT_GE(idx, f * 8);
      EXPECT_LT(idx, f * 8 + 8);
    }
  }
  EXPECT_EQ(m.Triangles()[30], 8);
  EXPECT_EQ(m.Triangles()[31], 9);
  EXPECT_EQ(m.Triangles()[32], 13);
  EXPECT_NEAR(m.UV()[6].x, 0.9f, 1e-6);
  EXPECT_NEAR(m.UV()[5].y, 0.9f, 1e-6);

  tm->SetSize({2, 4, 6});
  tm->SetEdgeSize({1, 2, 3});  // half the size: the panel collapses to a point
  tm->SetUVEdgeSize({0, 0, 0});
  EXPECT_EQ(m.Vertices()[0], Vector3(-0.5f, -0.5f, -0.5f));  // not before RefreshVertices
  tm->RefreshVertices();
  for (int k = 4; k < 8; ++k) EXPECT_EQ(m.Vertices()[k], Vector3(0, 0, -3));
  EXPECT_EQ(m.UV()[4], Vector2(0, 0));
  EXPECT_EQ(m.UV()[6], Vector2(1, 1));
  EXPECT_EQ(m.GetBounds().extents, Vector3(1, 2, 3));
}

TEST_F(GeomComponents, DoorLeavesMoveOnlyWhenAsked) {
  SceneObject* door = SceneObject::Create("door");
  SceneObject* right = SceneObject::Create("right");
  right->GetTransform()->SetParent(door->GetTransform());
  right->GetTransform()->SetLocalPosition({0.2f, 1, 0});
  auto* d = door->AddComponent<DoorObject>();
  d->_DoorOffset = 1.5f;
  d->_DoorRight = right->GetTransform();
  DoorObjectAccess::Update(*d);
  EXPECT_EQ(right->GetTransform()->LocalPosition(), Vector3(0.2f, 1, 0));
  DoorObjectAccess::SetNeedUpdate(*d, true);
  DoorObjectAccess::Update(*d);  // the missing left leaf is skipped
  EXPECT_EQ(right->GetTransform()->LocalPosition(), Vector3(1.5f, 0, 0));
  EXPECT_EQ(d->DoorOffset(), 1.5f);
  auto* info = door->AddComponent<ColliderInfo>();
  info->SetID(42);
  EXPECT_EQ(info->ID(), 42);
}
