// The scripts' HTTP helper.
#include <gtest/gtest.h>

#include "http_test_support.h"
#include "net/http/http.h"
#include "platform/lua/state.h"
#include "script/bindings/bindings.h"

namespace {

using Core::Http;
using Core::StrDict;
using httptest::FaultServer;
using httptest::Plan;
using httptest::Seen;

// Exercises the HTTP helper from its plain string builders up to whole requests made from C++ and
// from Lua. The request tests start a loopback server, issue calls with callbacks that record
// their outcome, run frames with RunUntil until the expected number has arrived, and only then
// compare. The script callback is state shared by the whole process, so the fixture clears it
// around each test. Where a test compares outcomes by position, it waits for one request before
// starting the next, because requests in flight together may finish in a different order.
TEST(HttpFormTest, UrlAppendParams) {
  const StrDict ab{{"a", "1"}, {"b", "x y"}};
  const StrDict odd{{"k&=", "\xE4\xB8\xAD/?"}};
  const StrDict none;
  EXPECT_EQ(Http::UrlAppendParams("http://h/p", &ab), "http://h/p?a=1&b=x+y");
  // A URL that already has a query is extended with "&" instead of a second "?", so z=0 stays
  // first and a=1 follows it.
  EXPECT_EQ(Http::UrlAppendParams("http://h/p?z=0", &ab), "http://h/p?z=0&a=1&b=x+y");
  // Keys are encoded as well as values, byte by byte: "&" and "=" in the key become %26 and %3D,
  // and the three bytes of the one UTF-8 character become %E4%B8%AD.
  EXPECT_EQ(Http::UrlAppendParams("http://h/p", &odd), "http://h/p?k%26%3D=%E4%B8%AD%2F%3F");
  // An empty or null dictionary leaves the URL untouched, without a trailing "?".
  EXPECT_EQ(Http::UrlAppendParams("http://h/p", &none), "http://h/p");
  EXPECT_EQ(Http::UrlAppendParams("http://h/p", nullptr), "http://h/p");
}

// Pairs are written in dictionary order with no spaces, and quotes are escaped in keys as well as
// values. Unlike UrlAppendParams, a null dictionary is an error here and throws.
TEST(HttpFormTest, SimpleDicToJson) {
  const StrDict empty, two{{"a", "1"}, {"b", "2"}}, quote{{"q\"k", "say \"hi\""}}, raw{{"p", "c:\\dir\n\xE4\xB8\xAD"}};
  EXPECT_EQ(Http::SimpleDicToJson(&empty), "{}");
  EXPECT_EQ(Http::SimpleDicToJson(&two), "{\"a\":\"1\",\"b\":\"2\"}");
  EXPECT_EQ(Http::SimpleDicToJson(&quote), "{\"q\\\"k\":\"say \\\"hi\\\"\"}");
  EXPECT_EQ(Http::SimpleDicToJson(&raw), "{\"p\":\"c:\\dir\n\xE4\xB8\xAD\"}");
  EXPECT_THROW(Http::SimpleDicToJson(nullptr), std::invalid_argument);
}

class HttpTest : public httptest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    Http::SetHttpCallback(nullptr);
  }
  void TearDown() override {
    // The callback was taken from the Lua state, so it has to be dropped before that state is
    // destroyed.
    Http::SetHttpCallback(nullptr);
    vm_.reset();
    NetTest::TearDown();
  }
  // A script HttpCallback recording "id|success|msg|data" (data "nil" when null).
  void ScriptCallback() {
    vm_ = std::make_unique<luabind::State>();
    Core::Bindings::BindHttp(*vm_);
    // The message is joined without tostring, so it must arrive as a string even when it is empty;
    // a nil would raise a Lua error instead of adding a record.
    vm_->DoString(R"lua(
      calls = {}
      function OnHttp(id, ok, msg, data)
        calls[#calls + 1] = tostring(id) .. "|" .. tostring(ok) .. "|" .. msg .. "|" .. (data == nil and "nil" or data)
      end
    )lua", "test");
    Http::SetHttpCallback(vm_->GetGlobal<Http::HttpCallbackDelegate>("OnHttp"));
  }
  // The count is first stored in a global because GetGlobal reads by name. Needs ScriptCallback to
  // have run, as does Call.
  int Calls() {
    vm_->DoString("n = #calls", "test");
    return vm_->GetGlobal<int>("n");
  }
  // Takes a zero-based index and adds one for Lua, so Call(0) reads calls[1].
  std::string Call(int i) {
    vm_->DoString("c = calls[" + std::to_string(i + 1) + "]", "test");
    return vm_->GetGlobal<std::string>("c");
  }
  // Null until ScriptCallback creates it; tests that use only C++ callbacks never do.
  std::unique_ptr<luabind::State> vm_;
};

TEST_F(HttpTest, ScriptCallsReachTheCallbackWithTheirIds) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    p.body = "body of " + s.target;
    if (s.target == "/missing") p.status = 404;
    return p;
  });
  ScriptCallback();
  Http::LuaGet(srv.Url("/missing"), nullptr, 7, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Calls() == 1; }));
  Http::LuaGetBinary(srv.Url("/bin"), nullptr, 8, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Calls() == 2; }));
  const StrDict q{{"a", "1"}};
  Http::LuaGet(srv.Url("/text"), &q, 9, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Calls() == 3; }));
  // A failed request reports the URL, the code and the status line. On success, text arrives in
  // the message with nil data, while a binary body arrives as data with an empty message.
  EXPECT_EQ(Call(0), "7|false|Request " + srv.Url("/missing") + " failed. ErrCode: 404. ErrMsg: HTTP/1.1 404 Not Found|nil");
  EXPECT_EQ(Call(1), "8|true||body of /bin");
  EXPECT_EQ(Call(2), "9|true|body of /text?a=1|nil");
}

TEST_F(HttpTest, DefaultAndGivenHeaders) {
  FaultServer srv([](const Seen&) { return Plan{}; });
  // X-B is placed before X-A on purpose, so that sorted headers could be told from headers sent in
  // the order given.
  const StrDict empty, given{{"X-B", "2"}, {"X-A", "1"}};
  int done = 0;
  auto cb = [&](bool, const std::string&) { ++done; };
  Http::Get(srv.Url("/get-null"), nullptr, cb, nullptr);
  Http::Get(srv.Url("/get-empty"), nullptr, cb, &empty);
  Http::Get(srv.Url("/get-given"), nullptr, cb, &given);
  Http::GetBinary(srv.Url("/bin-null"), nullptr, [&](bool, const std::string&, const auto&) { ++done; }, nullptr);
  Http::Post(srv.Url("/post-null"), "text", cb, nullptr);
  ASSERT_TRUE(RunUntil([&] { return done == 5; }));
  // The five requests overlap, so they are looked up by target and not by arrival.
  std::map<std::string, Seen> by;
  for (auto& s : srv.Requests()) by[s.target] = s;
  EXPECT_EQ(by["/get-null"].Header("Content-type").value_or("-"), "application/json");
  // The default type is used only for a null dictionary. Any dictionary given, even an empty one,
  // replaces the defaults.
  EXPECT_FALSE(by["/get-empty"].Header("Content-type"));
  EXPECT_FALSE(by["/get-given"].Header("Content-type"));
  std::vector<std::string> order;
  for (auto& [k, v] : by["/get-given"].headers)
    if (k.rfind("X-", 0) == 0) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"X-B", "X-A"}));
  EXPECT_EQ(by["/bin-null"].Header("Content-type").value_or("-"), "application/octet-stream");
  EXPECT_NE(by["/post-null"].Header("Content-Type").value_or("-"), "application/json");  // the layer's default
}

TEST_F(HttpTest, PostsSendTheirBodiesAndNoQuery) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    p.body = "got " + s.body;
    if (s.target == "/fail") p.status = 500;
    return p;
  });
  std::vector<std::pair<bool, std::string>> out;
  auto cb = [&](bool ok, const std::string& msg) { out.emplace_back(ok, msg); };
  const StrDict map{{"name", "a \"b\""}, {"n", "2"}};
  Http::Post(srv.Url("/text"), "p=\xE4\xB8\xAD", cb, nullptr);
  ASSERT_TRUE(RunUntil([&] { return out.size() == 1; }));
  Http::Post(srv.Url("/map"), &map, cb, nullptr);
  ASSERT_TRUE(RunUntil([&] { return out.size() == 2; }));
  Http::Post(srv.Url("/fail"), "x", cb, nullptr);
  ASSERT_TRUE(RunUntil([&] { return out.size() == 3; }));
  EXPECT_EQ(out[0], std::make_pair(true, std::string("got p=\xE4\xB8\xAD")));
  // The dictionary overload sends its pairs as a JSON object, with the inner quotes escaped and
  // the pairs in the order given.
  EXPECT_EQ(out[1], std::make_pair(true, std::string("got {\"name\":\"a \\\"b\\\"\",\"n\":\"2\"}")));
  EXPECT_EQ(out[2], std::make_pair(false, "Request " + srv.Url("/fail") + " failed. ErrCode: 500. ErrMsg: HTTP/1.1 500 Error"));
  for (auto& s : srv.Requests()) EXPECT_EQ(s.method, "POST");
}

TEST_F(HttpTest, TransportFailureTexts) {
  // FreePort has closed its socket by the time it returns, so connections to this port are
  // expected to be refused.
  std::string url = "http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/x";
  std::vector<std::string> msgs;
  Http::Get(url, nullptr, [&](bool ok, const std::string& m) { msgs.push_back(std::to_string(ok) + m); }, nullptr);
  // The word "data" is added only if the optional holds a value, which lets the loop below check
  // that a failed binary request delivers none.
  Http::GetBinary(url, nullptr, [&](bool ok, const std::string& m, const std::optional<Core::ByteArray>& d) {
    msgs.push_back(std::to_string(ok) + m + (d ? "data" : ""));
  }, nullptr);
  Http::Post(url, "x", [&](bool ok, const std::string& m) { msgs.push_back(std::to_string(ok) + m); }, nullptr);
  ASSERT_TRUE(RunUntil([&] { return msgs.size() == 3; }));
  std::sort(msgs.begin(), msgs.end());
  int connectable = 0, network = 0;
  for (auto& m : msgs) {
    EXPECT_EQ(m[0], '0') << m;
    EXPECT_EQ(m.find("data"), std::string::npos);
    // Each comparison adds 0 or 1, and only the prefix is matched, since the rest of the text
    // depends on the transport. The leading 0 is the success flag.
    connectable += m.rfind("0Request " + url + " failed. The network is not connectable: ", 0) == 0;
    network += m.rfind("0Request has network error: ", 0) == 0;
  }
  EXPECT_EQ(connectable, 1);
  EXPECT_EQ(network, 2);
}

TEST_F(HttpTest, UnsetCallbackDropsTheOutcomeAndReleasesTheRequest) {
  FaultServer srv([](const Seen&) { return Plan{}; });
  // SetUp has cleared the callback, so nobody receives this outcome; the request must still be
  // finished and disposed.
  auto r = Http::LuaPost(srv.Url("/p"), "x", 3, nullptr);
  ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }));
  EXPECT_TRUE(r->IsDisposed());
  // A callback that fails still has its request released; the failure goes on.
  bool threw = false;
  auto r2 = Http::Get(srv.Url("/g"), nullptr, [&](bool, const std::string&) {
    // Set before the throw, so the wait below can tell that the callback ran.
    threw = true;
    throw std::runtime_error("script failure");
  }, nullptr);
  ASSERT_TRUE(RunUntil([&] { return threw; }));
  EXPECT_TRUE(r2->IsDisposed());
}

TEST_F(HttpTest, NginxEchoesTheQuery) {
  // The root stays empty, so only /echo has an answer and other paths give 404.
  std::filesystem::create_directories(dir_ / "www");
  httptest::Nginx nginx(dir_ / "nginx", dir_ / "www");
  const StrDict q{{"a", "1"}, {"b", "x y"}};
  std::optional<std::string> got;
  Http::Get(nginx.Url("/echo"), &q, [&](bool ok, const std::string& m) { got = std::to_string(ok) + m; }, nullptr);
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  // The leading 1 is the success flag. The echo returns the query as it was sent, so the space is
  // still a plus sign.
  EXPECT_EQ(*got, "1a=1&b=x+y");
  // Without the reset, the next wait would end at once on the first result.
  got.reset();
  Http::Get(nginx.Url("/nothing-here"), nullptr, [&](bool ok, const std::string& m) { got = std::to_string(ok) + m; },
            nullptr);
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, "0Request " + nginx.Url("/nothing-here") + " failed. ErrCode: 404. ErrMsg: HTTP/1.1 404 Not Found");
}

}  // namespace

namespace {

TEST_F(HttpTest, ScriptsDriveHttpAndUnitsThroughTheBindings) {
  FaultServer srv([](const Seen& s) {
    Plan p;
    p.body = "via " + s.target;
    return p;
  });
  ScriptCallback();
  // The base URL has no trailing slash, so the script adds "/p" and "/u" itself.
  vm_->DoString("url = '" + srv.Url("") + "'", "test");
  // Keeping the unit in a global stops Lua from collecting it while the download runs.
  vm_->DoString(R"lua(
    assert(Core.Http.Version == 3)
    json = Core.Http.SimpleDicToJson({a = "1"})
    Core.Http.HttpCallback = OnHttp
    Core.Http.LuaPost(url .. "/p", {k = "v"}, 5, nil)
    unit = Core.DownloadUnit(url .. "/u", "", -1, false, "", -1, function(u) unitText = u:GetText() end)
    unit:Start()
  )lua", "test");
  EXPECT_EQ(vm_->GetGlobal<std::string>("json"), "{\"a\":\"1\"}");
  ASSERT_TRUE(RunUntil([&] {
    // The post and the download may finish in either order, so both are awaited.
    vm_->DoString("ready = unitText ~= nil and #calls == 1", "test");
    return vm_->GetGlobal<bool>("ready");
  }));
  EXPECT_EQ(Call(0), "5|true|via /p|nil");
  EXPECT_EQ(vm_->GetGlobal<std::string>("unitText"), "via /u");
  vm_->DoString("Core.Http.HttpCallback = nil", "test");
  // Assigning nil from Lua must leave an empty delegate on the C++ side.
  EXPECT_FALSE(Http::HttpCallback());
}

}  // namespace
