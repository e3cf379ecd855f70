// The root's list of component types, seen from content: this binary makes
// none of the components in code, so a type that is not on the list, that
// registers itself from a static initialiser, or that an instance leaves
// out, shows here. And the fields templates restore, under either spelling.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "app/component_types.h"
#include "fog/harness/fog_harness.h"
#include "geom/trigger_mesh.h"
#include "platform/engine/audio/audio_clip.h"
#include "res/res_fixture.h"
#include "res/rr_components.h"
#include "ui/audio_control.h"
#include "ui/presentation.h"
#include "ui/vector_lines.h"

namespace {

// What the registry held before any test ran: whatever registers itself.
std::optional<std::vector<std::string>> gAtStart;
// Google Test runs SetUp after main has begun and before the first test, so by then the static
// initialisers of the whole binary have run. Taking the names in another static initialiser would
// depend on the order in which files are initialised.
struct AtStart : ::testing::Environment {
  void SetUp() override { gAtStart = engine::ComponentRegistry::Names(); }
};
// Google Test takes ownership of the environment and deletes it. The pointer exists so that its
// initialiser makes the registration before main; nothing reads it.
[[maybe_unused]] ::testing::Environment* const kAtStart = ::testing::AddGlobalTestEnvironment(new AtStart);

using ComponentTypesTest = restest::PackageTest;

using Node = engine::SceneObject*;

// Searches the instance it is given, so comparing a restored reference with the result by pointer
// shows that the reference was bound to this instance's own child.
engine::Transform* Leaf(Node root, const char* name = "Leaf") {
  return root->GetTransform()->Find(name);
}

TEST_F(ComponentTypesTest, EveryTypeIsRegisteredByTheListAloneAndSurvivesATemplateInstance) {
  // An empty optional means the environment never ran, which is different from an empty list of
  // names. The check also guards the dereference that follows.
  ASSERT_TRUE(gAtStart.has_value());
  EXPECT_EQ(*gAtStart, std::vector<std::string>{}) << "registered by a static initialiser";
  Core::RegisterComponentTypes();
  std::vector<std::string> names = engine::ComponentRegistry::Names();
  // The loops below take their names from the registry, so a type missing there would go unnoticed
  // by them. These names are written out by hand to catch that.
  for (const char* n : {"AudioSource", "SkeletonAnimation", "PlayableDirector", "TriggerMesh", "ColliderInfo",
                        "DoorObject", "TaskCom", "RRPrefab", "QuadBattleFog"})
    EXPECT_TRUE(engine::ComponentRegistry::Has(n)) << n;

  // One child per type, each carrying just that component.
  nlohmann::json children = nlohmann::json::array();
  // The braces matter: a list of pairs that each start with a string becomes a JSON object, and
  // one more level of braces makes an array holding that object. So "components" is an array with
  // one entry, and the child bears its type's name for the lookup below.
  for (const std::string& n : names) children.push_back({{"name", n}, {"components", {{{"type", n}}}}});
  nlohmann::json bundle = {{"objects", {{{"type", "template"}, {"name", "all"},
                                         {"root", {{"name", "All"}, {"children", children}}}}}}};
  Src("package.json", R"({"Version":"1.0.0"})");
  Src("bundles/all.json", bundle.dump());
  Core::ResManager& m = Start();
  engine::SceneObject* all = m.CreateFromPrefab("all");
  ASSERT_NE(all, nullptr);
  for (const std::string& n : names) {
    engine::Transform* child = all->GetTransform()->Find(n);
    // A failed ASSERT leaves the whole test, as the child is dereferenced next. The EXPECT below
    // lets the loop go on and name each type that was left out.
    ASSERT_NE(child, nullptr) << n;
    bool carried = false;
    // Looks through the whole component list because the node also carries its transform.
    for (engine::Component* c : child->GetSceneObject()->Components()) carried = carried || c->TypeName() == n;
    EXPECT_TRUE(carried) << n << " is left out of the instance";
  }
}

// Each case: a component with its fields under their own names (a leading
// underscore for instance fields), restored once as written and once with
// every underscore taken off (the property spelling), into the same state.
TEST_F(ComponentTypesTest, FieldsRestoreUnderTheirOwnNameAndTheirPropertyName) {
  Core::RegisterComponentTypes();
  // `type` serves as both the child's name and its component's type. `fields` is parsed afresh for
  // each spelling, and `check` also gets the instance's root so that it can look up the leaves
  // that "$node" references name.
  struct Case {
    const char* type;
    const char* fields;
    std::function<void(Node root, Node node)> check;
  };
  // An ASSERT that fails inside one of these lambdas returns from that lambda alone, so the
  // remaining cases still run.
  const std::vector<Case> cases = {
      {"RRPrefab", R"({"_PrefabName": "card", "_Variables": [{"Name": "leaf", "Node": {"$node": "Leaf"}}]})",
       [](Node root, Node node) {
         auto* c = node->GetComponent<Core::RRPrefab>();
         EXPECT_EQ(c->PrefabName(), "card");
         ASSERT_EQ(c->Variables().size(), 1u);
         EXPECT_EQ(c->Variables()[0].Name, "leaf");
         EXPECT_EQ(c->Variables()[0].Node.Get(), Leaf(root)->GetSceneObject());
       }},
      {"RRText", R"({"_LanguageKey": "title"})",
       [](Node, Node node) { EXPECT_EQ(node->GetComponent<Core::RRText>()->LanguageKey(), "title"); }},
      {"TaskCom", R"({"_TaskId": 42})",
       [](Node, Node node) { EXPECT_EQ(node->GetComponent<Core::TaskCom>()->TaskId(), 42); }},
      {"TriggerMesh", R"({"_Size": [2, 3, 4], "_EdgeSize": {"x": 0.5, "y": 0.25, "z": 0.2},
                         "_UVEdgeSize": [0, 0.5, 0]})",
       [](Node, Node node) {
         auto* c = node->GetComponent<Native::TriggerMesh>();
         EXPECT_EQ(c->Size(), engine::Vector3(2, 3, 4));
         EXPECT_EQ(c->EdgeSize(), engine::Vector3(0.5f, 0.25f, 0.2f));
         EXPECT_EQ(c->UVEdgeSize(), engine::Vector3(0, 0.5f, 0));
         // The first corner is minus half of Size: (2, 3, 4) gives (-1, -1.5, -2). A mesh built
         // before the fields were restored would not have it.
         EXPECT_EQ(c->GetMesh()->Vertices()[0], engine::Vector3(-1, -1.5f, -2)) << "the mesh is built from them";
       }},
      {"ColliderInfo", R"({"_ID": 7})",
       [](Node, Node node) { EXPECT_EQ(node->GetComponent<Core::ColliderInfo>()->ID(), 7); }},
      {"DoorObject", R"({"_DoorOffset": 1.5, "_DoorRight": {"$node": "Leaf"}, "_DoorLeft": {"$node": "Leaf2"}})",
       [](Node root, Node node) {
         auto* c = node->GetComponent<Core::DoorObject>();
         EXPECT_EQ(c->DoorOffset(), 1.5f);
         EXPECT_EQ(c->_DoorRight.Get(), Leaf(root)) << "the instance's own leaf";
         EXPECT_EQ(c->_DoorLeft.Get(), Leaf(root, "Leaf2"));
       }},
      {"AudioControl", R"({"_AudioClip": {"$asset": "assets:beep"}})",
       [](Node, Node node) {
         engine::AudioClip* clip = node->GetComponent<Core::AudioControl>()->GetAudioClip();
         ASSERT_NE(clip, nullptr);
         EXPECT_EQ(clip->Name(), "beep");
       }},
      {"ScreenMesh", R"({"_MainTexture": {"$asset": "assets:tex"}})",
       [](Node, Node node) {
         engine::Texture2D* t = node->GetComponent<Core::ScreenMesh>()->MainTexture();
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->Name(), "tex");
       }},
      {"VectorLines", R"({"lineMaterial": {"$asset": "assets:mat"}})",
       [](Node, Node node) {
         auto* c = node->GetComponent<Core::VectorLines>();
         ASSERT_NE(c->lineMaterial, nullptr);
         EXPECT_EQ(c->lineMaterial->Name(), "mat");
       }},
      {"QuadBattleFog", R"({"_MoveTransform": {"$node": "Leaf"}, "_X": 1, "_Width": 4, "_Height": 2, "_XCount": 2,
                            "_YCount": 1, "_Radius": 3, "_StandIndex": 5, "_DrawGrid": false,
                            "_BlockDrawColor": [0.5, 0.5, 0.5], "_BlockList": [true, false]})",
       [](Node root, Node node) {
         auto* c = node->GetComponent<Core::Test::QuadBattleFog>();
         EXPECT_EQ(c->MoveTransform(), Leaf(root));
         EXPECT_EQ(c->_X, 1);
         EXPECT_EQ(c->_Width, 4);
         EXPECT_EQ(c->_StandIndex, 5);
         EXPECT_FALSE(c->_DrawGrid);
         // The colour is given as three numbers, and the alpha left out is expected to be 1.
         EXPECT_EQ(c->_BlockDrawColor, engine::Color(0.5f, 0.5f, 0.5f, 1));
         // _XCount 2 and _Radius 3 must reach the manager, so it has to be made after the fields
         // are restored. _BlockList has 2 x 1 entries, one per cell.
         EXPECT_EQ(c->Manager()->XCount(), 2) << "the manager is made from them";
         EXPECT_EQ(c->Manager()->VisibleRadius(), 3);
         ASSERT_TRUE(c->_BlockList);
         EXPECT_EQ(*c->_BlockList, (std::vector<engine::Bool8>{engine::Bool8::True, engine::Bool8::False}));
       }},
      {"Quad2D", R"({"_DrawColor": [0, 0, 1, 1], "_P": [[1, 2, 3], {"x": 4, "y": 5, "z": 6}]})",
       [](Node, Node node) {
         auto* c = node->GetComponent<Core::Test::Quad2D>();
         EXPECT_EQ(c->_DrawColor, engine::Color(0, 0, 1, 1));
         EXPECT_EQ(c->_P[1], engine::Vector3(4, 5, 6));
         // The JSON gives two points, one as an array and one as an object; the entry after them
         // is expected to be zero.
         EXPECT_EQ(c->_P[2], engine::Vector3(0, 0, 0));
       }},
      {"BattleFogBoxTest", R"({"_Radius": 2.5})",
       [](Node, Node node) { EXPECT_EQ(node->GetComponent<Core::Test::BattleFogBoxTest>()->_Radius, 2.5f); }},
  };

  // Takes one leading underscore off the top-level keys: "_TaskId" becomes "TaskId", while
  // "lineMaterial" stays as it is. Nested keys such as "Name" or "$node" are left alone, since the
  // values are copied whole.
  auto propertySpelling = [](nlohmann::json fields) {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [k, v] : fields.items()) out[k[0] == '_' ? k.substr(1) : k] = v;
    return out;
  };
  // These names are what the cases refer to: "assets:beep" is the object "beep" in the bundle
  // "assets".
  nlohmann::json assets = {
      {{"type", "audio"}, {"name", "beep"}, {"file", "sounds/beep.wav"}},
      {{"type", "texture"}, {"name", "tex"}, {"file", "img/tex.png"}},
      {{"type", "material"}, {"name", "mat"}, {"shader", "s"}}};
  Src("bundles/assets.json", nlohmann::json{{"objects", assets}}.dump());
  // 480 samples in one channel at 48000 Hz make a clip of 10 ms.
  std::vector<float> pcm(480, 0.25f);
  auto wav = engine::EncodeAudio(pcm, 1, 48000, engine::AudioFileFormat::Wav16);
  Src("sounds/beep.wav", std::string(wav.begin(), wav.end()));
  Src("img/tex.png", restest::Png(2, 2));
  Src("package.json", R"({"Version":"1.0.0"})");
  // Writes one bundle per spelling, each with a template of the same name, so that both can be
  // instantiated from a single Start.
  for (const char* spelling : {"own", "property"}) {
    // The leaves are children of the root beside the component nodes, so a "$node" reference
    // reaches across to a sibling.
    nlohmann::json children = {{{"name", "Leaf"}}, {{"name", "Leaf2"}}};
    for (const Case& c : cases) {
      nlohmann::json fields = nlohmann::json::parse(c.fields);
      // The std::string makes this a comparison of text; two char pointers would be compared by
      // address.
      if (spelling == std::string("property")) fields = propertySpelling(fields);
      children.push_back({{"name", c.type}, {"components", {{{"type", c.type}, {"fields", fields}}}}});
    }
    nlohmann::json root = {{"name", spelling}, {"children", children}};
    Src(std::string("bundles/") + spelling + ".json",
        nlohmann::json{{"objects", {{{"type", "template"}, {"name", spelling}, {"root", root}}}}}.dump());
  }
  Core::ResManager& m = Start();
  for (const char* spelling : {"own", "property"}) {
    SCOPED_TRACE(spelling);
    engine::SceneObject* root = m.CreateFromPrefab(spelling);
    ASSERT_NE(root, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.type);
      engine::Transform* node = root->GetTransform()->Find(c.type);
      ASSERT_NE(node, nullptr);
      // The exact count also catches a component that was added twice or brought another with it.
      ASSERT_EQ(node->GetSceneObject()->Components().size(), 2u) << "the transform and the component";
      c.check(root, node->GetSceneObject());
    }
  }
}

}  // namespace
