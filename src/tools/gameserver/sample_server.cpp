/*
 * Serves loopback clients with one thread that accepts and one Serve thread per connection, which
 * reads a frame, answers it by opcode and goes on to the next. stop_ and wakeFd_ end the accept
 * thread, while mu_ guards the list of open sockets that Stop shuts down to unblock the Serve
 * threads. Stop joins the accept thread first, so that no client can be added while the others are
 * being joined.
 */
#include "tools/gameserver/sample_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace sample {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit.
uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// False also when the peer closes part way through, so Serve drops a truncated frame instead of
// answering it.
bool RecvAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) {
      if (k < 0 && errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

// MakeFrame(9100, "ab") gives the ten bytes 00 00 23 8C 00 00 00 02 61 62.
std::vector<uint8_t> MakeFrame(int32_t opcode, const std::string& body) {
  std::vector<uint8_t> f(8 + body.size());
  Put32(f.data(), static_cast<uint32_t>(opcode));
  Put32(f.data() + 4, static_cast<uint32_t>(body.size()));
  std::memcpy(f.data() + 8, body.data(), body.size());
  return f;
}

SampleServer::SampleServer(uint16_t port, bool ipv6, int socketBuffer) {
  listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (socketBuffer > 0) {  // accepted connections take them over
    setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof socketBuffer);
    setsockopt(listenFd_, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
  }
  int rc;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on the loopback port " + std::to_string(port));
  }
  // With port 0 the kernel picks the port at bind, so the real number is read back for Port().
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  // Created before the thread starts, because AcceptLoop polls it at once.
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

SampleServer::~SampleServer() { Stop(); }

void SampleServer::Stop() {
  if (stop_.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // Serve removes and closes its socket under this same lock, so no descriptor in the list has
    // been closed and reused. The lock must be released before the joins, as each Serve takes it
    // on its way out.
    std::lock_guard lk(mu_);
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : clients_) t.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void SampleServer::AcceptLoop() {
  while (!stop_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // Without this the kernel could gather the single bytes of a kPieces reply into larger
    // segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++accepted_;
    std::lock_guard lk(mu_);
    clientFds_.push_back(fd);
    clients_.emplace_back([this, fd] { Serve(fd); });
  }
}

void SampleServer::Serve(int fd) {
  std::vector<uint8_t> body;
  for (;;) {
    uint8_t head[8];
    if (!RecvAll(fd, head, 8)) break;
    int32_t opcode = static_cast<int32_t>(Get32(head));
    int32_t len = static_cast<int32_t>(Get32(head + 4));
    if (len < 0 || len > (10 << 20)) break;
    body.resize(static_cast<size_t>(len));
    if (len && !RecvAll(fd, body.data(), body.size())) break;
    std::string b(body.begin(), body.end());
    if (opcode == kPush) {
      // Numbers that do not parse stay 0: "3" asks for three frames with empty bodies, and an
      // empty body for none.
      int count = 0, size = 0;
      std::sscanf(b.c_str(), "%d;%d", &count, &size);
      // A request beyond the bounds is a broken client: its connection ends.
      if (count < 0 || size < 0 || size > kMaxPushBody ||
          static_cast<int64_t>(count) * (size + 8) > int64_t{kMaxPushBytes})
        break;
      // The frames go out as they are made, a batch of about 64 KiB at a time.
      std::vector<uint8_t> out;
      bool sent = true;
      for (int i = 0; i < count && sent; ++i) {
        std::string pb(static_cast<size_t>(size), static_cast<char>('a' + i % 26));
        // The number needs four digits and a terminating NUL. At size 4 the NUL lands on the
        // string's own terminator, and in longer bodies it is the fifth byte; the modulo keeps i
        // to four digits.
        if (size >= 4) std::snprintf(pb.data(), 5, "%04d", i % 10000);
        auto f = MakeFrame(kPushed, pb);
        out.insert(out.end(), f.begin(), f.end());
        // With 1000-byte bodies a frame is 1008 bytes, so a batch goes out after 66 frames (66528
        // bytes). The second test flushes the last, shorter batch.
        if (out.size() >= 65536 || i + 1 == count) {
          sent = SendAll(fd, out.data(), out.size());
          out.clear();
        }
      }
      if (!sent) break;
    } else if (opcode == kDrop) {
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);  // reset, not an orderly close
      break;
    } else if (opcode == kPieces) {
      auto f = MakeFrame(kPiecesReply, b);
      for (uint8_t byte : f) {
        if (!SendAll(fd, &byte, 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else if (opcode == kOversize || opcode == kNegative) {
      uint8_t h[8];
      Put32(h, static_cast<uint32_t>(opcode));
      // Read as a signed length, the second value is -16.
      Put32(h + 4, opcode == kOversize ? 0x7FFFFFF0u : 0xFFFFFFF0u);
      if (!SendAll(fd, h, 8)) break;
      std::vector<uint8_t> junk(1 << 16, 0x5A);
      SendAll(fd, junk.data(), junk.size());
    } else {
      auto f = MakeFrame(opcode, b);
      if (!SendAll(fd, f.data(), f.size())) break;
    }
  }
  std::lock_guard lk(mu_);
  clientFds_.erase(std::remove(clientFds_.begin(), clientFds_.end(), fd), clientFds_.end());
  ::close(fd);
}

}  // namespace sample
