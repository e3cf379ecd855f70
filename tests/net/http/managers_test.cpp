// The download manager and the hot-update download manager.
#include <gtest/gtest.h>

#include "http_test_support.h"
#include "net/http/download_mgr.h"
#include "net/http/hotfix_down_manager.h"
#include "platform/lua/list.h"
#include "platform/lua/state.h"
#include "script/bindings/bindings.h"
#include "base/file_name_hash.h"

namespace {

using Core::DownItem;
using Core::DownloadMgr;
using Core::HotfixDownManager;
using httptest::FaultServer;
using httptest::Plan;
using httptest::Seen;
namespace fs = std::filesystem;

// Completions are observed from Lua: OnUnit appends the id it is given to calls, OnItem appends
// the word item. A test reads the table's length before and after an action to see how many
// callbacks ran. A fetched answer is reported while RunUntil or RunFor pumps frames, so a count
// read straight after starting a fetch is still the old one.
class ManagersTest : public httptest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    vm_ = std::make_unique<luabind::State>();
    Core::Bindings::BindHttp(*vm_);
    vm_->DoString(R"lua(
      calls = {}
      function OnUnit(id, unit) calls[#calls + 1] = id end
      function OnItem(item) calls[#calls + 1] = "item" end
    )lua", "test");
    // The body is built from the target, so expected sizes follow from the path: "content of " is
    // 11 bytes, which makes /mem and /hot 15 bytes long. The stall matches the prefix /slow, so
    // /slow2 and /slow-item wait 3 seconds as well, but only for GET; a HEAD to the same path is
    // answered at once.
    srv_ = std::make_unique<FaultServer>([](const Seen& s) {
      Plan p;
      p.body = "content of " + s.target;
      if (s.target == "/missing") p.status = 404;
      if (s.target.rfind("/slow", 0) == 0 && s.method == "GET") p.stallMs = 3000;
      return p;
    });
  }
  // Undoes SetUp in reverse order: the server, then the Lua state, then the base fixture.
  void TearDown() override {
    srv_.reset();
    vm_.reset();
    NetTest::TearDown();
  }
  int Calls() {
    vm_->DoString("n = #calls", "test");
    return vm_->GetGlobal<int>("n");
  }
  // Joins the entries in completion order with a comma after each, so ids 7 and 8 give "7,8,".
  std::string CallsText() {
    vm_->DoString("s = '' for i, c in ipairs(calls) do s = s .. tostring(c) .. ',' end", "test");
    return vm_->GetGlobal<std::string>("s");
  }
  std::string Url(const std::string& p) { return srv_->Url(p); }
  std::unique_ptr<luabind::State> vm_;
  std::unique_ptr<FaultServer> srv_;
};

TEST_F(ManagersTest, DownloadMgrReportsEachUnitWithItsId) {
  DownloadMgr mgr;
  EXPECT_EQ(DownloadMgr::Version, 1);
  mgr.SetCompleteCallback(vm_->GetGlobal<DownloadMgr::CompleteDelegate>("OnUnit"));
  auto mem = mgr.DownloadMemory(7, Url("/m"));
  auto file = mgr.DownloadFile(8, Url("/f"), dir_ / "out/f.ab");
  // No frame has run since the two calls, so neither unit can have reported back yet.
  EXPECT_EQ(mgr.DownloadingUnits().size(), 2u);
  ASSERT_TRUE(RunUntil([&] { return Calls() == 2; }));
  EXPECT_TRUE(mgr.DownloadingUnits().empty());
  EXPECT_EQ(mgr.Downloads().size(), 2u);
  ASSERT_TRUE(mem->ByteDatas());
  EXPECT_EQ(std::string(mem->ByteDatas()->begin(), mem->ByteDatas()->end()), "content of /m");
  EXPECT_EQ(testenv::ReadFile(dir_ / "out/f.ab"), "content of /f");
  // The two transfers run side by side and may finish in either order.
  std::string order = CallsText();
  EXPECT_TRUE(order == "7,8," || order == "8,7,") << order;
  // Without a callback finished units only leave the running list.
  mgr.SetCompleteCallback(nullptr);
  mgr.DownloadMemory(9, Url("/m"));
  ASSERT_TRUE(RunUntil([&] { return mgr.DownloadingUnits().empty(); }));
  EXPECT_EQ(Calls(), 2);
  // Finished units stay in Downloads until Init empties it; unit 9 is in there too by now.
  mgr.Init();
  EXPECT_TRUE(mgr.Downloads().empty());
}

TEST_F(ManagersTest, DownloadMgrAborts) {
  DownloadMgr mgr;
  mgr.SetCompleteCallback(vm_->GetGlobal<DownloadMgr::CompleteDelegate>("OnUnit"));
  auto done = mgr.DownloadMemory(1, Url("/quick"));
  ASSERT_TRUE(RunUntil([&] { return Calls() == 1; }));
  mgr.AbortDownload(done);  // finished: only logged
  EXPECT_FALSE(done->Aborted());
  std::vector<DownloadMgr::UnitPtr> slow;
  for (int i = 2; i <= 4; ++i) slow.push_back(mgr.DownloadFileResume(i, Url("/slow" + std::to_string(i)), dir_ / ("s" + std::to_string(i) + ".ab")));
  // Long enough for the three requests to get under way, yet far below the 3 second stall, so the
  // abort meets them unfinished.
  RunFor(0.2);
  mgr.AbortAll();
  EXPECT_TRUE(mgr.DownloadingUnits().empty());
  EXPECT_EQ(Calls(), 1);  // the completions come later
  // One earlier call plus the three aborted units makes 4; an abort is reported through the same
  // callback as a normal end.
  ASSERT_TRUE(RunUntil([&] { return Calls() == 4; }, 5));
  for (auto& u : slow) {
    EXPECT_EQ(u->Error(), "Request aborted");
    // An aborted resumable unit leaves its temporary file on disk.
    EXPECT_TRUE(fs::exists(u->TempPath()));
  }
  auto one = mgr.DownloadMemory(5, Url("/slow5"));
  // Aborted before a frame has run: the unit leaves the running list immediately, while its
  // callback still needs frames.
  mgr.AbortDownload(one);
  EXPECT_TRUE(one->Aborted());
  EXPECT_TRUE(mgr.DownloadingUnits().empty());
  ASSERT_TRUE(RunUntil([&] { return Calls() == 5; }, 5));
}

TEST_F(ManagersTest, DownloadMgrPresentFileAndDestroy) {
  testenv::WriteFile(dir_ / "have.ab", "have");
  DownloadMgr mgr;
  mgr.SetCompleteCallback(vm_->GetGlobal<DownloadMgr::CompleteDelegate>("OnUnit"));
  // The file on disk already has the expected MD5 and its 4 bytes, so the unit completes inside
  // this call and the callback runs before u is assigned.
  auto u = mgr.DownloadFileResumeVertify(3, Url("/have"), dir_ / "have.ab", Core::Md5Hex("have"), 4);
  EXPECT_EQ(Calls(), 1);  // before the unit was returned
  EXPECT_TRUE(u->IsSuccess());
  EXPECT_EQ(u->GetDownSize(), 4);
  EXPECT_EQ(mgr.DownloadingUnits().size(), 1u);  // listed after it completed, and stays
  auto running = mgr.DownloadMemory(4, Url("/slow"));
  RunFor(0.1);
  // Unlike AbortAll, Destroy also clears the unit's callback, so the abort of unit 4 never reaches
  // Lua and the count stays at 1.
  mgr.Destroy();
  EXPECT_TRUE(mgr.Downloads().empty());
  EXPECT_TRUE(mgr.DownloadingUnits().empty());
  EXPECT_TRUE(running->Aborted());
  EXPECT_FALSE(running->_CompleteFun);
  RunFor(0.3);
  EXPECT_EQ(Calls(), 1);
}

TEST_F(ManagersTest, HotfixItems) {
  HotfixDownManager mgr;
  auto cb = vm_->GetGlobal<DownItem::CompleteDelegate>("OnItem");
  // Must equal what the server sends for /hot, because the same MD5 is used for the file written
  // here and for the downloaded copies.
  const std::string body = "content of /hot";
  const std::string md5 = Core::Md5Hex(body);
  testenv::WriteFile(dir_ / "hot.ab", body);

  // Present with the right MD5 and a callback: done at once, nothing fetched.
  auto present = mgr.DownFileVerify(Url("/hot"), dir_ / "hot.ab", md5, 99, cb);
  EXPECT_EQ(Calls(), 1);
  EXPECT_TRUE(present->IsSuccess());
  // The size is the 99 passed in, not the 15 bytes the file really has.
  EXPECT_EQ(present->GetDownSize(), 99);
  EXPECT_TRUE(srv_->Requests().empty());
  // The same with no callback fetches it again.
  auto again = mgr.DownFileVerify(Url("/hot"), dir_ / "hot.ab", md5, 99, nullptr);
  // There is no callback to count here, so the cleared request marks the end of the fetch.
  ASSERT_TRUE(RunUntil([&] { return again->Request() == nullptr; }));
  EXPECT_TRUE(again->IsSuccess());
  EXPECT_EQ(srv_->Requests().size(), 1u);

  int n = Calls();
  // Replaces the first three characters of the MD5 and keeps its length, so the comparison after
  // the download fails.
  auto upper = mgr.DownFileVerify(Url("/hot"), dir_ / "upper.ab", "ABC" + md5.substr(3), 0, cb);
  auto mem = mgr.DownMemory(Url("/mem"), cb);
  auto missing = mgr.DownFile(Url("/missing"), dir_ / "missing.ab", cb);
  // Failures are reported through the callback too: the mismatch, the 404 and the good fetch add
  // one call each.
  ASSERT_TRUE(RunUntil([&] { return Calls() == n + 3; }));
  EXPECT_FALSE(upper->IsSuccess());
  EXPECT_EQ(testenv::ReadFile(dir_ / "upper.ab"), body);  // written, then found not to match
  EXPECT_TRUE(mem->IsSuccess());
  ASSERT_TRUE(mem->ByteDatas());
  EXPECT_EQ(std::string(mem->ByteDatas()->begin(), mem->ByteDatas()->end()), "content of /mem");
  EXPECT_EQ(mem->GetDownSize(), 15);
  EXPECT_FALSE(missing->IsSuccess());
  EXPECT_FALSE(missing->ByteDatas());
  EXPECT_EQ(missing->GetDownSize(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing.ab"));
  // Finished and failed items stay listed: present, again, upper, mem and missing.
  EXPECT_EQ(mgr._DownItems->size(), 5u);

  // Destroyed during a fetch: it completes silently.
  auto slow = mgr.DownMemory(Url("/slow"), cb);
  RunFor(0.1);
  n = Calls();
  mgr.Destroy();
  EXPECT_TRUE(mgr._DownItems->empty());
  // The limit of 6 leaves room for the 3 second stall. Destroy does not cancel the transfer, which
  // runs to success; it only keeps the callback from being called.
  ASSERT_TRUE(RunUntil([&] { return slow->Request() == nullptr; }, 6));
  EXPECT_TRUE(slow->IsSuccess());
  EXPECT_EQ(Calls(), n);
}

TEST_F(ManagersTest, HotfixListIsLiveAndScriptsMakeItems) {
  HotfixDownManager mgr;
  luabind::BindList(*vm_, "Engine.List");
  vm_->SetGlobal("mgr", &mgr);
  vm_->SetGlobal("url", Url("/mem"));
  // The script takes items once, before anything is downloaded. Its count changing later shows
  // that Lua holds the manager's own list and not a copy. An item built with Core.DownItem still
  // needs an explicit Down call to start.
  vm_->DoString(R"lua(
    items = mgr._DownItems
    assert(items.Count == 0)
    first = mgr:DownMemory(url, OnItem)
    assert(items.Count == 1 and items:Get(0) == first and items == mgr._DownItems)
    mine = Core.DownItem(mgr, url, nil, nil, 0, OnItem)
    assert(items.Count == 1)                  -- made by the script, not listed
    mine:Down()
  )lua", "test");
  // Both the listed item and the script's own item call OnItem.
  ASSERT_TRUE(RunUntil([&] { return Calls() == 2; }));
  vm_->DoString("assert(mine.IsSuccess and mine.ByteDatas == 'content of /mem' and mine:GetDownSize() == 15)", "test");
  mgr.Init();
  vm_->DoString("assert(items.Count == 0)", "test");
}

TEST_F(ManagersTest, HotfixItemWhoseFileCannotBeWrittenFails) {
  HotfixDownManager mgr;
  auto cb = vm_->GetGlobal<DownItem::CompleteDelegate>("OnItem");
  fs::create_directories(dir_ / "a-folder");
  testenv::WriteFile(dir_ / "plain", "x");
  // Two ways to make the output unwritable: a folder already sits at the path, or the parent in
  // the path is a plain file. In both the fetch itself succeeds and only the write fails.
  for (std::string out : {dir_ / "a-folder", dir_ / "plain/under-a-file.ab"}) {
    SCOPED_TRACE(out);
    int n = Calls();
    auto item = mgr.DownFile(Url("/hot"), out, cb);
    ASSERT_TRUE(RunUntil([&] { return Calls() == n + 1; }));
    EXPECT_FALSE(item->IsSuccess());
    EXPECT_EQ(item->GetDownSize(), 0);
  }
  // The failed writes must not have removed or replaced what stood in their way.
  EXPECT_TRUE(fs::is_directory(dir_ / "a-folder"));
  EXPECT_EQ(testenv::ReadFile(dir_ / "plain"), "x");
}

TEST_F(ManagersTest, ManagersGoneMidDownloadLeaveNothingRunning) {
  // Weak pointers let the test see whether something still owns the unit and the item without
  // keeping them alive itself.
  std::weak_ptr<Core::DownloadUnit> unit;
  std::weak_ptr<DownItem> item;
  {
    DownloadMgr mgr;
    HotfixDownManager hot;
    unit = mgr.DownloadFile(1, Url("/slow-unit"), dir_ / "slow.ab");
    item = hot.DownMemory(Url("/slow-item"), vm_->GetGlobal<DownItem::CompleteDelegate>("OnItem"));
    RunFor(0.1);
  }
  // Checked before another frame runs: destroying the managers must itself release both objects,
  // although the server is still stalling their requests.
  EXPECT_TRUE(unit.expired());
  EXPECT_TRUE(item.expired());
  RunFor(0.2);
  EXPECT_EQ(Calls(), 0);
}

}  // namespace
