/*
 * Loads scenes out of a packed bundle through a SceneManager and follows them from loading to
 * loaded to removed. SetUp packs the bundle, opens it and prepares a script function that a test
 * may register as the load callback; that function ends in Note, which records the scene's name
 * and state at the moment of the call. Frames are run by hand, so changes that wait for a frame
 * show only after RunFrame or Pump.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "async_fixture.h"
#include "platform/content/scene_loading.h"
#include "platform/lua/state.h"
#include "res/scene_manager.h"

using Core::SceneManager;

namespace {

// Note is a plain C function and cannot capture anything, so it reaches the fixture through these
// two globals, which SetUp sets again for each test.
SceneManager* gScenes = nullptr;
std::vector<std::string> gCalls;

// Called from the script's callback: notes the name and whether it still loads.
int Note(lua_State* L) {
  std::string name = lua_tostring(L, 1);
  gCalls.push_back(name + (gScenes->IsSceneLoading(name) ? ":loading" : ":loaded"));
  return 0;
}

class SceneManagerTest : public restest::AsyncPackageTest {
 protected:
  void SetUp() override {
    AsyncPackageTest::SetUp();
    Src("package.json", R"({"Version":"1.0.0"})");
    Src("bundles/world.tavik.json", R"({"objects":[
        {"type":"template","name":"Forest","root":{"name":"Trees","children":[{"name":"Oak"}]}},
        {"type":"template","name":"Town","root":{"name":"Houses"}}]})");
    Start();
    // Scenes are found by name in open bundles, so this bundle must be loaded before its scenes
    // can be.
    ASSERT_NE(mgr_->LoadResource("world.tavik"), nullptr);
    Core::Log::InitLog();
    gScenes = &scenes_;
    gCalls.clear();
    lua_pushcfunction(vm_.L(), &Note);
    lua_setglobal(vm_.L(), "note");
    vm_.DoString("function onLoaded(name) note(name) end", "test");
    callback_ = vm_.GetGlobal<SceneManager::LuaLoadSceneDelegate>("onLoaded");
  }
  void TearDown() override {
    Core::Log::UninitLog();
    // The manager and callback_ let go of the script function while vm_, where it lives, is still
    // there.
    scenes_.SetLuaLoadSceneCall(nullptr);
    callback_.Release();
    AsyncPackageTest::TearDown();
  }
  engine::Scene* Find(const std::string& n) { return rt().FindScene(n); }
  std::string LogText() { return testenv::ReadFile(Core::Log::FilePath()); }

  luabind::State vm_;
  SceneManager scenes_;
  SceneManager::LuaLoadSceneDelegate callback_;
};

TEST_F(SceneManagerTest, SynchronousLoadAddsTheSceneAndUnloadRemovesItLater) {
  EXPECT_FALSE(scenes_.HaveUnloadScene());
  EXPECT_EQ(scenes_.GetProgress("Forest"), -1);
  scenes_.LoadScene("Forest");
  ASSERT_NE(Find("Forest"), nullptr);
  ASSERT_EQ(Find("Forest")->RootObjects().size(), 1u);
  EXPECT_EQ(Find("Forest")->RootObjects()[0]->Name(), "Trees");
  EXPECT_NE(rt().ActiveScene(), Find("Forest"));  // additive: the active scene stays
  EXPECT_TRUE(scenes_.IsSceneLoaded("Forest"));
  EXPECT_FALSE(scenes_.IsSceneLoading("Forest"));
  // -1 stands for no load in progress, so a finished scene answers the same as an unknown one.
  EXPECT_EQ(scenes_.GetProgress("Forest"), -1);
  scenes_.LoadScene("Forest");
  EXPECT_NE(LogText().find("Forest is loaded when LoadScene"), std::string::npos);
  scenes_.UnloadScene("Forest");
  EXPECT_FALSE(scenes_.IsSceneExist("Forest"));
  EXPECT_NE(Find("Forest"), nullptr);  // removed in the next frame
  Pump();
  EXPECT_EQ(Find("Forest"), nullptr);
  scenes_.UnloadScene("Forest");
  EXPECT_NE(LogText().find("UnloadScene Forest is not exist"), std::string::npos);
}

TEST_F(SceneManagerTest, AsynchronousLoadTellsTheScriptBeforeItCountsAsLoaded) {
  scenes_.SetLuaLoadSceneCall(callback_);
  scenes_.LoadSceneAsync("Town");
  EXPECT_TRUE(scenes_.IsSceneLoading("Town"));
  EXPECT_TRUE(scenes_.HaveUnloadScene());
  EXPECT_GE(scenes_.GetProgress("Town"), 0);
  scenes_.LoadSceneAsync("Town");
  EXPECT_NE(LogText().find("Town is loaded when LoadSceneAsync"), std::string::npos);
  // Starting at -1 accepts the first reading; from then on the progress may stand still but not
  // fall.
  float last = -1;
  while (scenes_.IsSceneLoading("Town")) {
    EXPECT_GE(scenes_.GetProgress("Town"), last);
    last = scenes_.GetProgress("Town");
    rt().RunFrame(0);
  }
  EXPECT_EQ(gCalls, std::vector<std::string>{"Town:loading"});
  EXPECT_TRUE(scenes_.IsSceneLoaded("Town"));
  EXPECT_NE(Find("Town"), nullptr);
  EXPECT_EQ(Find("Town")->RootObjects()[0]->Name(), "Houses");
}

TEST_F(SceneManagerTest, UnloadDuringAnAsynchronousLoadCallsNobody) {
  scenes_.SetLuaLoadSceneCall(callback_);
  scenes_.LoadSceneAsync("Town");
  rt().RunFrame(0);
  scenes_.UnloadScene("Town");
  EXPECT_FALSE(scenes_.IsSceneExist("Town"));
  Pump();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(Find("Town"), nullptr);
  // Loaded again at once after the unload: only the new load reports.
  scenes_.LoadSceneAsync("Town");
  // The first load is dropped before another frame runs. Two entries in gCalls would mean that the
  // dropped load still reported under the same name.
  scenes_.UnloadScene("Town");
  scenes_.LoadSceneAsync("Town");
  Pump();
  EXPECT_EQ(gCalls, std::vector<std::string>{"Town:loading"});
  EXPECT_NE(Find("Town"), nullptr);
}

TEST_F(SceneManagerTest, WithoutACallbackTheLoadStaysPendingAndDestroyUnloadsAll) {
  scenes_.LoadSceneAsync("Town");
  scenes_.LoadScene("Forest");
  Pump();
  // The callback completes the step to loaded. With none registered, progress reaches 1 and the
  // scene is in place, yet it still counts as loading.
  EXPECT_TRUE(scenes_.IsSceneLoading("Town"));
  EXPECT_EQ(scenes_.GetProgress("Town"), 1);
  EXPECT_NE(Find("Town"), nullptr);
  scenes_.Destroy();
  EXPECT_FALSE(scenes_.HaveUnloadScene());
  Pump();
  EXPECT_EQ(Find("Town"), nullptr);
  EXPECT_EQ(Find("Forest"), nullptr);
}

TEST_F(SceneManagerTest, ScenesOfAClosedBundleCannotBeLoaded) {
  // Forced, so the bundle closes at once although the reference from SetUp's load was not given
  // back.
  mgr_->UnloadResource("world.tavik", true, std::nullopt);
  EXPECT_EQ(content::SceneLoading::LoadScene("Forest"), nullptr);
  EXPECT_EQ(content::SceneLoading::LoadSceneAsync("Forest"), nullptr);
  scenes_.LoadSceneAsync("Forest");
  EXPECT_FALSE(scenes_.IsSceneExist("Forest"));
}

}  // namespace
