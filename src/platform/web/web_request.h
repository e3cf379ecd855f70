// The engine's web-request facility: HTTP GET, HEAD and POST run by one
// transfer thread; completions, received chunks and announced lengths are
// delivered on the main thread through the queue of the runtime that sent
// the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/replay/replay.h"

namespace web {

using Bytes = std::vector<uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The value of the first header named `name`, compared without case.
std::optional<std::string> FindHeader(const HeaderList& headers, std::string_view name);

enum class Result {
  InProgress,
  Success,
  ConnectionError,      // no answer: connection, name resolution, TLS, time-out, abort
  ProtocolError,        // an answer with status 400 or above
  DataProcessingError,  // the download receiver refused the data
};

// What the certificate handler is shown of an HTTPS server: the chain as the
// server sent it (DER, the server's own certificate first) and the host name
// of the URL being fetched.
struct CertificateData {
  std::vector<Bytes> chain;
  std::string host;
};

// Decides whether a server certificate is accepted. Called on the transfer
// thread during the TLS handshake, so implementations must be thread-safe.
// Without a handler the facility applies the standard validation itself.
class CertificateHandler {
 public:
  virtual ~CertificateHandler() = default;
  virtual bool ValidateCertificate(const CertificateData& certificateData) = 0;
};

// Receives the body of a request. All calls come on the main thread.
class DownloadReceiver {
 public:
  virtual ~DownloadReceiver() = default;
  // A chunk of the body; false stops the transfer.
  virtual bool ReceiveData(const uint8_t* data, int64_t dataLength) = 0;
  // The length the answer announces (its Content-Length), before its body.
  virtual void ReceiveContentLengthHeader(uint64_t contentLength) { (void)contentLength; }
  // The body has ended (successfully or not).
  virtual void CompleteContent() {}
  virtual float GetProgress() { return 0; }
  virtual std::optional<Bytes> GetData() { return std::nullopt; }
  virtual std::string GetText() { return std::string(); }
};

// The trusted roots beyond the system's: every certificate of a PEM file.
// An empty path removes them. Returns false (and trusts none extra) when the
// file cannot be read or holds no certificate.
bool SetExtraCaFile(const std::string& path);
std::string ExtraCaFile();
// A snapshot of the extra roots (DER), and a number that changes with them.
std::vector<Bytes> ExtraCaCertificates();
uint64_t ExtraCaGeneration();

// Standard TLS server validation of a presented chain: a path to a trusted
// root (the system's and the extra ones), every certificate within its
// validity period, the server certificate issued for `host` (a name or an IP
// literal) and usable for TLS servers.
bool VerifyServerChain(const CertificateData& certificateData);

// The host part of a URL ("" when it has none); IPv6 literals without brackets.
std::string UrlHost(const std::string& url);

class Request : public std::enable_shared_from_this<Request> {
 public:
  using Completion = std::function<void(Request&)>;

  static std::shared_ptr<Request> Get(const std::string& url);
  static std::shared_ptr<Request> Head(const std::string& url);
  static std::shared_ptr<Request> Post(const std::string& url, Bytes body);

  Request(std::string method, std::string url);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // --- set-up, before Send ---
  // Appended in call order; a name given twice is sent twice. A name that is
  // not an HTTP token, or a value holding CR, LF or NUL, fails the request at
  // Send through its completion (a connection error naming the header).
  void SetRequestHeader(const std::string& name, const std::string& value);
  void SetBody(Bytes body) { body_ = std::move(body); }
  // Seconds for the whole request; 0 or below means none.
  void SetTimeout(int seconds) { timeout_ = seconds; }
  int Timeout() const { return timeout_; }
  // Without a receiver the body is kept in memory (Body/Text).
  void SetDownloadReceiver(std::shared_ptr<DownloadReceiver> r) { receiver_ = std::move(r); }
  void SetCertificateHandler(std::shared_ptr<CertificateHandler> h) { certHandler_ = std::move(h); }

  const std::string& Method() const { return method_; }
  const std::string& Url() const { return url_; }
  const HeaderList& RequestHeaders() const { return requestHeaders_; }

  // Starts the transfer; `done` runs once on the main thread when it ends.
  // Must be called on the main thread of a running runtime; a request is sent
  // at most once.
  void Send(Completion done);
  // Ends a transfer in flight: it completes as a connection error "Request aborted".
  void Abort();
  // Aborts and drops the completion and the receiver: nothing is called any more.
  void Dispose();

  // --- state ---
  bool IsSent() const { return sent_; }
  bool IsDone() const { return done_; }
  bool IsDisposed() const { return disposed_; }
  Result GetResult() const;
  // The final answer's status; 0 before one arrived.
  long ResponseCode() const;
  // Empty on success; the transport failure, or the status line of an HTTP error.
  std::string Error() const;
  // The final answer's headers in arrival order; names compared case-insensitively.
  std::optional<std::string> GetResponseHeader(const std::string& name) const;
  HeaderList ResponseHeaders() const;
  uint64_t DownloadedBytes() const;
  // Downloaded bytes over the announced length, 0 when unknown.
  float DownloadProgress() const;
  // The body when no receiver was set.
  const Bytes& Body() const { return body_in_; }
  // The body decoded as UTF-8 text, a byte-order mark dropped.
  std::string Text() const;

 private:
  friend class Client;
  friend struct Transfer;
  struct Event {
    bool isLength = false;
    uint64_t length = 0;
    Bytes data;
  };

  // Main thread: hands pending chunks to the receiver.
  void Deliver();
  // Main thread: the end of the transfer.
  void Complete();
  // Under a recording or a replay (web_replay.cpp): what a delivery hands
  // over and the final state, kept or taken from the recording; a reading
  // made before the request completed, likewise. Main thread.
  void RecordEvents(std::vector<Event>& events);
  void RecordFinal();
  std::string RecordRead(const std::function<std::string()>& read) const;
  bool Reads() const;  // a reading now goes through the recorder
  // Under a replay, Send keeps the request for the recording to serve.
  void ServeFromRecording();
  replay::Tag TagOf(replay::Door door) const { return {door, replayId_}; }

  const std::string method_, url_;
  HeaderList requestHeaders_;
  Bytes body_;
  int timeout_ = 0;
  std::shared_ptr<DownloadReceiver> receiver_;
  std::shared_ptr<CertificateHandler> certHandler_;
  Completion done_fn_;
  bool sent_ = false, done_ = false, disposed_ = false;

  // Shared with the transfer thread.
  mutable std::mutex mu_;
  Result result_ = Result::InProgress;
  long code_ = 0;
  std::string error_, statusLine_;
  HeaderList responseHeaders_;
  std::optional<uint64_t> announced_;
  std::vector<Event> pending_;
  size_t pendingBytes_ = 0;
  bool deliverPosted_ = false;
  bool paused_ = false;
  Bytes body_in_;
  std::atomic<uint64_t> downloaded_{0};
  std::atomic<int> cancel_{0};  // 1 aborted, 2 the receiver refused data
  std::atomic<bool> resume_{false};
  std::string refusal_;
  std::shared_ptr<void> queue_;  // the sending runtime's main-thread queue
  uint64_t replayId_ = 0;        // the request's number under a recording or a replay
};

}  // namespace web
