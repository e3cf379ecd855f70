// The debugger's connection on its own, for the thread sanitizer: requests
// queued from the socket thread to the caller, answers and events (from
// several threads) written back, a second client refused, the framing's
// faults closing the connection.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/dap/framing.h"
#include "platform/dap/server.h"

namespace {

using nlohmann::json;

class Peer {
 public:
  explicit Peer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Peer() { ::close(fd_); }
  void Write(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  void Request(int seq, const std::string& command) {
    Write(dap::Frame({{"type", "request"}, {"seq", seq}, {"command", command}}));
  }
  // The next message, or null when the connection closed (or nothing came in 10 s).
  json Read() {
    for (;;) {
      std::string body, why;
      if (framer_.Next(body, why) == dap::Framer::Status::Message) return json::parse(body);
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return nullptr;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return nullptr;
      framer_.Append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  dap::Framer framer_;
};

dap::Server::Incoming Take(dap::Server& s) {
  dap::Server::Incoming in;
  EXPECT_TRUE(s.Take(in, std::chrono::milliseconds(10000)));
  return in;
}

TEST(DapServer, QueuesRequestsAnswersAndRefusesASecondClient) {
  std::atomic<int> pauses{0};
  dap::Server server(0, {[&] { ++pauses; }, nullptr});
  Peer a(server.Port());
  EXPECT_EQ(Take(server).kind, dap::Server::Incoming::Kind::Connected);
  a.Request(1, "initialize");
  a.Request(2, "pause");
  EXPECT_EQ(Take(server).request["command"], "initialize");
  EXPECT_EQ(Take(server).request["command"], "pause");
  EXPECT_EQ(pauses.load(), 1);

  // Events from another thread and answers from this one, numbered in order.
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) server.Send({{"type", "event"}, {"event", "output"}, {"body", {{"n", i}}}});
  });
  server.Send({{"type", "response"}, {"request_seq", 1}, {"success", true}});
  other.join();
  int64_t last = 0;
  for (int i = 0; i < 51; ++i) {
    json m = a.Read();
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(m["seq"].get<int64_t>(), last + 1);
    last = m["seq"].get<int64_t>();
  }

  Peer b(server.Port());
  b.Request(7, "initialize");
  json refused = b.Read();
  EXPECT_EQ(refused["request_seq"], 7);
  EXPECT_EQ(refused["success"], false);
  EXPECT_TRUE(b.Read().is_null());  // closed

  // A body that is not JSON is answered; a header with no length closes.
  a.Write("Content-Length: 3\r\n\r\n{x}");
  EXPECT_EQ(a.Read()["message"], "the message is not JSON");
  a.Write("Nothing: here\r\n\r\n");
  EXPECT_TRUE(a.Read().is_null());
  EXPECT_EQ(Take(server).kind, dap::Server::Incoming::Kind::Disconnected);
  server.Send({{"type", "event"}, {"event", "dropped"}});  // no client: nothing

  // The next client is the client.
  Peer c(server.Port());
  EXPECT_EQ(Take(server).kind, dap::Server::Incoming::Kind::Connected);
  c.Request(1, "threads");
  EXPECT_EQ(Take(server).request["command"], "threads");
  server.Send({{"type", "response"}, {"request_seq", 1}, {"success", true}});
  server.CloseClient(std::chrono::milliseconds(2000));
  EXPECT_EQ(c.Read()["request_seq"], 1);
  EXPECT_TRUE(c.Read().is_null());
}

TEST(DapFraming, CutsMessagesAndRefusesWhatCannotBeFramed) {
  struct Case {
    std::string in;
    std::vector<std::string> bodies;
    bool bad;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 2\r\n\r\n{}Content-Length: 2\r\n\r\n[]", {"{}", "[]"}, false},
      {"content-length:2\r\nContent-Type: x\r\n\r\n{}", {"{}"}, false},
      {"Content-Length: 5\r\n\r\n{}", {}, false},  // waits for the rest
      {"Content-Length: x\r\n\r\n{}", {}, true},
      {"Content-Length: 1\r\nContent-Length: 1\r\n\r\n{", {}, true},
      {"Content-Type: x\r\n\r\n{}", {}, true},
      {"garbage\r\n\r\n", {}, true},
      {"Content-Length: 99999999\r\n\r\n", {}, true},
      {std::string(5000, 'a'), {}, true},
  };
  for (const Case& c : cases) {
    dap::Framer f;
    f.Append(c.in.data(), c.in.size());
    std::vector<std::string> got;
    std::string body, why;
    dap::Framer::Status s;
    while ((s = f.Next(body, why)) == dap::Framer::Status::Message) got.push_back(body);
    EXPECT_EQ(got, c.bodies) << c.in.substr(0, 40);
    EXPECT_EQ(s == dap::Framer::Status::Bad, c.bad) << c.in.substr(0, 40);
  }
  EXPECT_TRUE(dap::ParseBody(std::string(100, '[') + std::string(100, ']')).is_discarded());
  EXPECT_FALSE(dap::ParseBody("[[[]]]").is_discarded());
}

}  // namespace
