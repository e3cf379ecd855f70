// The Lua host end to end: real packages built by the content packer, the
// root component, the real VM, and the fatal-error route.
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/const_info.h"
#include "app/game_main.h"
#include "base/log.h"
#include "base/runtime_store.h"
#include "platform/crash/crash_reporter.h"
#include "platform/lua/state.h"
#include "luahost/lua_state.h"
#include "net/http/download_mgr.h"
#include "luahost/fatal_error_page.h"
#include "platform/engine/ui/pointer_script.h"
#include "platform/engine/ui/register.h"
#include "support/test_env.h"
#include "../net/http/http_test_support.h"
#include "tools/contentpack/contentpack.h"

namespace fs = std::filesystem;

namespace {

// Boots the real host on Lua sources written by each test and follows it through starts, frames,
// fatal errors, restarts and tear-down. Boot writes the modules, packs them, creates the runtime
// and adds the root component; Frames drives it, and Stop takes it down in the reverse order. The
// scripts report through the runtime store, whose values survive a restart of the VM, and through
// the log file. Boot also plants a marker among the downloaded versions, so a test can tell a
// restart that clears them from one that keeps them. Extra content must be in the source directory
// before Boot, because that is when packing happens.
class LuaHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Stop();
    // Boot turns the console off; this puts it back for whatever test runs next.
    engine::Debug::SetConsoleEnabled(true);
  }
  // Packs the Lua sources (module name -> text) and boots the root on them.
  void Boot(const std::map<std::string, std::string>& lua, bool pack = true) {
    std::string src = dir_ / "src";
    for (auto& [name, text] : lua) {
      std::string path = name;
      // Dots become directories, as in Lua's module names: "a.b.c" is written to lua/a/b/c.lua.
      std::replace(path.begin(), path.end(), '.', '/');
      testenv::WriteFile(src + "/lua/" + path + ".lua", text);
    }
    testenv::WriteFile(src + "/package.json", R"({"Version":"1.0.0.7","Branch":"test"})");
    fs::create_directories(dir_ / "pkg");
    // Without packing, the content root still exists but nothing is put in it.
    if (pack) contentpack::Pack(src, dir_ / "pkg");
    engine::Debug::SetConsoleEnabled(false);
    engine::RuntimeConfig cfg;
    cfg.persistentDataPath = dir_ / "data";
    cfg.temporaryCachePath = dir_ / "cache";
    cfg.contentRoot = dir_ / "pkg";
    rt_ = std::make_unique<engine::Runtime>(cfg);
    // Comes after the runtime has been given this boot's directories and before HotUpdatePath is
    // read below, so the marker lands where the host will look.
    Core::ConstInfo::Reinitialise();
    // A downloaded version that a clean restart must remove.
    testenv::WriteFile(Core::ConstInfo::HotUpdatePath() + "/1.0.0.9/marker", "x");
    root_ = engine::SceneObject::Create("GameMain");
    main_ = root_->AddComponent<GameMain>();
  }
  // The step is fixed at 1/30 second, which is the dt the scripts receive.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt_->RunFrame(1.0 / 30);
  }
  void Stop() {
    // Makes a second call harmless: many tests stop the host themselves, and TearDown calls this
    // again.
    if (!rt_) return;
    // The root has to go while the runtime is still there to run its tear-down. root_ and main_
    // are not cleared, so they must not be used again before the next Boot.
    engine::Object::Destroy(root_);
    rt_.reset();
    crash::CrashReporter::Reset();
  }
  std::string LogText() { return testenv::ReadFile(Core::ConstInfo::WritablePath() + "/Game.log"); }
  // Dereferences the store unchecked, so it may be called only while the root component is up.
  Core::RuntimeStore& Store() { return *GameMain::RuntimeStore(); }
  bool VersionsExist() { return fs::exists(Core::ConstInfo::HotUpdatePath() + "/1.0.0.9/marker"); }

  // Declared before the runtime and therefore destroyed after it, so the directory outlives
  // whatever has files open in it.
  testenv::TempDir dir_;
  std::unique_ptr<engine::Runtime> rt_;
  engine::SceneObject* root_ = nullptr;
  GameMain* main_ = nullptr;
};

// Counts the starts of the entry module in the store, which outlives the VM.
const char* kCountStart = R"(
local store = GameMain.RuntimeStore
store:SetInt("starts", store:GetInt("starts", 0) + 1)
)";

}  // namespace

TEST_F(LuaHostTest, EntryPointsReceiveFramesEventsAndTearDown) {
  // Each entry point leaves a trace the test can find later: a log line, or the dt value in the
  // store. GlobalReceivePlatformMsg returns true to accept the message.
  Boot({{"Main", std::string(kCountStart) + R"(
local log = function(s) Core.Log.ReleaseLogInternal(s, false) end
function GlobalInit() log("init " .. Core.ConstInfo.Version) end
function GlobalUpdate(dt) GameMain.RuntimeStore:SetFloat("dt", dt) end
function GlobalReceivePlatformMsg(m) log("msg " .. m) return true end
function GlobalGMCommand(c) log("gm " .. c) end
function GlobalOnApplicationFocus(f) log("focus " .. tostring(f)) end
function GlobalOnApplicationPause(p) log("pause " .. tostring(p)) end
function GlobalGetLanString(k) return "[" .. k .. "]" end
function GlobalDestroy() log("destroyed") end
)"}});
  // Sent before the first frame has run, yet the script must still get it.
  main_->TavikReceivePlatformMsg("{\"a\":1}");
  Frames(3);
  EXPECT_FLOAT_EQ(Store().GetFloat("dt", 0), 1.0f / 30);
  EXPECT_EQ(Store().GetInt("starts", 0), 1);
  GameMain::LuaState()->CallGMCommand("give 1");
  rt_->SendFocus(false);
  rt_->SendPause(true);
  EXPECT_EQ(GameMain::LuaState()->GetLanguage("k"), "[k]");
  // Taken while the host is up, since the log is read after the tear-down in order to include the
  // line from GlobalDestroy.
  std::string logPath = Core::ConstInfo::WritablePath() + "/Game.log";
  Stop();
  std::string log = testenv::ReadFile(logPath);
  // The leading bracket closes the log's own prefix and the newline ends the entry, so a match
  // means the message is complete and has nothing added.
  for (const char* line : {"]init 1.0.0.7\n", "]msg {\"a\":1}\n", "]gm give 1\n", "]focus false\n", "]pause true\n",
                           "]destroyed\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(LuaHostTest, FailedStartsTakeTheErrorRouteAndRestartCleanOncePerFrame) {
  struct Case {
    const char* name;
    std::string main;
    const char* logged;
  } cases[] = {
      {"failing Main", std::string(kCountStart) + "error('main failed')", "main failed"},
      {"missing GlobalInit", std::string(kCountStart) + "function GlobalUpdate() end",
       "The script defines no global function GlobalInit"},
      {"failing GlobalInit", std::string(kCountStart) + "function GlobalUpdate() end\nfunction GlobalInit() error('init failed') end",
       "init failed"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh boot plants the marker again, which the previous case's restart has deleted.
    Boot({{"Main", c.main}});
    EXPECT_TRUE(VersionsExist());
    Frames(1);  // the start in Start failed; no handler, no page: the frame's update restarts clean
    EXPECT_NE(LogText().find(c.logged), std::string::npos);
    EXPECT_FALSE(VersionsExist()) << "the restart after a fatal error deletes the downloaded versions";
    // The restart within this frame failed in the same way as the start, so the next one is
    // already pending.
    EXPECT_TRUE(GameMain::LuaState()->RestartPending());
    EXPECT_TRUE(GameMain::LuaState()->ClearHotUpdatePending());
    // The first frame made two attempts, the start and one restart; nine more frames add nine,
    // which gives 11.
    Frames(9);
    EXPECT_EQ(Store().GetInt("starts", 0), 11) << "the first start, then one attempt per frame";
    Stop();
    fs::remove_all(dir_ / "src");
  }
}

TEST_F(LuaHostTest, ScriptHandlerRunsOncePerRestartAndADelayedRestartKeepsVersions) {
  // GlobalUpdate fails in every VM, but the message handler fails only in the first, where starts
  // is 1. The message it refused therefore stays queued and can be accepted by the second VM.
  // LuaErrorCatch counts its calls in the store, because its own globals vanish with the restart
  // it asks for.
  Boot({{"Main", std::string(kCountStart) + R"(
function GlobalInit() end
function GlobalUpdate() error("update failed") end
function GlobalReceivePlatformMsg(m)
  if GameMain.RuntimeStore:GetInt("starts", 0) == 1 then error("message failed") end
  return true
end
function LuaErrorCatch(from)
  local s = GameMain.RuntimeStore
  s:SetInt("caught", s:GetInt("caught", 0) + 1)
  s:SetInt("from", from)
  GameMain.LuaState:ReinitLuaState(true)
  return true
end
)"}});
  main_->TavikReceivePlatformMsg("{}");
  Frames(1);  // two failures in this frame: update and message
  // The second failure finds a restart already requested and must not call the handler again.
  EXPECT_EQ(Store().GetInt("caught", 0), 1);
  EXPECT_EQ(Store().GetInt("from", -1), 1) << "Host";
  Frames(1);  // the delayed restart; the refused message goes through now
  EXPECT_EQ(Store().GetInt("starts", 0), 2);
  EXPECT_EQ(main_->PendingPlatformMessages(), 0u);
  // The new VM's update fails as well, which shows that the handler's once-only limit is lifted by
  // a restart.
  Frames(1);
  EXPECT_EQ(Store().GetInt("caught", 0), 2) << "handled again after the restart";
  EXPECT_TRUE(VersionsExist()) << "ReinitLuaState(true) keeps the downloaded versions";
}

TEST_F(LuaHostTest, RestartRequestedFromInsideTheVmWaitsForTheNextFrame) {
  // The request comes from a function the VM is still executing, so closing the VM on the spot
  // would pull it from under its own call. The test on starts keeps the second VM from asking
  // again.
  Boot({{"Main", std::string(kCountStart) + R"(
function GlobalInit() end
function GlobalUpdate() if GameMain.RuntimeStore:GetInt("starts", 0) == 1 then GameMain.LuaState:ReinitLuaState(false) end end
)"}});
  Frames(1);
  EXPECT_EQ(Store().GetInt("starts", 0), 1);
  EXPECT_TRUE(GameMain::LuaState()->RestartPending());
  Frames(1);
  EXPECT_EQ(Store().GetInt("starts", 0), 2);
  // Waiting for the next frame is the normal path and must leave no error in the log.
  EXPECT_EQ(LogText().find("Exception"), std::string::npos) << LogText();
}

// Downloads in flight when the scripts go: a unit and its request would
// keep each other (and the temporary file) alive for ever.
TEST_F(LuaHostTest, DownloadsInFlightAreDisposedAtARestartAndAtTheEnd) {
  httptest::FaultServer srv([](const httptest::Seen& s) {
    httptest::Plan p;
    p.body = std::string(1000, 'd');
    // A GET stalls for 20 seconds, far longer than the few frames run here, so the downloads are
    // still under way at the restart and at the end. Other methods are answered without the stall.
    if (s.method == "GET") p.stallMs = 20000;
    return p;
  });
  std::string dl = dir_ / "dl";
  // Each start opens two downloads, one unit owned by the script and one through the manager. The
  // start number in the file names, own1.ab and then own2.ab, keeps the two generations apart. The
  // unit is a global so that Lua does not collect it, and the callback writes to the store, where
  // a late call would still show after the VM is gone.
  Boot({{"Main", std::string(kCountStart) + "local url, dl = '" + srv.Url("/slow") + "', '" + dl + R"('
function GlobalInit()
  local n = GameMain.RuntimeStore:GetInt("starts", 0)
  local function done() GameMain.RuntimeStore:SetInt("called", 1) end
  unit = Core.DownloadUnit(url, dl .. "/own" .. n .. ".ab", 0, false, "", -1, done)
  unit:Start()
  GameMain.DownloadMgr:DownloadFileResume(1, url, dl .. "/mgr" .. n .. ".ab")
  GameMain.DownloadMgr.CompleteCallback = function() done() end
end
function GlobalUpdate() end
)"}});
  // The temporary files the process still has open.
  auto openTemps = [&] {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // Counts the descriptors whose link target begins with the download directory. Reading with
      // an error code turns a descriptor that has vanished meanwhile into an empty path, which
      // does not match, instead of an exception.
      n += fs::read_symlink(e.path(), ec).string().rfind(dl, 0) == 0;
    }
    return n;
  };
  Frames(3);
  ASSERT_EQ(Store().GetInt("starts", 0), 1);
  EXPECT_EQ(openTemps(), 2);
  GameMain::LuaState()->ReinitLuaState(false);
  Frames(3);
  EXPECT_EQ(Store().GetInt("starts", 0), 2);
  // Four would mean that the old pair was left open beside the new one.
  EXPECT_EQ(openTemps(), 2) << "the first scripts' downloads are closed, the new ones run";
  // The manager lists its own download; the unit the script made directly is not among them.
  EXPECT_EQ(GameMain::DownloadMgr()->DownloadingUnits().size(), 1u);
  EXPECT_EQ(Store().GetInt("called", 0), 0) << "disposed, never completed";
  Stop();
  EXPECT_EQ(openTemps(), 0);
}

// A script whose first start fails in its update and that has no handler:
// the fatal-error route shows the page shipped with the demo under the root
// node's anchor, or restarts at once when the page cannot be shown.
std::string RootAndFailingUpdate(const std::string& root) {
  // The root path is pasted between single quotes, so it must not contain one. The node is created
  // only if GameMain has none, because GameMain keeps it across restarts and the second VM would
  // otherwise add another. The update fails just in the first VM, so the host can recover after
  // one restart.
  return std::string(kCountStart) + "local root = '" + root + R"('
function GlobalInit()
  if not GameMain.RootSceneNode then GameMain.RootSceneNode = GameMain.ResManager:CreateFromPrefab(root) end
end
function GlobalUpdate() if GameMain.RuntimeStore:GetInt("starts", 0) == 1 then error("update failed") end end
)";
}

TEST_F(LuaHostTest, FatalErrorPageShowsUnderItsAnchorAndItsButtonRestartsClean) {
  // The page and root templates contain UI components, whose types have to be known before the
  // content is instantiated.
  ui::RegisterComponents();
  testenv::WriteFile(dir_ / "src/bundles/FatalErrorPage.prefab.json",
                     testenv::ReadFile(fs::path(DEMO_DIR) / "bundles/FatalErrorPage.prefab.json"));
  testenv::WriteFile(dir_ / "src/bundles/demo/Root.json", testenv::ReadFile(fs::path(DEMO_DIR) / "bundles/demo/Root.json"));
  Boot({{"Main", RootAndFailingUpdate("demo/Root")}});
  Frames(1);
  Core::LuaState* ls = GameMain::LuaState();
  ASSERT_TRUE(ls->FatalDialogShowing()) << LogText();
  Core::FatalErrorPage* page = ls->FatalErrorPageShown();
  ASSERT_NE(page, nullptr);
  engine::SceneObject* anchor = Core::FatalErrorPage::FatalErrorNode();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->Name(), "FatalErrorLayer");
  EXPECT_EQ(page->Prefab()->GetTransform()->Parent(), anchor->GetTransform());
  ASSERT_NE(page->Variable("mButton"), nullptr);
  // Held as a handle because the object is destroyed further down: a handle then reads as null,
  // where a raw pointer would dangle.
  engine::Handle<engine::SceneObject> pageObject(page->Prefab()->GetSceneObject());
  Frames(3);
  EXPECT_EQ(Store().GetInt("starts", 0), 1) << "no restart while the page is up";
  EXPECT_TRUE(VersionsExist());

  // The host's tap, in the middle of the button (1280x720 screen).
  ui::PointerScript input;
  std::string why;
  ASSERT_TRUE(input.Append("tap 640 295", why)) << why;
  // Input is applied just before the frame that is to see it, and the tap is played out over two
  // frames.
  for (int i = 0; i < 2; ++i) {
    input.ApplyNextFrame();
    Frames(1);
  }
  EXPECT_FALSE(ls->FatalDialogShowing());
  EXPECT_EQ(ls->FatalErrorPageShown(), nullptr);
  EXPECT_EQ(pageObject.Get(), nullptr) << "the page instance is destroyed";
  Frames(1);
  EXPECT_EQ(Store().GetInt("starts", 0), 2) << "restarted after the tap";
  EXPECT_FALSE(VersionsExist()) << "the downloaded versions are deleted";
  // Not just the marker's version but the whole download directory is gone.
  EXPECT_FALSE(fs::exists(Core::ConstInfo::HotUpdatePath()));
  // The second VM's update does not fail, so the fatal state must stay cleared from here on.
  Frames(2);
  EXPECT_FALSE(ls->FatalErrorOccur()) << LogText();
}

TEST_F(LuaHostTest, ScriptsMakeFindAndDestroyTheFatalErrorPage) {
  ui::RegisterComponents();
  for (const char* f : {"FatalErrorPage.prefab.json", "demo/Root.json"})
    testenv::WriteFile(dir_ / "src/bundles/" + f, testenv::ReadFile(fs::path(DEMO_DIR) / "bundles" / f));
  // The script plays the host's part: there is no anchor until it sets the root node, then it
  // creates the page, counts one child under the anchor, and destroys the page twice.
  Boot({{"Main", R"lua(
    local P, store = Core.FatalErrorPage, GameMain.RuntimeStore
    function GlobalInit()
      store:SetInt("no root", P.FatalErrorNode == nil and 1 or 0)
      GameMain.RootSceneNode = GameMain.ResManager:CreateFromPrefab("demo/Root")
      local anchor = P.FatalErrorNode
      store:SetString("anchor", anchor.Name)
      page = P()
      store:SetInt("on show", anchor.Transform.ChildCount)
      page:Destroy()
      page:Destroy()
    end
    function GlobalUpdate() end
  )lua"}});
  Frames(1);
  EXPECT_EQ(Store().GetInt("no root", -1), 1) << LogText();
  EXPECT_EQ(Store().GetString("anchor", ""), "FatalErrorLayer");
  EXPECT_EQ(Store().GetInt("on show", -1), 1);
  engine::SceneObject* anchor = Core::FatalErrorPage::FatalErrorNode();
  ASSERT_NE(anchor, nullptr);
  // Gives the engine a frame to free the destroyed page before the children are counted.
  Frames(1);
  EXPECT_EQ(anchor->GetTransform()->ChildCount(), 0) << "destroyed, twice without harm";
  EXPECT_FALSE(GameMain::LuaState()->FatalDialogShowing()) << "the host's state is its own";

  // A content error is the script's error, with nothing left under the anchor.
  Stop();
  // Root.json stays in the sources, so the anchor exists in this boot and the missing page
  // template is the one thing that can fail.
  fs::remove(dir_ / "src/bundles/FatalErrorPage.prefab.json");
  Boot({{"Main", R"lua(
    function GlobalInit()
      GameMain.RootSceneNode = GameMain.ResManager:CreateFromPrefab("demo/Root")
      local ok, err = pcall(Core.FatalErrorPage)
      GameMain.RuntimeStore:SetString("error", ok and "" or tostring(err))
    end
    function GlobalUpdate() end
  )lua"}});
  Frames(1);
  // GetString returns an optional, because a key can hold a null string; an empty result then
  // fails the search below.
  std::string err = Store().GetString("error", "").value_or("");
  EXPECT_NE(err.find("the content has no template FatalErrorPage.prefab"), std::string::npos) << err;
  EXPECT_EQ(Core::FatalErrorPage::FatalErrorNode()->GetTransform()->ChildCount(), 0);
}

TEST_F(LuaHostTest, WithoutAnchorOrPageTheFatalRouteRestartsAtOnce) {
  ui::RegisterComponents();
  struct Case {
    const char* name;
    bool shipPage;
    const char* root;
    const char* logged;  // null: nothing about the page
  } cases[] = {
      {"root without mFatalErrorNode", true, "Bare", nullptr},
      {"no page template", false, "demo/Root", "Fatal error page: the content has no template FatalErrorPage.prefab"},
      {"page without mButton", true, "demo/Root", "FatalErrorPage.prefab has no node mButton with a button"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the loop deletes the sources at its end.
    testenv::WriteFile(dir_ / "src/bundles/demo/Root.json",
                       testenv::ReadFile(fs::path(DEMO_DIR) / "bundles/demo/Root.json"));
    // The template lists a single variable named "other", so the root loads normally but offers no
    // anchor for the page.
    testenv::WriteFile(dir_ / "src/bundles/Bare.json", R"({"objects":[{"type":"template","name":"Bare",
        "root":{"name":"Bare","components":[{"type":"RRPrefab","fields":{"Variables":[
          {"Name":"other","Node":{"$node":"Layer"}}]}}],"children":[{"name":"Layer"}]}}]})");
    std::string page = testenv::ReadFile(fs::path(DEMO_DIR) / "bundles/FatalErrorPage.prefab.json");
    // The quoted name is 9 characters long, and the replacement has the same length. The page
    // remains valid JSON and loads, but its button can no longer be found by name.
    if (std::string(c.name) == "page without mButton") page.replace(page.find("\"mButton\""), 9, "\"mOther\"");
    if (c.shipPage) testenv::WriteFile(dir_ / "src/bundles/FatalErrorPage.prefab.json", page);
    Boot({{"Main", RootAndFailingUpdate(c.root)}});
    Frames(1);
    Core::LuaState* ls = GameMain::LuaState();
    EXPECT_FALSE(ls->FatalDialogShowing());
    EXPECT_EQ(ls->FatalErrorPageShown(), nullptr);
    // The first frame only requests the restart; it is carried out in the next one, where the
    // count reaches 2.
    EXPECT_TRUE(ls->RestartPending());
    EXPECT_TRUE(ls->ClearHotUpdatePending());
    if (c.logged) {
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
    engine::SceneObject* anchor = Core::FatalErrorPage::FatalErrorNode();
    // Null in the case whose root has no anchor.
    if (anchor) {
      EXPECT_EQ(anchor->GetTransform()->ChildCount(), 0) << "no half-built page is left";
    }
    Frames(1);
    EXPECT_EQ(Store().GetInt("starts", 0), 2);
    EXPECT_FALSE(VersionsExist());
    Stop();
    // Otherwise the case without a page would pack the page template that the case before it left
    // behind.
    fs::remove_all(dir_ / "src");
  }
}

TEST_F(LuaHostTest, MissingManifestStopsTheStart) {
  // Main is written to the sources but never packed, so the content root is an empty directory and
  // the start fails on the manifest.
  Boot({{"Main", "function GlobalInit() end"}}, /*pack=*/false);
  Frames(1);
  EXPECT_NE(LogText().find("[Host ] engine::TracedError: Load bundleresources.tavik3d failed !!!"), std::string::npos)
      << LogText();
  EXPECT_TRUE(GameMain::LuaState()->RestartPending());
}

TEST_F(LuaHostTest, ModulesFallThroughLoadEmptyAndLoadLargeFilesWhole) {
  // The module returns the length of a long string, 300 * 1024 = 307200. If the loader cut the
  // file short, the closing brackets would be missing and the chunk would not even compile.
  std::string big = "return #[[" + std::string(300 * 1024, 'x') + "]]";
  // The requires run while Main itself loads, so the package loader must work before GlobalInit.
  // An empty module returns nothing, and require then yields true.
  Boot({{"Main", R"(
local s = GameMain.RuntimeStore
local ok, err = pcall(require, "no.such.module")
s:SetString("missing", err)
s:SetString("empty", tostring(require("empty")))
s:SetInt("big", require("big"))
s:SetInt("nested", require("a.b.c"))
function GlobalInit() end
function GlobalUpdate() end
)"},
        {"empty", ""},
        {"big", big},
        {"a.b.c", "return 42"}});
  Frames(1);
  std::string missing = Store().GetString("missing", std::string()).value_or("");
  EXPECT_NE(missing.find("no.such.module"), std::string::npos) << missing;
  EXPECT_NE(missing.find("no file"), std::string::npos) << "Lua's own loaders were asked too";
  EXPECT_EQ(Store().GetString("empty", std::string()), "true");
  EXPECT_EQ(Store().GetInt("big", 0), 300 * 1024);
  EXPECT_EQ(Store().GetInt("nested", 0), 42);
  // The large module does not fit the initial buffer, so the buffer must have grown to take it.
  EXPECT_GT(GameMain::LuaState()->LoadBufferSize(), Core::LuaState::kInitialLoadBuffer);
}

TEST_F(LuaHostTest, PersistentFailureRetriedEveryFrameKeepsMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory in quarantine";
#else
  Boot({{"Main", std::string(kCountStart) + "error('always fails')"}});
  // Bytes currently allocated from the C heap, as glibc reports them.
  auto inUse = [] { return mallinfo2().uordblks; };
  // A warm-up, so that buffers and caches which grow once are not taken for a leak.
  Frames(100);
  size_t before = inUse();
  Frames(1000);
  size_t after = inUse();
  // One start plus 1100 frames with one attempt each: this proves that the restarts being measured
  // really took place.
  EXPECT_EQ(Store().GetInt("starts", 0), 1101);
  // The limit is 2 MiB over 1000 restarts, so a steady loss of about 2 KB per restart is enough to
  // fail.
  EXPECT_LT(after, before + (2u << 20)) << "before " << before << " after " << after;
#endif
}

TEST_F(LuaHostTest, CrashReportsCarryTheDeviceAndVersionExtras) {
  // Set before Boot, because the first start sets up crash reporting.
  crash::CrashReporter::SetReportDirectory(dir_ / "reports");
  Boot({{"Main", "function GlobalInit() end\nfunction GlobalUpdate() end"}});
  Frames(1);
  // Set after the start, yet expected in the report below, so the extras must be gathered no
  // earlier than this.
  Core::ConstInfo::SetCrashReportMixInfo("uid=7");
  auto extras = Core::LuaState::CrashReportExtrasHandler();
  std::vector<std::string> keys;
  for (auto& [k, v] : extras) keys.push_back(k);
  // The comparison fixes the order as well as the names, which is what allows the lookups by index
  // below.
  EXPECT_EQ(keys, (std::vector<std::string>{"ScreenSolution", "deviceModel", "deviceName", "deviceType", "deviceUId",
                                            "gDId", "gDName", "gDVdr", "gDVer", "gDVdrID", "graphicsMemorySize",
                                            "systemMemorySize", "TavikVersion", "RawVersion", "CurVersion", "RawSvnNo",
                                            "CurSvnNo", "RawBranch", "CurBranch", "RawPlatform", "CurPlatform",
                                            "ServerIP", "MixInfo"}));
  EXPECT_EQ(extras[0].second, "1280x720");
  EXPECT_EQ(extras[14].second, "1.0.0.7") << "CurVersion";
  // The SDK was set up by the first start and attaches them to every report.
  Core::Log::ErrorLog("reported {0}", 1);
  ASSERT_TRUE(fs::exists(dir_ / "reports"));
  std::string report;  // start-up may have reported too (a missing word list): take this one's
  for (auto& f : fs::directory_iterator(dir_ / "reports"))
    if (std::string r = testenv::ReadFile(f.path().string()); r.find("reported 1") != std::string::npos) report = r;
  EXPECT_NE(report.find("\"MixInfo\": \"uid=7\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"RawBranch\": \"test\""), std::string::npos);
}

TEST_F(LuaHostTest, AFailingGlobalDestroyStillReleasesTheVmAndTheTearDownGoesOn) {
  Boot({{"Main", "function GlobalInit() end\nfunction GlobalUpdate() end\nfunction GlobalDestroy() error('destroy failed') end"}});
  Frames(1);
  Core::LuaState* ls = GameMain::LuaState();
  ASSERT_NE(ls->VM(), nullptr);
  // Called directly, the script's error reaches the caller; the check after it shows that the VM
  // was released before the exception got out.
  EXPECT_THROW(ls->DestroyLuaState(), std::exception);
  EXPECT_EQ(ls->VM(), nullptr) << "the VM is gone all the same";
  ls->ReinitLuaState(false);  // and a new one starts
  std::string logPath = Core::ConstInfo::WritablePath() + "/Game.log";
  // The new VM runs the same Main, so its GlobalDestroy fails too, this time inside the tear-down,
  // which has to log the error and carry on.
  Stop();
  std::string log = testenv::ReadFile(logPath);
  size_t failed = log.find("LuaState destroy failed. ErrMsg: "), gone = log.find("Game destroy!!!");
  ASSERT_NE(failed, std::string::npos) << log;
  // Searched from the header onwards, so the script's text must follow it and an earlier mention
  // does not count.
  EXPECT_NE(log.find("destroy failed", failed), std::string::npos);
  ASSERT_NE(gone, std::string::npos);
  EXPECT_LT(failed, gone);
}

// The frame's call keeps the VM's stack as it found it, on success and on a
// script error, and the error still reaches the log with its Lua traceback.
TEST_F(LuaHostTest, FrameCallLeavesTheStackBalancedAndReportsTheTraceback) {
  // The handler returns true without asking for a restart, so the same VM, and with it L, lives
  // through the failing frames. deep is a local called from GlobalUpdate and not as a tail call,
  // so the traceback can name it as an upvalue.
  Boot({{"Main", R"(
function GlobalInit() end
local function deep() if GameMain.RuntimeStore:GetInt("fail", 0) == 1 then error("frame failed") end end
function GlobalUpdate() deep() end
function LuaErrorCatch(from) return true end
)"}});
  // The first frame covers the start, so the level measured next belongs to a VM that is already
  // running.
  Frames(1);
  lua_State* L = GameMain::LuaState()->VM()->L();
  const int top = lua_gettop(L);
  Frames(3);
  EXPECT_EQ(lua_gettop(L), top);
  Store().SetInt("fail", 1);
  // Two failing frames, so a value left behind by each error would add up and show in the
  // comparison.
  Frames(2);
  EXPECT_EQ(lua_gettop(L), top);
  Core::Log::Update(2.0f);  // flush
  std::string log = LogText();
  EXPECT_NE(log.find("frame failed"), std::string::npos) << log;
  EXPECT_NE(log.find("in upvalue 'deep'"), std::string::npos) << log;
}
