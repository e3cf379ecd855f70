/*
 * Writes a small content tree, packs it and checks what a ResManager over the package finds, loads
 * and releases. SetUp only writes sources; the tests call Start() to pack them and run Init, so
 * whatever a start must see has to be in place before it. Files damaged after Start() show how a
 * load copes once the manifest has been read. Game name, update paths and content root are
 * settings shared by the whole process, and the base fixture resets them in TearDown.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/content/asset_bundle.h"
#include "res/manifest.h"
#include "res/rr_base.h"
#include "res_fixture.h"

using Core::ResState;
using Core::ResManager;

namespace {

// greeting.txt exists as a plain file, a cn variant and a g1 game file, but not in en; icons has
// an en variant and no cn one. Expectations below rest on these gaps, so adding a variant here
// changes what lookups return.
class ResManagerTest : public restest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    Src("package.json", R"({"Version":"1.0.0"})");
    Src("img/icons.png", restest::Png(64, 32));
    Src("img/en-icons.png", restest::Png(32, 32));
    Src("raw/greeting.txt", "hello");
    Src("lang/cn/raw/greeting.txt", "ni hao");
    Src("raw/only-plain.txt", "plain");
    Src("lua/ui/login.lua", "return 1");
    // An $asset reference has the form bundle:object. B names A:a, which makes A a dependency of
    // B, although a is a text and so cannot serve as B's texture.
    Src("bundles/A.json", R"({"objects":[{"type":"text","name":"a","text":"A"}]})");
    Src("bundles/B.json", R"({"objects":[{"type":"material","name":"b","shader":"s",
        "properties":{"_T":{"$asset":"A:a"}}}]})");
    Src("bundles/icons.json", R"({"objects":[{"type":"atlas","name":"Icons","file":"img/icons.png",
        "sprites":[{"name":"star","rect":[0,0,32,32]},{"name":"moon","rect":[32,0,32,32]}]}]})");
    Src("lang/en/bundles/icons.json", R"({"objects":[{"type":"atlas","name":"Icons","file":"img/en-icons.png",
        "sprites":[{"name":"star"}]}]})");
    Src("bundles/ui/Login.json", R"({"objects":[{"type":"template","name":"ui/Login","root":{"name":"Login",
        "components":[{"type":"RRPrefab","fields":{"Variables":[{"Name":"btn","Node":{"$node":"Panel/Button"}}]}}],
        "children":[{"name":"Panel","children":[{"name":"Button","position":[1,2,3]}]}]}}]})");
    Src("bundles/battle.tavik.json", R"({"objects":[{"type":"template","name":"Map","root":{"name":"Map"}}]})");
    Src("games/g1/raw/greeting.txt", "game hello");
    Src("games/g1/bundles/hud.json", R"({"objects":[{"type":"material","name":"hud","shader":"s",
        "properties":{"_T":{"$asset":"icons:Icons"}}}]})");
  }
  // Looks a record up without taking a reference, and needs Start() first because mgr_ is null
  // until then. A null language tries the variant of the current language and then the plain name;
  // an empty one means the plain name; another one names that variant and nothing else.
  Core::ResRef Res(const std::string& name, Core::NullableString lan = std::nullopt) { return mgr_->GetResource(name, lan); }
};

TEST_F(ResManagerTest, LanguageVariantFirstThenPlainName) {
  ResManager& m = Start();
  EXPECT_EQ(Res("greeting.txt")->Name(), "[cn]greeting.txt.ab");
  EXPECT_EQ(Res("greeting.txt", "")->Name(), "greeting.txt.ab");
  EXPECT_EQ(Res("greeting.txt", "en"), nullptr);  // no fall-back for an explicit language
  EXPECT_EQ(Res("only-plain.txt")->Name(), "only-plain.txt.ab");
  EXPECT_EQ(Res("missing"), nullptr);
  EXPECT_EQ(m.LoadTextFlatten("greeting.txt"), "ni hao");
  EXPECT_EQ(m.LoadTextFlatten("missing"), std::nullopt);
  Core::NullableString text;
  EXPECT_TRUE(m.LoadResourceText("ui.login", text));  // lua/ui/login.lua is the module ui.login
  EXPECT_EQ(text, "return 1");
  EXPECT_EQ(Res("PackageInfo.json")->ResType(), Core::GameResType::Raw);
}

TEST_F(ResManagerTest, GameManifestOverridesBaseAndReusesBaseRecords) {
  ResManager& m = Start();
  Core::ConstInfo::SetGameName("g1");
  // Start() ran before the game name was set, so its Init could not take in g1. The name must come
  // first, then this call adds the game's manifest.
  m.InitGameInfo();
  auto game = Res("greeting.txt", "");
  ASSERT_NE(game, nullptr);
  EXPECT_FALSE(game->BaseRes());
  EXPECT_EQ(game->ResType(), Core::GameResType::GameRaw);
  EXPECT_EQ(m.LoadTextFlatten("greeting.txt"), "ni hao");  // the language variant is a base file
  Core::ResBytes buf;
  EXPECT_EQ(m.LoadBinary(game->Path(), buf), 10);
  EXPECT_EQ(std::string(buf->begin(), buf->begin() + 10), "game hello");
  // The base bundle the game bundle needs is listed in the game manifest and
  // stands there as the base record itself.
  auto icons = Res("icons", "");
  const auto& list = *m.GameResourceList();
  EXPECT_NE(std::find(list.begin(), list.end(), icons), list.end());
  EXPECT_TRUE(icons->BaseRes());
  auto hud = m.LoadResource("hud");
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->State(), ResState::Loaded);
  // Loading hud counted its dependency on the same record that base lookups return. A separate
  // copy for the game would leave this count at 0.
  EXPECT_EQ(icons->RefCount(), 1);
  auto* mat = hud->GetObject<content::Material>("hud");
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->GetTexture("_T"), icons->GetObject<engine::Texture2D>("Icons"));
  m.InitGameInfo();  // a second call changes nothing
  EXPECT_EQ(&*m.GameResourceList(), &list);
}

// Each step adds a place that beats the ones before it: base package, game package, update folder,
// game update folder. GetFullPath chooses anew when called, so no restart is needed after a path
// or the game name changes.
TEST_F(ResManagerTest, NewestOfTheFiveLocationsWins) {
  ResManager& m = Start();
  const std::string name = "greeting.txt.ab";
  const std::string hash = Core::GetFileNameMD5(name);
  EXPECT_EQ(m.GetFullPath(name, false), "Resources/Base/" + hash);
  // A game's packaged copy hides the base one.
  Core::ConstInfo::SetGameName("g1");
  EXPECT_EQ(m.GetFullPath(name, false), "Resources/Games/g1/" + hash);
  const std::string hot = dir_ / "hot", hotGame = dir_ / "hotgame";
  testenv::WriteFile(hot + "/" + hash, "hot");
  Core::ConstInfo::SetHotUpdateVersionPath(hot);
  EXPECT_EQ(m.GetFullPath(name, false), hot + "/" + hash);
  testenv::WriteFile(hotGame + "/" + hash, "hot game");
  Core::ConstInfo::SetHotGameVersionPath(hotGame);
  EXPECT_EQ(m.GetFullPath(name, false), hotGame + "/" + hash);
  // The raw form looks for the name itself.
  testenv::WriteFile(hot + "/plain.bin", "x");
  EXPECT_EQ(m.GetFullPath("plain.bin", true), hot + "/plain.bin");
  EXPECT_EQ(m.GetFullPath("plain.bin", false), "");
  EXPECT_EQ(m.GetFullPath("nowhere", true), "");
}

TEST_F(ResManagerTest, HotUpdateFolderOfTheVersionInUseWins) {
  // The version in use is the package's own (no active-version record), and
  // its downloaded folder exists.
  const std::string hot = Core::ConstInfo::HotUpdatePath() + "/1.0.0";
  testenv::WriteFile(hot + "/" + Core::GetFileNameMD5("[cn]greeting.txt.ab"), "updated");
  ResManager& m = Start();
  EXPECT_EQ(Core::ConstInfo::HotUpdateVersionPath(), hot);
  EXPECT_EQ(m.LoadTextFlatten("greeting.txt"), "updated");
  // The update folder holds one file. What it lacks still comes from the package, so an update
  // need not be complete.
  EXPECT_EQ(m.LoadTextFlatten("only-plain.txt"), "plain");
}

TEST_F(ResManagerTest, DependenciesLoadFirstAndCountOnce) {
  ResManager& m = Start();
  auto a = Res("A"), b = Res("B");
  ASSERT_TRUE(b->Depends().has_value());
  EXPECT_EQ(m.GetResource((*b->Depends())[0], true), a);
  EXPECT_EQ(m.LoadResource("B"), b);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(a->State(), ResState::Loaded);
  EXPECT_TRUE(b->IsDone());
  // B is already in use, so this load adds one to B alone: B goes from 1 to 2 while A stays at 1.
  m.LoadResource(b);
  EXPECT_EQ(b->RefCount(), 2);
  EXPECT_EQ(a->RefCount(), 1);
  auto* mat = b->GetObject<content::Material>("b");
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->GetTexture("_T"), nullptr);  // "a" is a text, not a texture
  // IsDone also looks at the dependencies: B itself is loaded, but waits as long as A is marked as
  // loading.
  a->SetState(ResState::Loading);
  EXPECT_FALSE(b->IsDone());
  a->SetState(ResState::Loaded);
  // Bundles are not plain files.
  Core::ResBytes buf = std::vector<uint8_t>{1, 2, 3};
  // Three outcomes are kept apart: -1 for a bundle, with the buffer untouched, 0 for an unknown
  // name, and null from the form without a buffer.
  EXPECT_EQ(m.LoadResourceBinary("B", buf), -1);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(m.LoadResourceBinary("B"), std::nullopt);
  EXPECT_EQ(m.LoadResourceBinary("nope", buf), 0);
}

TEST_F(ResManagerTest, LoadedAndFailedRecordsOnlyGainAReference) {
  ResManager& m = Start();
  auto a = m.LoadResource("A");
  auto* bundle = a->Bundle().get();
  m.LoadResource("A");
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(a->Bundle().get(), bundle);
  a->SetState(ResState::Failed);
  m.LoadResource(a);
  EXPECT_EQ(a->RefCount(), 3);
  EXPECT_EQ(a->State(), ResState::Failed);
  EXPECT_EQ(m.LoadResource(Core::ResRef()), nullptr);
}

// A release to 0 leaves B's bundle open and passes down to A, so both records wait on the list.
// Loading B again takes it off and counts A once more, 0 to 1, because B had gone out of use.
TEST_F(ResManagerTest, ReleasedRecordsWaitOnTheUnusedListAndComeBackWithoutReading) {
  ResManager& m = Start();
  auto b = m.LoadResource("B");
  auto a = Res("A");
  auto bundle = b->Bundle();
  m.UnloadResource(b, false);
  EXPECT_EQ(b->State(), ResState::Unloading);
  EXPECT_EQ(a->State(), ResState::Unloading);
  EXPECT_TRUE(m.IsOnUnusedList(b));
  EXPECT_EQ(m.UnusedCount(), 2u);
  m.LoadResource(b);
  EXPECT_EQ(b->State(), ResState::Loaded);
  EXPECT_EQ(b->Bundle(), bundle);  // still open: nothing was read
  EXPECT_FALSE(m.IsOnUnusedList(b));
  EXPECT_EQ(a->RefCount(), 1);
  m.UnloadResource(b, true);
  EXPECT_EQ(b->State(), ResState::Unloaded);
  EXPECT_EQ(b->Bundle(), nullptr);
  EXPECT_EQ(a->State(), ResState::Unloaded);
  EXPECT_TRUE(bundle->IsUnloaded());
}

TEST_F(ResManagerTest, TemplateInstancesHoldTheirBundle) {
  ResManager& m = Start();
  // No LoadResource call is made here. The instance's RRPrefab holds the one reference, which
  // keeps the bundle in use until the instance is destroyed.
  engine::SceneObject* inst = m.CreateFromPrefab("ui/Login");
  ASSERT_NE(inst, nullptr);
  auto rec = Res("ui/Login");
  auto* prefab = inst->GetComponent<Core::RRPrefab>();
  ASSERT_NE(prefab, nullptr);
  EXPECT_EQ(prefab->Resource(), rec);
  EXPECT_EQ(prefab->PrefabName(), "ui/Login.ab");
  EXPECT_EQ(rec->RefCount(), 1);
  EXPECT_TRUE(inst->ActiveInHierarchy());
  // The named node is the instance's own, not the template's.
  ASSERT_EQ(prefab->Variables().size(), 1u);
  EXPECT_EQ(prefab->Variables()[0].Name, "btn");
  EXPECT_EQ(prefab->Variables()[0].Node.Get(), inst->GetTransform()->Find("Panel/Button")->GetSceneObject());

  inst->GetTransform()->SetPosition({5, 0, 0});
  engine::SceneObject* copy = m.Copy(inst);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetComponent<Core::RRPrefab>()->Resource(), rec);
  EXPECT_EQ(copy->GetTransform()->Position().x, 5);
  // References to nodes inside the copied tree must point into the copy. One left pointing at the
  // original's button would break once inst is destroyed.
  EXPECT_EQ(copy->GetComponent<Core::RRPrefab>()->Variables()[0].Node.Get(),
            copy->GetTransform()->Find("Panel/Button")->GetSceneObject());
  EXPECT_EQ(rec->RefCount(), 2);

  engine::Object::Destroy(inst);
  EXPECT_EQ(rec->RefCount(), 1);
  engine::Object::Destroy(copy);
  EXPECT_EQ(rec->RefCount(), 0);
  EXPECT_EQ(rec->State(), ResState::Unloading);

  EXPECT_EQ(m.CreateFromPrefab("nope"), nullptr);
  // A bundle without a template gives its reference back.
  EXPECT_EQ(m.CreateFromPrefab("A"), nullptr);
  EXPECT_EQ(Res("A")->RefCount(), 0);
  EXPECT_EQ(m.Copy(nullptr), nullptr);
}

// SetResource takes over the reference that LoadResource added and adds none itself. Setting a
// different record releases the old one, and destroying the holder releases the one it still has.
TEST_F(ResManagerTest, ResourceHoldersCountOneReference) {
  ResManager& m = Start();
  auto* so = engine::SceneObject::Create("holder");
  auto* rr = so->AddComponent<Core::RRPrefab>();
  auto a = m.LoadResource("A"), b = m.LoadResource("icons");
  rr->SetResource(a);
  rr->SetResource(a);
  EXPECT_EQ(a->RefCount(), 1);
  rr->SetResource(b);
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_EQ(b->RefCount(), 1);
  engine::Object::Destroy(so);
  EXPECT_EQ(b->RefCount(), 0);
}

TEST_F(ResManagerTest, SceneBundleKeepsTheBundleAsMainObject) {
  ResManager& m = Start();
  auto s = m.LoadResource("battle.tavik");
  ASSERT_NE(s->Bundle(), nullptr);
  // The source file holds a template named Map, but this bundle gives no object list; the bundle
  // itself stands in as the main object.
  EXPECT_EQ(s->MainObject(), s->Bundle().get());
  EXPECT_FALSE(s->AllObjects().has_value());
}

TEST_F(ResManagerTest, SpriteMapsFollowTheLanguage) {
  ResManager& m = Start();
  auto star = m.GetSpriteInfo("star");
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->TextureName(), "icons");
  EXPECT_EQ(m.GetSpriteInfo(std::nullopt), nullptr);
  EXPECT_EQ(m.GetSpriteInfo("sun"), nullptr);
  m.SetLanguage("en");
  EXPECT_EQ(m.LanSpriteMap().size(), 1u);
  // The sprite entry gives a bundle name without a language; the lookup then applies the current
  // one, so icons leads to [en]icons.ab.
  auto atlas = m.LoadResource(m.GetSpriteInfo("star")->TextureName());
  EXPECT_EQ(atlas->Name(), "[en]icons.ab");
  auto* sprite = atlas->GetObject<content::Sprite>("star");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->Texture()->Width(), 32);
  EXPECT_EQ(m.GetSpriteInfo("moon")->TextureName(), "icons");  // from the common map
  m.SetLanguage("");
  EXPECT_EQ(m.LanSpriteMap().size(), 2u);  // the plain index
}

TEST_F(ResManagerTest, DamagedOrMissingBundleLoadsEmpty) {
  Start();
  // The manifest was read by Start(), so the record is still found and only the load meets the bad
  // file. Such a record ends as Loaded with no bundle, not as Failed, so callers must check
  // Bundle() for null.
  testenv::WriteFile(Stored("Resources/Base", "A.ab"), "not a bundle at all");
  auto a = mgr_->LoadResource("A");
  EXPECT_EQ(a->State(), ResState::Loaded);
  EXPECT_EQ(a->Bundle(), nullptr);
  EXPECT_FALSE(a->AllObjects().has_value());
  std::filesystem::remove(Stored("Resources/Base", "icons.ab"));
  auto icons = mgr_->LoadResource("icons");
  EXPECT_EQ(icons->Path(), "");
  EXPECT_EQ(icons->State(), ResState::Loaded);
  EXPECT_EQ(mgr_->LoadBinaryFlatten("icons"), std::nullopt);
}

TEST_F(ResManagerTest, InitFailsOnAMissingOrDamagedManifest) {
  // This folder was not created, so Init finds no manifest. A local manager is used because
  // Start() has not made the fixture's one yet.
  Core::FileStreamNative::GameSetContentRoot(dir_ / "empty");
  ResManager m;
  try {
    m.Init();
    FAIL() << "Init succeeded without a manifest";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Load bundleresources.tavik3d failed !!!");
  }
  Start();
  // A truncated manifest in the downloaded version's folder.
  const std::string hot = Core::ConstInfo::HotUpdatePath() + "/1.0.0";
  auto good = testenv::ReadFile(Stored("Resources/Base", "bundleresources.tavik3d"));
  // The downloaded folder beats the package, so this half file is the manifest the next Init
  // reads. Destroy comes first to drop what Start() loaded, so the empty list shows that nothing
  // of the broken manifest was kept.
  testenv::WriteFile(hot + "/" + Core::GetFileNameMD5("bundleresources.tavik3d"), good.substr(0, good.size() / 2));
  mgr_->Destroy();
  EXPECT_THROW(mgr_->Init(), Core::ManifestError);
  EXPECT_TRUE(mgr_->ResourceList().empty());
  EXPECT_EQ(Res("A"), nullptr);
}

TEST_F(ResManagerTest, DestroyLeavesHoldersWithInactiveUnloadedRecords) {
  ResManager& m = Start();
  auto b = m.LoadResource("B");
  auto bundle = b->Bundle();
  m.Destroy();
  EXPECT_FALSE(b->Active());
  EXPECT_EQ(b->State(), ResState::Unloaded);
  EXPECT_TRUE(bundle->IsUnloaded());
  // The record is no longer active, so the release changes nothing and the count stays at 1.
  m.UnloadResource(b, false);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(Res("B"), nullptr);
  m.Init();  // a restart reads everything afresh
  EXPECT_NE(Res("B"), b);
  EXPECT_EQ(m.LoadResource("B")->RefCount(), 1);
}

TEST_F(ResManagerTest, ZipPackageServesTheSameContent) {
  ResManager& m = Start(true);
  EXPECT_EQ(m.LoadTextFlatten("greeting.txt"), "ni hao");
  EXPECT_NE(m.LoadResource("B")->GetObject<content::Material>("b"), nullptr);
}

TEST(ResManagerNaming, HashAndLanguagePrefix) {
  EXPECT_EQ(ResManager::GetFileNameMD5(std::nullopt), "");
  std::string h = ResManager::GetFileNameMD5(std::string("a.ab"));
  EXPECT_EQ(h.size(), 32u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ResManager::FormatLanFilename("a.ab", "en"), "[en]a.ab");
  // An empty language still gets its brackets; only null leaves the name alone. Callers that mean
  // the plain name must therefore not pass an empty string here.
  EXPECT_EQ(ResManager::FormatLanFilename("a.ab", ""), "[]a.ab");
  EXPECT_EQ(ResManager::FormatLanFilename("a.ab", std::nullopt), "a.ab");
}

}  // namespace
