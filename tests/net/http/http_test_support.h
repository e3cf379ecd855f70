// Servers for the HTTP tests, all on loopback: nginx in a scratch prefix,
// and a small in-test server whose answers can be made to fail.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace httptest {

// Supplies the HTTP tests with loopback servers, throwaway certificates and a fixture that runs
// frames while a test waits. The nginx wrapper picks ports, writes a config, starts a child
// process and returns once each port accepts connections. The in-test server stays in the process:
// an acceptor thread hands each connection to a worker, which parses the request, records it, asks
// the planner for an answer and sends it with the faults asked for. The records are shared between
// threads under a mutex. Frames run on the test's own thread, so a test sees progress only while
// it is inside RunUntil or RunFor.
inline int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The port is no longer held when the caller gets it, so another process may take it first.
  // Nginx allows for that by trying again.
  return ntohs(a.sin_port);
}

// True as soon as the connection is accepted; nothing is sent, so it shows only that something
// listens on the port.
inline bool CanConnect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Returns 0 on success. The redirection is added to the end of the text, so pass one plain
// command.
inline int Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Test certificates made with the openssl command: a CA, a server
// certificate it signed for 127.0.0.1, one it signed for another host, and a
// self-signed one for 127.0.0.1.
struct Certs {
  std::string dir, ca, caKey, good, goodKey, wrongHost, wrongHostKey, self, selfKey;
  explicit Certs(const std::string& d) : dir(d) {
    std::filesystem::create_directories(d);
    ca = d + "/ca.pem", caKey = d + "/ca.key";
    good = d + "/good.pem", goodKey = d + "/good.key";
    wrongHost = d + "/other.pem", wrongHostKey = d + "/other.key";
    self = d + "/self.pem", selfKey = d + "/self.key";
    // With -nodes the keys are written unencrypted, so openssl and nginx never stop to ask for a
    // passphrase.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The CA has to exist before the Leaf calls, which sign with its certificate and key.
    Check(Run("openssl req -x509 " + ec + " -keyout " + caKey + " -out " + ca +
              " -days 2 -subj /CN=GcTestCA -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign"));
    Leaf(good, goodKey, "IP:127.0.0.1,DNS:localhost");
    Leaf(wrongHost, wrongHostKey, "DNS:other.invalid");
    Check(Run("openssl req -x509 " + ec + " -keyout " + selfKey + " -out " + self +
              " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"));
  }
  // Makes a key with a signing request, then has the CA sign it. The host names go through an
  // extension file given to the signing step, because openssl x509 does not copy extensions from
  // the request by default.
  void Leaf(const std::string& cert, const std::string& key, const std::string& san) {
    std::string csr = cert + ".csr", ext = cert + ".ext";
    testenv::WriteFile(ext, "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
    Check(Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key + " -out " +
              csr + " -subj /CN=server"));
    Check(Run("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + caKey + " -CAcreateserial -out " +
              cert + " -days 2 -extfile " + ext));
  }
  // A failed command throws, so a Certs object that exists has all its files.
  static void Check(int rc) {
    if (rc != 0) throw std::runtime_error("openssl failed");
  }
};

// nginx serving `root` on a free loopback port, logging every request's
// method, URI, query, Range and Content-type to access.log. With certificates,
// three HTTPS ports: self-signed, CA-signed for 127.0.0.1, CA-signed for another host.
class Nginx {
 public:
  Nginx(const std::string& prefix, const std::string& root, const Certs* certs = nullptr)
      : prefix_(prefix), root_(root) {
    // The config places nginx's temporary directories below this one, so it must exist before the
    // start.
    std::filesystem::create_directories(prefix + "/tmp");
    // A start can fail because the chosen port was taken in the meantime; each attempt picks new
    // ports. The count stays below three, and pid_ becomes positive only on success.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) Start(certs);
    if (pid_ <= 0) throw std::runtime_error("nginx did not start: " + testenv::ReadFile(prefix + "/error.log"));
  }
  // Waits for the process to end after the signal, so it is reaped and its ports are closed before
  // the destructor returns.
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  // The three HTTPS ports stay 0 when no certificates are given.
  int port = 0, selfPort = 0, goodPort = 0, wrongHostPort = 0;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string Log() const { return testenv::ReadFile(prefix_ + "/access.log"); }
  // The logged lines for `path`.
  std::vector<std::string> Requests(const std::string& path) const {
    std::vector<std::string> out;
    std::string log = Log();
    size_t b = 0;
    while (b < log.size()) {
      size_t e = log.find('\n', b);
      if (e == std::string::npos) e = log.size();
      std::string line = log.substr(b, e - b);
      // The spaces on both sides make this a match on the whole path: "/a" does not find a line
      // for "/ab". The log holds the query in a separate field, so pass the path without it.
      if (line.find(" " + path + " ") != std::string::npos) out.push_back(line);
      b = e + 1;
    }
    return out;
  }

 private:
  void Start(const Certs* certs) {
    port = FreePort();
    std::string p = prefix_;
    // Without a master process or daemon mode, nginx keeps running as the forked child itself, so
    // the pid from fork is the one to signal and wait for.
    std::string conf = "master_process off;\ndaemon off;\nerror_log " + p + "/error.log;\npid " + p +
                       "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
                       "  log_format gc '$request_method $uri $args range=[$http_range] ct=[$http_content_type]';\n"
                       "  access_log " + p + "/access.log gc;\n"
                       "  client_body_temp_path " + p + "/tmp/body;\n  proxy_temp_path " + p + "/tmp/proxy;\n"
                       "  fastcgi_temp_path " + p + "/tmp/fcgi;\n  uwsgi_temp_path " + p + "/tmp/uwsgi;\n"
                       "  scgi_temp_path " + p + "/tmp/scgi;\n  sendfile on;\n"
                       "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root_ + ";\n"
                       "    location = /echo { default_type text/plain; return 200 \"$args\"; }\n  }\n";
    std::vector<int> ports{port};
    if (certs) {
      // All ports are chosen before the config is written, and each is added to the list that the
      // readiness loop probes.
      selfPort = FreePort(), goodPort = FreePort(), wrongHostPort = FreePort();
      auto tls = [&](int port, const std::string& c, const std::string& k) {
        return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n    ssl_certificate " + c +
               ";\n    ssl_certificate_key " + k + ";\n    location / { default_type text/plain; return 200 \"secure\"; }\n  }\n";
      };
      conf += tls(selfPort, certs->self, certs->selfKey) + tls(goodPort, certs->good, certs->goodKey) +
              tls(wrongHostPort, certs->wrongHost, certs->wrongHostKey);
      ports.insert(ports.end(), {selfPort, goodPort, wrongHostPort});
    }
    conf += "}\n";
    testenv::WriteFile(p + "/nginx.conf", conf);
    pid_t pid = ::fork();
    // The child sends its output to /dev/null and becomes nginx. If exec fails, _exit ends it
    // without running the test program's exit handlers, and the parent sees the exit in its next
    // poll.
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), (char*)nullptr);
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to ten seconds. If the child exits early or the time runs out, pid_
    // stays -1 and the constructor may try again; on a timeout the child is killed and reaped
    // first.
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) return;  // exited: port taken or bad config
      bool all = true;
      for (int pt : ports) all = all && CanConnect(pt);
      if (all) {
        // Stored only when all ports accept, so a positive pid_ means a server that was ready.
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::string prefix_, root_;
  pid_t pid_ = -1;
};

// One request as the in-test server saw it.
struct Seen {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Ignores case and returns the first match, so "Content-type" also finds "Content-Type". An
  // absent header gives nullopt, while one sent without a value gives an empty string.
  std::optional<std::string> Header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
  }
};

// How the in-test server answers one request.
struct Plan {
  int status = 200;
  std::string body;                 // the whole content
  std::string eTag;                 // "" sends none
  bool acceptRanges = true;         // "Accept-Ranges: bytes", and Range honoured
  bool ignoreRange = false;         // announces ranges but answers 200 with everything
  long servedFrom = -1;             // answers a Range with the bytes from here instead
  long dropAfter = -1;              // close after this many body bytes
  int stallMs = 0;                  // wait before the answer
  std::vector<std::pair<std::string, std::string>> extraHeaders;
};

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1; `plan` decides
// each answer from the request.
class FaultServer {
 public:
  using Planner = std::function<Plan(const Seen&)>;
  // The socket is already listening when the thread starts, so Url can be used as soon as the
  // constructor returns.
  explicit FaultServer(Planner plan) : plan_(std::move(plan)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 32);
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The order matters: stop_ cuts stalls short, the shutdown wakes the blocked accept, and joining
  // the acceptor first means workers_ can no longer grow while it is walked. The workers are
  // joined without holding mu_, which they need to record a request.
  ~FaultServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy made under the lock, since workers may still be adding requests.
  std::vector<Seen> Requests() {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  void Accept() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard lk(mu_);
      // Finished workers stay in the list until destruction, so this limits the connections over
      // the server's whole life, not those open at one time.
      if (workers_.size() > 200) {  // bounded
        ::close(c);
        continue;
      }
      workers_.emplace_back([this, c] { Serve(c); });
    }
  }

  // Repeats because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
  // away into a false return instead of a SIGPIPE that would end the test process.
  static bool SendAll(int c, const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  void Serve(int c) {
    // A client that goes silent gives up its worker after five seconds per read, so the
    // destructor's join cannot hang on it.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[8192];
    size_t end;
    // One read may bring the end of the headers and part of the body together, so everything is
    // kept in one buffer and split afterwards.
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(c);
      in.append(buf, static_cast<size_t>(n));
    }
    Seen s;
    std::string head = in.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // Splits at the first and last space: "GET /text?a=1 HTTP/1.1" has them at 3 and 13, giving
    // the method "GET" and the nine characters "/text?a=1".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    s.method = first.substr(0, sp1);
    s.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        s.headers.emplace_back(line.substr(0, colon), v);
      }
      pos = e + 2;
    }
    // Without a Content-Length nothing more is read, and the body is whatever came in with the
    // headers.
    size_t want = 0;
    if (auto cl = s.Header("Content-Length")) want = std::stoul(*cl);
    s.body = in.substr(end + 4);
    while (s.body.size() < want) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      s.body.append(buf, static_cast<size_t>(n));
    }
    {
      // Recorded before the answer goes out, so a client that has its response can already find
      // its request in Requests(). The lock ends here so that a slow plan or stall does not block
      // the acceptor.
      std::lock_guard lk(mu_);
      seen_.push_back(s);
    }
    // Runs on the worker's thread, possibly several at once, so a planner that changes captured
    // state must synchronise it.
    Plan p = plan_(s);
    // Waits in steps of 10 ms so that the destructor can interrupt a long stall.
    for (int waited = 0; waited < p.stallMs && !stop_; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t from = 0;
    int status = p.status;
    auto range = s.Header("Range");
    if (status == 200 && range && p.acceptRanges && !p.ignoreRange && range->rfind("bytes=", 0) == 0) {
      // Only the start of the range counts: "bytes=4-" and "bytes=4-5" both give 4, and the answer
      // runs to the end of the body.
      from = std::stoul(range->substr(6));
      if (p.servedFrom >= 0) from = static_cast<size_t>(p.servedFrom);
      // With a ten-byte body, a start of 4 gives 206, six bytes of content and "bytes 4-9/10"; a
      // start of 10 gives 416 with no content.
      status = from < p.body.size() ? 206 : 416;
    }
    std::string content = status == 416 ? std::string() : p.body.substr(std::min(from, p.body.size()));
    // Codes not named here get the reason "Error", which the tests then see in failure messages,
    // as in "HTTP/1.1 500 Error".
    std::string reason = status == 200 ? "OK" : status == 206 ? "Partial Content" : status == 404 ? "Not Found"
                         : status == 416 ? "Range Not Satisfiable" : "Error";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\n";
    out += "Content-Length: " + std::to_string(content.size()) + "\r\n";
    if (!p.eTag.empty()) out += "ETag: " + p.eTag + "\r\n";
    if (p.acceptRanges) out += "Accept-Ranges: bytes\r\n";
    if (status == 206)
      out += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(p.body.size() - 1) + "/" +
             std::to_string(p.body.size()) + "\r\n";
    for (auto& [k, v] : p.extraHeaders) out += k + ": " + v + "\r\n";
    out += "\r\n";
    bool ok = SendAll(c, out.data(), out.size());
    // A HEAD request gets the same headers, including the full length, but no content.
    if (ok && s.method != "HEAD") {
      size_t n = content.size();
      // The header has already promised the full length, so stopping early makes the client see a
      // broken transfer. A limit at or above the content size changes nothing.
      if (p.dropAfter >= 0 && static_cast<size_t>(p.dropAfter) < n) n = static_cast<size_t>(p.dropAfter);
      SendAll(c, content.data(), n);
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  Planner plan_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards seen_, and workers_ while the acceptor is running.
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// The same seed gives the same bytes, so a test can rebuild the expected content instead of
// storing it.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& ch : s) ch = static_cast<char>(rng() & 0xFF);
  return s;
}

// A runtime plus helpers to run frames until something holds.
class NetTest : public testenv::EngineTest {
 protected:
  // Runs frames until `done` holds or `seconds` pass; true when it held.
  bool RunUntil(const std::function<bool()>& done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first frame, so one that already holds runs no frame at
    // all.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Each frame is given a fixed step of 1/60 while the deadline follows the real clock, so the
      // two do not advance together. The short sleep leaves time for the server threads.
      rt().RunFrame(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Frames for a while, for what must not happen.
  void RunFor(double seconds) {
    // Always uses up the whole time, since an absence can only be checked after waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      rt().RunFrame(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

}  // namespace httptest
