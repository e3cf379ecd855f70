// Random interleavings of every way of loading and giving back bundles,
// checked against a model of the reference counts they imply.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "async_fixture.h"

using Core::ResManager;
using Core::ResRef;
using Core::ResState;

namespace {

constexpr int kBundles = 500;
constexpr int kOps = 10000;

// The counts a sequence of loads and unloads implies: every load adds one to
// the record and, when the record was not in use, one to each dependency (in
// turn by the same rule); a release that brings a record to 0 releases its
// dependencies; a forced unload puts the record and its dependencies out of
// use without touching any count.
struct Model {
  std::vector<std::vector<int>> deps;
  std::vector<int> count;
  std::vector<bool> inUse;
  void Reset() {
    count.assign(deps.size(), 0);
    inUse.assign(deps.size(), false);
  }
  void Load(int i) {
    ++count[i];
    if (inUse[i]) return;
    inUse[i] = true;
    for (int d : deps[i]) Load(d);
  }
  void Release(int i) {
    if (count[i] > 0) --count[i];
    if (count[i] > 0) return;
    inUse[i] = false;
    for (int d : deps[i]) Release(d);
  }
  void Force(int i) {
    inUse[i] = false;
    for (int d : deps[i]) Force(d);
  }
};

class ResStressTest : public restest::AsyncPackageTest {
 protected:
  void SetUp() override {
    AsyncPackageTest::SetUp();
    Src("package.json", R"({"Version":"1.0.0"})");
    // Chains of ten: each bundle needs the one before it, and the second
    // half of a chain also the chain's first bundle.
    model_.deps.resize(kBundles);
    for (int i = 0; i < kBundles; ++i) {
      std::string name = "b" + std::to_string(i);
      std::string props;
      if (i % 10 != 0) {
        props = R"("_T":{"$asset":"b)" + std::to_string(i - 1) + ":b" + std::to_string(i - 1) + R"("})";
        model_.deps[i].push_back(i - 1);
        if (i % 10 >= 5) {
          int first = i - i % 10;
          props += R"(,"_U":{"$asset":"b)" + std::to_string(first) + ":b" + std::to_string(first) + R"("})";
          model_.deps[i].push_back(first);
        }
      }
      Src("bundles/" + name + ".json", R"({"objects":[{"type":"material","name":")" + name +
                                           R"(","shader":"s","properties":{)" + props + "}}]}");
    }
  }
  restest::BundleLedger ledger_;
  Model model_;
};

TEST_F(ResStressTest, RandomOperationsKeepCountsAndCloseEveryBundleOnce) {
  const auto started = std::chrono::steady_clock::now();
  ResManager& m = Start();
  // Manifest positions follow the packer's order: map them to bundle numbers.
  std::vector<int> posOf(kBundles);
  auto recordOf = [&](int i) { return m.GetResource("b" + std::to_string(i), std::nullopt); };
  auto depsOf = [&](int i) {
    std::vector<int> out;
    for (int p : *recordOf(i)->Depends())
      for (int j = 0; j < kBundles; ++j)
        if (m.GetResource(p, true) == recordOf(j)) out.push_back(j);
    return out;
  };
  for (int i : {1, 5, 17, 499}) {
    auto d = depsOf(i), want = model_.deps[i];
    std::sort(d.begin(), d.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(d, want) << i;
  }
  model_.Reset();

  std::mt19937 rng(20240607);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<std::vector<ResRef>> held(kBundles);  // references the test holds
  int generation = 0;
  struct Request {
    int generation;
    int calls = 0;
  };
  std::vector<std::shared_ptr<Request>> requests;
  int lateCalls = 0, failures = 0;

  // Half the operations go to the few bundles used last, so that bundles are
  // often given back or unloaded while their reads are still running.
  std::vector<int> recent(8, 0);
  for (int op = 0; op < kOps; ++op) {
    int i = pick(2) ? recent[static_cast<size_t>(pick(8))] : pick(kBundles);
    recent[static_cast<size_t>(op % 8)] = i;
    if (op % 50 == 0) {
      // Counts never depend on how far the background work has got.
      int off = 0;
      for (int j = 0; j < kBundles; ++j) off += recordOf(j)->RefCount() != model_.count[j];
      ASSERT_EQ(off, 0) << "after " << op << " operations";
    }
    int kind = pick(100);
    if (kind < 35) {
      auto req = std::make_shared<Request>(Request{generation});
      requests.push_back(req);
      ResRef r = recordOf(i);
      m.LoadResourceAsync(r, [req, &generation, &lateCalls, &failures](bool ok, const ResRef&) {
        ++req->calls;
        if (!ok) ++failures;
        if (req->generation != generation) ++lateCalls;
      });
      held[i].push_back(r);
      model_.Load(i);
    } else if (kind < 50) {
      ResRef r = recordOf(i);
      m.LoadResource(r);
      held[i].push_back(r);
      model_.Load(i);
    } else if (kind < 80) {
      if (held[i].empty()) continue;
      m.UnloadResource(held[i].back(), false);
      held[i].pop_back();
      model_.Release(i);
    } else if (kind < 84) {
      m.UnloadResource(recordOf(i), true);
      model_.Force(i);
    } else if (kind < 88) {
      // Mostly within the delay, so that released bundles wait to be taken back.
      m.SetPurgeCacheOptions(pick(3) * 8, 0.005f, pick(4) ? 60.0f : 0.0f);
      m.Update();
    } else if (kind < 89) {
      m.OnLowMemory();
    } else if (kind < 90) {
      if (pick(20) != 0) continue;  // rarely: a restart of the whole manager
      m.Destroy();
      ++generation;
      m.Init();
      for (auto& h : held) h.clear();
      model_.Reset();
    } else {
      if (pick(3) == 0) content::BackgroundWorkers::WaitIdle();
      rt().RunFrame(0);
    }
  }
  Pump(2000);

  EXPECT_EQ(lateCalls, 0);
  for (auto& r : requests) {
    if (r->generation == generation) {
      EXPECT_EQ(r->calls, 1);
    } else {
      EXPECT_LE(r->calls, 1);
    }
  }
  EXPECT_EQ(m.LoadingCount(), 0);
  EXPECT_EQ(m.LoadingQueueCount(), 0u);
  int mismatches = 0;
  for (int i = 0; i < kBundles; ++i) {
    ResRef r = recordOf(i);
    if (r->RefCount() != model_.count[i] && ++mismatches < 10)
      ADD_FAILURE() << "b" << i << ": count " << r->RefCount() << ", implied " << model_.count[i];
    const bool inUse = r->State() == ResState::Loaded;
    EXPECT_NE(r->State(), ResState::Loading) << i;
    EXPECT_NE(r->State(), ResState::Reuse) << i;
    if (inUse != model_.inUse[i] && ++mismatches < 10)
      ADD_FAILURE() << "b" << i << ": state " << Core::ResStateName(r->State()) << ", in use implied "
                    << model_.inUse[i];
    if (inUse) {
      EXPECT_NE(r->GetObject("b" + std::to_string(i)), nullptr) << i;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // Everything given back and the list purged: nothing unheld stays open.
  for (int i = 0; i < kBundles; ++i)
    while (!held[i].empty()) {
      m.UnloadResource(held[i].back(), false);
      held[i].pop_back();
      model_.Release(i);
    }
  // Those released last are within their delay: a capacity of 1 purges all
  // but the newest, low memory the rest.
  m.SetPurgeCacheOptions(1, 10.0f, 0.0f);
  m.Update();
  EXPECT_LE(m.UnusedCount(), 1u);
  m.OnLowMemory();
  Pump();
  for (int i = 0; i < kBundles; ++i) {
    ResRef r = recordOf(i);
    EXPECT_EQ(r->RefCount(), model_.count[i]) << i;
    if (r->RefCount() == 0) {
      EXPECT_EQ(r->Bundle(), nullptr) << i;
    }
  }
  m.Destroy();
  Pump();
  int made = 0;
  for (auto& [name, c] : ledger_.All()) {
    made += c.made;
    EXPECT_EQ(c.closed, c.made) << name;
    EXPECT_EQ(c.dropped, 0) << name;
  }
  EXPECT_GT(made, kBundles);
  std::printf("requests %zu, failed %d, bundles made %d, restarts %d\n", requests.size(), failures, made, generation);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
