// The channel manager over real loopback sockets against the sample server,
// with its callbacks in a real Lua VM.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/game_main.h"
#include "base/log.h"
#include "net/channel/network_manager.h"
#include "platform/lua/state.h"
#include "support/test_env.h"
#include "tools/gameserver/sample_server.h"

using Core::NetworkManager;

namespace {

struct NetMsg {
  int32_t opcode, seq, channel, headSize, len;
  std::vector<uint8_t> frame;
};

struct RecordingLuaState : Core::LuaState {
  std::vector<NetMsg>* msgs;
  explicit RecordingLuaState(std::vector<NetMsg>* m) : msgs(m) {}
  void ProtectedCallGlobalNetMessage(int32_t opcode, int32_t seq, int32_t channel, const uint8_t* bytes,
                                     int32_t headSize, int32_t len) override {
    // Copies the whole frame, header included, so tests can compare the bytes exactly. len counts
    // the header too: "hello" gives 5 + 8 = 13.
    msgs->push_back({opcode, seq, channel, headSize, len, std::vector<uint8_t>(bytes, bytes + len)});
  }
};

class NetworkManagerTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Installed before GameMain is added, so that its Lua state is the recording one. The lambda
    // captures the fixture, which is why TearDown clears the factory again.
    GameMain::SetLuaStateFactory([this] { return std::make_unique<RecordingLuaState>(&msgs_); });
    root_ = engine::SceneObject::Create("GameMain");
    root_->AddComponent<GameMain>();
    Frames(1);
    net_ = GameMain::NetworkManager();
    ASSERT_NE(net_, nullptr);
    // Each callback appends one string, error code before channel: a refused connect on channel 1
    // becomes "failed:111:1", a success on channel 0 "ok:0".
    lua_.DoString(R"(
      events = {}
      function onSuccess(ch) events[#events + 1] = "ok:" .. ch end
      function onFailed(ec, ch) events[#events + 1] = "failed:" .. ec .. ":" .. ch end
      function onLost(ec, ch) events[#events + 1] = "lost:" .. ec .. ":" .. ch end
    )", "test");
  }
  void TearDown() override {
    engine::Object::Destroy(root_);
    GameMain::SetLuaStateFactory(nullptr);
    EngineTest::TearDown();
  }
  // Kept out of SetUp so that a test can also run the manager with no callbacks set.
  void SetCallbacks() {
    net_->SetOnConnectSuccess(NetworkManager::OnConnectSuccessDelegate(lua_.GetGlobal<luabind::Function>("onSuccess")));
    net_->SetOnConnectFailed(NetworkManager::OnConnectFailedDelegate(lua_.GetGlobal<luabind::Function>("onFailed")));
    net_->SetOnConnectLost(NetworkManager::OnConnectLostDelegate(lua_.GetGlobal<luabind::Function>("onLost")));
  }
  // Copies the Lua table out one entry at a time through the globals n and e; Lua arrays start at
  // 1, hence the loop bounds.
  std::vector<std::string> Events() {
    lua_.DoString("n = #events", "test");
    std::vector<std::string> out;
    int n = lua_.GetGlobal<int>("n");
    for (int i = 1; i <= n; ++i) {
      lua_.DoString("e = events[" + std::to_string(i) + "]", "test");
      out.push_back(lua_.GetGlobal<std::string>("e"));
    }
    return out;
  }
  // Tests the condition before the first update, so one that already holds returns true without
  // touching the manager. Gives up with false after five seconds, which callers turn into a
  // failure.
  bool Pump(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      net_->OnUpdate(32);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Connects and waits for the success callback (a reconnect first reports
  // the loss of the connection it replaces).
  void ConnectOk(int channel) {
    // Events are only ever appended, so searching from this index keeps the "ok:0" of an earlier
    // connect from satisfying the wait for a reconnect.
    size_t before = Events().size();
    net_->Connect("127.0.0.1", server_.Port(), channel);
    std::string ok = "ok:" + std::to_string(channel);
    ASSERT_TRUE(Pump([&] {
      auto e = Events();
      return std::find(e.begin() + static_cast<std::ptrdiff_t>(before), e.end(), ok) != e.end();
    }));
  }
  // Logging is shut down while the file is read and started again afterwards, so a test can keep
  // logging after the call.
  std::string LogText() {
    Core::Log::UninitLog();
    std::string s = testenv::ReadFile(Core::Log::FilePath());
    Core::Log::InitLog();
    return s;
  }

  // Filled through a raw pointer held by the recording state, so it has to outlive GameMain.
  std::vector<NetMsg> msgs_;
  luabind::State lua_;
  engine::SceneObject* root_ = nullptr;
  NetworkManager* net_ = nullptr;
  sample::SampleServer server_;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST_F(NetworkManagerTest, FramesGoOutWithTheHeaderAndComeBackNumbered) {
  net_->Start(2);
  SetCallbacks();
  ConnectOk(0);
  EXPECT_TRUE(net_->IsConnect(0));
  // The third argument is the number of body bytes to send, and 0 means the whole array: this
  // sends all 5 bytes, while the next call sends just the first 3 of 10.
  net_->SendSerializedMsg(258, Bytes("hello"), 0, 0);
  net_->SendSerializedMsg(7, Bytes("0123456789"), 3, 0);
  net_->SendSerializedMsg(9, {}, 0, 0);
  net_->SendSerializedMsg(-2, Bytes("x"), 0, 0);
  ASSERT_TRUE(Pump([&] { return msgs_.size() == 4; }));
  // The header is two big-endian 32-bit numbers, opcode then body length. 258 is 0x0102, giving 0,
  // 0, 1, 2; the length 5 leaves out the 8 header bytes.
  EXPECT_EQ(msgs_[0].frame, (std::vector<uint8_t>{0, 0, 1, 2, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(msgs_[0].len, 13);
  EXPECT_EQ(msgs_[0].headSize, 8);
  EXPECT_EQ(msgs_[1].frame, (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0, 3, '0', '1', '2'}));
  // An empty body still travels as a frame, consisting of the header alone.
  EXPECT_EQ(msgs_[2].len, 8);
  EXPECT_EQ(msgs_[3].opcode, -2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(msgs_[static_cast<size_t>(i)].seq, i + 1);

  // A reconnect starts the numbering again.
  ConnectOk(0);
  net_->SendSerializedMsg(1, Bytes("a"), 0, 0);
  ASSERT_TRUE(Pump([&] { return msgs_.size() == 5; }));
  EXPECT_EQ(msgs_[4].seq, 1);

  // A length outside the array is logged and sends nothing; the caller sees no failure.
  EXPECT_NO_THROW(net_->SendSerializedMsg(1, Bytes("ab"), 3, 0));
  EXPECT_NO_THROW(net_->SendSerializedMsg(1, Bytes("ab"), -1, 0));
  // Arriving as the sixth message with sequence 2 shows that neither refused call put a frame on
  // the wire.
  net_->SendSerializedMsg(2, Bytes("b"), 0, 0);
  ASSERT_TRUE(Pump([&] { return msgs_.size() == 6; }));
  EXPECT_EQ(msgs_[5].opcode, 2);
  EXPECT_EQ(msgs_[5].seq, 2);
  std::string log = LogText();
  EXPECT_NE(log.find("Can't send message to the channel: 0, the length 3 is outside the message of 2 bytes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the length -1 is outside"), std::string::npos);
}

TEST_F(NetworkManagerTest, ConnectFailuresLossesAndTheirLogLines) {
  net_->Start(2);
  SetCallbacks();
  sample::SampleServer closed;
  // The port is read while the server still runs; once it is stopped nobody listens there, and
  // Linux refuses the connect with 111 (ECONNREFUSED).
  uint16_t port = closed.Port();
  closed.Stop();
  net_->Connect("127.0.0.1", port, 1);
  ASSERT_TRUE(Pump([&] { return !Events().empty(); }));
  EXPECT_EQ(Events().back(), "failed:111:1");
  EXPECT_EQ(net_->SequenceNumber(1), 0);

  // 0xFFFF in the low half is -1.
  NetworkManager::HandleNativeNetworkIoEvent((1u << 16) | 0xFFFFu, 1, 0, nullptr, 0);
  // No Pump is needed: the callback has already run when the static handler returns.
  EXPECT_EQ(Events().back(), "failed:-1:1");

  ConnectOk(0);
  net_->SendSerializedMsg(sample::kDrop, {}, 0, 0);
  // Earlier events make back() valid here. The rfind call at position 0 is a prefix test, leaving
  // the exact code, 104 (ECONNRESET on Linux), to the next check.
  ASSERT_TRUE(Pump([&] { return Events().back().rfind("lost:", 0) == 0; }));
  EXPECT_EQ(Events().back(), "lost:104:0");
  EXPECT_FALSE(net_->IsConnect(0)) << "the stale session answers a round-trip time of 0";
  net_->SendSerializedMsg(1, Bytes("dropped"), 0, 0);  // safe on an ended session

  // Start(2) allows the indexes 0 and 1, so channel 5 is refused with a log line rather than an
  // exception.
  net_->SendRaw(reinterpret_cast<const uint8_t*>("x"), 1, 5);
  std::string log = LogText();
  EXPECT_NE(log.find("[channel:#1] Connect server failed, ec=111!"), std::string::npos);
  EXPECT_NE(log.find("[channel:#0] Connect server succeed, ec=0!"), std::string::npos);
  // The session number is not fixed, so the pattern accepts any positive one.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[channel:#0\] Connection of session #[1-9][0-9]* is lost, ec=104!)")))
      << log;
  EXPECT_NE(log.find("Can't send message to the channel: 5, the index is overflow, max allow value is:2"),
            std::string::npos);
}

TEST_F(NetworkManagerTest, UnsetCallbacksAreSkippedAndTheManagerKeepsRunning) {
  EXPECT_THROW(net_->IsConnect(0), std::logic_error) << "no channels before Start";
  net_->Start(2);
  net_->Start(5);
  EXPECT_EQ(net_->ChannelCount(), 2) << "a second Start changes nothing";
  // Index 1 is in range but was never connected, so the log names the session and not an index
  // overflow.
  net_->SendRaw(reinterpret_cast<const uint8_t*>("x"), 1, 1);
  EXPECT_NE(LogText().find("Can't send message to the channel: 1, the session not ok!"), std::string::npos);

  net_->Connect("127.0.0.1", server_.Port(), 0);  // no callbacks set
  // With no success callback there is no event to wait for, so ConnectOk cannot be used and the
  // connection state is polled.
  ASSERT_TRUE(Pump([&] { return net_->IsConnect(0); }));
  net_->SendSerializedMsg(3, Bytes("still here"), 0, 0);
  ASSERT_TRUE(Pump([&] { return msgs_.size() == 1; }));

  SetCallbacks();
  net_->SetOnConnectLost(nullptr);  // releases the Lua function
  EXPECT_FALSE(net_->OnConnectLost());
  net_->SendSerializedMsg(sample::kDrop, {}, 0, 0);
  ASSERT_TRUE(Pump([&] { return !net_->IsConnect(0); }));
  // One more update gives a late loss report the chance to show up. The callbacks were set after
  // the connect succeeded, so the table must still be empty.
  net_->OnUpdate(100);
  EXPECT_TRUE(Events().empty());
  net_->Stop();
  EXPECT_FALSE(net_->ServiceStarted());
}

TEST(NetworkManagerStatics, DigestsAndTheNullCrc) {
  EXPECT_EQ(NetworkManager::ComputeMD5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(NetworkManager::ComputeMD5(std::vector<uint8_t>{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(NetworkManager::ComputeMD5(std::string()), "d41d8cd98f00b204e9800998ecf8427e");
  std::vector<uint8_t> v{1, 2, 3};
  // Real input also yields 0, for text and for a byte range alike; a missing string or null vector
  // throws instead of returning that 0.
  EXPECT_EQ(NetworkManager::ComputeCrc32(std::optional<std::string>("text")), 0);
  EXPECT_EQ(NetworkManager::ComputeCrc32(&v, 0, 3), 0);
  EXPECT_THROW(NetworkManager::ComputeCrc32(std::optional<std::string>()), std::invalid_argument);
  EXPECT_THROW(NetworkManager::ComputeCrc32(static_cast<const std::vector<uint8_t>*>(nullptr)), std::invalid_argument);
  EXPECT_EQ(NetworkManager::Version(), 3);
}
