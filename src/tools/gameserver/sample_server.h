// A sample game server speaking the channel frame format (8-byte big-endian
// header: opcode, body length; then the body). It echoes every frame, and
// on request pushes frames, drops the connection, sends a frame in pieces or
// sends a broken length. Used by the tests and by the demo.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sample {

// Control opcodes; every other frame is echoed back unchanged.
enum Opcode : int32_t {
  kPush = 9001,       // body "count;size": pushes count frames of opcode kPushed with size-byte bodies
                      // (at most kMaxPushBytes in all; a larger request ends the connection)
  kDrop = 9002,       // resets the connection
  kPieces = 9003,     // sends kPiecesReply with the request's body, one byte at a time
  kOversize = 9004,   // sends a header announcing a body above the 10 MiB maximum
  kNegative = 9005,   // sends a header with a negative body length
  kPushed = 9100,
  kPiecesReply = 9103,
};

// Bounds of one push request: a body, and count x (header + body).
constexpr int32_t kMaxPushBody = 10 << 20;
constexpr int64_t kMaxPushBytes = int64_t{64} << 20;

class SampleServer {
 public:
  // Listens on 127.0.0.1 (or ::1 with ipv6) on `port`, 0 for a free one.
  // A `socketBuffer` above 0 fixes the receive and send buffers of every
  // connection at that many bytes instead of letting the kernel size them
  // per connection, so that all clients meet the same server.
  explicit SampleServer(uint16_t port = 0, bool ipv6 = false, int socketBuffer = 0);
  ~SampleServer();
  SampleServer(const SampleServer&) = delete;
  SampleServer& operator=(const SampleServer&) = delete;

  uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_.load(); }
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  std::mutex mu_;
  std::list<std::thread> clients_;
  std::vector<int> clientFds_;
};

// Builds one frame.
std::vector<uint8_t> MakeFrame(int32_t opcode, const std::string& body);

}  // namespace sample
