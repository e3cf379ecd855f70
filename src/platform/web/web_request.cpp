// The request API: requests, their results, and delivery on the main thread.
#include "platform/web/web_request.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/web/transfer.h"

namespace web {

// ------------------------------------------------------------------ requests

namespace {

bool IsTokenChar(unsigned char c) {
  // strchr also finds the terminating NUL of its string, so a zero byte would count as a token
  // character here; HeaderRefusal rules it out before calling.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Printable ASCII as it is, the rest as \xHH: safe to put in one line of text.
std::string Printable(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped as well, so an \x in the result can only come from an escape: a
    // line feed becomes \x0A and a backslash \x5C.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Why a header cannot be sent as given, or "" when it can: the name must be
// an HTTP token and the value must not end the line or the string early.
std::string HeaderRefusal(const std::string& name, const std::string& value) {
  bool token = !name.empty();
  for (unsigned char c : name) token = token && c != 0 && IsTokenChar(c);
  if (!token) return "Refused request header name \"" + Printable(name) + "\": it is not an HTTP token";
  // The explicit length of 3 keeps the NUL in the search set; a view made from the bare literal
  // would end before it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return "Refused request header \"" + name + "\": its value holds CR, LF or NUL";
  return {};
}

}  // namespace

std::shared_ptr<Request> Request::Get(const std::string& url) { return std::make_shared<Request>("GET", url); }

std::shared_ptr<Request> Request::Head(const std::string& url) { return std::make_shared<Request>("HEAD", url); }

std::shared_ptr<Request> Request::Post(const std::string& url, Bytes body) {
  auto r = std::make_shared<Request>("POST", url);
  r->SetBody(std::move(body));
  return r;
}

Request::Request(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

Request::~Request() = default;

void Request::SetRequestHeader(const std::string& name, const std::string& value) {
  requestHeaders_.emplace_back(name, value);
}

// Takes one of three ways: a refused header posts a failed completion, a replay serves the
// recording, and otherwise a curl transfer is built and handed to the transfer thread. The throws
// written here all come before sent_ is set, so after one of them IsSent still answers false.
void Request::Send(Completion done) {
  if (sent_) throw std::logic_error("The request has already been sent: " + url_);
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt) throw std::logic_error("No runtime to deliver the request to: " + url_);
  for (auto& [k, v] : requestHeaders_) {
    std::string refusal = HeaderRefusal(k, v);
    if (refusal.empty()) continue;
    // Nothing goes on the wire; the caller learns it the usual way.
    {
      std::lock_guard lk(mu_);
      result_ = Result::ConnectionError;
      error_ = std::move(refusal);
    }
    auto queue = rt->Queue();
    queue_ = queue;
    done_fn_ = std::move(done);
    sent_ = true;
    // Posted to the queue like other completions instead of calling done here. The captured shared
    // pointer keeps the request alive until Complete has run, even when the caller drops its own.
    queue->Post([req = shared_from_this()] { req->Complete(); });
    return;
  }
  if (replay::On()) {
    // The request as it would go out: compared under a replay, which sends nothing.
    replayId_ = replay::NextId(replay::Door::WebRequest);
    std::string out = method_ + " " + url_ + "\n";
    for (auto& [k, v] : requestHeaders_) out += k + ": " + v + "\n";
    out += "\n";
    out.append(body_.begin(), body_.end());
    // False means the recording answers, so no curl handle is made and the transfer thread never
    // sees this request.
    if (!replay::Outgoing(replay::Door::WebRequest, out)) {
      queue_ = rt->Queue();
      done_fn_ = std::move(done);
      sent_ = true;
      ServeFromRecording();
      return;
    }
  }
  auto t = std::make_unique<Transfer>();
  // The transfer shares ownership of the request, which keeps url_, body_ and the buffers behind
  // them alive while curl works.
  t->req = shared_from_this();
  t->queue = rt->Queue();
  t->cert = certHandler_;
  // Passed as a flag because receiver_ belongs to the main thread: Dispose and Complete clear it
  // without taking mu_.
  t->hasReceiver = receiver_ != nullptr;
  CURL* e = t->easy = curl_easy_init();
  if (!e) throw std::runtime_error("Cannot create a transfer for " + url_);
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes, so an answer cannot send the transfer on to a
  // file: or ftp: address.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L);
  // Keeps curl from using signals for its time-outs, which is needed when transfers run on a
  // thread of a larger process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Transfer::OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Each connection builds its own store, so extra roots never leak into a
  // store shared with other transfers.
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, Transfer::OnSslCtx);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
  if (certHandler_) {
    // A handler's decision holds for its own connection only.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    // FRESH_CONNECT keeps this request off a pooled connection; FORBID_REUSE keeps its own
    // connection from serving a later request.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // A resumed TLS session can skip sending the certificate chain, which would leave the handler
    // nothing to judge.
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  if (timeout_ > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
  // A body set on a HEAD or GET request is not sent: only the POST branch and the branch for other
  // methods pass body_ to curl.
  if (method_ == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method_ == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // curl does not copy POSTFIELDS, so body_ must stay unchanged until the transfer ends. An
    // empty vector may give a null pointer, which would make curl ask a read callback for the
    // body; the empty literal avoids that. The size set above lets a body hold zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.empty() ? "" : reinterpret_cast<const char*>(body_.data()));
  } else if (method_ != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
    // CUSTOMREQUEST replaces only the method word; POSTFIELDS is what makes curl send a body, so a
    // PUT with an empty body_ goes out without one.
    if (!body_.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body_.data()));
    }
  }
  for (auto& [k, v] : requestHeaders_) {
    // "Name;" is how an empty value is sent rather than the header removed.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    // curl_slist_append copies the line, so the local string may go; the list itself must outlive
    // the transfer, which is why t holds it.
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  queue_ = t->queue;
  done_fn_ = std::move(done);
  sent_ = true;
  StartTransfer(std::move(t));
}

void Request::Abort() {
  if (!sent_ || done_) return;
  int expected = 0;
  // Only the first reason to stop is kept: when the receiver has already refused data, cancel_
  // stays 2 and nobody is woken again. A replay has no transfer to wake.
  if (cancel_.compare_exchange_strong(expected, 1) && !replay::IsReplaying()) WakeTransfers();
}

// The transfer still ends through Complete, which marks the request done but returns before
// calling anything because disposed_ is set.
void Request::Dispose() {
  Abort();
  disposed_ = true;
  done_fn_ = nullptr;
  receiver_.reset();
}

Result Request::GetResult() const {
  auto read = [this] {
    std::lock_guard lk(mu_);
    return result_;
  };
  if (!Reads()) return read();
  // Recorded readings travel as text, so the enum goes through its integer value: Success is
  // written as "1" and cast back.
  return static_cast<Result>(std::stoi(RecordRead([&] { return std::to_string(static_cast<int>(read())); })));
}

long Request::ResponseCode() const {
  auto read = [this] {
    std::lock_guard lk(mu_);
    return code_;
  };
  if (!Reads()) return read();
  return std::stol(RecordRead([&] { return std::to_string(read()); }));
}

std::string Request::Error() const {
  auto read = [this] {
    std::lock_guard lk(mu_);
    return error_;
  };
  return Reads() ? RecordRead(read) : read();
}

std::optional<std::string> FindHeader(const HeaderList& headers, std::string_view name) {
  // Sizes are compared first because the strncasecmp alone would let a header "Content-Type-X"
  // match the name "Content-Type".
  for (auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  return std::nullopt;
}

std::optional<std::string> Request::GetResponseHeader(const std::string& name) const {
  auto read = [&] {
    std::lock_guard lk(mu_);
    return FindHeader(responseHeaders_, name);
  };
  if (!Reads()) return read();
  // The first character tells a missing header from an empty one: "-" reads back as nullopt, "="
  // as an empty string and "=abc" as abc.
  const std::string v = RecordRead([&] {
    auto h = read();
    return h ? "=" + *h : std::string("-");
  });
  if (v.empty() || v[0] != '=') return std::nullopt;
  return v.substr(1);
}

HeaderList Request::ResponseHeaders() const {
  auto read = [this] {
    std::lock_guard lk(mu_);
    return responseHeaders_;
  };
  if (!Reads()) return read();
  HeaderList out;
  const std::string v = RecordRead([&] {
    std::string b;
    for (auto& [k, x] : read()) b += k + '\0' + x + '\0';
    return b;
  });
  // Each pair is name, NUL, value, NUL. For a header A with value 1, at is 0, a is 1 and b is 3,
  // which gives the pair and moves at to 4. A pair without its second NUL ends the loop.
  for (size_t at = 0; at < v.size();) {
    const size_t a = v.find('\0', at), b = a == std::string::npos ? a : v.find('\0', a + 1);
    if (b == std::string::npos) break;
    out.emplace_back(v.substr(at, a - at), v.substr(a + 1, b - a - 1));
    at = b + 1;
  }
  return out;
}

uint64_t Request::DownloadedBytes() const {
  if (!Reads()) return downloaded_.load();
  return std::stoull(RecordRead([this] { return std::to_string(downloaded_.load()); }));
}

float Request::DownloadProgress() const {
  auto read = [this] {
    std::lock_guard lk(mu_);
    // An unknown or zero length answers 0, which also avoids dividing by zero. Otherwise 50 of 200
    // bytes gives 0.25, and 300 of 200 is capped at 1.
    if (!announced_ || *announced_ == 0) return 0.0f;
    double p = static_cast<double>(downloaded_.load()) / static_cast<double>(*announced_);
    return static_cast<float>(p > 1 ? 1 : p);
  };
  if (!Reads()) return read();
  return std::stof(RecordRead([&] {
    char buf[32];
    // Nine significant digits are enough for stof to restore the same float.
    std::snprintf(buf, sizeof buf, "%.9g", read());
    return std::string(buf);
  }));
}

std::string Request::Text() const {
  std::string s(body_in_.begin(), body_in_.end());
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  return s;
}

// Takes the whole batch under mu_ and calls the receiver after unlocking, since the receiver may
// read the request's state and those getters lock the same non-recursive mutex.
void Request::Deliver() {
  std::vector<Event> events;
  bool resume = false;
  {
    std::lock_guard lk(mu_);
    events.swap(pending_);
    pendingBytes_ = 0;
    deliverPosted_ = false;
    resume = paused_;
    paused_ = false;
  }
  if (replay::On()) RecordEvents(events);
  // A local reference keeps the receiver alive when one of its own calls disposes the request and
  // resets receiver_.
  std::shared_ptr<DownloadReceiver> rcv = receiver_;
  if (rcv && !disposed_ && cancel_.load() == 0) {
    for (Event& ev : events) {
      bool more = true;
      if (ev.isLength) {
        rcv->ReceiveContentLengthHeader(ev.length);
        continue;
      }
      try {
        more = rcv->ReceiveData(ev.data.data(), static_cast<int64_t>(ev.data.size()));
      } catch (const std::exception& e) {
        std::lock_guard lk(mu_);
        refusal_ = std::string("Receiving data failed: ") + e.what();
        more = false;
      }
      if (!more) {
        int expected = 0;
        // Changes cancel_ only from 0, so an abort made during the call keeps its 1. The rest of
        // the batch is then dropped and a paused transfer is not resumed.
        cancel_.compare_exchange_strong(expected, 2);
        if (!replay::IsReplaying()) WakeTransfers();
        return;
      }
    }
  }
  if (resume && !replay::IsReplaying()) {
    // Set before the wake-up, so the transfer thread finds the flag when it looks.
    resume_ = true;
    WakeTransfers();
  }
}

// Delivers what is still pending first, so the receiver has its last chunks before
// CompleteContent. done_ is set before the callbacks, so they see a finished request and an Abort
// from them does nothing.
void Request::Complete() {
  Deliver();
  if (replay::On()) RecordFinal();
  done_ = true;
  if (disposed_) return;
  std::shared_ptr<DownloadReceiver> rcv = std::move(receiver_);
  Completion fn = std::move(done_fn_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly; this also
  // releases what the completion captured once fn goes.
  done_fn_ = nullptr;
  if (rcv) rcv->CompleteContent();
  if (fn) fn(*this);
}

}  // namespace web
