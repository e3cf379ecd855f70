// Helpers for the asynchronous side: frames pumped until background work is
// over, and a record of every bundle made and closed.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/content/async_ops.h"
#include "res_fixture.h"

namespace restest {

// Counts, per bundle name, the bundles made, closed and dropped while open.
class BundleLedger {
 public:
  struct Counts {
    int made = 0, closed = 0, dropped = 0;
  };
  BundleLedger() {
    content::AssetBundle::SetObserver([this](const content::AssetBundle& b, content::AssetBundle::Event e) {
      std::lock_guard lk(mu_);
      Counts& c = by_[b.BundleName()];
      if (e == content::AssetBundle::Event::Made) ++c.made;
      else if (e == content::AssetBundle::Event::Closed) ++c.closed;
      else ++c.dropped;
    });
  }
  ~BundleLedger() { content::AssetBundle::SetObserver(nullptr); }
  Counts Of(const std::string& name) {
    std::lock_guard lk(mu_);
    return by_[name];
  }
  std::map<std::string, Counts> All() {
    std::lock_guard lk(mu_);
    return by_;
  }
  int Made() {
    std::lock_guard lk(mu_);
    int n = 0;
    for (auto& [k, c] : by_) n += c.made;
    return n;
  }

 private:
  std::mutex mu_;
  std::map<std::string, Counts> by_;
};

class AsyncPackageTest : public PackageTest {
 protected:
  void TearDown() override {
    content::BackgroundWorkers::WaitIdle();
    PackageTest::TearDown();
  }
  // One frame after the background work started so far has finished.
  void Step() {
    content::BackgroundWorkers::WaitIdle();
    rt().RunFrame(0);
  }
  // Frames until nothing is left to do in the background or on the queue.
  void Pump(int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      content::BackgroundWorkers::WaitIdle();
      if (rt().Queue()->Pending() == 0) return;
      rt().RunFrame(0);
    }
    FAIL() << "background work did not settle";
  }
};

}  // namespace restest
