// The packer's checks of a game's sources: each mistake fails the pack with
// the file, the place and the closest known name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/content/bundle_format.h"
#include "platform/content/stream.h"
#include "platform/engine/serialized.h"
#include "platform/engine/ui/text.h"
#include "res_fixture.h"
#include "tools/contentpack/checks.h"

namespace fs = std::filesystem;

namespace {

// A template "ui/Row": a root with a label (a Text) and an icon (an Image),
// the icon's sprite from the atlas art/Icons.
std::string Row(const std::string& labelFields, const std::string& iconSprite = "art/Icons:blue",
                const std::string& labelType = "Text") {
  return R"({"objects": [{"type": "template", "name": "ui/Row", "root": {"name": "Row",
    "components": [{"type": "RectTransform"}, {"type": "RRPrefab", "fields": {"Variables": []}}],
    "children": [
      {"name": "Label", "components": [{"type": ")" + labelType + R"(", "fields": {)" + labelFields + R"(}}]},
      {"name": "Icon", "components": [{"type": "Image", "fields": {"sprite": {"$asset": ")" + iconSprite + R"("}}}]}
    ]}}]})";
}

class PackChecksTest : public restest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    Src("img/icons.png", restest::Png(64, 32));
    Src("bundles/art/Icons.json", R"({"objects": [{"type": "atlas", "name": "art/Icons", "file": "img/icons.png",
      "sprites": [{"name": "blue", "rect": [0, 0, 32, 32]}, {"name": "green", "rect": [32, 0, 32, 32]}]}]})");
  }
  std::string Failure() {
    try {
      contentpack::Pack(src_, pkg_);
    } catch (const contentpack::PackError& e) {
      return e.what();
    }
    return "packed";
  }
};

}  // namespace

TEST_F(PackChecksTest, TemplateMistakesNameTheFileTheFieldAndTheFix) {
  struct Case {
    std::string file, text, says;
  } cases[] = {
      {"bundles/ui/Row.json", Row(R"("text": "Row", "colour": [1, 1, 1, 1])"),
       "bundles/ui/Row.json: object ui/Row node Label: Text has no field colour; did you mean color?"},
      {"bundles/ui/Row.json", Row(R"("text": "Row")", "art/Icons:blue", "Txt"),
       "bundles/ui/Row.json: object ui/Row node Label: unknown component type Txt; did you mean Text?"},
      {"bundles/ui/Row.json", Row(R"("alignment": "MidCenter")"),
       "Text field alignment has no member MidCenter; did you mean MiddleCenter? (it has UpperLeft, UpperCenter,"},
      {"bundles/ui/Row.json", Row(R"("text": "Row")", "art/Icons:bleu:Sprite"),
       "bundles/ui/Row.json: object ui/Row node Icon component Image field sprite: art/Icons holds no Sprite named "
       "bleu; did you mean blue?"},
      {"bundles/ui/Row.json", Row(R"("text": "Row",)"),
       "bundles/ui/Row.json:4:82: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"bundles/ui/Row.json", Row(R"("text": "Row")", ":nothing"), "ui/Row holds no object named nothing"},
      {"package.json", "{\"Version\": \"1.0\"\n \"Branch\": \"x\"}",
       "package.json:2:9: syntax error while parsing object - unexpected string literal; expected '}'"},
  };
  for (const Case& c : cases) {
    Src(c.file, c.text);
    const std::string failure = Failure();
    EXPECT_NE(failure.find(c.says), std::string::npos) << c.says << "\n" << failure;
    fs::remove(src_ + "/" + c.file);
  }
  // The command line says it on stderr and exits with 1.
  Src("bundles/ui/Row.json", cases[0].text);
  const std::string run = std::string(CONTENTPACK_EXE) + " " + src_ + " " + pkg_ + " 2>" + dir_ / "err";
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);
  EXPECT_NE(testenv::ReadFile(dir_ / "err").find("contentpack: error: " + src_ + "/" + cases[0].says), std::string::npos)
      << testenv::ReadFile(dir_ / "err");
  // A field given by its property name is the field; a type that restores
  // nothing takes no fields.
  Src("bundles/ui/Row.json", Row(R"("text": "Row")"));
  EXPECT_EQ(Failure(), "packed");
  Src("bundles/ui/Row.json", Row(R"("text": "Row")", "art/Icons:blue", "EventSystem"));
  EXPECT_NE(Failure().find("EventSystem restores no fields, so not text"), std::string::npos) << Failure();
}

// Members are packed as the numbers the restore code reads: the very table
// the scripts' Engine.TextAnchor is made from.
TEST_F(PackChecksTest, EnumerationMembersByNamePackAsTheirNumbers) {
  Src("bundles/ui/Row.json", Row(R"("alignment": "MiddleCenter", "fontStyle": 2, "horizontalOverflow": "Overflow")"));
  contentpack::Pack(src_, pkg_);
  const std::string bytes = testenv::ReadFile(Stored("Resources/Base", "ui/Row.ab"));
  content::MemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const content::BundleDesc b = content::DecodeBundle(s);
  ASSERT_EQ(b.objects.size(), 1u);
  const nlohmann::json label = nlohmann::json::parse(b.objects[0].nodes[1].components[0].fieldsJson);
  long long middleCenter = -1;
  for (const auto& [name, value] : ui::kTextAnchorMembers)
    if (std::string(name) == "MiddleCenter") middleCenter = value;
  EXPECT_EQ(label["alignment"], middleCenter);
  EXPECT_EQ(label["fontStyle"], 2);
  EXPECT_EQ(label["horizontalOverflow"], 1);
}

// Every component type the game registers says which fields it restores, so
// that none goes unchecked; a field is declared once.
TEST(PackChecks, EveryRegisteredTypeDeclaresTheFieldsItRestores) {
  contentpack::CheckComponent("RectTransform", nlohmann::json::object(), "registers the types");
  const std::vector<std::string> names = engine::ComponentRegistry::Names();
  ASSERT_GT(names.size(), 30u);
  for (const std::string& type : names) {
    auto c = engine::ComponentRegistry::Make(type);
    auto* r = dynamic_cast<engine::RestorableComponent*>(c.get());
    if (!r) continue;
    const auto fields = r->RestoredFields();
    ASSERT_TRUE(fields) << type << " restores fields it does not declare";
    std::set<std::string> seen;
    for (const engine::FieldDecl& f : *fields) EXPECT_TRUE(seen.insert(f.name).second) << type << " " << f.name;
  }
}
