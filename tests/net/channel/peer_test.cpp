// The channel manager against a peer written independently of our code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/game_main.h"
#include "net/channel/network_manager.h"
#include "support/test_env.h"

namespace {

// Exchanges frames between the channel manager and a Python process, so that both ends of the
// format do not come from the same code. Peer forks the script and reads its port from a pipe; the
// test connects, sends two messages and calls OnUpdate until five have been recorded.
struct Msg {
  int32_t opcode, seq;
  std::string body;
};

struct RecordingLuaState : Core::LuaState {
  std::vector<Msg>* out;
  explicit RecordingLuaState(std::vector<Msg>* o) : out(o) {}
  void ProtectedCallGlobalNetMessage(int32_t opcode, int32_t seq, int32_t, const uint8_t* bytes, int32_t headSize,
                                     int32_t len) override {
    // Drops the header and passes an explicit length, so bodies containing zero bytes survive.
    out->push_back({opcode, seq, std::string(reinterpret_cast<const char*>(bytes) + headSize,
                                             static_cast<size_t>(len - headSize))});
  }
};

// The Python peer, fed through a pipe on its stdin: closing it ends the peer.
struct Peer {
  pid_t pid = -1;
  int in = -1;
  int port = 0;
  Peer() {
    int toPeer[2], fromPeer[2];
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(toPeer[0], 0);
      dup2(fromPeer[1], 1);
      // The child must give up its copy of the write end, or its stdin would never reach end of
      // file.
      close(toPeer[1]);
      close(fromPeer[0]);
      execlp("python3", "python3", FRAME_PEER, static_cast<char*>(nullptr));
      // Reached when exec fails; _exit skips the exit handlers inherited from the test process.
      _exit(127);
    }
    close(toPeer[0]);
    // With the parent's write end closed, a child that dies early ends the read below instead of
    // blocking it, and port stays 0.
    close(fromPeer[1]);
    in = toPeer[1];
    FILE* f = fdopen(fromPeer[0], "r");
    if (f && std::fscanf(f, "port %d", &port) != 1) port = 0;
    if (f) std::fclose(f);
  }
  ~Peer() {
    // Closing comes first: the peer ends on end of input, so waiting before that would hang.
    if (in >= 0) close(in);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

}  // namespace

class PeerTest : public testenv::EngineTest {};

TEST_F(PeerTest, FramesRoundTripWithAnIndependentPeer) {
  Peer peer;
  ASSERT_GT(peer.port, 0) << "python3 peer did not start";
  std::vector<Msg> msgs;
  GameMain::SetLuaStateFactory([&] { return std::make_unique<RecordingLuaState>(&msgs); });
  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  Frames(1);
  Core::NetworkManager* net = GameMain::NetworkManager();
  net->Start(1);
  net->Connect("127.0.0.1", static_cast<uint16_t>(peer.port), 0);
  auto pump = [&](size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (msgs.size() < n && std::chrono::steady_clock::now() < until) {
      net->OnUpdate(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return msgs.size() >= n;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!net->IsConnect(0) && std::chrono::steady_clock::now() < until) {
    net->OnUpdate(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(net->IsConnect(0));
  net->SendSerializedMsg(41, {'a', 'b', 'c'}, 0, 0);
  net->SendSerializedMsg(77, {}, 0, 0);
  ASSERT_TRUE(pump(5));
  // The peer answers with opcode + 1 and the body reversed.
  EXPECT_EQ(msgs[0].opcode, 42);
  EXPECT_EQ(msgs[0].body, "cba");
  EXPECT_EQ(msgs[1].opcode, 78);
  EXPECT_EQ(msgs[2].opcode, 500) << "the frame written a byte at a time arrives whole";
  // The explicit length 4 is needed because the literal starts with a zero byte.
  EXPECT_EQ(msgs[2].body, std::string("\0\0\0\0", 4));
  EXPECT_EQ(msgs[4].opcode, 502);
  for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(msgs[i].seq, static_cast<int32_t>(i + 1));
  engine::Object::Destroy(root);
  // The factory's lambda refers to the local msgs, so it must not stay installed.
  GameMain::SetLuaStateFactory(nullptr);
}
