// The web-request facility and the preference store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "http_test_support.h"
#include "net/http/http.h"
#include "platform/prefs/prefs.h"
#include "platform/web/web_request.h"

namespace {

using httptest::FaultServer;
using httptest::Plan;
using httptest::Seen;

class WebRequestTest : public httptest::NetTest {};

// Records what the facility hands over, and on which thread.
struct Recorder : web::DownloadReceiver {
  // Consecutive chunks are folded into a single "data" entry, so the expected sequence does not
  // depend on how the network splits the body.
  std::vector<std::string> events;
  std::string body;
  bool offMain = false;
  // A negative value never refuses. Otherwise the receiver refuses as soon as the body has reached
  // this many bytes.
  long stopAfter = -1;
  // Returning false asks the facility to stop. The chunk is appended before that decision, so body
  // also holds the bytes of the refused chunk.
  bool ReceiveData(const uint8_t* d, int64_t n) override {
    // Sticky: one chunk delivered off the main thread leaves the flag set for the rest of the
    // transfer.
    offMain |= !engine::Runtime::Get().IsMainThread();
    body.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
    if (events.empty() || events.back() != "data") events.push_back("data");
    return stopAfter < 0 || static_cast<long>(body.size()) < stopAfter;
  }
  void ReceiveContentLengthHeader(uint64_t n) override { events.push_back("length " + std::to_string(n)); }
  void CompleteContent() override { events.push_back("complete"); }
};

TEST_F(WebRequestTest, GetSendsHeadersInOrderAndReadsTheAnswer) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = "hello";
    p.eTag = "\"v1\"";
    p.extraHeaders = {{"X-Test", "a b"}};
    return p;
  });
  auto r = web::Request::Get(srv.Url("/a?x=1"));
  r->SetRequestHeader("X-One", "1");
  r->SetRequestHeader("X-Two", "2");
  // Repeats an earlier name on purpose. The header is sent a second time, in call order, and does
  // not replace the first value.
  r->SetRequestHeader("X-One", "3");
  int calls = 0;
  bool onMain = false;
  r->Send([&](web::Request& req) {
    ++calls;
    onMain = engine::Runtime::Get().IsMainThread();
    EXPECT_EQ(&req, r.get());
  });
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  // Runs on a little after the first completion so that a second one would be counted.
  RunFor(0.1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(r->IsDone());
  EXPECT_EQ(r->GetResult(), web::Result::Success);
  EXPECT_EQ(r->ResponseCode(), 200);
  EXPECT_EQ(r->Text(), "hello");
  EXPECT_EQ(r->GetResponseHeader("etag").value_or(""), "\"v1\"");
  // The server sent X-Test, so finding x-test shows that the lookup ignores case.
  EXPECT_EQ(r->GetResponseHeader("x-test").value_or(""), "a b");
  EXPECT_FALSE(r->GetResponseHeader("X-Missing"));
  auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/a?x=1");
  // Keeps just the X- headers, since the client may add others of its own, and preserves the order
  // in which the server read them.
  std::vector<std::string> mine;
  for (auto& [k, v] : seen[0].headers)
    if (k.rfind("X-", 0) == 0) mine.push_back(k + "=" + v);
  EXPECT_EQ(mine, (std::vector<std::string>{"X-One=1", "X-Two=2", "X-One=3"}));
  EXPECT_THROW(r->Send(nullptr), std::logic_error);  // sent once only
}

TEST_F(WebRequestTest, HeadAndPostAndHttpErrors) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    // The same ten bytes answer each target, whatever the method or status. For HEAD they show up
    // only as a Content-Length of 10, with an empty body.
    p.body = "0123456789";
    if (s.target == "/missing") p.status = 404;
    if (s.target == "/boom") p.status = 500;
    return p;
  });
  auto head = web::Request::Head(srv.Url("/h"));
  auto post = web::Request::Post(srv.Url("/p"), web::Bytes{'a', '=', '1'});
  auto missing = web::Request::Get(srv.Url("/missing"));
  auto boom = web::Request::Post(srv.Url("/boom"), {});
  int done = 0;
  // The four requests are in flight together, and the shared counter reaches 4 only if the two
  // with error statuses complete as well.
  for (auto* r : {&head, &post, &missing, &boom}) (*r)->Send([&](web::Request&) { ++done; });
  ASSERT_TRUE(RunUntil([&] { return done == 4; }));
  EXPECT_EQ(head->GetResult(), web::Result::Success);
  EXPECT_EQ(head->GetResponseHeader("Content-Length").value_or(""), "10");
  EXPECT_TRUE(head->Body().empty());
  EXPECT_EQ(post->Text(), "0123456789");
  // An error status is a ProtocolError, because the server did answer: the code is kept and the
  // status line becomes the error text. A request that gets no answer ends as ConnectionError
  // instead.
  EXPECT_EQ(missing->GetResult(), web::Result::ProtocolError);
  EXPECT_EQ(missing->ResponseCode(), 404);
  EXPECT_EQ(missing->Error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(boom->ResponseCode(), 500);
  EXPECT_EQ(boom->GetResult(), web::Result::ProtocolError);
  // Keyed by target because requests sent together may reach the server in any order.
  std::map<std::string, Seen> by;
  for (auto& s : srv.Requests()) by[s.target] = s;
  EXPECT_EQ(by["/h"].method, "HEAD");
  EXPECT_EQ(by["/p"].method, "POST");
  EXPECT_EQ(by["/p"].body, "a=1");
}

TEST_F(WebRequestTest, ReceiverGetsLengthThenChunksOnTheMainThread) {
  // 3 << 20 is 3145728 bytes, the number expected in the length event below, and large enough to
  // arrive in several chunks.
  const std::string content = httptest::RandomBytes(3 << 20, 1);
  FaultServer srv([&](const Seen&) {
    Plan p;
    p.body = content;
    return p;
  });
  auto rec = std::make_shared<Recorder>();
  auto r = web::Request::Get(srv.Url("/big"));
  r->SetDownloadReceiver(rec);
  bool done = false;
  r->Send([&](web::Request&) { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_FALSE(rec->offMain);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(rec->body == content);
  // The length comes before the first data and completion after the last; the many chunks count as
  // one entry.
  EXPECT_EQ(rec->events, (std::vector<std::string>{"length 3145728", "data", "complete"}));
  EXPECT_TRUE(r->Body().empty());  // the receiver took it
  EXPECT_EQ(r->DownloadedBytes(), content.size());
}

TEST_F(WebRequestTest, ReceiverRefusalStopsTheTransfer) {
  // A slow, large answer: the refusal must end it long before the end.
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = std::string(64 << 20, 'x');
    return p;
  });
  auto rec = std::make_shared<Recorder>();
  // The first chunk with at least one byte already meets this limit, so it is the one refused.
  rec->stopAfter = 1;
  auto r = web::Request::Get(srv.Url("/x"));
  r->SetDownloadReceiver(rec);
  int calls = 0;
  r->Send([&](web::Request&) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  // The refusal has a result of its own, distinct from a network failure or an HTTP error.
  EXPECT_EQ(r->GetResult(), web::Result::DataProcessingError);
  // The body must be short of the full 67108864 bytes, which shows the transfer really was cut
  // off.
  EXPECT_LT(rec->body.size(), 64u << 20);
  RunFor(0.1);
  EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestTest, TimeOutAbortAndDisposeEachEndTheRequestOnce) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.body = "late";
    // Longer than the timeout and the early abort, so none of the three requests can end by
    // receiving its answer.
    p.stallMs = 5000;
    return p;
  });
  auto timed = web::Request::Get(srv.Url("/t"));
  timed->SetTimeout(1);
  auto aborted = web::Request::Get(srv.Url("/a"));
  auto disposed = web::Request::Get(srv.Url("/d"));
  int t = 0, a = 0, d = 0;
  timed->Send([&](web::Request&) { ++t; });
  aborted->Send([&](web::Request&) { ++a; });
  disposed->Send([&](web::Request&) { ++d; });
  RunFor(0.2);
  aborted->Abort();
  // A second abort of the same request must not produce a second completion.
  aborted->Abort();
  // Disposing ends the request without calling its completion, which is why d is expected to stay
  // 0.
  disposed->Dispose();
  // Waits for the timeout and the abort only; waiting for d as well would never end before the
  // limit.
  ASSERT_TRUE(RunUntil([&] { return t > 0 && a > 0; }, 10));
  // Gives a late duplicate, or a completion of the disposed request, the chance to show up before
  // the counters are checked.
  RunFor(0.3);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(timed->GetResult(), web::Result::ConnectionError);
  EXPECT_EQ(timed->Error(), "Request timeout");
  EXPECT_EQ(aborted->GetResult(), web::Result::ConnectionError);
  EXPECT_EQ(aborted->Error(), "Request aborted");
}

// A header built from outside data must never add headers or split the request.
TEST_F(WebRequestTest, HeadersThatWouldBreakTheRequestFailItThroughItsCompletion) {
  FaultServer srv([](const Seen&) { return Plan{}; });
  // A header to set, and the part of the error text that says whether its name or its value was
  // refused.
  struct Case {
    std::string name, value, refusal;
  };
  const std::string badName = "is not an HTTP token", badValue = "holds CR, LF or NUL";
  // Bad names hold a line break, a space, a colon or nothing at all; bad values hold CR LF, a lone
  // LF or a NUL. The NUL case passes the length 3, since building the string from the literal
  // alone would stop after the "a".
  for (const Case& c : {Case{"X-A\r\nInjected", "1", badName}, Case{"X A", "1", badName}, Case{"", "1", badName},
                        Case{"X:Y", "1", badName}, Case{"X-B", "v\r\nInjected: 1", badValue},
                        Case{"X-C", "v\nx", badValue}, Case{"X-D", std::string("a\0b", 3), badValue}}) {
    // PrintToString escapes control characters, so the trace stays readable for names and values
    // that contain line breaks.
    SCOPED_TRACE(testing::PrintToString(c.name + "=" + c.value));
    auto r = web::Request::Get(srv.Url("/h"));
    // A valid header set first does not save the request: one bad header fails it as a whole.
    r->SetRequestHeader("X-Fine", "1");
    r->SetRequestHeader(c.name, c.value);
    int calls = 0;
    r->Send([&](web::Request&) { ++calls; });
    // Send itself neither throws nor calls back. The refusal takes the same path as a network
    // failure, so callers handle both in one place.
    EXPECT_EQ(calls, 0);  // through the completion, on a later frame
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
    EXPECT_EQ(r->GetResult(), web::Result::ConnectionError);
    EXPECT_NE(r->Error().find(c.refusal), std::string::npos) << r->Error();
    // The message must not carry the offending bytes on into logs. The search set is built with an
    // explicit length of 3 so that the NUL is part of it.
    EXPECT_EQ(r->Error().find_first_of(std::string("\r\n\0", 3)), std::string::npos) << "the text is one clean line";
  }
  RunFor(0.1);
  // Has to be checked before the valid request below, which adds the one entry expected at the
  // end.
  EXPECT_TRUE(srv.Requests().empty());
  // Every token character and a tab inside a value are fine.
  auto ok = web::Request::Get(srv.Url("/h"));
  ok->SetRequestHeader("X-!#$%&'*+.^_`|~09az", "a\tb");
  bool done = false;
  ok->Send([&](web::Request&) { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(ok->GetResult(), web::Result::Success) << ok->Error();
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].Header("X-!#$%&'*+.^_`|~09az").value_or(""), "a\tb");
}

TEST_F(WebRequestTest, ConnectionRefusedIsATransportFailure) {
  // Nothing listens on this port, so connecting fails at once. With no response there is no
  // status, hence the code 0, but there is still an error text.
  int port = httptest::FreePort();
  auto r = web::Request::Get("http://127.0.0.1:" + std::to_string(port) + "/");
  bool done = false;
  r->Send([&](web::Request&) { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(r->GetResult(), web::Result::ConnectionError);
  EXPECT_EQ(r->ResponseCode(), 0);
  EXPECT_FALSE(r->Error().empty());
}

TEST_F(WebRequestTest, CompletionsOfAGoneRuntimeAreDropped) {
  FaultServer srv([](const Seen&) {
    Plan p;
    p.stallMs = 300;
    return p;
  });
  auto r = web::Request::Get(srv.Url("/x"));
  int calls = 0;
  r->Send([&](web::Request&) { ++calls; });
  // The request is still waiting for its answer, which the server holds back for 300 ms.
  rt_.reset();  // the runtime that sent it shuts down
  // Calls the engine fixture's own steps directly to replace just the runtime; the test server
  // keeps running and still answers the old request.
  testenv::EngineTest::TearDown();
  testenv::EngineTest::SetUp();  // a new one must not receive the old completion
  // 0.8 seconds is well past the 300 ms stall, so the answer comes in while the new runtime is
  // pumping frames.
  RunFor(0.8);
  EXPECT_EQ(calls, 0);
}

// --------------------------------------------------------------------- TLS

class TlsTest : public httptest::NetTest {
 protected:
  // The certificates must exist before nginx starts, because it is handed a pointer to them.
  void SetUp() override {
    NetTest::SetUp();
    certs_ = std::make_unique<httptest::Certs>(dir_ / "certs");
    std::filesystem::create_directories(dir_ / "www");
    nginx_ = std::make_unique<httptest::Nginx>(dir_ / "nginx", dir_ / "www", certs_.get());
  }
  // The extra CA is set through a free function and not held by the fixture, so it is cleared here
  // to keep one test's trust from reaching the next.
  void TearDown() override {
    nginx_.reset();
    web::SetExtraCaFile("");
    NetTest::TearDown();
  }
  // Http.Get through the certificate handler: (success, msg).
  std::pair<bool, std::string> Get(int port) {
    // Empty until the completion runs, which keeps "never completed" apart from "completed with
    // failure".
    std::optional<std::pair<bool, std::string>> out;
    Core::Http::Get("https://127.0.0.1:" + std::to_string(port) + "/", nullptr,
                    [&](bool ok, const std::string& msg) { out.emplace(ok, msg); }, nullptr);
    // ASSERT macros need a function returning void, so this records the failure with EXPECT and
    // the line below returns a failed pair in place of an answer.
    EXPECT_TRUE(RunUntil([&] { return out.has_value(); }));
    return out.value_or(std::make_pair(false, std::string("no completion")));
  }
  std::unique_ptr<httptest::Certs> certs_;
  std::unique_ptr<httptest::Nginx> nginx_;
};

TEST_F(TlsTest, SelfSignedRefusedAndTestCaAcceptedOnlyWhenNamed) {
  // Without the setting the test CA is not trusted.
  EXPECT_FALSE(Get(nginx_->goodPort).first);
  ASSERT_TRUE(web::SetExtraCaFile(certs_->ca));
  EXPECT_EQ(web::ExtraCaFile(), certs_->ca);
  // The same port was refused a moment ago; naming the CA file is the only thing that changed.
  EXPECT_EQ(Get(nginx_->goodPort), std::make_pair(true, std::string("secure")));
  // Trusting the test CA does not help a certificate that signs itself.
  auto self = Get(nginx_->selfPort);
  EXPECT_FALSE(self.first);
  EXPECT_NE(self.second.find("The network is not connectable"), std::string::npos) << self.second;
  // Signed by the trusted CA, but for another host.
  EXPECT_FALSE(Get(nginx_->wrongHostPort).first);
  // A plain request (no handler) follows the same trust.
  auto plain = web::Request::Get("https://127.0.0.1:" + std::to_string(nginx_->goodPort) + "/");
  bool done = false;
  plain->Send([&](web::Request&) { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(plain->Text(), "secure");
  // Removing the setting removes the trust.
  web::SetExtraCaFile("");
  EXPECT_FALSE(Get(nginx_->goodPort).first);
}

TEST_F(TlsTest, ValidationOfPresentedChains) {
  ASSERT_TRUE(web::SetExtraCaFile(certs_->ca));
  // The validator takes raw DER bytes while the test certificates are PEM files, so openssl
  // converts them, writing the result next to the source file.
  auto der = [](const std::string& pemPath) {
    std::string out = pemPath + ".der";
    httptest::Run("openssl x509 -in " + pemPath + " -outform DER -out " + out);
    std::string b = testenv::ReadFile(out);
    return web::Bytes(b.begin(), b.end());
  };
  web::Bytes good = der(certs_->good), other = der(certs_->wrongHost), self = der(certs_->self),
             ca = der(certs_->ca);
  Core::SimpleCertificate h;
  struct Case {
    std::vector<web::Bytes> chain;
    std::string host;
    bool ok;
  };
  // Each case is a chain, the host asked for and the verdict. The good certificate passes with or
  // without its CA attached, but only for hosts it names. The CA's own certificate is refused as a
  // server certificate, as are an empty chain, an empty host and bytes that are no certificate.
  const std::vector<Case> cases = {
      {{good}, "127.0.0.1", true},
      {{good, ca}, "127.0.0.1", true},
      {{good}, "localhost", true},
      {{good}, "127.0.0.2", false},
      {{good}, "", false},
      {{other}, "127.0.0.1", false},
      {{other}, "other.invalid", true},
      {{self}, "127.0.0.1", false},
      {{ca}, "127.0.0.1", false},
      {{}, "127.0.0.1", false},
      {{web::Bytes{1, 2, 3}}, "127.0.0.1", false},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(h.ValidateCertificate({cases[i].chain, cases[i].host}), cases[i].ok) << "case " << i;
  // Naming a file that does not exist returns false and also drops the CA set before it: the chain
  // that passed above is refused now.
  EXPECT_FALSE(web::SetExtraCaFile(dir_ / "missing.pem"));
  EXPECT_FALSE(h.ValidateCertificate({{good}, "127.0.0.1"}));
}

// The port, path and query are cut off, an IPv6 address loses its brackets, and text that is not a
// URL gives an empty host.
TEST(UrlHostTest, Forms) {
  EXPECT_EQ(web::UrlHost("https://example.com:8443/a?b"), "example.com");
  EXPECT_EQ(web::UrlHost("http://127.0.0.1/"), "127.0.0.1");
  EXPECT_EQ(web::UrlHost("http://[::1]:80/"), "::1");
  EXPECT_EQ(web::UrlHost("not a url"), "");
}

// -------------------------------------------------------------- preferences

class PrefsTest : public testenv::EngineTest {};

TEST_F(PrefsTest, ValuesPersistAndEveryWriteReplacesTheFileWhole) {
  prefs::Prefs::SetString("a", "1");
  // Quotes and non-ASCII bytes must survive being written to the JSON file and read back.
  prefs::Prefs::SetString("b", "x \"y\" \xE4\xB8\xAD");
  EXPECT_EQ(prefs::Prefs::GetString("a"), "1");
  // Reads the values from disk again, so the checks after it test what was saved and not what was
  // still in memory.
  prefs::Prefs::Reload();
  EXPECT_EQ(prefs::Prefs::GetString("b"), "x \"y\" \xE4\xB8\xAD");
  EXPECT_TRUE(prefs::Prefs::HasKey("a"));
  prefs::Prefs::DeleteKey("a");
  prefs::Prefs::Reload();
  EXPECT_FALSE(prefs::Prefs::HasKey("a"));
  EXPECT_EQ(prefs::Prefs::GetString("a", "dflt"), "dflt");
  // Nothing is left beside the file.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "data")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"prefs.json"});
}

TEST_F(PrefsTest, SideFilesOfDeadProcessesAreRemovedAtLoad) {
  prefs::Prefs::SetString("a", "1");
  const std::string base = prefs::Prefs::FilePath();
  // The parent process is certain to be another live process, which makes its id a side file that
  // must be kept.
  const std::string live = base + ".tmp" + std::to_string(::getppid());
  // Two of the five names must go: one with an id that no running process has, and one with this
  // process's own id and a counter. The last two do not have the form of an id with an optional
  // counter, so they are left alone.
  for (const std::string& f : {base + ".tmp2147483646", base + ".tmp" + std::to_string(::getpid()) + "-7", live,
                               base + ".tmpx", base + ".tmp12-"})
    testenv::WriteFile(f, "{}");
  prefs::Prefs::Reload();
  EXPECT_EQ(prefs::Prefs::GetString("a"), "1");
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "data")) names.push_back(e.path().filename());
  // Directory order is unspecified, and the place of the parent's file depends on its id, so both
  // lists are sorted before comparing.
  std::sort(names.begin(), names.end());
  // a running process's side file and names of other shapes stay
  std::vector<std::string> want = {"prefs.json", "prefs.json.tmp12-", std::filesystem::path(live).filename(),
                                   "prefs.json.tmpx"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

TEST_F(PrefsTest, AFailedSaveKeepsTheOldValuesInMemory) {
  prefs::Prefs::SetString("a", "1");
  const std::string path = prefs::Prefs::FilePath();
  // Puts a directory where the file was, so that writes fail from here on while the loaded values
  // stay in memory.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // the rename over it fails
  EXPECT_THROW(prefs::Prefs::SetString("a", "2"), std::runtime_error);
  EXPECT_THROW(prefs::Prefs::SetString("b", "2"), std::runtime_error);
  EXPECT_THROW(prefs::Prefs::DeleteKey("a"), std::runtime_error);
  EXPECT_THROW(prefs::Prefs::DeleteAll(), std::runtime_error);
  // Neither the failed write nor the failed deletes changed the value, and the new key b was not
  // kept either.
  EXPECT_EQ(prefs::Prefs::GetString("a"), "1");
  EXPECT_FALSE(prefs::Prefs::HasKey("b"));
  std::filesystem::remove(path);
  // A save writes the whole set, so this one also brings back a, whose only copy was in memory
  // after the file was removed.
  prefs::Prefs::SetString("b", "3");
  prefs::Prefs::Reload();
  EXPECT_EQ(prefs::Prefs::GetString("a"), "1");
  EXPECT_EQ(prefs::Prefs::GetString("b"), "3");
}

TEST_F(PrefsTest, UnreadableFileStartsEmptyAndIsRepairedByTheNextWrite) {
  testenv::WriteFile(prefs::Prefs::FilePath(), "{\"a\":\"1\",");  // cut short
  prefs::Prefs::Reload();
  EXPECT_FALSE(prefs::Prefs::HasKey("a"));
  // The broken file does not block saving: this write replaces it with a complete one, which the
  // reload then reads.
  prefs::Prefs::SetString("c", "3");
  prefs::Prefs::Reload();
  EXPECT_EQ(prefs::Prefs::GetString("c"), "3");
}

}  // namespace
