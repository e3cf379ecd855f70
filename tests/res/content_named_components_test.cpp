// A template whose resource components are named only in its content: this
// binary names none of their classes, so nothing but the registration list
// brings them into the link.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "res/res_fixture.h"

namespace {

// Works from type name strings, so a test can look for a component without naming its class in
// C++, which would itself bring the class into the link.
std::vector<std::string> TypeNames(engine::SceneObject* so) {
  std::vector<std::string> names;
  for (engine::Component* c : so->Components()) names.push_back(c->TypeName());
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

using ContentNamedComponentsTest = restest::PackageTest;

// The template puts RRPrefab and RRText on the root and RRSprite on a child, so both levels of the
// node tree are covered.
TEST_F(ContentNamedComponentsTest, TemplateRestoresComponentsNamedOnlyInContent) {
  Src("package.json", R"({"Version":"1.0.0"})");
  Src("bundles/ui/Card.json", R"({"objects":[{"type":"template","name":"ui/Card","root":{"name":"Card",
      "components":[{"type":"RRPrefab"},{"type":"RRText","fields":{"LanguageKey":"title"}}],
      "children":[{"name":"Icon","components":[{"type":"RRSprite"}]}]}}]})");
  // Both sources must be written before this call, since the manager it returns creates the prefab
  // from them.
  Core::ResManager& m = Start();
  engine::SceneObject* card = m.CreateFromPrefab("ui/Card");
  // This stops the test on null, because the lines below dereference the card.
  ASSERT_NE(card, nullptr);
  auto names = TypeNames(card);
  EXPECT_TRUE(Holds(names, "RRPrefab"));
  EXPECT_TRUE(Holds(names, "RRText"));
  // RRSprite is authored on the child, so it is looked for on the child's own scene object and not
  // among the root's names.
  engine::Transform* icon = card->GetTransform()->Find("Icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(Holds(TypeNames(icon->GetSceneObject()), "RRSprite"));
  // Asks the registry directly, which tells a type that was never registered apart from one that
  // is registered but was not restored.
  for (const char* n : {"RRPrefab", "RRSprite", "RRText"}) EXPECT_TRUE(engine::ComponentRegistry::Has(n)) << n;
}

// Cameras, colliders and a world-space canvas whose event camera is another
// node of the template, listed before that node. Registered as the host does.
TEST_F(ContentNamedComponentsTest, TemplatesAuthorCamerasCollidersAndWorldCanvases) {
  // The template below names Camera, BoxCollider, SphereCollider and Canvas, so their types are
  // registered before anything is started or created.
  engine::RegisterCameraComponents();
  engine::RegisterPhysicsComponents();
  ui::RegisterComponents();
  Src("package.json", R"({"Version":"1.0.0"})");
  // Board's canvas refers to Eye, a later sibling. The box collider gives its center as an array
  // and its size as an object, so both ways of writing a vector are read. Ball's center and
  // Plain's clearFlags are bad on purpose, to show that defaults survive.
  Src("bundles/world/Sign.json", R"({"objects":[{"type":"template","name":"world/Sign","root":{"name":"Sign",
      "children":[
        {"name":"Board","components":[{"type":"RectTransform","fields":{"sizeDelta":[200,100]}},
          {"type":"Canvas","fields":{"renderMode":1,"worldCamera":{"$node":"Eye"}}},
          {"type":"BoxCollider","fields":{"isTrigger":true,"center":[0,1,0],"size":{"x":2,"y":1,"z":0.1}}}]},
        {"name":"Ball","components":[{"type":"SphereCollider","fields":{"radius":0.25,"center":"bad"}}]},
        {"name":"Eye","components":[{"type":"Camera","fields":{"fieldOfView":40,"orthographic":true,
          "orthographicSize":3,"nearClipPlane":0.1,"farClipPlane":50,"depth":2,"clearFlags":1,
          "backgroundColor":[1,0,0],"rect":[0.5,0,0.5,1],"isMain":true}}]},
        {"name":"Plain","components":[{"type":"Camera","fields":{"clearFlags":7}}]}]}}]})");
  Core::ResManager& m = Start();
  engine::SceneObject* sign = m.CreateFromPrefab("world/Sign");
  ASSERT_NE(sign, nullptr);
  // Takes only names of nodes the template has, as the result of Find is used directly.
  auto node = [&](const char* n) { return sign->GetTransform()->Find(n)->GetSceneObject(); };

  auto* eye = node("Eye")->GetComponent<engine::Camera>();
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->FieldOfView(), 40);
  EXPECT_TRUE(eye->Orthographic());
  EXPECT_EQ(eye->OrthographicSize(), 3);
  // 0.1 has no exact binary form, so this compares with a tolerance; whole numbers such as 40 and
  // 50 are exact and can use plain equality.
  EXPECT_FLOAT_EQ(eye->NearClipPlane(), 0.1f);
  EXPECT_EQ(eye->FarClipPlane(), 50);
  EXPECT_EQ(eye->Depth(), 2);
  EXPECT_EQ(eye->GetClearFlags(), engine::Camera::ClearFlags::Depth);
  // The content gives three numbers, [1,0,0], and the alpha comes out as 1.
  EXPECT_EQ(eye->BackgroundColor(), engine::Color(1, 0, 0, 1));
  EXPECT_EQ(eye->ViewportRect(), engine::Rect(0.5f, 0, 0.5f, 1));
  // Plain holds a camera too, but only Eye sets isMain.
  EXPECT_EQ(engine::Camera::Main(), eye);
  EXPECT_EQ(node("Plain")->GetComponent<engine::Camera>()->GetClearFlags(), engine::Camera::ClearFlags::SolidColor)
      << "an unknown value keeps the default";

  auto* box = node("Board")->GetComponent<engine::BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsTrigger());
  EXPECT_EQ(box->Center(), engine::Vector3(0, 1, 0));
  EXPECT_EQ(box->Size(), engine::Vector3(2, 1, 0.1f));
  auto* ball = node("Ball")->GetComponent<engine::SphereCollider>();
  ASSERT_NE(ball, nullptr);
  // The radius is still read although the center beside it is malformed, so one bad field does not
  // cost the component its others.
  EXPECT_EQ(ball->Radius(), 0.25f);
  EXPECT_EQ(ball->Center(), engine::Vector3(0, 0, 0)) << "a malformed field keeps the default";

  // The canvas's event camera is the instance's own, not the template's.
  auto* canvas = node("Board")->GetComponent<ui::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->IsWorldSpace());
  EXPECT_EQ(canvas->WorldCamera(), eye);
  EXPECT_EQ(canvas->EventCamera(), eye);
  // The 200 is the x of Board's sizeDelta, [200,100].
  EXPECT_EQ(ui::RectOf(node("Board")->GetTransform()).width, 200) << "world space keeps its authored size";
}

}  // namespace
