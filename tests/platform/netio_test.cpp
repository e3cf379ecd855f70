// The socket service over real loopback sockets against the sample server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/netio/netio.h"
#include "tools/gameserver/sample_server.h"

namespace {

// Exercises the netio socket service against a sample server, a raw peer and closed ports on
// loopback. The service reports through OnEvent, which copies each event into the global gEvents;
// tests send a request, call Pump to dispatch until the expected events have arrived, and then
// inspect the list. SetUp clears the shared globals and starts the service, and TearDown stops it.
// The last test talks to the sample server over plain sockets, without netio.
struct Ev {
  int kind, ec, cidx;
  netio_session_t sid;
  std::vector<uint8_t> bytes;
};
// The callback has no context argument, so its results go into globals. They have no lock: events
// are expected on the dispatching thread, and gWrongThread records a breach of that.
std::vector<Ev> gEvents;
std::thread::id gDispatchThread;
bool gWrongThread = false;

void OnEvent(uint32_t emask, int32_t cidx, netio_session_t sid, const uint8_t* bytes, int32_t len) {
  // The upper half of emask is the event kind and the lower half a signed error code, so 0xFFFF
  // there reads as -1. The bytes are copied so that tests can look at them after the callback
  // returns.
  if (std::this_thread::get_id() != gDispatchThread) gWrongThread = true;
  gEvents.push_back({static_cast<int>(emask >> 16), static_cast<int16_t>(emask & 0xFFFF), cidx, sid,
                     std::vector<uint8_t>(bytes, bytes + len)});
}

// Reads the first four bytes as big-endian: 00 00 01 02 is 258, and FF FF FF FE is -2. The event
// must hold at least four bytes.
int32_t Opcode(const Ev& e) {
  return static_cast<int32_t>((uint32_t{e.bytes[0]} << 24) | (uint32_t{e.bytes[1]} << 16) |
                              (uint32_t{e.bytes[2]} << 8) | e.bytes[3]);
}

// A peer of our own on loopback: the test reads and writes its end directly.
struct RawPeer {
  int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  RawPeer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Once listening, the kernel completes connections by itself, so Connect can succeed before
    // Accept is called on the same thread.
    EXPECT_EQ(::listen(listenFd, 4), 0);
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RawPeer() { ::close(listenFd); }
  int Accept() { return ::accept(listenFd, nullptr, nullptr); }
};

class NetioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    gWrongThread = false;
    gDispatchThread = std::this_thread::get_id();
    netio_start(4, OnEvent);
    netio_set_option(102, "0;10485760;4;4;8");
  }
  void TearDown() override {
    netio_stop();
    EXPECT_FALSE(gWrongThread);
  }
  // Dispatches until `done` holds or five seconds pass.
  bool Pump(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      netio_dispatch(64);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  netio_session_t Connect(int cidx, const std::string& host, uint16_t port) {
    netio_set_option(106, (std::to_string(cidx) + ";" + host + ";" + std::to_string(port)).c_str());
    size_t before = gEvents.size();
    netio_open(cidx, 5);
    EXPECT_TRUE(Pump([&] { return gEvents.size() > before; }));
    const Ev& e = gEvents.back();
    EXPECT_EQ(e.kind, NETIO_EK_CONNECT_RESPONSE);
    return e.ec == 0 ? e.sid : 0;
  }
  // Connects channel 0 to `peer`; returns the peer's end of the connection.
  int ConnectTo(RawPeer& peer, netio_session_t& sid) {
    sid = Connect(0, "127.0.0.1", peer.port);
    return sid != 0 ? peer.Accept() : -1;
  }
  void Send(netio_session_t sid, int32_t opcode, const std::string& body) {
    auto f = sample::MakeFrame(opcode, body);
    netio_write(sid, f.data(), static_cast<int32_t>(f.size()));
  }
  size_t Count(int kind) {
    return static_cast<size_t>(std::count_if(gEvents.begin(), gEvents.end(), [&](auto& e) { return e.kind == kind; }));
  }
  sample::SampleServer server_;
};

}  // namespace

TEST_F(NetioTest, EchoedFramesArriveWholeOnePerEvent) {
  netio_session_t sid = Connect(0, "127.0.0.1", server_.Port());
  ASSERT_NE(sid, 0u);
  EXPECT_GT(netio_tcp_rtt(sid), 0u);
  Send(sid, 258, "hello");
  Send(sid, -2, "");
  Send(sid, 7, std::string(100000, 'x'));
  ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_PACKET) == 3; }));
  std::vector<Ev> packets;
  // gEvents also holds the connect response, so the packets are picked out before indexing.
  for (auto& e : gEvents)
    if (e.kind == NETIO_EK_PACKET) packets.push_back(e);
  EXPECT_EQ(packets[0].bytes, sample::MakeFrame(258, "hello"));
  EXPECT_EQ(Opcode(packets[1]), -2);
  // An empty body leaves just the header: four bytes of opcode and four of length.
  EXPECT_EQ(packets[1].bytes.size(), 8u);
  EXPECT_EQ(packets[2].bytes.size(), 100008u);
  EXPECT_EQ(packets[2].sid, sid);
}

TEST_F(NetioTest, FrameSentByteByByteAndABurstOfAThousandArriveInOrder) {
  netio_session_t sid = Connect(0, "localhost", server_.Port());
  ASSERT_NE(sid, 0u);
  Send(sid, sample::kPieces, "split at every byte");
  ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_PACKET) == 1; }));
  EXPECT_EQ(gEvents.back().bytes, sample::MakeFrame(sample::kPiecesReply, "split at every byte"));

  // Drops the earlier events so that index i in gEvents is pushed frame i.
  gEvents.clear();
  Send(sid, sample::kPush, "1000;16");
  ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_PACKET) == 1000; }));
  for (int i = 0; i < 1000; ++i) {
    // A 16-byte body after the 8-byte header.
    ASSERT_EQ(gEvents[static_cast<size_t>(i)].bytes.size(), 24u);
    char idx[5];
    // Each body starts with its index as four digits, so frame 7 begins with "0007"; the fifth
    // char is for the terminator.
    std::snprintf(idx, sizeof idx, "%04d", i);
    EXPECT_EQ(std::string(gEvents[static_cast<size_t>(i)].bytes.begin() + 8, gEvents[static_cast<size_t>(i)].bytes.begin() + 12), idx);
  }
}

// A reset seen by either reader, the dispatching thread that keeps polling or
// the I/O thread while the dispatcher stays away past its lease, is
// reported once.
TEST_F(NetioTest, AResetIsReportedOnceWhicheverThreadReadsIt) {
  for (bool spin : {true, false}) {
    gEvents.clear();
    netio_session_t sid = Connect(1, "127.0.0.1", server_.Port());
    ASSERT_NE(sid, 0u);
    Send(sid, sample::kDrop, "");
    if (!spin) std::this_thread::sleep_for(std::chrono::milliseconds(80));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Count(NETIO_EK_CONNECTION_LOST) == 0 && std::chrono::steady_clock::now() < until) netio_dispatch(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    netio_dispatch(64);
    EXPECT_EQ(Count(NETIO_EK_CONNECTION_LOST), 1u) << spin;
    EXPECT_EQ(gEvents.back().ec, ECONNRESET) << spin;
  }
}

TEST_F(NetioTest, DispatchDeliversAtMostCountEventsPerCall) {
  netio_session_t sid = Connect(0, "127.0.0.1", server_.Port());
  Send(sid, sample::kPush, "10;4");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t before = gEvents.size();
  // Ten frames were requested, so it is the cap of three, not a lack of events, that sets the
  // number delivered.
  netio_dispatch(3);
  EXPECT_EQ(gEvents.size(), before + 3);
  netio_dispatch(0);
  EXPECT_EQ(gEvents.size(), before + 3);
}

TEST_F(NetioTest, BrokenStreamsEndTheConnectionAndStaleHandlesStaySafe) {
  struct Case {
    int32_t opcode;
    int ec;  // 0: any non-zero
  } cases[] = {{sample::kDrop, ECONNRESET}, {sample::kOversize, NETIO_EC_FRAME_TOO_LARGE},
               {sample::kNegative, NETIO_EC_FRAME_TOO_LARGE}};
  for (auto& c : cases) {
    gEvents.clear();
    netio_session_t sid = Connect(1, "127.0.0.1", server_.Port());
    ASSERT_NE(sid, 0u);
    // SetUp configures channel 0 only. Channel 1 needs its framing before the request goes out,
    // since the reply is judged by it.
    netio_set_option(102, "1;10485760;4;4;8");
    Send(sid, c.opcode, "");
    ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_CONNECTION_LOST) == 1; })) << c.opcode;
    const Ev& lost = gEvents.back();
    EXPECT_EQ(lost.ec, c.ec) << c.opcode;
    EXPECT_EQ(lost.sid, sid);
    EXPECT_EQ(Count(NETIO_EK_PACKET), 0u) << "no part of a broken frame is delivered";
    // A round-trip time of 0 shows that the handle no longer names a live session.
    EXPECT_EQ(netio_tcp_rtt(sid), 0u);
    Send(sid, 1, "dropped");  // a write on an ended session is dropped
    netio_close_handle(sid);
  }
}

TEST_F(NetioTest, FailedConnectsReportAnErrorCode) {
  // A server started and stopped again yields a port on which nothing listens, so the connect is
  // refused.
  sample::SampleServer closed;
  uint16_t port = closed.Port();
  closed.Stop();
  EXPECT_EQ(Connect(0, "127.0.0.1", port), 0u);
  EXPECT_EQ(gEvents.back().ec, ECONNREFUSED);
  // The .invalid domain is reserved and never resolves.
  EXPECT_EQ(Connect(0, "no-such-host.invalid", 80), 0u);
  EXPECT_EQ(gEvents.back().ec, NETIO_EC_RESOLVE);
  // Connect would set an endpoint, so the channel is opened directly; waiting for cidx 3 skips the
  // failures already recorded.
  netio_open(3, 5);  // no endpoint set
  ASSERT_TRUE(Pump([&] { return gEvents.back().cidx == 3; }));
  EXPECT_EQ(gEvents.back().ec, NETIO_EC_BAD_CHANNEL);
}

TEST_F(NetioTest, IPv6LoopbackAndCloseReportALoss) {
  sample::SampleServer v6(0, true);
  netio_session_t sid = Connect(2, "::1", v6.Port());
  ASSERT_NE(sid, 0u);
  // A close requested locally is also reported as a loss, with a code of its own.
  netio_close(2);
  ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_CONNECTION_LOST) == 1; }));
  EXPECT_EQ(gEvents.back().ec, NETIO_EC_CLOSED);
  EXPECT_EQ(netio_tcp_rtt(sid), 0u);
}

TEST_F(NetioTest, NoEventAfterStop) {
  netio_session_t sid = Connect(0, "127.0.0.1", server_.Port());
  Send(sid, sample::kPush, "50;8");
  netio_dispatch(0);  // sends what is queued
  // Gives the pushed frames time to arrive, so that the stop has pending events to discard.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  netio_stop();
  size_t before = gEvents.size();
  netio_dispatch(1000);
  EXPECT_EQ(gEvents.size(), before);
  EXPECT_EQ(netio_tcp_rtt(sid), 0u);
  netio_write(sid, reinterpret_cast<const uint8_t*>("x"), 1);
  netio_start(4, OnEvent);  // a fresh service for TearDown
}

// The service's own end of the connection to `peerPort`, found among this
// process's descriptors: how much of it is unread tells whether anyone reads.
int ServiceEndOf(uint16_t peerPort) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == peerPort)
      return fd;
  }
  return -1;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t k = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
  }
  return true;
}

// Bursts from a peer while the dispatching thread reads the socket a few
// frames per call (whole frames left in the buffer between calls), then
// while it stays away past its lease (the I/O thread must drain the socket
// meanwhile: the test waits until nothing is left unread), then once it
// polls again (the I/O thread's events first, then its own reads). Every
// frame arrives once, whole and in order.
TEST_F(NetioTest, BurstsAcrossTheHandOverArriveOnceEachWholeAndInOrder) {
  RawPeer peer;
  netio_session_t sid;
  const int srv = ConnectTo(peer, sid);
  ASSERT_GE(srv, 0);
  const int ours = ServiceEndOf(peer.port);
  ASSERT_GE(ours, 0);
  // Frame i: opcode i and a body of bytes i; every tenth is longer than one read.
  auto size = [](int32_t i) { return static_cast<size_t>(i % 10 == 0 ? 70000 + i : i * 31 % 300); };
  int32_t next = 0;
  auto burst = [&](int frames) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < frames; ++k, ++next) {
      auto f = sample::MakeFrame(next, std::string(size(next), static_cast<char>(next)));
      bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return std::thread([srv, bytes = std::move(bytes)] { EXPECT_TRUE(SendAll(srv, bytes)); });
  };
  auto received = [&] { return static_cast<int32_t>(Count(NETIO_EK_PACKET)); };
  auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
  gEvents.clear();
  int calls = 0;
  for (int round = 0; round < 4; ++round) {
    std::thread polled = burst(200);
    for (auto until = deadline(); received() < next - 100 && std::chrono::steady_clock::now() < until;)
      netio_dispatch(1 + calls++ % 7);
    std::thread away = burst(300);
    polled.join();
    away.join();
    int unread = 1;
    for (auto until = deadline(); unread != 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_EQ(ioctl(ours, FIONREAD, &unread), 0);
    }
    ASSERT_EQ(unread, 0) << "round " << round << ": nobody read while the dispatcher was away";
  }
  std::thread last = burst(300);
  for (auto until = deadline(); received() < next && std::chrono::steady_clock::now() < until;)
    netio_dispatch(1 + calls++ % 7);
  last.join();
  ASSERT_EQ(received(), next);
  for (int32_t i = 0; i < next; ++i) {
    const Ev& e = gEvents[static_cast<size_t>(i)];
    ASSERT_EQ(Opcode(e), i);
    ASSERT_EQ(e.bytes.size(), 8 + size(i)) << i;
    ASSERT_EQ(std::count(e.bytes.begin() + 8, e.bytes.end(), static_cast<uint8_t>(i)),
              static_cast<std::ptrdiff_t>(size(i)))
        << i;
  }
  ::close(srv);
}

// Writes outside a dispatch that follow one another closely go out together;
// without a dispatch to send them, the I/O thread does within its tick.
TEST_F(NetioTest, WritesOutsideADispatchGoOutWithoutOne) {
  RawPeer peer;
  netio_session_t sid;
  const int srv = ConnectTo(peer, sid);
  ASSERT_GE(srv, 0);
  timeval tv{5, 0};
  setsockopt(srv, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 50; ++i) {
    auto f = sample::MakeFrame(i, std::string(static_cast<size_t>(i), 'w'));
    netio_write(sid, f.data(), static_cast<int32_t>(f.size()));
    expected.insert(expected.end(), f.begin(), f.end());
  }
  std::vector<uint8_t> got(expected.size());
  for (size_t off = 0; off < got.size();) {
    ssize_t k = ::recv(srv, got.data() + off, got.size() - off, 0);
    ASSERT_GT(k, 0) << "after " << off << " bytes";
    off += static_cast<size_t>(k);
  }
  EXPECT_EQ(got, expected);
  ::close(srv);
}

// Twelve bytes whose 8-byte length field announces a frame far beyond the
// memory of the machine, under a framing maximum that allows it: nothing is
// reserved for the frame, so the process lives on; a field whose frame
// length overflows (field + adjust) is a broken stream.
TEST_F(NetioTest, AHostileLengthFieldCostsOnlyTheBytesThatArrive) {
  // The first frame, 2^61 + 4 bytes, fits the maximum of 2^62, so the service waits for the rest.
  // In the second, 2^63 - 1 plus 8 exceeds a signed 64-bit integer. In the third, 2^63 - 16 minus
  // (2^63 - 1) gives a length of -15.
  struct Case {
    const char* framing;
    uint64_t field;
    bool peerCloses;
    int ec;
  } cases[] = {
      {"0;4611686018427387904;0;8;4", uint64_t{1} << 61, true, 0},  // waits for the frame; the peer goes away
      {"0;9223372036854775807;0;8;8", uint64_t{0x7FFFFFFFFFFFFFFF}, false, NETIO_EC_FRAME_TOO_LARGE},
      {"0;9223372036854775807;0;8;-9223372036854775807", uint64_t{0x7FFFFFFFFFFFFFF0}, false, NETIO_EC_FRAME_TOO_LARGE},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    RawPeer peer;
    netio_set_option(102, c.framing);
    netio_session_t sid = Connect(0, "127.0.0.1", peer.port);
    ASSERT_NE(sid, 0u) << c.framing;
    int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    uint8_t bytes[12] = {};
    // Writes the field big-endian: 2^61 becomes 0x20 and seven zero bytes. The last four bytes of
    // the array stay zero.
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(c.field >> (56 - 8 * k));
    ASSERT_EQ(::send(fd, bytes, sizeof bytes, 0), 12);
    if (c.peerCloses) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      netio_dispatch(64);
      EXPECT_EQ(Count(NETIO_EK_CONNECTION_LOST), 0u) << "a frame that may still come keeps the connection";
      ::close(fd);
    }
    ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_CONNECTION_LOST) == 1; })) << c.framing;
    EXPECT_EQ(gEvents.back().ec, c.ec) << c.framing;
    EXPECT_EQ(Count(NETIO_EK_PACKET), 0u);
    // The other case has closed fd already; a second close could hit a descriptor that has since
    // been reused.
    if (!c.peerCloses) ::close(fd);
  }
  netio_set_option(102, "0;10485760;4;4;8");
}

// Framing whose length field lies outside the largest frame is refused: the
// channel keeps its framing.
TEST_F(NetioTest, FramingWithTheLengthFieldOutsideTheMaximumIsRefused) {
  netio_set_option(102, "0;16;13;4;0");  // bytes 13..16 of a frame of at most 16
  netio_session_t sid = Connect(0, "127.0.0.1", server_.Port());
  ASSERT_NE(sid, 0u);
  // The echo is 39 bytes, more than the refused maximum of 16, so its arrival shows the old
  // framing at work.
  Send(sid, 1, "still framed by the 10 MiB rule");
  ASSERT_TRUE(Pump([&] { return Count(NETIO_EK_PACKET) == 1; }));
  EXPECT_EQ(gEvents.back().bytes.size(), 8u + 31u);
}

// The sample server's push request: a request for more than the bound ends
// that connection at once (nothing is built for it); one within it arrives
// whole, frame after frame.
TEST(SampleServerTest, PushRequestsAreBoundedAndStreamed) {
  sample::SampleServer server;
  auto connect = [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.Port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // With a timeout, a silent server makes recv return -1 instead of hanging the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  };
  auto recvAll = [](int fd, uint8_t* p, size_t n) {
    // TCP may hand over fewer bytes than asked for, so this reads on until n have come; a close,
    // error or timeout gives false.
    while (n) {
      ssize_t k = ::recv(fd, p, n, 0);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  };
  for (const char* hostile : {"2000000000;10485760", "100000;1000", "1;10485761", "-1;5"}) {
    int fd = connect();
    auto req = sample::MakeFrame(sample::kPush, hostile);
    ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
    uint8_t byte;
    // 0 means an orderly end of the stream; a timeout would give -1 and any reply 1.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << hostile << ": the server ends the connection";
    ::close(fd);
  }
  int fd = connect();
  auto req = sample::MakeFrame(sample::kPush, "3000;100");
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  for (int i = 0; i < 3000; ++i) {
    uint8_t f[108];
    ASSERT_TRUE(recvAll(fd, f, sizeof f)) << i;
    EXPECT_EQ(f[3], static_cast<uint8_t>(sample::kPushed & 0xFF));
    EXPECT_EQ(f[7], 100);
    // Adding 10000 and cutting the first digit pads the index with zeros: 7 gives "10007", then
    // "0007".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 8), 4), std::to_string(10000 + i % 10000).substr(1));
  }
  ::close(fd);
}
