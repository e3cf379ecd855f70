/*
 * Runs GameMain in the engine fixture with a recording double as its Lua host. SetUp installs the
 * factory and adds the component, but the host is made only on the first frame, so a test can
 * still set configure_ or send messages before it calls Frames. The double appends each call to
 * calls_, and the tests compare that record, in order, with what they expect. Effects that bypass
 * the host are checked in the log file or through GameMain's static accessors.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/const_info.h"
#include "app/game_main.h"
#include "ui/emoji_manager.h"
#include "ui/trie.h"
#include "base/log.h"
#include "platform/android/java_bridge.h"
#include "platform/android/tavik_message.h"
#include "support/test_env.h"

namespace {

// A Lua host double that records what the root hands it.
struct FakeLuaState : Core::LuaState {
  std::vector<std::string>* calls;
  // The result tells the root whether the message was taken; after false it stays in the queue.
  std::function<bool(const std::string&)> accept = [](const std::string&) { return true; };
  bool failDestroy = false;
  bool failInit = false;
  // Sampled inside Init, because a check after the frame could not tell which came first.
  bool managersAtInit = false;
  std::thread::id errorThread;
  explicit FakeLuaState(std::vector<std::string>* c) : calls(c) {}
  void Init() override {
    calls->push_back("Init");
    // The text managers are made before the scripts start.
    managersAtInit = GameMain::EmojiManager() && GameMain::Trie();
    // Thrown after the call is recorded, so a failed start still shows "Init" in the record.
    if (failInit) throw std::runtime_error("no manifest");
  }
  void OnUpdate() override { calls->push_back("OnUpdate"); }
  bool CallReceivePlatformMsg(const std::string& m) override {
    calls->push_back("msg:" + m);
    return accept(m);
  }
  void OnApplicationFocus(bool f) override { calls->push_back(f ? "focus:1" : "focus:0"); }
  void OnApplicationPause(bool p) override { calls->push_back(p ? "pause:1" : "pause:0"); }
  void LuaErrorCatch(ErrorFrom from) override {
    calls->push_back(from == ErrorFrom::Host ? "error:Host" : "error:Lua");
    errorThread = std::this_thread::get_id();
  }
  void Destroy() override {
    calls->push_back("Destroy");
    if (failDestroy) throw std::runtime_error("boom");
  }
};

class GameMainTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set before the component is added. The lambda captures the fixture, so TearDown has to
    // remove it again.
    GameMain::SetLuaStateFactory([this] {
      auto ls = std::make_unique<FakeLuaState>(&calls_);
      // Borrowed: the returned unique_ptr owns the double, so fake_ is usable only while the root
      // keeps its host.
      fake_ = ls.get();
      // Runs when the host is made, so it sees the configure_ a test has assigned by then.
      configure_(*ls);
      return ls;
    });
    root_ = engine::SceneObject::Create("GameMain");
    main_ = root_->AddComponent<GameMain>();
  }
  void TearDown() override {
    engine::Object::Destroy(root_);
    GameMain::SetLuaStateFactory(nullptr);
    android::TavikMessageHost::Uninstall();
    EngineTest::TearDown();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (auto& c : calls_)
      if (c.rfind("msg:", 0) == 0) out.push_back(c.substr(4));
    return out;
  }
  std::string LogText() { return testenv::ReadFile(Core::Log::FilePath()); }

  std::vector<std::string> calls_;
  std::function<void(FakeLuaState&)> configure_ = [](FakeLuaState&) {};
  FakeLuaState* fake_ = nullptr;
  engine::SceneObject* root_ = nullptr;
  GameMain* main_ = nullptr;
};

}  // namespace

TEST_F(GameMainTest, StartsUpInOrderAndDrivesTheFrame) {
  EXPECT_EQ(GameMain::Instance(), nullptr);
  EXPECT_EQ(GameMain::RuntimeStore(), nullptr);
  EXPECT_EQ(GameMain::LuaState(), nullptr);
  Frames(2);
  EXPECT_EQ(GameMain::Instance(), main_);
  EXPECT_NE(GameMain::RuntimeStore(), nullptr);
  EXPECT_EQ(GameMain::LuaState(), fake_);
  // The first frame both starts the host and updates it, so two frames give one Init and two
  // OnUpdate.
  EXPECT_EQ(calls_, (std::vector<std::string>{"Init", "OnUpdate", "OnUpdate"}));
  Core::Log::UninitLog();
  std::string log = LogText();
  size_t a = log.find("[Host ] Game started!!!"), b = log.find("[Host ] Base manager init finished!!!");
  // A missing line gives npos, the largest size_t. With only the second one missing, a < b would
  // still hold, so both are checked first.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  Core::Log::InitLog();

  engine::SceneObject* node = engine::SceneObject::Create("ui-root");
  GameMain::SetRootSceneNode(node);
  EXPECT_EQ(GameMain::RootSceneNode(), node);
  engine::Object::Destroy(node);
  // The accessor answers null once the node is destroyed, not a stale pointer.
  EXPECT_EQ(GameMain::RootSceneNode(), nullptr);

  rt().SendFocus(false);
  rt().SendPause(true);
  EXPECT_EQ(calls_.back(), "pause:1");
  EXPECT_EQ(calls_[calls_.size() - 2], "focus:0");
}

TEST_F(GameMainTest, MessageBeforeTheLuaHostWaitsForTheFirstFrame) {
  main_->TavikReceivePlatformMsg("early");
  EXPECT_EQ(main_->PendingPlatformMessages(), 1u);
  EXPECT_TRUE(calls_.empty());
  rt().SendFocus(true);  // skipped: no Lua host yet
  Frames(1);
  // The queue is handed over after the host's first update. The focus change sent earlier is not
  // made up for, so no "focus:1" appears.
  EXPECT_EQ(calls_, (std::vector<std::string>{"Init", "OnUpdate", "msg:early"}));
  EXPECT_EQ(main_->PendingPlatformMessages(), 0u);
}

TEST_F(GameMainTest, RefusalKeepsTheHeadAndNothingIsReorderedOrDropped) {
  bool accepting = false;
  // Captures the flag by reference, so the test can switch from refusing to accepting after the
  // host has been made.
  configure_ = [&](FakeLuaState& f) { f.accept = [&](const std::string&) { return accepting; }; };
  for (auto m : {"m1", "m2", "m3"}) main_->TavikReceivePlatformMsg(m);
  Frames(1);
  // A refusal ends the round: m2 and m3 are not offered past a refused m1.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(main_->PendingPlatformMessages(), 3u);
  main_->TavikReceivePlatformMsg("m4");  // an arrival offers the head again, not itself
  Frames(1);
  // The three offers of m1 come from the first frame, the arrival of m4 and the second frame.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"m1", "m1", "m1"}));
  accepting = true;
  Frames(1);
  // Once accepted, the whole queue empties in one frame: m1 a fourth time, then m2, m3 and m4 in
  // order of arrival.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"m1", "m1", "m1", "m1", "m2", "m3", "m4"}));
  EXPECT_EQ(main_->PendingPlatformMessages(), 0u);
  main_->TavikReceivePlatformMsg("live");
  EXPECT_EQ(Messages().back(), "live") << "handed over at once while the Lua host exists";
}

TEST_F(GameMainTest, TearDownRunsInOrderWhenTheLuaHostFailsToDestroy) {
  configure_ = [](FakeLuaState& f) { f.failDestroy = true; };
  Frames(1);
  // Fetched beforehand, because the log is closed by the time the root is gone.
  std::string logPath = Core::Log::FilePath();
  engine::Object::Destroy(root_);
  EXPECT_EQ(calls_.back(), "Destroy");
  // The exception from Destroy must not cut the teardown short: the store, the host and the log
  // still have to go.
  EXPECT_EQ(GameMain::RuntimeStore(), nullptr);
  EXPECT_EQ(GameMain::LuaState(), nullptr);
  EXPECT_FALSE(Core::Log::IsOpen());
  std::string log = testenv::ReadFile(logPath);
  size_t failed = log.find("[Host ] LuaState destroy failed. ErrMsg: boom. ErrStack: ");
  size_t destroyed = log.find("[Host ] Game destroy!!!");
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(destroyed, std::string::npos);
  EXPECT_LT(failed, destroyed);
}

TEST_F(GameMainTest, HostExceptionsReachLuaErrorCatchOnTheMainThread) {
  Frames(1);
  // Joined before the checks, so the worker has finished logging and a count of zero shows that
  // the call was deferred, not late.
  std::thread([] { engine::Debug::LogException(std::runtime_error("worker failed"), "worker"); }).join();
  EXPECT_NE(LogText().find("[Host ] std::runtime_error: worker failed\n"), std::string::npos) << "on disk at once";
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "error:Host"), 0) << "not entered from the worker";
  Frames(1);
  // The next frame passes the worker's error on, from the main thread.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "error:Host"), 1);
  EXPECT_EQ(fake_->errorThread, std::this_thread::get_id());

  // An exception escaping a callback on the main thread goes straight there.
  struct Failing : engine::Component {
    void Update() override { throw std::logic_error("update failed"); }
  };
  engine::SceneObject::Create("f")->AddComponent<Failing>();
  Frames(1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "error:Host"), 2);
  // No frame runs between this and the check, so on the main thread an assertion has to arrive at
  // once.
  engine::Debug::LogAssertion("asserted");
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "error:Host"), 3);
  engine::Debug::LogError("plain error");  // ignored by the hook
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "error:Host"), 3);
}

TEST_F(GameMainTest, PlatformCallsAnswerDefaultsOnFailure) {
  using android::JavaRegistry;
  using android::JValue;
  Frames(1);
  // Gives the crash id a recognisable default, so the checks can tell a fallback from a platform
  // answer.
  Core::ConstInfo::SetCrashReportAppID("fallback-id");
  EXPECT_EQ(GameMain::GetFreeDiskSpace(), 0) << "no platform class";
  EXPECT_EQ(GameMain::GetCrashReportID(), "fallback-id");
  main_->TavikSendMsgToPlatform("{}");
  EXPECT_NE(LogText().find("ClassNotFoundException"), std::string::npos);

  struct Case {
    JValue platform;
    // Negative, zero and wrongly typed answers all come out as 0; only the positive number passes
    // through.
    int64_t expected;
  } disk[] = {{JValue{int64_t{-5}}, 0}, {JValue{int64_t{0}}, 0}, {JValue{int64_t{123456}}, 123456}, {JValue{std::string("x")}, 0}};
  for (auto& c : disk) {
    // The registered function outlives this turn of the loop, so it gets its own copy of the
    // value.
    JValue v = c.platform;
    JavaRegistry::RegisterStatic(android::kTavikMessageClass, "GetFreeDiskSpace", [v](auto&) { return v; });
    EXPECT_EQ(GameMain::GetFreeDiskSpace(), c.expected);
  }
  JavaRegistry::RegisterStatic(android::kTavikMessageClass, "GetCrashReportAppID",
                               [](auto&) { return JValue{std::string()}; });
  EXPECT_EQ(GameMain::GetCrashReportID(), "") << "an empty answer is not a failure";

  testenv::TempDir out;
  // The installed host takes over from the functions registered above: the id that was just empty
  // is the fallback again.
  android::TavikMessageHost::Install({out / "msgs", out.path(), std::nullopt});
  main_->TavikSendMsgToPlatform("{\"k\":1}");
  // The message is written as one line, with a newline added.
  EXPECT_EQ(testenv::ReadFile(out / "msgs"), "{\"k\":1}\n");
  EXPECT_GT(GameMain::GetFreeDiskSpace(), 0);
  EXPECT_EQ(GameMain::GetCrashReportID(), "fallback-id");
}

TEST_F(GameMainTest, TextManagersAreMadeBeforeTheScriptsAndInitialisedOnceAfter) {
  Frames(1);
  EXPECT_TRUE(fake_->managersAtInit);
  Core::EmojiManager* emoji = GameMain::EmojiManager();
  ASSERT_NE(emoji, nullptr);
  EXPECT_TRUE(emoji->sInited);
  EXPECT_EQ(Core::EmojiManager::Root(), emoji);
  // Later frames (where a restart of the scripts happens) do not load again.
  emoji->UnLoadEmojiRes();
  // The unload cleared sInited, so a second load in any of these frames would set it again and
  // show up below.
  Frames(3);
  EXPECT_FALSE(emoji->sInited);
  engine::Object::Destroy(root_);
  root_ = nullptr;
  EXPECT_EQ(GameMain::EmojiManager(), nullptr);
  EXPECT_EQ(GameMain::Trie(), nullptr);
  EXPECT_EQ(Core::EmojiManager::Root(), nullptr);
}

TEST_F(GameMainTest, FailedScriptStartSkipsTheEmojiTableAndTheFilter) {
  configure_ = [](FakeLuaState& ls) { ls.failInit = true; };
  // The exception from Init does not escape the frame. The managers were made before it and still
  // exist, but their loading steps, which come after the scripts start, are skipped.
  Frames(1);
  ASSERT_NE(GameMain::EmojiManager(), nullptr);
  EXPECT_FALSE(GameMain::EmojiManager()->sInited);
  // Null rather than an empty list: InitFilter never got to set one.
  EXPECT_FALSE(GameMain::Trie()->Words().has_value());
}
