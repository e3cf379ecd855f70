/*
 * Runs the application root, the prefab pool and the resource-bound components over a small
 * package that is packed afresh for each test. SetUp writes JSON templates and images, packs them,
 * points the content root at the result and starts GameMain; the tests then reach the resource
 * manager and the pool through GameMain's static accessors. Most checks follow one path: a record
 * is loaded, an instance or component takes a reference on it, and the count falls again when the
 * holder is destroyed or changes its resource. The rest compare what a template restores
 * (rectangles, graphics, node references, texts) with the values written in the JSON.
 */
#include <gtest/gtest.h>

#include "app/game_main.h"
#include "base/log.h"
#include "async_fixture.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "platform/engine/ui/scroll_rect.h"
#include "res/prefab_pool.h"
#include "res/rr_components.h"
#include "tools/contentpack/contentpack.h"

using Core::ResRef;

namespace {

// A Lua host that answers localised strings from a table.
struct LanguageHost : Core::LuaState {
  std::map<std::string, std::string> strings;
  void Init() override {}
  void OnUpdate() override {}
  void Destroy() override {}
  // A missing key gives nullopt, while a key listed with an empty string gives that empty string;
  // the text test needs both answers to differ.
  std::optional<std::string> GetLanguage(const std::string& key) override {
    auto it = strings.find(key);
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
};

// The application root over a package, with its managers.
class RootTest : public restest::AsyncPackageTest {
 protected:
  // The order matters: component types are registered before a template is instantiated, the
  // sources are written before packing, and the content root and the Lua factory are in place
  // before GameMain is added.
  void SetUp() override {
    AsyncPackageTest::SetUp();
    ui::RegisterComponents();
    Src("package.json", R"({"Version":"1.0.0"})");
    Src("img/a.png", restest::Png(64, 32));
    Src("img/b.png", restest::Png(32, 32));
    // The image is 64 by 32, so the two 32 by 32 sprites lie side by side: "star" starts at x 0
    // and "moon" at x 32. Sprite names differ across the two atlases, which lets a bare sprite
    // name identify its atlas.
    Src("bundles/atlasA.json", R"({"objects":[{"type":"atlas","name":"atlasA","file":"img/a.png",
        "sprites":[{"name":"star","rect":[0,0,32,32]},{"name":"moon","rect":[32,0,32,32]}]}]})");
    Src("bundles/atlasB.json", R"({"objects":[{"type":"atlas","name":"atlasB","file":"img/b.png",
        "sprites":[{"name":"sun","rect":[0,0,32,32]}]}]})");
    Src("bundles/ui/Panel.json", R"({"objects":[{"type":"template","name":"ui/Panel","root":{"name":"Panel",
        "components":[{"type":"RRPrefab"},{"type":"Text","fields":{"text":"authored"}},
                      {"type":"RRText","fields":{"LanguageKey":"title"}}],
        "children":[{"name":"Icon","components":[{"type":"Image"},{"type":"RRSprite"}]}]}}]})");
    // sizeDelta is written as an array on the root and as an x/y object on "Content", so both
    // spellings of a vector are read. The content reference names a child node, which has to be
    // resolved anew inside the instance.
    Src("bundles/ui/List.json", R"({"objects":[{"type":"template","name":"ui/List","root":{"name":"List",
        "components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],
                        "sizeDelta":[300,400]}},
                      {"type":"Image","fields":{"sprite":{"$asset":"atlasA:moon"},"color":[1,0,0,0.5]}},
                      {"type":"ScrollRect","fields":{"content":{"$node":"Content"},"horizontal":false,"movementType":2}}],
        "children":[{"name":"Content","components":[{"type":"RectTransform","fields":{"sizeDelta":{"x":300,"y":900}}}]},
                    {"name":"Badge","components":[{"type":"RectTransform"},{"type":"Image"},{"type":"RectMask"},
                                                  {"type":"Mask","fields":{"showMaskGraphic":false}}]}]}}]})");
    // A panel pivoted at its top left, with children placed by their fields
    // alone; "Raised" has a node position, of which a rect transform keeps z.
    Src("bundles/ui/Placed.json", R"({"objects":[{"type":"template","name":"ui/Placed","root":{"name":"Placed",
        "components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],
                                                        "anchoredPosition":[30,-40],"sizeDelta":[300,200]}}],
        "children":[{"name":"Bare","components":[{"type":"RectTransform"}]},
                    {"name":"Corner","components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],
                        "anchorMax":[0,1],"pivot":[0,1],"sizeDelta":[50,20]}}]},
                    {"name":"Raised","position":[7,8,9],"components":[{"type":"RectTransform","fields":{
                        "anchorMin":[1,0],"anchorMax":[1,0],"pivot":[1,0],"sizeDelta":[40,10]}}]},
                    {"name":"Moved","components":[{"type":"RectTransform","fields":{"anchorMin":[0,0],
                        "anchorMax":[1,1],"anchoredPosition":[5,6],"sizeDelta":[-10,-10]}}]}]}}]})");
    contentpack::Pack(src_, pkg_);
    Core::FileStreamNative::GameSetContentRoot(pkg_);
    // The factory hands ownership of the host to its caller and keeps just a raw pointer in host_.
    // Its strings are filled in before it is returned, so they are there for the first lookup.
    GameMain::SetLuaStateFactory([this] {
      auto h = std::make_unique<LanguageHost>();
      host_ = h.get();
      host_->strings = {{"title", "Hello"}, {"blank", ""}};
      return h;
    });
    root_ = engine::SceneObject::Create("GameMain");
    root_->AddComponent<GameMain>();
    // One frame with no elapsed time lets the root start, so that the pool and the resource
    // manager can be fetched below.
    rt().RunFrame(0);
    Core::FileStreamNative::GameSetContentRoot(pkg_);  // the root started the layer over the runtime's root
    ASSERT_NE(GameMain::PrefabPool(), nullptr);
    res_ = GameMain::ResManager();
    // The manager is initialised after the content root has been set back to the package; earlier
    // it would look for the manifest under the other root.
    res_->Init();
  }
  // The root goes first, while the runtime of the base fixture still stands. The factory captures
  // this fixture, so it is cleared before the fixture ends.
  void TearDown() override {
    engine::Object::Destroy(root_);
    GameMain::SetLuaStateFactory(nullptr);
    AsyncPackageTest::TearDown();
  }
  // Looks a record up without loading it, so it takes no reference and the counts checked in the
  // tests stay undisturbed.
  ResRef Res(const std::string& n) { return res_->GetResource(n, std::nullopt); }
  Core::PrefabPool& Pool() { return *GameMain::PrefabPool(); }

  engine::SceneObject* root_ = nullptr;
  LanguageHost* host_ = nullptr;
  Core::ResManager* res_ = nullptr;
};

TEST_F(RootTest, PoolDestroysWhileOffAndHandsBackTheSameInstancesInOrder) {
  Core::PrefabPool& pool = Pool();
  ASSERT_NE(pool.PoolParent(), nullptr);
  EXPECT_EQ(pool.PoolParent()->Name(), "PoolParent");
  EXPECT_FALSE(pool.PoolParent()->ActiveSelf());
  // Off: pushing destroys, and the instance gives its template back.
  Core::RRPrefab* a = pool.CreatePrefab("ui/Panel");
  ASSERT_NE(a, nullptr);
  // A new instance carries the listed bundle name with its ".ab" ending, not the name that was
  // asked for.
  EXPECT_EQ(a->PrefabName(), "ui/Panel.ab");
  auto panel = Res("ui/Panel");
  EXPECT_EQ(panel->RefCount(), 1);
  // The raw pointer is useless once the instance is destroyed; the handle turns false instead, so
  // it can be asked afterwards.
  engine::Handle<Core::RRPrefab> ha(a);
  pool.PushPrefab(a);
  EXPECT_FALSE(ha);
  EXPECT_EQ(panel->RefCount(), 0);
  // On: parked under the holder, handed out again oldest first, per key.
  pool.Init();
  a = pool.CreatePrefab("ui/Panel");
  Core::RRPrefab* b = pool.CreatePrefab("ui/Panel");
  // A position other than the origin shows whether parking under the holder alters the local
  // transform.
  a->GetTransform()->SetLocalPosition({1, 2, 3});
  for (auto* p : {a, b}) {
    p->SetPrefabName("ui/Panel");  // scripts align the key with the logical name
    pool.PushPrefab(p);
  }
  EXPECT_EQ(a->GetTransform()->Parent(), pool.PoolParent()->GetTransform());
  EXPECT_EQ(a->GetTransform()->LocalPosition().y, 2);
  // The instance is inactive through its parent: the holder is switched off, which hides what is
  // parked under it.
  EXPECT_FALSE(a->GetSceneObject()->ActiveInHierarchy());
  EXPECT_EQ(pool.CreatePrefab("ui/Panel"), a);
  EXPECT_EQ(pool.CreatePrefab("ui/Panel"), b);
  // The same two instances are out again and each still has its one reference on the template, so
  // parking and handing out have neither dropped nor added a count.
  EXPECT_EQ(panel->RefCount(), 2);
  pool.PushPrefab(a);
  // Pushing null is accepted and leaves nothing behind in the pool.
  pool.PushPrefab(nullptr);
  // ClearPool destroys what is parked and keeps the holder.
  pool.ClearPool();
  EXPECT_TRUE(pool.Pool().empty());
  EXPECT_NE(pool.PoolParent(), nullptr);
  // Of the two references one belonged to a, which was parked and is now destroyed; the one left
  // belongs to b, which is still handed out.
  EXPECT_EQ(panel->RefCount(), 1);
  pool.Destroy();
  EXPECT_FALSE(pool.Inited());
}

// The scripts' restart parks the root's instance and then drops every
// record, closing the bundles of its template and its sprites: what is
// parked from a record does not outlive it, and the next start gets a whole
// instance. An instance made without a template stays parked.
TEST_F(RootTest, PoolLetsGoOfInstancesWhoseRecordsWereDropped) {
  Core::PrefabPool& pool = Pool();
  pool.Init();
  Core::RRPrefab* list = pool.CreatePrefab("ui/List");
  ASSERT_NE(list, nullptr);
  list->SetPrefabName("ui/List");
  engine::Handle<Core::RRPrefab> parked(list);
  pool.PushPrefab(list);
  // This instance is built by hand and has no resource record, so dropping the records gives the
  // pool no reason to let go of it.
  auto* plain = engine::SceneObject::Create("plain")->AddComponent<Core::RRPrefab>();
  plain->SetPrefabName("plain");
  pool.PushPrefab(plain);

  // From here on list may point at a destroyed object; it is not used again, and the handle
  // answers for it.
  res_->Destroy();
  EXPECT_FALSE(parked) << "its template and its sprite are gone";
  res_->Init();
  Core::RRPrefab* again = pool.CreatePrefab("ui/List");
  ASSERT_NE(again, nullptr);
  // The record is looked up anew after Init, so a match proves that the instance is bound to the
  // new record and not to a dropped one.
  EXPECT_EQ(again->Resource(), Res("ui/List"));
  auto* image = again->GetSceneObject()->GetComponent<ui::Image>();
  ASSERT_TRUE(image && image->GetSprite());
  EXPECT_EQ(image->GetSprite()->Name(), "moon");
  // The package has no template called "plain", so this pointer can come from the pool alone.
  EXPECT_EQ(pool.CreatePrefab("plain"), plain);
}

TEST_F(RootTest, UnknownTemplateIsNullWithAnErrorLine) {
  // An unknown name is no exception: the caller gets null and has to check for it, and the reason
  // is found in the log file.
  EXPECT_EQ(Pool().CreatePrefab("ui/Nothing"), nullptr);
  EXPECT_NE(testenv::ReadFile(Core::Log::FilePath()).find("Cannot find prefab ui/Nothing"), std::string::npos);
}

TEST_F(RootTest, ResourceHandOverCountsOnce) {
  // Loading already takes one reference on the record. SetResource takes that reference over
  // instead of adding its own, which is why the counts below stay at 1.
  auto a = res_->LoadResource("atlasA");
  auto b = res_->LoadResource("atlasB");
  auto* holder = engine::SceneObject::Create("holder");
  auto* rr = holder->AddComponent<Core::RRBase>();
  rr->SetResource(a);
  // Setting the same record again changes nothing: it neither adds a reference nor gives up the
  // one held.
  rr->SetResource(a);
  EXPECT_EQ(a->RefCount(), 1);
  // Replacing the record releases the old one, so atlasA falls from 1 to 0 while atlasB keeps the
  // 1 from its load.
  rr->SetResource(b);
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_EQ(b->RefCount(), 1);
  engine::Object::Destroy(holder);
  EXPECT_EQ(b->RefCount(), 0);
  EXPECT_EQ(rr->Resource(), nullptr);
}

TEST_F(RootTest, SpriteNamesMoveBetweenAtlases) {
  auto* inst = res_->CreateFromPrefab("ui/Panel");
  ASSERT_NE(inst, nullptr);
  auto* icon = inst->GetTransform()->Find("Icon")->GetSceneObject();
  auto* sprite = icon->GetComponent<Core::RRSprite>();
  auto* image = icon->GetComponent<ui::Image>();
  ASSERT_TRUE(sprite && image);
  // Both records are fetched without a reference, so the counts that follow come from the sprite
  // component alone.
  auto a = Res("atlasA"), b = Res("atlasB");
  sprite->SetSpriteName("star");
  EXPECT_EQ(a->RefCount(), 1);
  ASSERT_NE(image->GetSprite(), nullptr);
  EXPECT_EQ(image->GetSprite()->Name(), "star");
  sprite->SetSpriteName("moon");  // the same atlas: still one reference
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(image->GetSprite()->Name(), "moon");
  // "sun" is in the other atlas, so the component takes a reference on atlasB and gives back the
  // one on atlasA.
  sprite->SetSpriteName("sun");
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_EQ(b->RefCount(), 1);
  // The image is emptied behind the component's back; if the repeated name were applied again, the
  // sprite would reappear.
  image->SetSprite(nullptr);
  sprite->SetSpriteName("sun");  // unchanged name: nothing happens
  EXPECT_EQ(image->GetSprite(), nullptr);
  EXPECT_EQ(b->RefCount(), 1);
  // An unknown name and a null name end alike: the atlas is released, the record is cleared and
  // the image shows no sprite.
  for (Core::NullableString n : {Core::NullableString("nosuch"), Core::NullableString()}) {
    // On the first pass the name is "sun" already and this does nothing. On the second it takes
    // atlasB again after "nosuch" gave it up, so the null name has a reference to release.
    sprite->SetSpriteName("sun");
    sprite->SetSpriteName(n);
    EXPECT_EQ(b->RefCount(), 0);
    EXPECT_EQ(sprite->Resource(), nullptr);
    EXPECT_EQ(image->GetSprite(), nullptr);
  }
}

TEST_F(RootTest, UITemplatesRestoreRectanglesGraphicsAndNodeReferences) {
  auto* inst = res_->CreateFromPrefab("ui/List");
  ASSERT_NE(inst, nullptr);
  // The node's own transform has to be the rect transform, so the cast tests which kind of
  // transform the template created.
  auto* rect = dynamic_cast<ui::RectTransform*>(inst->GetTransform());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->Pivot(), (engine::Vector2{0, 1}));
  EXPECT_EQ(rect->SizeDelta(), (engine::Vector2{300, 400}));
  auto* image = inst->GetComponent<ui::Image>();
  ASSERT_TRUE(image && image->GetSprite());
  EXPECT_EQ(image->GetSprite()->Name(), "moon");
  EXPECT_EQ(image->GetColor(), (engine::Color{1, 0, 0, 0.5f}));
  auto* scroll = inst->GetComponent<ui::ScrollRect>();
  ASSERT_NE(scroll, nullptr);
  // The instance's scroll rect moves the instance's own content.
  ASSERT_NE(scroll->Content(), nullptr);
  EXPECT_EQ(scroll->Content()->GetSceneObject(), inst->GetTransform()->Find("Content")->GetSceneObject());
  EXPECT_EQ(scroll->Content()->SizeDelta(), (engine::Vector2{300, 900}));
  EXPECT_FALSE(scroll->Horizontal());
  // The template stores the movement type as the number 2, which is read back as Clamped.
  EXPECT_EQ(scroll->GetMovementType(), ui::ScrollRect::MovementType::Clamped);
  // The scroll rect clips its viewport (its own rectangle); masks restore.
  EXPECT_NE(inst->GetComponent<ui::RectMask>(), nullptr);
  engine::SceneObject* badge = inst->GetTransform()->Find("Badge")->GetSceneObject();
  // Unlike the root, whose JSON lists no RectMask and gets one with its scroll rect, this node
  // lists the mask itself.
  EXPECT_NE(badge->GetComponent<ui::RectMask>(), nullptr);
  ASSERT_NE(badge->GetComponent<ui::Mask>(), nullptr);
  EXPECT_FALSE(badge->GetComponent<ui::Mask>()->ShowMaskGraphic());
  EXPECT_TRUE(badge->GetComponent<ui::Mask>()->MaskEnabled());
}

// A template's rect transform sits where one made in code with the same
// fields does: without an anchored position, at the anchors' reference point
// (anchored position 0), whatever the parent's pivot.
TEST_F(RootTest, TemplateRectTransformsWithoutAnAnchoredPositionSitAtTheirAnchors) {
  auto* inst = res_->CreateFromPrefab("ui/Placed");
  ASSERT_NE(inst, nullptr);
  auto* panel = dynamic_cast<ui::RectTransform*>(inst->GetTransform());
  ASSERT_NE(panel, nullptr);
  // One child of the template with the values its rect transform should end up with, including the
  // defaults for fields that the JSON leaves out. "Bare" gives none, so it expects centred anchors
  // and pivot and a size of 100 by 100.
  struct Case {
    const char* node;
    engine::Vector2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
    float z;
  } cases[] = {
      {"Bare", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}, 0},
      {"Corner", {0, 1}, {0, 1}, {0, 1}, {0, 0}, {50, 20}, 0},
      {"Raised", {1, 0}, {1, 0}, {1, 0}, {0, 0}, {40, 10}, 9},
      {"Moved", {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 6}, {-10, -10}, 0},
  };
  // With the panel at 300 by 200, "Raised" covers the last 40 units at the right and the lowest
  // 10. "Moved" stretches with the panel, so its size is 300 - 10 = 290 by 200 - 10 = 190.
  for (const Case& c : cases) {
    auto* got = dynamic_cast<ui::RectTransform*>(inst->GetTransform()->Find(c.node));
    ASSERT_NE(got, nullptr) << c.node;
    EXPECT_EQ(got->AnchoredPosition(), c.anchored) << c.node;
    EXPECT_FLOAT_EQ(got->LocalPosition().z, c.z) << c.node;
    // A second transform is built through the setters under the same panel and serves as the
    // measure, so the expected corners need not be worked out by hand.
    auto* made = engine::SceneObject::Create(c.node)->AddComponent<ui::RectTransform>();
    // With false the local values are kept rather than the world placement. The anchored position
    // is set last, after the anchors, pivot and size it is measured against.
    made->SetParent(panel, false);
    made->SetAnchorMin(c.anchorMin);
    made->SetAnchorMax(c.anchorMax);
    made->SetPivot(c.pivot);
    made->SetSizeDelta(c.sizeDelta);
    made->SetAnchoredPosition(c.anchored);
    const auto want = made->GetWorldCorners(), have = got->GetWorldCorners();
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(have[k].x, want[k].x, 1e-3f) << c.node << " corner " << k;
      EXPECT_NEAR(have[k].y, want[k].y, 1e-3f) << c.node << " corner " << k;
    }
  }
  // The corner child covers the panel's top left corner.
  auto corner = dynamic_cast<ui::RectTransform*>(inst->GetTransform()->Find("Corner"))->GetWorldCorners();
  auto top = panel->GetWorldCorners();
  // Index 1 is the top left of the four corners. The child has anchors and pivot at (0, 1) and
  // anchored position 0, so both corners coincide.
  EXPECT_NEAR(corner[1].x, top[1].x, 1e-3f);
  EXPECT_NEAR(corner[1].y, top[1].y, 1e-3f);
}

TEST_F(RootTest, TextTakesTheLocalisedStringWhenThereIsOne) {
  auto* inst = res_->CreateFromPrefab("ui/Panel");
  auto* text = inst->GetComponent<ui::Text>();
  auto* rr = inst->GetComponent<Core::RRText>();
  ASSERT_TRUE(text && rr);
  EXPECT_EQ(rr->LanguageKey(), "title");
  EXPECT_EQ(text->GetText(), "Hello");  // on creation
  // Three ways of having no usable string: an empty key, a key whose string is empty, and a key
  // the host does not know. In each case the text already shown has to stay.
  for (const char* key : {"", "blank", "unknown"}) {
    // The text is put back on each pass, so a pass that replaced it could not hide behind an
    // earlier one.
    text->SetText("authored");
    rr->SetLanguageKey(std::string(key));
    rr->ResetText();
    EXPECT_EQ(text->GetText(), "authored") << key;
  }
  // A null key is stored as an empty one, so readers of the key get a string in either case.
  rr->SetLanguageKey(std::nullopt);
  EXPECT_EQ(rr->LanguageKey(), "");
}

}  // namespace
