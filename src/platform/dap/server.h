// The debugger's connection: a TCP listener on 127.0.0.1 and one client at a
// time, served by a socket thread of its own. That thread reads and frames
// the client's messages and queues its requests for the main thread; the
// main thread (and the log, from any thread) queues what goes back, which
// the socket thread writes. A second client gets an error response to its
// first request and is closed; a client that breaks the framing is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace dap {

class Server {
 public:
  struct Incoming {
    enum class Kind { Connected, Request, Disconnected };
    Kind kind = Kind::Request;
    nlohmann::json request;  // Request: an object with "seq" and "command"
  };
  // Called on the socket thread: a "pause" request arrived (it is queued as
  // well), and about every 100 ms.
  struct Hooks {
    std::function<void()> pause, tick;
  };

  // Listens on 127.0.0.1:port, 0 for any free port; throws std::runtime_error.
  Server(int port, Hooks hooks);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  // Main thread: the next incoming item, waiting up to `wait` for one.
  bool Take(Incoming& out, std::chrono::milliseconds wait);
  bool HasIncoming() const { return incomingCount_.load(std::memory_order_acquire) != 0; }
  // Any thread: a response or event for the connected client, numbered here;
  // dropped when no client is connected.
  void Send(nlohmann::json msg);
  // Writes out what is queued (up to `wait`) and closes the client.
  void CloseClient(std::chrono::milliseconds wait);

 private:
  struct Peer;
  void Run();
  void Wake();
  void Queue(Incoming in);
  void Drop(bool notify);

  int port_ = 0;
  int listenFd_ = -1, wakeFd_ = -1;
  Hooks hooks_;
  std::atomic<bool> stop_{false};

  std::mutex inMu_;
  std::condition_variable inCv_;
  std::deque<Incoming> incoming_;
  std::atomic<size_t> incomingCount_{0};

  std::mutex outMu_;
  std::condition_variable outCv_;
  std::string out_;           // framed, for the client
  bool connected_ = false;    // a client is there (outMu_)
  bool closeWanted_ = false;  // CloseClient: close once out_ is written
  int64_t seq_ = 0;

  int clientFd_ = -1;  // socket thread
  std::thread thread_;
};

}  // namespace dap
