// The native socket service. Sockets are non-blocking; host names resolve on
// short-lived resolver threads; events are handed out only by netio_dispatch
// on the caller's thread. While the caller keeps dispatching, each dispatch
// reads and frames the sockets itself and hands the frames out from the
// receive buffer; the I/O thread (epoll) connects, waits for room to send,
// sends writes left waiting, and reads the sockets of a caller that stopped
// coming (docs/netio.md).
#include "platform/netio/netio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum : int32_t { kLogV = 0, kLogD = 1, kLogI = 2, kLogE = 3 };
enum : int32_t {
  kOptConnectTimeout = 10,
  kOptTcpKeepalive = 7,
  kOptLfbfdParams = 102,
  kOptRemoteHost = 104,
  kOptRemotePort = 105,
  kOptRemoteEndpoint = 106,
};

struct Framing {
  bool on = false;
  size_t max = 0;
  size_t offset = 0;
  size_t size = 0;
  int64_t adjust = 0;
};

struct Channel {
  std::string host;
  std::string port;
  Framing framing;
  uint64_t current = 0;  // the session the channel opened last
};

enum class State { Resolving, Connecting, Up };

// Queued bytes of one connection that are sent at once, not at the end of the dispatch.
constexpr size_t kFlushAt = 64 * 1024;
// A write outside a dispatch within this time of the connection's last send
// waits to go out with what follows it; the I/O thread sends it one tick
// later at the latest.
constexpr auto kCoalesce = std::chrono::milliseconds(1);
constexpr int kTickMs = 1;

// How long the open sockets' input stays with the dispatching thread after
// its last dispatch; then the I/O thread watches them again.
constexpr auto kCallerLease = std::chrono::milliseconds(50);
// A dispatch within this time of one that found nothing to read does not
// ask the sockets again.
constexpr auto kQuiet = std::chrono::microseconds(20);

// Depth of netio_dispatch calls on this thread: what the callbacks write is
// sent when the dispatch ends, all of it with one send per connection.
thread_local int gDispatching = 0;

// Received bytes not yet cut into frames; the socket reads straight into it.
class RecvBuffer {
 public:
  size_t Size() const { return end_ - start_; }
  const uint8_t* Begin() const { return data_.get() + start_; }
  void Consume(size_t n) {
    start_ += n;
    if (start_ == end_) start_ = end_ = 0;
  }
  void Clear() { start_ = end_ = 0; }
  // Room for at least n more bytes after the data; the data may move.
  uint8_t* Reserve(size_t n) {
    if (cap_ - end_ < n) {
      size_t size = Size();
      if (cap_ - size >= n && start_ > 0) {
        std::memmove(data_.get(), data_.get() + start_, size);
      } else {
        size_t cap = std::max(cap_ * 2, size + n);
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[cap]);
        if (size) std::memcpy(bigger.get(), data_.get() + start_, size);
        data_ = std::move(bigger);
        cap_ = cap;
      }
      start_ = 0;
      end_ = size;
    }
    return data_.get() + end_;
  }
  void Commit(size_t n) { end_ += n; }
  // Gives back a large buffer once it is empty.
  void Trim() {
    if (Size() == 0 && cap_ > (1u << 20)) {
      data_.reset();
      cap_ = start_ = end_ = 0;
    }
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t start_ = 0, end_ = 0, cap_ = 0;
};

struct Conn {
  uint64_t sid = 0;
  int32_t cidx = 0;
  int fd = -1;
  State state = State::Resolving;
  Framing framing;
  std::vector<sockaddr_storage> addrs;
  std::vector<socklen_t> addrLens;
  size_t next = 0;
  int lastError = ECONNREFUSED;
  Clock::time_point deadline;
  RecvBuffer in;  // the reader's alone (see `reading`)
  // Bytes written and not yet sent, from outSent on. Whoever flushes takes
  // the whole buffer out under the lock and sends it without the lock.
  std::vector<uint8_t> outBuf;
  size_t outSent = 0;
  bool flushing = false;
  Clock::time_point lastSend{};  // when a flush last took this connection's bytes
  bool queued = false;  // in Service::flushList
  bool writeArmed = false;  // the I/O thread waits for room to send
  // One thread at a time reads the socket and cuts frames, outside the lock;
  // it queues them before it gives the role up, so frames keep their order.
  bool reading = false;
  // The dispatching thread reads this socket; until its lease ends (see
  // Service::lastDispatch) the I/O thread does not wait for input on it.
  bool callerReads = false;
  // The events of the live one-shot epoll registration; 0 once it reported.
  uint32_t armed = 0;
  // Set under the lock; the dispatching thread also reads it between the
  // callbacks it makes while it reads the socket.
  std::atomic<bool> ended{false};
  // Threads using fd outside the lock; the last one closes a descriptor
  // whose connection ended meanwhile.
  int users = 0;
  bool closePending = false;
};

struct Event {
  uint32_t emask;
  int32_t cidx;
  uint64_t sid;
  std::vector<uint8_t> bytes;
};

struct Resolver {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct Service {
  std::mutex mu;
  bool running = false;
  std::atomic<bool> stopping{false};
  std::vector<Channel> channels;
  std::unordered_map<uint64_t, std::shared_ptr<Conn>> conns;
  std::deque<uint64_t> pendingConnects;  // resolved, waiting for the I/O thread
  std::vector<uint64_t> flushList;  // sessions with bytes to send at the next dispatch
  std::atomic<bool> flushPending{false};  // !flushList.empty(), readable without the lock
  // Writes made to wait outside a dispatch, counted; while they keep coming
  // the I/O thread ticks and sends what waits.
  uint64_t deferred = 0, deferredSeen = 0;
  bool ticking = false;
  std::deque<std::pair<uint64_t, int>> pendingCloses;  // sid, error code to report
  std::deque<Event> events;
  std::atomic<size_t> eventCount{0};  // events.size(), readable without the lock
  std::atomic<uint64_t> generation{0};  // counts stops: a batch taken before one is dropped
  // When the dispatching thread last came (steady clock, nanoseconds); the
  // lease of the sockets it reads runs from here.
  std::atomic<int64_t> lastDispatch{0};
  netio_event_fn onEvent = nullptr;
  std::atomic<netio_print_fn> print{nullptr};
  netio_resolv_fn resolv = nullptr;
  int connectTimeoutMs = 10000;
  bool keepalive = false;
  uint64_t nextSid = 1;
  int epfd = -1;
  int wakefd = -1;
  std::thread io;
  std::list<Resolver> resolvers;
};

Service& S() {
  static Service* s = new Service();  // outlives static destruction of callers
  return *s;
}

void Print(int32_t level, const std::string& msg) {
  if (netio_print_fn p = S().print.load()) p(level, msg.c_str());
}

void Wake() {
  uint64_t one = 1;
  if (S().wakefd >= 0) (void)!::write(S().wakefd, &one, sizeof one);
}

std::vector<std::string> Fields(const char* s) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == ';') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  out.push_back(cur);
  return out;
}

bool ToInt(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end && *end == 0;
}

uint32_t Mask(int kind, int ec) {
  return (static_cast<uint32_t>(kind) << 16) | (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(ec))));
}

// Lock held for everything below that touches the service.
void Emit(int kind, int ec, int32_t cidx, uint64_t sid, const uint8_t* data = nullptr, size_t len = 0) {
  Event e{Mask(kind, ec), cidx, sid, {}};
  if (len) e.bytes.assign(data, data + len);
  S().events.push_back(std::move(e));
  S().eventCount.store(S().events.size(), std::memory_order_release);
}

void Forget(Conn& c) {
  Service& s = S();
  c.ended = true;
  if (c.fd >= 0) {
    epoll_ctl(s.epfd, EPOLL_CTL_DEL, c.fd, nullptr);
    if (c.users > 0) {
      c.closePending = true;  // closed by the last thread still using it
    } else {
      ::close(c.fd);
      c.fd = -1;
    }
  }
  s.conns.erase(c.sid);
}

// Lock held: ends one use of c's descriptor outside the lock.
void Release(Conn& c) {
  if (--c.users == 0 && c.closePending) {
    ::close(c.fd);
    c.fd = -1;
    c.closePending = false;
  }
}

// Ends a connection: a connect that never came up reports a failed connect
// response, one that was up a lost connection.
void End(std::shared_ptr<Conn> c, int ec) {
  if (c->state == State::Up) {
    Emit(NETIO_EK_CONNECTION_LOST, ec, c->cidx, c->sid);
    Print(kLogI, "[netio] channel " + std::to_string(c->cidx) + " session " + std::to_string(c->sid) +
                     " closed, ec=" + std::to_string(ec));
  } else {
    Emit(NETIO_EK_CONNECT_RESPONSE, ec == 0 ? ECONNABORTED : ec, c->cidx, 0);
    Print(kLogE, "[netio] channel " + std::to_string(c->cidx) + " connect failed, ec=" + std::to_string(ec));
  }
  Forget(*c);
}

uint32_t Wanted(const Conn& c) {
  constexpr uint32_t in = EPOLLIN | EPOLLRDHUP;
  if (c.state == State::Connecting) return in | EPOLLOUT;
  return (c.writeArmed ? static_cast<uint32_t>(EPOLLOUT) : 0u) | (c.reading || c.callerReads ? 0u : in);
}

// Lock held. Registrations are one-shot: each reports once and is renewed
// here with what the I/O thread has to wait for now. A live registration
// that waits for more than that is left alone (it reports once, for nothing).
void Arm(Conn& c) {
  if (c.fd < 0 || c.ended) return;
  const uint32_t want = Wanted(c);
  if ((want & ~c.armed) == 0) return;
  epoll_event ev{};
  ev.events = want | EPOLLONESHOT;
  ev.data.u64 = c.sid;
  epoll_ctl(S().epfd, EPOLL_CTL_MOD, c.fd, &ev);
  c.armed = want;
}

void ConnectedUp(const std::shared_ptr<Conn>& c) {
  c->state = State::Up;
  int one = 1;
  setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (S().keepalive) setsockopt(c->fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  Arm(*c);
  Emit(NETIO_EK_CONNECT_RESPONSE, 0, c->cidx, c->sid);
  Print(kLogI, "[netio] channel " + std::to_string(c->cidx) + " connected, session " + std::to_string(c->sid));
}

void TryNextAddress(const std::shared_ptr<Conn>& c) {
  Service& s = S();
  while (c->next < c->addrs.size()) {
    size_t i = c->next++;
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(&c->addrs[i]);
    int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      c->lastError = errno;
      continue;
    }
    int rc = ::connect(fd, sa, c->addrLens[i]);
    if (rc != 0 && errno != EINPROGRESS) {
      c->lastError = errno;
      ::close(fd);
      continue;
    }
    c->fd = fd;
    c->state = State::Connecting;
    c->armed = Wanted(*c);
    epoll_event ev{};
    ev.events = c->armed | EPOLLONESHOT;
    ev.data.u64 = c->sid;
    epoll_ctl(s.epfd, EPOLL_CTL_ADD, fd, &ev);
    if (rc == 0) ConnectedUp(c);
    return;
  }
  c->state = State::Connecting;  // so End reports a failed connect
  End(c, c->lastError);
}

void Add(std::vector<Event>& batch, const Conn& c, const uint8_t* data, size_t len) {
  batch.push_back(Event{Mask(NETIO_EK_PACKET, 0), c.cidx, c.sid, std::vector<uint8_t>(data, data + len)});
}

// The length of the whole frame at the start of c's receive buffer; 0 while
// it has not all arrived, -1 when the stream is broken. Without framing, what
// the buffer holds is one packet. Only the reader calls it; no lock needed.
int64_t NextFrame(const Conn& c) {
  const Framing& f = c.framing;
  const size_t avail = c.in.Size();
  if (!f.on) return static_cast<int64_t>(avail);
  const size_t head = f.offset + f.size;
  if (avail < head) return 0;
  const uint8_t* p = c.in.Begin();
  uint64_t raw = 0;
  for (size_t k = 0; k < f.size; ++k) raw = (raw << 8) | p[f.offset + k];
  int64_t field;
  switch (f.size) {
    case 1: field = static_cast<int8_t>(raw); break;
    case 2: field = static_cast<int16_t>(raw); break;
    case 4: field = static_cast<int32_t>(raw); break;
    default: field = static_cast<int64_t>(raw); break;
  }
  // The frame's length as the peer announces it. Nothing is reserved for
  // it: the buffer grows only with the bytes that actually arrive.
  int64_t total = 0;
  if (field < 0 || __builtin_add_overflow(field, f.adjust, &total) || total < static_cast<int64_t>(head) ||
      static_cast<uint64_t>(total) > f.max)
    return -1;
  return avail < static_cast<size_t>(total) ? 0 : total;
}

// Cuts the whole frames off the receive buffer into `batch`. False when the
// stream is broken.
bool CutFrames(const std::shared_ptr<Conn>& c, std::vector<Event>& batch) {
  for (int64_t n; (n = NextFrame(*c)) != 0;) {
    if (n < 0) return false;
    Add(batch, *c, c->in.Begin(), static_cast<size_t>(n));
    c->in.Consume(static_cast<size_t>(n));
  }
  c->in.Trim();
  return true;
}

constexpr size_t kChunk = 65536;

// One read of what the socket holds into c's receive buffer, outside the
// lock (the caller holds a use of the descriptor). Returns the error code
// that ends the connection, or -1 while it goes on; `more` tells whether the
// socket may hold more (the read filled its chunk).
int RecvOnce(Conn& c, int fd, bool& more) {
  more = false;
  try {
    for (;;) {
      ssize_t n = ::recv(fd, c.in.Reserve(kChunk), kChunk, 0);
      if (n > 0) {
        c.in.Commit(static_cast<size_t>(n));
        more = static_cast<size_t>(n) == kChunk;
        return -1;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
      return errno;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // only this connection ends; the frames before are delivered
  }
}

// Reads what the socket has and cuts it into frames. Returns the error code
// that ends the connection, or -1 while it goes on.
int ReadAvailable(const std::shared_ptr<Conn>& c, int fd, std::vector<Event>& batch) {
  for (bool more = true; more;) {
    const int end = RecvOnce(*c, fd, more);
    try {
      if (!CutFrames(c, batch)) return NETIO_EC_FRAME_TOO_LARGE;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    if (end >= 0) return end;
  }
  return -1;  // drained for now; epoll says when there is more
}

// Sends what is queued for c with one send, without the lock. Whatever does
// not fit waits for the socket to take more (EPOLLOUT on the I/O thread).
void Flush(const std::shared_ptr<Conn>& c) {
  Service& s = S();
  std::vector<uint8_t> buf;
  size_t off;
  int fd;
  {
    std::lock_guard lk(s.mu);
    if (c->ended || c->fd < 0 || c->flushing || c->outSent == c->outBuf.size()) return;
    c->flushing = true;
    c->lastSend = Clock::now();
    ++c->users;
    buf.swap(c->outBuf);
    off = c->outSent;
    c->outSent = 0;
    fd = c->fd;
  }
  int err = 0;
  while (off < buf.size()) {
    ssize_t n = ::send(fd, buf.data() + off, buf.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) err = errno;
    break;
  }
  {
    std::lock_guard lk(s.mu);
    c->flushing = false;
    if (off < buf.size() && !c->ended) {
      // Unsent bytes go back in front of what was written meanwhile.
      if (c->outBuf.empty()) {
        c->outBuf.swap(buf);
        c->outSent = off;
      } else {
        c->outBuf.insert(c->outBuf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(off), buf.end());
      }
    } else if (c->outBuf.empty()) {
      buf.clear();
      c->outBuf.swap(buf);  // keeps the capacity for the next frames
    }
    if (err && !c->ended) End(c, err);
    c->writeArmed = !c->ended && c->outSent < c->outBuf.size();
    Arm(*c);
    Release(*c);
  }
}

std::shared_ptr<Conn> Find(uint64_t sid) {
  auto it = S().conns.find(sid);
  return it == S().conns.end() ? nullptr : it->second;
}

// A connection whose socket one thread reads outside the lock.
struct Taken {
  std::shared_ptr<Conn> c;
  int fd;
  bool ready = true;  // false: the socket has nothing to read, the role is only given back
};

// Lock held: this thread takes the reader's role of c and a use of its descriptor.
void TakeRead(std::vector<Taken>& taken, const std::shared_ptr<Conn>& c) {
  c->reading = true;
  ++c->users;
  taken.push_back({c, c->fd, true});
}

// Reads and frames what the taken sockets hold without the lock, then queues
// the frames under one lock in the order they were read and gives the roles
// back. Frames of a connection that ended meanwhile, or of a service stopped
// since `gen`, are dropped with it.
void ReadTaken(const std::vector<Taken>& taken, uint64_t gen) {
  Service& s = S();
  std::vector<Event> batch;
  std::vector<int> ends;
  ends.reserve(taken.size());
  for (const Taken& t : taken) ends.push_back(t.ready ? ReadAvailable(t.c, t.fd, batch) : -1);
  std::lock_guard lk(s.mu);
  const bool live = s.generation.load() == gen;
  size_t k = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    Conn& c = *taken[i].c;
    for (; k < batch.size() && batch[k].sid == c.sid; ++k)
      if (live && !c.ended) s.events.push_back(std::move(batch[k]));
    c.reading = false;
    Release(c);
    if (ends[i] >= 0 && !c.ended) End(taken[i].c, ends[i]);
    Arm(c);
  }
  s.eventCount.store(s.events.size(), std::memory_order_release);
}

// Sends what every connection has queued, one send each.
void FlushQueued() {
  Service& s = S();
  if (!s.flushPending.load(std::memory_order_acquire)) return;  // nothing queued: no lock taken
  std::vector<std::shared_ptr<Conn>> due;
  {
    std::lock_guard lk(s.mu);
    s.flushPending.store(false, std::memory_order_relaxed);
    if (s.flushList.empty()) return;
    for (uint64_t sid : s.flushList)
      if (auto c = Find(sid)) {
        c->queued = false;
        due.push_back(std::move(c));
      }
    s.flushList.clear();
  }
  for (auto& c : due) Flush(c);
}

// When the input of the sockets the dispatching thread reads goes back to
// the I/O thread, unless it dispatches again before.
Clock::time_point LeaseEnd() {
  const std::chrono::nanoseconds last{S().lastDispatch.load(std::memory_order_relaxed)};
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(last)) + kCallerLease;
}

void IoLoop() {
  Service& s = S();
  epoll_event evs[64];
  while (!s.stopping.load()) {
    int timeoutMs = 1000;
    {
      std::lock_guard lk(s.mu);
      auto now = Clock::now();
      auto until = [&](Clock::time_point t) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
        timeoutMs = std::max(0, std::min<int>(timeoutMs, static_cast<int>(left) + 1));
      };
      for (auto& [sid, c] : s.conns) {
        if (c->state != State::Up) until(c->deadline);
        else if (c->callerReads) until(LeaseEnd());
      }
      // Ticks while writes were made to wait since the last tick.
      if (s.ticking && s.deferred == s.deferredSeen) s.ticking = false;
      if (s.ticking) {
        s.deferredSeen = s.deferred;
        timeoutMs = std::min(timeoutMs, kTickMs);
      }
    }
    int n = epoll_wait(s.epfd, evs, 64, timeoutMs);
    std::vector<Taken> reads;
    std::vector<std::shared_ptr<Conn>> writes, woken;
    uint64_t gen;
    {
      std::lock_guard lk(s.mu);
      gen = s.generation.load();
      for (int i = 0; i < n; ++i) {
        if (evs[i].data.u64 == 0) {
          uint64_t v;
          (void)!::read(s.wakefd, &v, sizeof v);
          continue;
        }
        auto c = Find(evs[i].data.u64);
        if (!c || c->fd < 0) continue;
        c->armed = 0;  // the one-shot registration has reported
        woken.push_back(c);
        uint32_t e = evs[i].events;
        if (c->state == State::Connecting) {
          if (e & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == 0 && !(e & EPOLLERR)) {
              ConnectedUp(c);
            } else {
              c->lastError = err ? err : ECONNREFUSED;
              epoll_ctl(s.epfd, EPOLL_CTL_DEL, c->fd, nullptr);
              ::close(c->fd);
              c->fd = -1;
              TryNextAddress(c);
            }
          }
          continue;
        }
        // Input of a socket the dispatching thread reads is left to it.
        if ((e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !c->reading && !c->callerReads) TakeRead(reads, c);
        if (e & EPOLLOUT) writes.push_back(c);
      }
    }
    if (!reads.empty()) ReadTaken(reads, gen);
    for (auto& c : writes)
      if (!c->ended) Flush(c);
    FlushQueued();  // what waits since a write outside a dispatch
    std::lock_guard lk(s.mu);
    for (auto& c : woken) Arm(*c);  // renews what the reports above did not
    while (!s.pendingCloses.empty()) {
      auto [sid, ec] = s.pendingCloses.front();
      s.pendingCloses.pop_front();
      if (auto c = Find(sid)) End(c, ec);
    }
    while (!s.pendingConnects.empty()) {
      auto c = Find(s.pendingConnects.front());
      s.pendingConnects.pop_front();
      if (c && c->state == State::Resolving) TryNextAddress(c);
    }
    auto now = Clock::now();
    std::vector<std::shared_ptr<Conn>> late;
    for (auto& [sid, c] : s.conns) {
      if (c->state != State::Up && now >= c->deadline) late.push_back(c);
      if (c->callerReads && now >= LeaseEnd()) {
        c->callerReads = false;  // the dispatching thread stopped reading: input is the I/O thread's again
        Arm(*c);
      }
    }
    for (auto& c : late) {
      c->state = State::Connecting;
      End(c, ETIMEDOUT);
    }
  }
}

void ReapResolvers(bool all) {
  auto& rs = S().resolvers;
  for (auto it = rs.begin(); it != rs.end();) {
    if (all || it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = rs.erase(it);
    } else {
      ++it;
    }
  }
}

void Resolve(uint64_t sid, std::string host, std::string port, std::shared_ptr<std::atomic<bool>> done) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  {
    std::lock_guard lk(S().mu);
    auto c = Find(sid);
    if (c && c->state == State::Resolving && !S().stopping.load()) {
      if (rc != 0 || !res) {
        c->state = State::Connecting;
        End(c, NETIO_EC_RESOLVE);
        Print(kLogE, "[netio] cannot resolve " + host + ": " + gai_strerror(rc));
      } else {
        for (addrinfo* a = res; a; a = a->ai_next) {
          sockaddr_storage ss{};
          std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
          c->addrs.push_back(ss);
          c->addrLens.push_back(a->ai_addrlen);
        }
        S().pendingConnects.push_back(sid);
        Wake();
      }
    }
  }
  if (res) freeaddrinfo(res);
  done->store(true);
}

}  // namespace

extern "C" {

void netio_init_globals(netio_print_fn print) { S().print.store(print); }
void netio_set_print_fn(netio_print_fn print) { S().print.store(print); }

void netio_start(int32_t channel_count, netio_event_fn on_event) {
  Service& s = S();
  std::lock_guard lk(s.mu);
  if (s.running) return;
  s.channels.assign(static_cast<size_t>(std::max(0, channel_count)), Channel{});
  s.onEvent = on_event;
  s.events.clear();
  s.eventCount.store(0);
  s.stopping.store(false);
  s.epfd = epoll_create1(EPOLL_CLOEXEC);
  s.wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  epoll_ctl(s.epfd, EPOLL_CTL_ADD, s.wakefd, &ev);
  s.running = true;
  s.io = std::thread(IoLoop);
}

void netio_set_option(int32_t opt, const char* str_param) {
  Service& s = S();
  std::lock_guard lk(s.mu);
  std::vector<std::string> f = Fields(str_param);
  long long v[5] = {0, 0, 0, 0, 0};
  auto channel = [&](Channel*& out) {
    long long idx;
    if (f.empty() || !ToInt(f[0], idx) || idx < 0 || idx >= static_cast<long long>(s.channels.size())) {
      Print(kLogE, "[netio] option " + std::to_string(opt) + ": no channel '" + (f.empty() ? "" : f[0]) + "'");
      return false;
    }
    out = &s.channels[static_cast<size_t>(idx)];
    return true;
  };
  Channel* ch = nullptr;
  switch (opt) {
    case kOptRemoteEndpoint:
      if (f.size() >= 3 && channel(ch)) {
        ch->host = f[1];
        ch->port = f[2];
      }
      break;
    case kOptRemoteHost:
      if (f.size() >= 2 && channel(ch)) ch->host = f[1];
      break;
    case kOptRemotePort:
      if (f.size() >= 2 && channel(ch)) ch->port = f[1];
      break;
    case kOptLfbfdParams:
      if (f.size() >= 5 && channel(ch)) {
        bool ok = true;
        for (int i = 1; i < 5; ++i) ok = ok && ToInt(f[static_cast<size_t>(i)], v[i]);
        // The length field must lie inside the largest frame.
        if (!ok || v[1] <= 0 || v[2] < 0 || !(v[3] == 1 || v[3] == 2 || v[3] == 4 || v[3] == 8) ||
            v[2] > v[1] - v[3]) {
          Print(kLogE, std::string("[netio] bad framing parameters: ") + (str_param ? str_param : ""));
          break;
        }
        ch->framing = Framing{true, static_cast<size_t>(v[1]), static_cast<size_t>(v[2]), static_cast<size_t>(v[3]), v[4]};
      }
      break;
    case kOptConnectTimeout: {
      char* end = nullptr;
      double secs = std::strtod(f[0].c_str(), &end);
      if (end != f[0].c_str() && secs > 0) s.connectTimeoutMs = static_cast<int>(secs * 1000);
      break;
    }
    case kOptTcpKeepalive:
      s.keepalive = !f.empty() && f[0] != "0" && !f[0].empty();
      break;
    default:
      Print(kLogD, "[netio] option " + std::to_string(opt) + " ignored");
  }
}

void netio_open(int32_t cindex, int32_t cmask) {
  Service& s = S();
  std::lock_guard lk(s.mu);
  if (!s.running) return;
  ReapResolvers(false);
  if (cindex < 0 || cindex >= static_cast<int32_t>(s.channels.size())) {
    Emit(NETIO_EK_CONNECT_RESPONSE, NETIO_EC_BAD_CHANNEL, cindex, 0);
    return;
  }
  Channel& ch = s.channels[static_cast<size_t>(cindex)];
  if (cmask != 5) Print(kLogE, "[netio] channel kind " + std::to_string(cmask) + " is served as a TCP client");
  if (auto old = Find(ch.current)) End(old, NETIO_EC_CLOSED);
  if (ch.host.empty() || ch.port.empty()) {
    Emit(NETIO_EK_CONNECT_RESPONSE, NETIO_EC_BAD_CHANNEL, cindex, 0);
    return;
  }
  auto c = std::make_shared<Conn>();
  c->sid = s.nextSid++;
  c->cidx = cindex;
  c->framing = ch.framing;
  c->deadline = Clock::now() + std::chrono::milliseconds(s.connectTimeoutMs);
  s.conns[c->sid] = c;
  ch.current = c->sid;
  auto done = std::make_shared<std::atomic<bool>>(false);
  s.resolvers.push_back({std::thread(Resolve, c->sid, ch.host, ch.port, done), done});
  Wake();  // the I/O thread re-computes its deadline
}

void netio_close(int32_t cindex) {
  Service& s = S();
  std::lock_guard lk(s.mu);
  if (!s.running || cindex < 0 || cindex >= static_cast<int32_t>(s.channels.size())) return;
  uint64_t sid = s.channels[static_cast<size_t>(cindex)].current;
  if (Find(sid)) {
    s.pendingCloses.emplace_back(sid, NETIO_EC_CLOSED);
    Wake();
  }
}

void netio_close_handle(netio_session_t sid) {
  Service& s = S();
  std::lock_guard lk(s.mu);
  if (s.running && Find(sid)) {
    s.pendingCloses.emplace_back(sid, NETIO_EC_CLOSED);
    Wake();
  }
}

void netio_write(netio_session_t sid, const uint8_t* bytes, int32_t len) { netio_write2(sid, bytes, len, nullptr, 0); }

void netio_write2(netio_session_t sid, const uint8_t* head, int32_t head_len, const uint8_t* body, int32_t body_len) {
  if (!head || head_len < 0) head_len = 0;
  if (!body || body_len < 0) body_len = 0;
  if (head_len == 0 && body_len == 0) return;
  Service& s = S();
  std::shared_ptr<Conn> now;  // flushed at once: enough is queued
  {
    std::lock_guard lk(s.mu);
    auto c = Find(sid);
    if (!c || c->state != State::Up || c->fd < 0) return;  // an ended or unknown session: dropped
    try {
      c->outBuf.insert(c->outBuf.end(), head, head + head_len);
      c->outBuf.insert(c->outBuf.end(), body, body + body_len);
    } catch (const std::bad_alloc&) {
      End(c, ENOMEM);
      return;
    }
    // Outside a dispatch the bytes go out at once, unless the connection sent
    // within the coalescing window: then they wait for the next dispatch or
    // the I/O thread's next tick, whichever comes first.
    const bool later = gDispatching > 0 || Clock::now() < c->lastSend + kCoalesce;
    if (!later || c->outBuf.size() - c->outSent >= kFlushAt) {
      now = c;
    } else {
      if (!c->queued) {
        c->queued = true;
        s.flushList.push_back(sid);
        s.flushPending.store(true, std::memory_order_release);
      }
      if (gDispatching == 0) {
        ++s.deferred;
        if (!s.ticking) {
          s.ticking = true;
          Wake();
        }
      }
    }
  }
  if (now) Flush(now);
}

uint32_t netio_tcp_rtt(netio_session_t sid) {
  Service& s = S();
  std::shared_ptr<Conn> c;
  int fd;
  {
    std::lock_guard lk(s.mu);
    c = Find(sid);
    if (!c || c->state != State::Up || c->fd < 0) return 0;
    ++c->users;
    fd = c->fd;
  }
  tcp_info info{};
  socklen_t len = sizeof info;
  bool ok = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0;
  std::lock_guard lk(s.mu);
  Release(*c);
  if (!ok || c->ended) return 0;
  return info.tcpi_rtt > 0 ? info.tcpi_rtt : 1;  // microseconds; an up connection never answers 0
}

namespace {

// Hands out up to `budget` queued events; returns how many it took.
size_t DeliverQueued(size_t budget) {
  Service& s = S();
  if (s.eventCount.load(std::memory_order_acquire) == 0) return 0;
  std::vector<Event> batch;
  netio_event_fn cb;
  uint64_t gen;
  {
    std::lock_guard lk(s.mu);
    if (!s.running || s.events.empty()) return 0;
    const size_t n = std::min(s.events.size(), budget);
    batch.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(s.events.front()));
      s.events.pop_front();
    }
    s.eventCount.store(s.events.size(), std::memory_order_release);
    cb = s.onEvent;
    gen = s.generation.load();
  }
  ++gDispatching;
  struct Depth {
    ~Depth() { --gDispatching; }
  } depth;
  for (const Event& e : batch) {
    if (!cb || s.generation.load() != gen) break;  // stopped from a callback: nothing more
    cb(e.emask, e.cidx, e.sid, e.bytes.data(), static_cast<int32_t>(e.bytes.size()));
  }
  return batch.size();
}

// The sockets the dispatching thread has taken for one read-and-deliver pass.
// Whatever way the pass ends (a callback may stop the service or throw), the
// roles go back under the lock, a connection whose stream ended or broke
// ends after its remaining whole frames are queued, and the I/O thread's
// registrations are renewed.
struct CallerPass {
  std::vector<Taken> taken;
  std::vector<int> ends;  // per socket: the error code that ends it, -1 while it goes on
  uint64_t gen = 0;
  ~CallerPass() {
    Service& s = S();
    std::lock_guard lk(s.mu);
    const bool live = s.generation.load() == gen;
    for (size_t i = 0; i < taken.size(); ++i) {
      const std::shared_ptr<Conn>& c = taken[i].c;
      c->reading = false;
      Release(*c);
      if (ends[i] >= 0 && live && !c->ended) {
        std::vector<Event> rest;
        try {
          CutFrames(c, rest);
        } catch (const std::bad_alloc&) {
        }
        for (Event& e : rest) s.events.push_back(std::move(e));
        End(c, ends[i]);
      }
      Arm(*c);
    }
    s.eventCount.store(s.events.size(), std::memory_order_release);
  }
};

// The dispatching thread reads the open sockets itself: one poll without
// waiting, reads until a socket has nothing more, and the whole frames go to
// the callback straight from the receive buffer, at most `budget` of them.
// Frames beyond the budget stay in the buffer, in front of what arrives
// later. Runs only while no event waits in the queue, so nothing queued
// before comes after these frames; the sockets' input is the dispatching
// thread's until its lease ends.
void ReadOnCaller(size_t budget, Clock::time_point now) {
  Service& s = S();
  thread_local Clock::time_point quietUntil{};
  // A dispatch right after one that found nothing does not ask again.
  if (now < quietUntil) return;
  CallerPass pass;
  netio_event_fn cb;
  {
    std::lock_guard lk(s.mu);
    if (!s.running || !s.events.empty()) return;
    cb = s.onEvent;
    pass.gen = s.generation.load();
    for (auto& [sid, c] : s.conns)
      if (c->state == State::Up && c->fd >= 0 && !c->reading) {
        c->callerReads = true;
        TakeRead(pass.taken, c);
      }
    pass.ends.assign(pass.taken.size(), -1);
  }
  quietUntil = now + kQuiet;
  if (pass.taken.empty() || !cb) return;
  // Asked first without the socket's lock, which the kernel's delivery into
  // the socket takes too: a dispatch that finds nothing costs no contention.
  std::vector<pollfd> fds(pass.taken.size());
  for (size_t i = 0; i < fds.size(); ++i) fds[i] = {pass.taken[i].fd, POLLIN | POLLRDHUP, 0};
  if (::poll(fds.data(), fds.size(), 0) < 0) return;
  ++gDispatching;
  struct Depth {
    ~Depth() { --gDispatching; }
  } depth;
  for (size_t i = 0; i < pass.taken.size(); ++i) {
    Conn& c = *pass.taken[i].c;
    int& end = pass.ends[i];
    bool more = fds[i].revents != 0;
    if (more || c.in.Size() > 0) quietUntil = {};
    for (;;) {
      int64_t n = 0;
      while (budget > 0 && (n = NextFrame(c)) > 0) {
        --budget;
        // Taken off the buffer first, so that a callback that throws does not
        // get it again; the bytes stay where they are until the next read.
        const uint8_t* frame = c.in.Begin();
        c.in.Consume(static_cast<size_t>(n));
        cb(Mask(NETIO_EK_PACKET, 0), c.cidx, c.sid, frame, static_cast<int32_t>(n));
        if (s.generation.load() != pass.gen) return;  // stopped from a callback: nothing more
        if (c.ended) break;  // closed from a callback: its frames are dropped
      }
      if (c.ended) break;
      if (n < 0) {
        end = NETIO_EC_FRAME_TOO_LARGE;
        break;
      }
      if (end >= 0 || budget == 0 || !more) break;
      end = RecvOnce(c, pass.taken[i].fd, more);
    }
    c.in.Trim();
  }
}

}  // namespace

void netio_dispatch(int32_t count) {
  Service& s = S();
  const bool outer = gDispatching == 0;
  if (outer) FlushQueued();
  if (count <= 0) return;
  size_t budget = static_cast<size_t>(count);
  if (outer) {
    const auto now = Clock::now();
    s.lastDispatch.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                         std::memory_order_relaxed);
    budget -= DeliverQueued(budget);
    if (budget > 0) ReadOnCaller(budget, now);
    FlushQueued();  // what the callbacks wrote
  } else {
    DeliverQueued(budget);
  }
}

void netio_stop(void) {
  Service& s = S();
  {
    std::lock_guard lk(s.mu);
    if (!s.running) return;
    s.stopping.store(true);
    Wake();
  }
  if (s.io.joinable()) s.io.join();
  ReapResolvers(true);
  std::lock_guard lk(s.mu);
  for (auto& [sid, c] : s.conns) {
    c->ended = true;
    if (c->fd < 0) continue;
    if (c->users > 0) {
      c->closePending = true;  // another thread still reads or sends on it
    } else {
      ::close(c->fd);
      c->fd = -1;
    }
  }
  s.conns.clear();
  s.pendingConnects.clear();
  s.flushList.clear();
  s.flushPending.store(false);
  s.deferred = s.deferredSeen = 0;
  s.ticking = false;
  s.generation.fetch_add(1);
  s.pendingCloses.clear();
  s.events.clear();
  s.eventCount.store(0);
  s.channels.clear();
  s.onEvent = nullptr;
  ::close(s.epfd);
  ::close(s.wakefd);
  s.epfd = s.wakefd = -1;
  s.running = false;
}

void netio_memcpy(void* dst, const void* src, uint32_t length) {
  if (dst && src && length) std::memmove(dst, src, length);
}

void netio_set_resolv_fn(netio_resolv_fn fn) {
  std::lock_guard lk(S().mu);
  S().resolv = fn;
}

int64_t netio_highp_time(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // extern "C"
