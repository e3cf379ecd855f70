// Resumable downloads and their ETag store, against nginx and against a
// server that fails on purpose.
#include <gtest/gtest.h>

#include "http_test_support.h"
#include "net/http/download_unit.h"
#include "platform/lua/state.h"
#include "script/bindings/bindings.h"
#include "platform/prefs/prefs.h"
#include "base/file_name_hash.h"

namespace {

using Core::DownloadDB;
using Core::DownloadUnit;
using httptest::FaultServer;
using httptest::Plan;
using httptest::Seen;
namespace fs = std::filesystem;

// Runs DownloadUnit against nginx for ordinary transfers and against a scripted server for faults,
// checking the target, the temporary file beside it and the requests that were made. Unit builds a
// download whose callback bumps a counter, and Finish starts it and runs frames until that counter
// rises. A resumable download asks with HEAD first, then continues the temporary file with a Range
// if the ETag stored for the save path still matches. Tests therefore set up a resume by writing
// the temporary file and the stored ETag before starting the unit.
class DownloadTest : public httptest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    fs::create_directories(dir_ / "www");
  }
  // A unit whose completions are counted.
  std::shared_ptr<DownloadUnit> Unit(const std::string& url, const std::string& save, bool resume,
                                     const std::string& md5 = "", int timeOut = -1, int64_t size = -1) {
    // A timeout or size of -1 stands for none given. The callback captures the fixture, so a
    // running unit must not outlive it.
    return std::make_shared<DownloadUnit>(url, save, timeOut, resume, md5, size,
                                          DownloadUnit::HostComplete([this](DownloadUnit&) { ++completions; }));
  }
  // Starts the unit and runs frames until it completed once more.
  void Finish(const std::shared_ptr<DownloadUnit>& u) {
    // Read before Start because a unit can complete inside that call, as one does whose target is
    // already present.
    int before = completions;
    u->Start();
    ASSERT_TRUE(RunUntil([&] { return completions > before; }));
  }
  std::string Www(const std::string& name) { return dir_ / ("www/" + name); }
  std::string Save(const std::string& name) { return dir_ / ("save/" + name); }
  int completions = 0;
};

TEST(DownloadHelpersTest, TempPathAndHeaderReaders) {
  // Just the last extension is replaced, so a.b.c keeps its "a.b". Two targets that differ in
  // extension alone therefore share one temporary path.
  for (auto [save, temp] : std::vector<std::pair<std::string, std::string>>{
           {"/d/x.y/pack.ab", "/d/x.y/pack.zyqtmp"},
           {"/d/a.b.c", "/d/a.b.zyqtmp"},
           {"out/cache.d/file", "out/cache.d/file.zyqtmp"},  // the dot of a folder stays put
           {"noext", "noext.zyqtmp"}})
    EXPECT_EQ(DownloadUnit::TempPathOf(save), temp) << save;
  // Lower-case names here check that headers are found whatever their case.
  web::HeaderList h{{"etag", "\"abc\""}, {"content-length", "1234"}, {"Accept-Ranges", "bytes"}};
  EXPECT_EQ(DownloadUnit::GetETag(h), "\"abc\"");
  EXPECT_EQ(DownloadUnit::GetContentLength(h), 1234);
  EXPECT_TRUE(DownloadUnit::IsAcceptRange(200, h));
  // "12x" has to read as 0, not as the 12 in front of the stray letter.
  web::HeaderList none{{"Content-Length", "12x"}, {"Accept-Ranges", "none"}};
  EXPECT_EQ(DownloadUnit::GetETag(none), "");
  EXPECT_EQ(DownloadUnit::GetContentLength(none), 0);
  EXPECT_FALSE(DownloadUnit::IsAcceptRange(200, none));
  // With status 200 the header decides; 206 and 1 count as accepting ranges even though this
  // header says none.
  EXPECT_TRUE(DownloadUnit::IsAcceptRange(206, none));
  EXPECT_TRUE(DownloadUnit::IsAcceptRange(1, none));
}

TEST_F(DownloadTest, ETagStorePersistsItsListAndDropsTheEntryWhenEmpty) {
  // The list is kept in the preferences under one key, so each run has to begin by emptying it.
  DownloadDB::ClearAll();
  EXPECT_FALSE(prefs::Prefs::HasKey(DownloadDB::__ETagKey));
  DownloadDB::SetETag("/a/b.ab", "\"x1\"");
  EXPECT_EQ(prefs::Prefs::GetString(DownloadDB::__ETagKey),
            R"({"eTagItems":[{"Name":"/a/b.ab","ETag":"\"x1\""}]})");
  // An empty tag is stored as an entry of its own and does not delete. Setting a known name again
  // replaces its value in place, so /a/b.ab stays first.
  DownloadDB::SetETag("/c.ab", "");
  DownloadDB::SetETag("/a/b.ab", "\"x2\"");
  EXPECT_EQ(prefs::Prefs::GetString(DownloadDB::__ETagKey),
            R"({"eTagItems":[{"Name":"/a/b.ab","ETag":"\"x2\""},{"Name":"/c.ab","ETag":""}]})");
  // Read back by a fresh load; a later duplicate wins.
  prefs::Prefs::SetString(DownloadDB::__ETagKey,
                          R"({"eTagItems":[{"Name":"/p","ETag":"1"},{"Name":"/p","ETag":"2"}]})");
  // The preference was written behind the store's back, so it must be reloaded. The reload
  // replaces the list rather than merging: /a/b.ab is gone afterwards.
  DownloadDB::Reload();
  EXPECT_EQ(DownloadDB::GetETag("/p"), "2");
  EXPECT_EQ(DownloadDB::GetETag("/a/b.ab"), "");
  // An unreadable entry starts an empty store.
  prefs::Prefs::SetString(DownloadDB::__ETagKey, "{not json");
  DownloadDB::Reload();
  EXPECT_EQ(DownloadDB::GetETag("/p"), "");
  DownloadDB::SetETag("/only", "t");
  // Removing the last entry removes the whole preference key instead of leaving an empty list
  // behind.
  DownloadDB::DelETag("/only");
  EXPECT_FALSE(prefs::Prefs::HasKey(DownloadDB::__ETagKey));
  EXPECT_EQ(DownloadDB::GetETag("/only"), "");
}

TEST_F(DownloadTest, NginxFullDownloadsWithAndWithoutMd5And404) {
  const std::string content = httptest::RandomBytes(300000, 2);
  testenv::WriteFile(Www("pack.ab"), content);
  httptest::Nginx nginx(dir_ / "nginx", dir_ / "www");
  const std::string md5 = Core::Md5Hex(content);

  // The test never creates the save/plain folder, so the unit has to.
  auto plain = Unit(nginx.Url("/pack.ab"), Save("plain/pack.ab"), false);
  Finish(plain);
  EXPECT_TRUE(plain->IsSuccess()) << plain->Error();
  // EXPECT_TRUE on the comparison keeps 300000 random bytes out of a failure message.
  EXPECT_TRUE(testenv::ReadFile(Save("plain/pack.ab")) == content);
  EXPECT_FALSE(fs::exists(Save("plain/pack.zyqtmp")));
  EXPECT_EQ(plain->GetDownSize(), 300000);
  EXPECT_FLOAT_EQ(plain->GetProgress(), 1.0f);
  EXPECT_FALSE(plain->GetData());  // a file download has no data

  auto good = Unit(nginx.Url("/pack.ab"), Save("good.ab"), true, md5);
  Finish(good);
  EXPECT_TRUE(good->IsSuccess()) << good->Error();

  // A wrong digest removes the temporary file even for a resumable download: the file is complete,
  // so continuing it could not repair it.
  for (bool resume : {false, true}) {
    auto bad = Unit(nginx.Url("/pack.ab"), Save("bad.ab"), resume, std::string(32, '0'));
    Finish(bad);
    EXPECT_FALSE(bad->IsSuccess());
    EXPECT_EQ(bad->Error(), "MD5校验失败");
    EXPECT_EQ(bad->ResponseCode(), -1);
    EXPECT_FALSE(fs::exists(Save("bad.ab")));
    EXPECT_FALSE(fs::exists(Save("bad.zyqtmp")));
  }

  auto missing = Unit(nginx.Url("/none.ab"), Save("none.ab"), false);
  Finish(missing);
  EXPECT_FALSE(missing->IsSuccess());
  EXPECT_EQ(missing->ResponseCode(), 404);
  EXPECT_FALSE(fs::exists(Save("none.ab")));
  EXPECT_FALSE(fs::exists(Save("none.zyqtmp")));

  // Already present with the right MD5: done inside Start, nothing asked.
  size_t asked = nginx.Requests("/pack.ab").size();
  // 4242 is deliberately not the real 300000 bytes: with nothing transferred, GetDownSize must
  // report the size passed in.
  auto present = Unit(nginx.Url("/pack.ab"), Save("good.ab"), true, md5, -1, 4242);
  present->Start();
  // Six so far: plain, good, two bad ones, missing, and this one, which completed inside Start.
  EXPECT_EQ(completions, 6);
  EXPECT_TRUE(present->IsSuccess());
  EXPECT_EQ(present->GetDownSize(), 4242);
  // Extra frames would bring out a late request or a second completion.
  RunFor(0.1);
  EXPECT_EQ(nginx.Requests("/pack.ab").size(), asked);
  EXPECT_EQ(completions, 6);
}

TEST_F(DownloadTest, NginxResumeWithRangeAndRestartOnAChangedETag) {
  const std::string content = httptest::RandomBytes(200000, 3);
  testenv::WriteFile(Www("r.ab"), content);
  httptest::Nginx nginx(dir_ / "nginx", dir_ / "www");
  // Learn nginx's ETag for the file.
  auto head = web::Request::Head(nginx.Url("/r.ab"));
  bool done = false;
  head->Send([&](web::Request&) { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  const std::string eTag = head->GetResponseHeader("ETag").value_or("");
  ASSERT_FALSE(eTag.empty());

  // 1000 bytes already here, same ETag: continues with a Range.
  testenv::WriteFile(Save("r.zyqtmp"), content.substr(0, 1000));
  // The tag is filed under the final save path, not under the URL or the temporary path.
  DownloadDB::SetETag(Save("r.ab"), eTag);
  std::vector<std::pair<int64_t, int64_t>> progress;
  luabind::State vm;
  // The bindings must be in place before a unit is handed to the Lua progress function.
  Core::Bindings::BindHttp(vm);
  vm.DoString("seen = {} function OnProgress(u, pos, size) seen[#seen + 1] = pos .. '/' .. size end", "test");
  auto u = Unit(nginx.Url("/r.ab"), Save("r.ab"), true);
  // vm is declared before the unit, so the unit and its Lua delegate are destroyed first.
  u->_ProgressFun = vm.GetGlobal<DownloadUnit::ProgressDelegate>("OnProgress");
  Finish(u);
  ASSERT_TRUE(u->IsSuccess()) << u->Error();
  EXPECT_TRUE(testenv::ReadFile(Save("r.ab")) == content);
  auto lines = nginx.Requests("/r.ab");
  ASSERT_EQ(lines.size(), 3u);  // the HEAD above, this HEAD, the GET
  EXPECT_NE(lines[1].find("HEAD"), std::string::npos);
  // 1000 bytes on disk cover the offsets 0 to 999, so the open-ended Range starts at 1000.
  EXPECT_NE(lines[2].find("GET /r.ab - range=[bytes=1000-]"), std::string::npos) << nginx.Log();
  vm.DoString("last = seen[#seen]", "test");
  // Progress counts the resumed part as well: it ends at 200000, not at the 199000 fetched in this
  // run.
  EXPECT_EQ(vm.GetGlobal<std::string>("last"), "200000/200000");

  // A changed ETag: the temporary file goes, everything is fetched again and
  // the new ETag is stored.
  testenv::WriteFile(Save("r.zyqtmp"), std::string(5000, 'z'));
  // The 5000 'z' bytes would spoil the result if they were kept, so the content check below also
  // proves the restart.
  DownloadDB::SetETag(Save("r.ab"), "\"stale\"");
  // r.ab already exists from the first half, but with no MD5 to check it against the unit
  // downloads it again.
  auto again = Unit(nginx.Url("/r.ab"), Save("r.ab"), true);
  Finish(again);
  ASSERT_TRUE(again->IsSuccess()) << again->Error();
  EXPECT_TRUE(testenv::ReadFile(Save("r.ab")) == content);
  lines = nginx.Requests("/r.ab");
  // The log prints a dash where the request had no Range header.
  EXPECT_NE(lines.back().find("GET /r.ab - range=[-]"), std::string::npos) << lines.back();
  EXPECT_EQ(DownloadDB::GetETag(Save("r.ab")), eTag);
}

TEST_F(DownloadTest, MemoryDownloadHoldsExactlyTheBody) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = "\xEF\xBB\xBFhello \xE4\xB8\xAD";
    return p;
  });
  // An empty save path selects a download into memory.
  auto u = Unit(srv.Url("/m"), "", true);
  Finish(u);
  ASSERT_TRUE(u->IsSuccess());
  ASSERT_TRUE(u->ByteDatas());
  EXPECT_EQ(std::string(u->ByteDatas()->begin(), u->ByteDatas()->end()), "\xEF\xBB\xBFhello \xE4\xB8\xAD");
  // GetText drops the leading UTF-8 byte order mark, while ByteDatas keeps those three bytes.
  EXPECT_EQ(u->GetText(), "hello \xE4\xB8\xAD");
  EXPECT_EQ(srv.Requests().size(), 1u);  // a memory download never resumes: no HEAD
}

// Every failure leaves no target, keeps the temporary file only when
// resumable, and reports once.
TEST_F(DownloadTest, InjectedFaultsNeverLeaveAPartialTarget) {
  const std::string content = httptest::RandomBytes(100000, 4);
  std::atomic<int> mode{0};
  FaultServer srv([&](const Seen& s) {
    Plan p;
    p.body = content;
    p.eTag = "\"e\"";
    // HEAD is answered normally in all modes, so the faults hit the GET alone.
    if (s.method == "HEAD") return p;
    switch (mode.load()) {
      case 0: p.dropAfter = 30000; break;
      case 1: p.status = 500; break;
      case 2: p.stallMs = 4000; break;
    }
    return p;
  });
  for (int m : {0, 1, 2}) {
    mode = m;
    for (bool resume : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(m) + (resume ? " resumable" : ""));
      // Each case has its own path, so no temporary file carries over from one to the next.
      std::string save = Save("f" + std::to_string(m) + (resume ? "r" : "") + ".ab");
      // Just the stalling mode sets a timeout: 1 against an answer held back for 4000 ms.
      auto u = Unit(srv.Url("/f"), save, resume, "", m == 2 ? 1 : -1);
      int before = completions;
      Finish(u);
      // Runs on after the completion so that a second report would be counted.
      RunFor(0.05);
      EXPECT_EQ(completions, before + 1);
      EXPECT_FALSE(u->IsSuccess());
      EXPECT_FALSE(fs::exists(save));
      // The temporary file stays exactly when the unit is resumable, and that holds for a cut, a
      // status 500 and a timeout alike.
      EXPECT_EQ(fs::exists(DownloadUnit::TempPathOf(save)), resume);
      if (m == 1) {
        EXPECT_EQ(u->ResponseCode(), 500);
      }
      if (m == 2) {
        EXPECT_EQ(u->Error(), "Request timeout");
      }
    }
  }
}

TEST_F(DownloadTest, ResumingAcrossRandomDropsEndsByteIdentical) {
  const std::string content = httptest::RandomBytes(400000, 5);
  // The fixed seed makes the drop lengths the same in each run.
  std::mt19937 rng(7);
  std::mutex mu;
  std::atomic<int> gets{0};
  FaultServer srv([&](const Seen& s) {
    Plan p;
    p.body = content;
    p.eTag = "\"same\"";
    // The counter moves on GET requests alone, since && skips it for HEAD. The first five GETs are
    // cut and the sixth is served whole.
    if (s.method == "GET" && ++gets < 6) {
      // The generator has state that calls of the handler share, so drawing from it is locked.
      std::lock_guard lk(mu);
      p.dropAfter = static_cast<long>(rng() % 90000);
    }
    return p;
  });
  std::string save = Save("drop.ab");
  int attempts = 0;
  std::shared_ptr<DownloadUnit> u;
  do {
    u = Unit(srv.Url("/drop"), save, true, Core::Md5Hex(content));
    Finish(u);
    // Checked after every attempt: the target appears with the success and not before.
    EXPECT_EQ(fs::exists(save), u->IsSuccess());
  } while (!u->IsSuccess() && ++attempts < 10);
  ASSERT_TRUE(u->IsSuccess()) << u->Error();
  // Counts failed attempts, so five cut GETs give 5, and the final success makes six completions.
  EXPECT_EQ(attempts, 5);
  EXPECT_TRUE(testenv::ReadFile(save) == content);
  EXPECT_EQ(completions, attempts + 1);
  // Every retry asked only for what was missing.
  int ranged = 0;
  for (auto& s : srv.Requests()) ranged += s.method == "GET" && s.Header("Range").has_value();
  // The first GET has nothing to resume, so of the six at most five can carry a Range.
  EXPECT_GE(ranged, 4);
}

TEST_F(DownloadTest, ChangingETagOrIgnoredRangeStillEndsByteIdentical) {
  // Not const: the handler reads it by reference, and the test swaps it between downloads, when no
  // request is running.
  std::string content = httptest::RandomBytes(120000, 6);
  std::atomic<int> version{1};
  std::atomic<bool> ignoreRange{false};
  FaultServer srv([&](const Seen& s) {
    Plan p;
    p.body = content;
    p.eTag = "\"v" + std::to_string(version.load()) + "\"";
    p.ignoreRange = ignoreRange.load();
    // /cut and /c serve the same content and share a save path below, so a download from /c picks
    // up what /cut left behind.
    if (s.method == "GET" && s.target == "/cut") p.dropAfter = 50000;
    return p;
  });
  std::string save = Save("c.ab");
  auto cut = Unit(srv.Url("/cut"), save, true);
  Finish(cut);
  ASSERT_FALSE(cut->IsSuccess());
  ASSERT_EQ(fs::file_size(DownloadUnit::TempPathOf(save)), 50000u);

  // The content changed meanwhile: restart from zero.
  content = httptest::RandomBytes(120000, 8);
  version = 2;
  // The tag stored from the cut download is "v1" and the server now says "v2", so the 50000 old
  // bytes must not be reused.
  auto changed = Unit(srv.Url("/c"), save, true);
  Finish(changed);
  ASSERT_TRUE(changed->IsSuccess()) << changed->Error();
  EXPECT_TRUE(testenv::ReadFile(save) == content);
  EXPECT_FALSE(srv.Requests().back().Header("Range"));

  // Cut again, then a server that ignores the Range and sends everything.
  auto cut2 = Unit(srv.Url("/cut"), save, true);
  Finish(cut2);
  ASSERT_FALSE(cut2->IsSuccess());
  ignoreRange = true;
  auto whole = Unit(srv.Url("/c"), save, true);
  Finish(whole);
  ASSERT_TRUE(whole->IsSuccess()) << whole->Error();
  // The Range was sent but the whole body came back. Appending it would give 50000 + 120000 bytes,
  // so the unit has to write from the start again.
  EXPECT_EQ(srv.Requests().back().Header("Range").value_or(""), "bytes=50000-");
  EXPECT_TRUE(testenv::ReadFile(save) == content);
}

// A resumed answer must continue exactly where the temporary file ends and
// carry no more than the content announced.
TEST_F(DownloadTest, ResumedAnswerIsCheckedAgainstTheResumePositionAndTheAnnouncedTotal) {
  const std::string content = httptest::RandomBytes(60000, 11);
  const std::string longer = content + httptest::RandomBytes(5000, 12);
  struct Case {
    const char* name;
    long servedFrom;   // where the server's 206 starts
    bool getIsLonger;  // the GET carries more than the HEAD announced
    bool succeeds;
  };
  // All three resume at 20000 of 60000 announced bytes. An answer from 0 is usable by rewriting
  // the file, one from 1000 fits neither the start nor the resume position, and the last runs to
  // 65000, past the announced end.
  for (const Case& c : {Case{"starts over at zero", 0, false, true}, Case{"wrong offset", 1000, false, false},
                        Case{"longer than announced", -1, true, false}}) {
    SCOPED_TRACE(c.name);
    FaultServer srv([&](const Seen& s) {
      Plan p;
      // HEAD announces the 60000 bytes even in the longer case; the surplus shows up in the GET.
      p.body = s.method == "GET" && c.getIsLonger ? longer : content;
      p.eTag = "\"r\"";
      p.servedFrom = c.servedFrom;
      return p;
    });
    std::string save = Save(std::string("r-") + c.name + ".ab");
    std::string temp = DownloadUnit::TempPathOf(save);
    testenv::WriteFile(temp, content.substr(0, 20000));
    // A matching tag is needed, or the unit would start from zero and never send the Range under
    // test.
    DownloadDB::SetETag(save, "\"r\"");
    auto u = Unit(srv.Url("/r"), save, true);
    Finish(u);
    EXPECT_EQ(srv.Requests().back().Header("Range").value_or(""), "bytes=20000-");
    EXPECT_EQ(u->IsSuccess(), c.succeeds) << u->Error();
    if (c.succeeds) {
      EXPECT_TRUE(testenv::ReadFile(save) == content);
    } else {
      // The server answered, but the unit rejected the answer itself, which it reports as -1 and
      // not as an HTTP status.
      EXPECT_EQ(u->ResponseCode(), -1);
      EXPECT_FALSE(fs::exists(save));
      // What is on disk can no longer be trusted: the next attempt starts over.
      EXPECT_FALSE(fs::exists(temp));
    }
  }
}

TEST_F(DownloadTest, ASecondDownloadOfARunningOnesTemporaryFileIsRefused) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    p.body = s.target == "/bin" ? std::string(50000, 'b') : std::string(30000, 't');
    // The 400 ms stall keeps the first download running while the second one starts.
    p.stallMs = s.target == "/bin" ? 400 : 0;
    return p;
  });
  std::string bin = Save("a.bin"), txt = Save("a.txt");
  // The whole test rests on this: both targets map to the same temporary path.
  ASSERT_EQ(DownloadUnit::TempPathOf(bin), DownloadUnit::TempPathOf(txt));
  auto first = Unit(srv.Url("/bin"), bin, false);
  first->Start();
  auto second = Unit(srv.Url("/txt"), txt, false);
  int before = completions;
  second->Start();
  // Refused at once, without touching the running one's file.
  EXPECT_EQ(completions, before + 1);
  EXPECT_FALSE(second->IsSuccess());
  EXPECT_EQ(second->ResponseCode(), -1);
  EXPECT_NE(second->Error().find("in use by another download"), std::string::npos) << second->Error();
  // The refusal accounts for the first step of the counter, so the next one belongs to the running
  // download.
  ASSERT_TRUE(RunUntil([&] { return completions > before + 1; }));
  ASSERT_TRUE(first->IsSuccess()) << first->Error();
  EXPECT_EQ(testenv::ReadFile(bin), std::string(50000, 'b'));
  EXPECT_FALSE(fs::exists(txt));
  // Once the first is done, the file is free again.
  auto again = Unit(srv.Url("/txt"), txt, false);
  Finish(again);
  ASSERT_TRUE(again->IsSuccess()) << again->Error();
  EXPECT_EQ(testenv::ReadFile(txt), std::string(30000, 't'));
}

TEST_F(DownloadTest, CompleteTemporaryFileFinishesWithoutARangePastTheEnd) {
  const std::string content = httptest::RandomBytes(5000, 9);
  FaultServer srv([&](const Seen&) {
    Plan p;
    p.body = content;
    // Without a tag, the announced length is what can tell that the file is complete.
    return p;  // no ETag
  });
  std::string save = Save("full.ab");
  // All 5000 bytes are here already. A Range from 5000 would begin past the last offset, 4999,
  // which HTTP servers answer with an error, so the unit must finish without a GET.
  testenv::WriteFile(DownloadUnit::TempPathOf(save), content);
  auto u = Unit(srv.Url("/full"), save, true);
  Finish(u);
  ASSERT_TRUE(u->IsSuccess()) << u->Error();
  EXPECT_TRUE(testenv::ReadFile(save) == content);
  EXPECT_EQ(srv.Requests().size(), 1u);  // the HEAD only
}

TEST_F(DownloadTest, AbortReportsOnceAndKeepsTheTemporaryFileOnlyWhenResumable) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    p.body = std::string(100000, 'a');
    // HEAD is answered at once, so the abort 0.3 seconds later meets a GET that is still waiting.
    if (s.method == "GET") p.stallMs = 3000;
    return p;
  });
  for (bool resume : {false, true}) {
    std::string save = Save(resume ? "ar.ab" : "a.ab");
    auto u = Unit(srv.Url("/a"), save, resume);
    int before = completions;
    u->Start();
    RunFor(0.3);
    u->Abort();
    // The report may come in a later frame than the Abort call, so frames run until it arrives.
    ASSERT_TRUE(RunUntil([&] { return completions > before; }));
    RunFor(0.1);
    EXPECT_EQ(completions, before + 1);
    EXPECT_EQ(u->Error(), "Request aborted");
    EXPECT_EQ(u->ResponseCode(), -1);
    EXPECT_TRUE(u->Aborted());
    EXPECT_EQ(fs::exists(DownloadUnit::TempPathOf(save)), resume);
    EXPECT_FALSE(fs::exists(save));
  }
  // Dispose ends it without a call.
  auto d = Unit(srv.Url("/a"), Save("d.ab"), false);
  d->Start();
  RunFor(0.2);
  int before = completions;
  d->Dispose();
  // Long enough for a late completion to be noticed; unlike Abort, Dispose must not report at all.
  RunFor(0.5);
  EXPECT_EQ(completions, before);
  EXPECT_EQ(d->GetDownSize(), 0);
}

TEST_F(DownloadTest, TargetThatIsAFolderFailsAndKeepsTheTemporaryFile) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = "abc";
    return p;
  });
  std::string save = Save("dir.ab");
  // A folder at the target path lets the transfer itself succeed and makes the last step fail,
  // putting the file in place.
  fs::create_directories(save);
  auto u = Unit(srv.Url("/x"), save, false);
  Finish(u);
  EXPECT_FALSE(u->IsSuccess());
  EXPECT_EQ(u->Error(), "SavePath not file path:" + save);
  // The finished bytes are kept although the unit is not resumable, unlike after a failed
  // transfer.
  EXPECT_EQ(testenv::ReadFile(DownloadUnit::TempPathOf(save)), "abc");
}

TEST_F(DownloadTest, AFailingCompletionCallbackIsNotCalledAgain) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = "abc";
    return p;
  });
  int calls = 0;
  // Built directly and not through Unit, because the callback has to throw.
  auto u = std::make_shared<DownloadUnit>(srv.Url("/x"), "", -1, false, "", -1,
                                          DownloadUnit::HostComplete([&](DownloadUnit&) {
                                            ++calls;
                                            throw std::runtime_error("script failed");
                                          }));
  u->Start();
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  // A unit that retried its report after the exception would raise the count during these frames.
  RunFor(0.1);
  EXPECT_EQ(calls, 1);
  // The exception belongs to the callback and does not turn the finished download into a failure.
  EXPECT_TRUE(u->IsSuccess());
}

}  // namespace
