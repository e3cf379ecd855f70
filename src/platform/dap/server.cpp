/*
 * Serves one debugging client over a loopback TCP socket from a thread of its own. That thread
 * does all socket work in a poll loop: it cuts incoming bytes into messages and queues them for
 * Take, and it writes what Send has put in out_. The two queues have a mutex each, and an eventfd
 * wakes the loop when there is output or a shutdown. Further clients are held aside until their
 * first request, then refused, or promoted if the first client has gone.
 */
#include "platform/dap/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/dap/framing.h"

namespace dap {

namespace {
constexpr size_t kMaxQueuedOut = 64u << 20;  // a client that reads nothing is dropped past this
constexpr int kRefusedLife = 5000;           // ms a refused client is kept for its first request

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Works for malformed requests as well: without a usable seq or command the answer carries 0 and
// an empty string. The seq of 0 is a placeholder that Send or the refusal code overwrites.
nlohmann::json ErrorFor(const nlohmann::json& request, const std::string& message) {
  nlohmann::json r{{"type", "response"}, {"success", false}, {"message", message}, {"seq", 0}};
  r["request_seq"] = request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                         ? request["seq"]
                         : nlohmann::json(0);
  r["command"] = request.is_object() && request.contains("command") && request["command"].is_string()
                     ? request["command"]
                     : nlohmann::json("");
  r["body"] = {{"error", {{"id", 1}, {"format", message}}}};
  return r;
}

// Writes what it can of `out` without blocking; false on a broken connection.
bool WriteSome(int fd, std::string& out) {
  while (!out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole game by default.
    ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out.erase(0, static_cast<size_t>(n));
      continue;
    }
    // A full socket buffer is not a failure: the unsent rest stays in `out` for the next POLLOUT.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}
}  // namespace

// A second client: kept until its first request is answered with an error.
struct Server::Peer {
  // -1 marks a peer that was closed or became the client; Run removes those at the end of each
  // turn.
  int fd = -1;
  Framer framer;
  std::string out;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool answered = false;
};

Server::Server(int port, Hooks hooks) : hooks_(std::move(hooks)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0) {
    // The reason is taken before close, which may change errno. The socket is closed by hand
    // because the destructor does not run when a constructor throws.
    std::string why = std::strerror(errno);
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  // Read back from the socket because port 0 lets the system choose one.
  port_ = ntohs(a.sin_port);
  SetNonBlocking(listenFd_);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Started last, since Run uses both descriptors from its first turn.
  thread_ = std::thread([this] { Run(); });
}

Server::~Server() {
  stop_ = true;
  Wake();
  // The thread must have ended before the descriptors are closed, as it may still be polling them.
  thread_.join();
  if (clientFd_ >= 0) ::close(clientFd_);
  ::close(listenFd_);
  ::close(wakeFd_);
}

void Server::Wake() {
  // The eventfd adds up its writes, so several wakes before the next read cost the loop only one
  // turn.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Server::Queue(Incoming in) {
  {
    std::lock_guard lk(inMu_);
    incoming_.push_back(std::move(in));
    // Updated under the lock so that the atomic count follows the queue's size in order.
    incomingCount_.store(incoming_.size(), std::memory_order_release);
  }
  inCv_.notify_all();
}

bool Server::Take(Incoming& out, std::chrono::milliseconds wait) {
  std::unique_lock lk(inMu_);
  // A wait of zero only looks. The predicate guards against spurious wakeups, and a timeout ends
  // in the empty check below.
  if (incoming_.empty() && wait.count() > 0) inCv_.wait_for(lk, wait, [&] { return !incoming_.empty(); });
  if (incoming_.empty()) return false;
  out = std::move(incoming_.front());
  incoming_.pop_front();
  incomingCount_.store(incoming_.size(), std::memory_order_release);
  return true;
}

void Server::Send(nlohmann::json msg) {
  {
    std::lock_guard lk(outMu_);
    // Messages are dropped when nobody is attached and once a close is wanted, so the output left
    // to flush cannot grow any more. Numbering and queueing share one lock, which keeps seq in the
    // order of the bytes.
    if (!connected_ || closeWanted_) return;
    msg["seq"] = ++seq_;
    out_ += Frame(msg);
  }
  Wake();
}

void Server::CloseClient(std::chrono::milliseconds wait) {
  std::unique_lock lk(outMu_);
  if (!connected_) return;
  closeWanted_ = true;
  Wake();
  // Waits for the socket thread to write what is queued and call Drop. On that thread itself this
  // would only run out the time; after a timeout closeWanted_ stays set and the close still
  // follows.
  outCv_.wait_for(lk, wait, [&] { return !connected_; });
}

// Socket thread: forgets the client; `notify` tells the main thread.
void Server::Drop(bool notify) {
  if (clientFd_ < 0) return;
  ::close(clientFd_);
  clientFd_ = -1;
  {
    std::lock_guard lk(outMu_);
    connected_ = false;
    closeWanted_ = false;
    out_.clear();
  }
  outCv_.notify_all();
  if (notify) Queue({Incoming::Kind::Disconnected, {}});
}

void Server::Run() {
  Framer framer;
  std::vector<std::unique_ptr<Peer>> refused;
  std::string pending;  // taken from out_, being written
  char buf[65536];
  // Resets everything left from an earlier client, numbering included, and queues Connected before
  // any request of the new one.
  auto attachClient = [&](int fd) {
    clientFd_ = fd;
    framer = Framer();
    pending.clear();
    {
      std::lock_guard lk(outMu_);
      connected_ = true;
      closeWanted_ = false;
      out_.clear();
      seq_ = 0;
    }
    Queue({Incoming::Kind::Connected, {}});
  };
  while (!stop_) {
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    bool closing = false;
    {
      std::lock_guard lk(outMu_);
      // out_ is taken over only when the previous batch is fully written, so a half-sent message
      // is continued before anything new.
      if (pending.empty()) pending.swap(out_);
      closing = closeWanted_;
      // Past the limit the pending output is thrown away, which lets the check below close at once
      // instead of waiting for a client that does not read.
      if (pending.size() + out_.size() > kMaxQueuedOut) closing = true, pending.clear();
    }
    if (clientFd_ >= 0 && closing && pending.empty()) {
      Drop(true);
      continue;
    }
    // POLLOUT is asked for only with something to write; a writable socket would otherwise make
    // poll return at once every time.
    if (clientFd_ >= 0) fds.push_back({clientFd_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0});
    // Peer i of refused is at fds[firstPeer + i]. Peers accepted later in this turn are appended
    // to refused, so the pairing holds, and they are first polled on the next turn.
    const size_t firstPeer = fds.size();
    for (auto& p : refused) fds.push_back({p->fd, static_cast<short>(POLLIN | (p->out.empty() ? 0 : POLLOUT)), 0});
    int r = ::poll(fds.data(), fds.size(), 100);
    if (hooks_.tick) hooks_.tick();
    if (r <= 0) {
      auto now = std::chrono::steady_clock::now();
      std::erase_if(refused, [&](auto& p) {
        bool old = now - p->since > std::chrono::milliseconds(kRefusedLife);
        if (old) ::close(p->fd);
        return old;
      });
      continue;
    }
    if (fds[0].revents) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
    }
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (clientFd_ < 0) {
          attachClient(fd);
        } else if (refused.size() < 8) {
          auto p = std::make_unique<Peer>();
          p->fd = fd;
          refused.push_back(std::move(p));
        } else {
          ::close(fd);
        }
      }
    }
    // The client's messages buffered so far; false when it broke the framing.
    auto drain = [&] {
      std::string body, why;
      for (;;) {
        Framer::Status st = framer.Next(body, why);
        if (st == Framer::Status::Need) return true;
        if (st == Framer::Status::Bad) return false;
        nlohmann::json msg = ParseBody(body);
        // A bad body leaves the framing intact, so it is answered with an error and the connection
        // goes on; only Status::Bad ends it.
        if (msg.is_discarded()) {
          Send(ErrorFor(nullptr, "the message is not JSON"));
          continue;
        }
        if (!msg.is_object() || msg.value("type", "") != "request" || !msg.contains("command") ||
            !msg["command"].is_string() || !msg.contains("seq") || !msg["seq"].is_number_integer()) {
          Send(ErrorFor(msg, "the message is not a request"));
          continue;
        }
        // The hook runs here on the socket thread, before the main thread has taken the request,
        // which is queued as well like any other.
        if (msg["command"] == "pause" && hooks_.pause) hooks_.pause();
        Queue({Incoming::Kind::Request, std::move(msg)});
      }
    };
    // Slot 2 may belong to a peer, or the client may have been accepted after the poll, so the
    // descriptor is compared before its events are used.
    if (clientFd_ >= 0 && fds.size() > 2 && fds[2].fd == clientFd_) {
      short ev = fds[2].revents;
      bool broken = false;
      if (ev & POLLOUT) broken = !WriteSome(clientFd_, pending);
      if (!broken && (ev & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) broken = true;
        if (n > 0) framer.Append(buf, static_cast<size_t>(n));
      }
      if (!broken) broken = !drain();
      if (broken) {
        pending.clear();
        Drop(true);
      }
    }
    for (size_t i = firstPeer; i < fds.size(); ++i) {
      Peer& p = *refused[i - firstPeer];
      bool done = false;
      if (fds[i].revents & POLLOUT) done = !WriteSome(p.fd, p.out) || (p.answered && p.out.empty());
      if (!done && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) done = true;
        if (n > 0) p.framer.Append(buf, static_cast<size_t>(n));
        std::string body, why;
        if (!done && !p.answered) {
          Framer::Status st = p.framer.Next(body, why);
          if (st == Framer::Status::Bad) done = true;
          if (st == Framer::Status::Message) {
            bool leaving;
            {
              std::lock_guard lk(outMu_);
              // The client is finished if a close is wanted and nothing is left to write. Dropping
              // it here lets the waiting peer take its place instead of being refused for a client
              // that is already leaving.
              leaving = closeWanted_ && out_.empty();
            }
            if (clientFd_ >= 0 && leaving && pending.empty()) Drop(true);
            if (clientFd_ < 0) {
              // The client it waited behind has gone: this one is the client now.
              attachClient(std::exchange(p.fd, -1));
              framer = std::move(p.framer);
              // The first message was already taken from the framer, so it is put back for drain
              // to handle like any other. The peer's fd is now -1, so the cleanup below removes
              // the entry without closing the connection.
              framer.Unread(body);
              if (!drain()) Drop(true);
              continue;
            }
            nlohmann::json e = ErrorFor(ParseBody(body), "another client is attached to this game");
            // This is the only message the peer gets, so it is numbered 1 here without going
            // through Send.
            e["seq"] = 1;
            p.out = Frame(e);
            p.answered = true;
            done = !WriteSome(p.fd, p.out) || p.out.empty();
          }
        }
      }
      if (done) {
        ::close(p.fd);
        p.fd = -1;
      }
    }
    std::erase_if(refused, [](auto& p) { return p->fd < 0; });
  }
  // Peers belong to this thread and are closed here; the client's descriptor is left to the
  // destructor.
  for (auto& p : refused) ::close(p->fd);
}

}  // namespace dap
