/*
 * Drives the resource manager's asynchronous loading through real reads on background workers. A
 * request puts a record into Loading, its dependencies are read first, and the handlers run on the
 * main thread when the test pumps frames or at once if nothing has to be read. Releasing the last
 * reference parks a record on the unused list with its bundle open, and a later purge closes it.
 * The ledger counts the bundles made and closed, which shows whether a read was shared, repeated
 * or abandoned. The last tests cover the Lua callback and the workers by themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "async_fixture.h"
#include "res/rr_base.h"

using Core::ResManager;
using Core::ResRef;
using Core::ResState;

namespace {

// One handler call as it was received. The error text is copied at that moment, since the record's
// state may change before the test looks at it.
struct Call {
  bool success;
  ResRef res;
  Core::NullableString err;
};

class ResAsyncTest : public restest::AsyncPackageTest {
 protected:
  // Writes just the sources. Each test calls Start itself, which gives it the running manager.
  void SetUp() override {
    AsyncPackageTest::SetUp();
    Src("package.json", R"({"Version":"1.0.0"})");
    for (const char* n : {"A", "C", "D", "E", "F", "G"})
      Src(std::string("bundles/") + n + ".json",
          std::string(R"({"objects":[{"type":"text","name":")") + n + R"(","text":"x"}]})");
    // B needs A.
    Src("bundles/B.json", R"({"objects":[{"type":"material","name":"B","shader":"s",
        "properties":{"_T":{"$asset":"A:A"}}}]})");
    // This bundle is packed whole; the failure test shortens the stored file later.
    Src("bundles/broken.json", R"({"objects":[{"type":"text","name":"broken","text":"x"}]})");
    Src("bundles/world.tavik.json", R"({"objects":[{"type":"template","name":"World","root":{"name":"World"}}]})");
  }
  ResRef Res(const std::string& name) { return mgr_->GetResource(name, std::nullopt); }
  // A handler that records its calls into `calls`.
  ResManager::OnLoadDelegate Into(std::vector<Call>& calls) {
    // The vector is captured by reference, so it has to outlive the load. The record may be null
    // when the name is not listed, hence the check before asking for its error.
    return [&calls](bool ok, const ResRef& r) { calls.push_back({ok, r, r ? r->ErrMsg() : std::nullopt}); };
  }
  restest::BundleLedger ledger_;
};

TEST_F(ResAsyncTest, TwoRequestsBeforeTheLoadShareOneRead) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("A", Into(calls));
  m.LoadResourceAsync("A", Into(calls));
  auto a = Res("A");
  EXPECT_EQ(a->State(), ResState::Loading);
  // The second request joins the read in flight and adds no read of its own, while its handler and
  // its reference are still counted.
  EXPECT_EQ(m.ReadCount(a), 1);
  Pump();
  ASSERT_EQ(calls.size(), 2u);
  for (auto& c : calls) {
    EXPECT_TRUE(c.success);
    EXPECT_EQ(c.res, a);
  }
  // Two requests mean two references, so each caller has to release once.
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(a->State(), ResState::Loaded);
  EXPECT_NE(a->GetObject("A"), nullptr);
  EXPECT_EQ(ledger_.Of("A.ab").made, 1);
  EXPECT_EQ(m.LoadingCount(), 0);
}

TEST_F(ResAsyncTest, DependenciesLoadFirstAndCountOnce) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("B", Into(calls));
  Pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].success);
  auto a = Res("A"), b = Res("B");
  EXPECT_EQ(a->State(), ResState::Loaded);
  // A's single reference is held by B. Loading B again at once adds to B's own count and leaves A
  // alone.
  EXPECT_EQ(a->RefCount(), 1);
  // The material of B found A's object when B's objects were made.
  auto* mat = b->GetObject<content::Material>("B");
  ASSERT_NE(mat, nullptr);
  m.LoadResourceAsync(b, Into(calls));  // loaded: at once, without touching A
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(b->RefCount(), 2);
  EXPECT_EQ(a->RefCount(), 1);
  // Two requests were made for B, so two releases bring it from 2 to 0. The last one also gives
  // back B's hold on A, and both records end up on the unused list.
  m.UnloadResource(b, false);
  m.UnloadResource(b, false);
  EXPECT_EQ(b->State(), ResState::Unloading);
  EXPECT_EQ(a->State(), ResState::Unloading);
  EXPECT_EQ(m.UnusedCount(), 2u);
}

TEST_F(ResAsyncTest, WithOneReadSlotTheNextReadWaitsForTheFirst) {
  ResManager& m = Start();
  m.SetMaxBatchLoadCount(1);
  std::vector<std::string> order;
  std::vector<int> runningWhenDone;
  auto c = Res("C"), d = Res("D"), e = Res("E");
  for (auto& r : {c, d, e})
    m.LoadResourceAsync(r, [&, r](bool ok, const ResRef&) {
      EXPECT_TRUE(ok);
      order.push_back(*r->Name());
      // Notes how many reads of D and E are under way at the moment a handler runs, which cannot
      // be seen from outside once Pump has returned.
      runningWhenDone.push_back(m.ReadCount(d) + m.ReadCount(e));
    });
  EXPECT_EQ(m.LoadingCount(), 1);
  EXPECT_EQ(m.ReadCount(c), 1);
  // One of the three requests has the only slot; the other two wait in the queue in the order they
  // were made.
  EXPECT_EQ(m.LoadingQueueCount(), 2u);
  Pump();
  EXPECT_EQ(order, (std::vector<std::string>{"C.ab", "D.ab", "E.ab"}));
  // While C's handler ran neither D nor E was being read.
  EXPECT_EQ(runningWhenDone[0], 0);
  EXPECT_EQ(m.LoadingCount(), 0);
}

TEST_F(ResAsyncTest, ReleasedAndRequestedAgainSoonReusesTheOpenBundle) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("A", Into(calls));
  Pump();
  auto a = Res("A");
  // With false the unload is not forced: the record is parked and its bundle stays open for a
  // later request.
  m.UnloadResource(a, false);
  EXPECT_EQ(a->State(), ResState::Unloading);
  m.LoadResourceAsync(a, Into(calls));  // nothing to read: done at once
  EXPECT_FALSE(m.IsOnUnusedList(a));
  EXPECT_EQ(a->State(), ResState::Loaded);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].success);
  m.UnloadResource(a, false);
  EXPECT_EQ(m.LoadResource(a), a);  // synchronously too
  // Two releases and two further requests later the bundle has still been made just once, so both
  // ways of loading take the record back from the list.
  EXPECT_EQ(ledger_.Of("A.ab").made, 1);
  EXPECT_NE(a->GetObject("A"), nullptr);
}

TEST_F(ResAsyncTest, PurgePassesByTimeCapacityAndLowMemory) {
  ResManager& m = Start();
  std::vector<ResRef> recs;
  for (const char* n : {"A", "C", "D", "E", "F"}) recs.push_back(m.LoadResource(n));
  // Five records within their delay, a capacity of 2: one pass leaves the two newest.
  m.SetPurgeCacheOptions(2, 10.0f, 60.0f);
  // The order of release sets the age on the list: A is the oldest and F the newest.
  for (auto& r : recs) m.UnloadResource(r, false);
  m.Update();
  // Five records are over the capacity by 5 - 2 = 3, so A, C and D are closed although their delay
  // of 60 has not run out.
  ASSERT_EQ(m.UnusedCount(), 2u);
  EXPECT_TRUE(m.IsOnUnusedList(recs[3]));
  EXPECT_TRUE(m.IsOnUnusedList(recs[4]));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[i]->State(), ResState::Unloaded);
    EXPECT_EQ(recs[i]->Bundle(), nullptr);
  }
  EXPECT_EQ(ledger_.Of("A.ab").closed, 1);
  // No capacity: records within their delay stay.
  m.SetPurgeCacheOptions(0, 10.0f, 60.0f);
  m.Update();
  // A capacity of 0 means no limit by number, not an empty list: both records would have gone
  // otherwise.
  EXPECT_EQ(m.UnusedCount(), 2u);
  // Low memory closes them regardless of time.
  m.OnLowMemory();
  EXPECT_EQ(m.UnusedCount(), 0u);
  EXPECT_EQ(recs[4]->State(), ResState::Unloaded);
  // A delay of 0: purged at the next pass; a record held again is only dropped from the list.
  m.SetPurgeCacheOptions(0, 10.0f, 0.0f);
  auto g = m.LoadResource("G");
  auto a = m.LoadResource("A");
  m.UnloadResource(g, false);
  m.UnloadResource(a, false);
  // The reference is added on the record itself, past the manager, so the record stays on the
  // unused list and the purge has to notice the holder.
  a->AddRef();
  m.Update();
  EXPECT_EQ(g->State(), ResState::Unloaded);
  EXPECT_EQ(a->State(), ResState::Unloading);  // it has a holder: not destroyed
  EXPECT_EQ(m.UnusedCount(), 0u);
}

TEST_F(ResAsyncTest, ReleasedTooOftenStaysOnTheListOnce) {
  ResManager& m = Start();
  // The log is opened here and closed before its file is read, so that the message can be looked
  // for in a finished file.
  Core::Log::InitLog();
  auto a = m.LoadResource("A");
  m.UnloadResource(a, false);
  // The second release finds a count of 0. It is reported in the log, and neither the count nor
  // the list changes.
  m.UnloadResource(a, false);
  EXPECT_EQ(m.UnusedCount(), 1u);
  EXPECT_EQ(a->RefCount(), 0);
  Core::Log::UninitLog();
  EXPECT_NE(testenv::ReadFile(Core::Log::FilePath()).find("Res A.ab has been released to much times !!!"),
            std::string::npos);
}

TEST_F(ResAsyncTest, ForcedUnloadWhileReadingReportsUnloaded) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("A", Into(calls));
  auto a = Res("A");
  // This fixes the moment under test: the worker has finished, but its result has not yet been
  // taken over by the main thread.
  content::BackgroundWorkers::WaitIdle();  // the bundle is made and waits for the main thread
  ASSERT_TRUE(calls.empty());
  // A forced unload calls the waiting handler from inside this call, before any further frame
  // runs.
  m.UnloadResource(a, true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].success);
  EXPECT_EQ(calls[0].err, "Res is unloaded");
  Pump();
  // The late result must not call the handler again. Its bundle is closed instead, so the ledger
  // shows one made and one closed.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(a->State(), ResState::Unloaded);
  EXPECT_EQ(m.LoadingCount(), 0);
  EXPECT_EQ(ledger_.Of("A.ab").made, 1);
  EXPECT_EQ(ledger_.Of("A.ab").closed, 1);
}

TEST_F(ResAsyncTest, ForcedUnloadOfADependencyDoesNotStrandTheDependent) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("B", Into(calls));
  auto a = Res("A"), b = Res("B");
  // B counts the dependencies it still waits for. If the unload did not settle this count, B would
  // stay in Loading for good and its handler would not be called.
  EXPECT_EQ(b->DependsLoadingCount(), 1);
  m.UnloadResource(a, true);  // B was waiting for A
  Pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].success);
  EXPECT_EQ(b->State(), ResState::Loaded);
}

TEST_F(ResAsyncTest, ReleasedWhileReadingStaysParkedAndKeepsDependencyCounts) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("B", Into(calls));
  auto a = Res("A"), b = Res("B");
  // A single step rather than Pump, since the test needs B's read started but not finished.
  Step();  // A's bundle and objects; B's read starts
  ASSERT_EQ(m.ReadCount(b), 1);
  // The only reference goes while the read is running. This unload is not forced, so the read may
  // end and its result is parked.
  m.UnloadResource(b, false);  // before B's read has ended
  Pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].success);
  EXPECT_EQ(calls[0].err, "Res is unloaded");
  // B ends as Unloading and not as Unloaded: the caller is told of a failure, yet the bundle is
  // open and can be taken back.
  EXPECT_EQ(b->State(), ResState::Unloading);
  EXPECT_EQ(a->RefCount(), 0);
  // Taken back: B and A are held once each, and nothing is read again.
  int made = ledger_.Made();
  EXPECT_EQ(m.LoadResource(b), b);
  EXPECT_EQ(b->RefCount(), 1);
  // B gave up its hold on A when it was released, so taking B back has to take A back too, once.
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(ledger_.Made(), made);
  EXPECT_NE(b->GetObject("B"), nullptr);
}

TEST_F(ResAsyncTest, DestroyAbandonsReadsThatCompleteLater) {
  ResManager& m = Start();
  std::vector<Call> calls;
  m.LoadResourceAsync("A", Into(calls));
  m.LoadResourceAsync("B", Into(calls));
  m.Destroy();
  EXPECT_EQ(m.LoadingCount(), 0);
  Pump();
  // Destroy drops the handlers without calling them, and the reads that finish later do not call
  // them either.
  EXPECT_TRUE(calls.empty());
  for (auto& [name, c] : ledger_.All()) {
    // A bundle that arrives after Destroy still has to be closed, so for each name the two numbers
    // must agree.
    EXPECT_EQ(c.made, c.closed) << name;
    EXPECT_EQ(c.dropped, 0) << name;
  }
  // The loop above would pass with an empty ledger; this makes sure that at least one read did
  // produce a bundle.
  EXPECT_GE(ledger_.Made(), 1);
  // A new start loads again.
  m.Init();
  m.LoadResourceAsync("A", Into(calls));
  Pump();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].success);
}

TEST_F(ResAsyncTest, FailuresAndUnusualFiles) {
  Start();
  // Cutting the stored file to 40 bytes leaves a listed file that cannot be opened as a bundle.
  std::filesystem::resize_file(Stored("Resources/Base", "broken.ab"), 40);
  std::vector<Call> calls;
  mgr_->LoadResourceAsync("broken", Into(calls));
  mgr_->LoadResourceAsync("nothere", Into(calls));  // not listed: at once
  // Just the unlisted name has answered so far, from inside the call and with a null record; the
  // broken file is found out when it is read.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].success);
  EXPECT_EQ(calls[0].res, nullptr);
  // A listed file that exists nowhere loads, empty.
  std::filesystem::remove(Stored("Resources/Base", "G.ab"));
  mgr_->LoadResourceAsync("G", Into(calls));
  mgr_->LoadResourceAsync("world.tavik", Into(calls));
  Pump();
  ASSERT_EQ(calls.size(), 4u);
  auto broken = Res("broken");
  EXPECT_EQ(broken->State(), ResState::Failed);
  EXPECT_EQ(broken->ErrMsg(), "Load asset bundle failed. Bundle is null.");
  EXPECT_EQ(Res("G")->State(), ResState::Loaded);
  // A missing file counts as loaded but has no object array at all, which is not the same as an
  // empty array.
  EXPECT_EQ(Res("G")->AllObjects(), std::nullopt);
  auto world = Res("world.tavik");
  EXPECT_EQ(world->State(), ResState::Loaded);
  // For this bundle the main object is the bundle itself, and no objects are taken out of it.
  EXPECT_EQ(world->MainObject(), world->Bundle().get());
  EXPECT_EQ(world->AllObjects(), std::nullopt);
  // A failed record answers at once.
  mgr_->LoadResourceAsync(broken, Into(calls));
  EXPECT_FALSE(calls.back().success);
}

TEST_F(ResAsyncTest, GroupLoadReportsProgressAndFailures) {
  ResManager& m = Start();
  Core::Log::InitLog();
  std::vector<int> progress;
  // The starting values of -1 cannot come from a real report, so they would show that the final
  // callback did not run.
  int total = -1, failed = -1;
  m.LoadResourceGroupAsync(
      {"A", "missing", "B"}, [&](int t, int f) { total = t, failed = f; },
      [&](int t, int loaded, const ResRef&) {
        EXPECT_EQ(t, 3);
        progress.push_back(loaded);
      });
  Pump();
  // The missing entry counts towards the progress as well, so the number reaches 3 of 3; the
  // failure appears only in the final callback.
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(total, 3);
  EXPECT_EQ(failed, 1);
  EXPECT_NE(testenv::ReadFile(Core::Log::FilePath()).find("Load res [missing] async failed: Res is null"),
            std::string::npos);
  Core::Log::UninitLog();
  bool called = false;
  m.LoadResourceGroupAsync({}, [&](int, int) { called = true; }, [&](int, int, const ResRef&) { called = true; });
  // An empty group calls neither callback, so a caller that waits for the end has to treat an
  // empty list itself.
  EXPECT_FALSE(called);
}

TEST_F(ResAsyncTest, Reports) {
  ResManager& m = Start();
  // B brings in A, which is why the report lists A with 1 although the test does not load it
  // directly. C is loaded twice and shows 2.
  m.LoadResource("B");
  m.LoadResource("C");
  m.LoadResource("C");
  const std::string title = "--------------------------- 资源引用计数 ---------------------------";
  std::string report = m.DumpResRefInfo();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // report begins with the title.
  EXPECT_EQ(report.rfind(title, 0), 0u);
  EXPECT_NE(report.find("资源 [A.ab]: 1"), std::string::npos);
  EXPECT_NE(report.find("资源 [C.ab]: 2"), std::string::npos);
  // D was not loaded, and a record without references does not appear in the report.
  EXPECT_EQ(report.find("D.ab"), std::string::npos);
  EXPECT_EQ(report.find("Game资源"), std::string::npos);

  const std::string hitTitle = "--------------------------- 资源命中率 ---------------------------";
  // The hit counters are static and shared by all managers, so they are cleared before counting
  // and again at the end.
  ResManager::ResCacheHitRate::Clear();
  EXPECT_EQ(m.DumpCacheHitInfo(), hitTitle);
  ResManager::ResCacheHitRate::OnLoadRes(Res("C"));  // loaded: a hit
  ResManager::ResCacheHitRate::OnLoadRes(Res("D"));
  ResManager::ResCacheHitRate::OnLoadRes(Res("D"));
  // Each entry gives the rate, then hits over requests. C was loaded when it was counted, 1/1; D
  // was not loaded either time, 0/2.
  EXPECT_EQ(m.DumpCacheHitInfo(), hitTitle + "资源 [C.ab]: 1 (1/1)资源 [D.ab]: 0 (0/2)");
  ResManager::ResCacheHitRate::Clear();
}

}  // namespace

#include "platform/lua/state.h"
#include "script/bindings/bindings.h"

namespace {

TEST_F(ResAsyncTest, ScriptLoadsReportThroughLuaOnLoad) {
  ResManager& m = Start();
  luabind::State vm;
  Core::Bindings::BindAll(vm);
  vm.SetGlobal("res", &m);
  // The number passed to LoadResource comes back as the first argument of LuaOnLoad and tells the
  // requests apart. For a missing record r is nil, and the expression stores false in its place.
  vm.DoString(R"(
    results = {}
    res.LuaOnLoad = function(id, ok, r) results[#results + 1] = {id, ok, r and r.Name or false} end
    res:LoadResource("nothere", 7)
    res:LoadResource("A", 8)
    immediate = #results
    res.MaxBatchLoadCount = 4
    res:SetPurgeCacheOptions(0, 0.005, 60)
  )", "test");
  // The unlisted name reports during the call, while A has to be read first, so one result is
  // there before the first frame.
  EXPECT_EQ(vm.GetGlobal<int>("immediate"), 1);
  Pump();
  // After the release A is parked, and the low memory call closes it, which leaves the unused list
  // empty. The callback is set to nil while the script state still exists, because the state is a
  // local that ends before the manager does.
  vm.DoString(R"(
    assert(results[1][1] == 7 and results[1][2] == false and results[1][3] == false)
    assert(results[2][1] == 8 and results[2][2] == true and results[2][3] == "A.ab")
    assert(res.MaxBatchLoadCount == 4)
    res:UnloadResource("A", false, nil)
    res:OnLowMemory()
    report = res:DumpResRefInfo()
    res.LuaOnLoad = nil
  )", "test");
  EXPECT_EQ(m.UnusedCount(), 0u);
  EXPECT_FALSE(m.LuaOnLoad());
}

// The read workers: bursts of jobs from several threads at once, some jobs
// submitting more from a worker, each burst after the workers have gone to
// sleep. Every job runs exactly once, and WaitIdle returns only after the
// last one, including one still running when it was called.
TEST(ResAsyncWorkers, BurstsFromManyThreadsRunOnceEachAndWaitIdleWaitsForAll) {
  using content::BackgroundWorkers;
  // 4 threads with 12 bursts of 40 jobs make 1920 jobs, and ran has two counters for each of them.
  constexpr int kThreads = 4, kBursts = 12, kPerBurst = 40;
  constexpr int kJobs = kThreads * kBursts * kPerBurst;
  std::vector<std::atomic<int>> ran(kJobs * 2);  // the second half: jobs submitted by jobs
  std::vector<std::thread> submitters;
  // The thread number is captured by value, since the loop has moved on by the time the thread
  // reads it.
  for (int t = 0; t < kThreads; ++t)
    submitters.emplace_back([&, t] {
      for (int b = 0; b < kBursts; ++b) {
        std::vector<std::function<void()>> jobs;
        for (int k = 0; k < kPerBurst; ++k) {
          // Gives each job its own number without gaps: thread 1, burst 2, job 5 is (1 * 12 + 2) *
          // 40 + 5 = 565.
          const int id = (t * kBursts + b) * kPerBurst + k;
          jobs.emplace_back([&ran, id] {
            ran[id].fetch_add(1);
            // Each third job submits another one from inside a worker, 640 in all, and that one
            // counts in the second half of ran.
            if (id % 3 == 0) BackgroundWorkers::Run([&ran, id] { ran[kJobs + id].fetch_add(1); });
          });
        }
        // Even bursts hand the jobs over one at a time and odd bursts all together, so both ways
        // of waking the workers are used.
        if (b % 2) {
          BackgroundWorkers::RunAll(jobs);
        } else {
          for (auto& j : jobs) BackgroundWorkers::Run(std::move(j));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // longer than the workers look for more
      }
    });
  // Once the threads are joined, no outside submission can follow. What may still arrive comes
  // from running jobs, and WaitIdle has to cover that.
  for (auto& s : submitters) s.join();
  std::atomic<bool> lastDone{false};
  // This job sleeps for 20 milliseconds, so it is most likely still waiting or running when
  // WaitIdle is called. An early return would find the flag false.
  BackgroundWorkers::Run([&lastDone] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lastDone.store(true);
  });
  BackgroundWorkers::WaitIdle();
  EXPECT_TRUE(lastDone.load());
  // The counters are read after WaitIdle, when no job that refers to them is left. A count of 0
  // would mean a lost job and 2 one that ran twice.
  for (int id = 0; id < kJobs; ++id) {
    ASSERT_EQ(ran[id].load(), 1) << id;
    ASSERT_EQ(ran[kJobs + id].load(), id % 3 == 0 ? 1 : 0) << id;
  }
}

}  // namespace
