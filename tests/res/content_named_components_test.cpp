// A template whose resource components are named only in its content: this
// binary names none of their classes, so nothing but the registration list
// brings them into the link.
#include <gtest/gtest.h>

#include <algorithm>

#include "res/res_fixture.h"

namespace {

std::vector<std::string> TypeNames(engine::SceneObject* so) {
  std::vector<std::string> names;
  for (engine::Component* c : so->Components()) names.push_back(c->TypeName());
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

using ContentNamedComponentsTest = restest::PackageTest;

TEST_F(ContentNamedComponentsTest, TemplateRestoresComponentsNamedOnlyInContent) {
  Src("package.json", R"({"Version":"1.0.0"})");
  Src("bundles/ui/Card.json", R"({"objects":[{"type":"template","name":"ui/Card","root":{"name":"Card",
      "components":[{"type":"RRPrefab"},{"type":"RRText","fields":{"LanguageKey":"title"}}],
      "children":[{"name":"Icon","components":[{"type":"RRSprite"}]}]}}]})");
  Core::ResManager& m = Start();
  engine::SceneObject* card = m.CreateFromPrefab("ui/Card");
  ASSERT_NE(card, nullptr);
  auto names = TypeNames(card);
  EXPECT_TRUE(Holds(names, "RRPrefab"));
  EXPECT_TRUE(Holds(names, "RRText"));
  engine::Transform* icon = card->GetTransform()->Find("Icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(Holds(TypeNames(icon->GetSceneObject()), "RRSprite"));
  for (const char* n : {"RRPrefab", "RRSprite", "RRText"}) EXPECT_TRUE(engine::ComponentRegistry::Has(n)) << n;
}

}  // namespace
