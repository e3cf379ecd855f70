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

namespace web {

namespace {

// Bytes of received body waiting for the main thread before the transfer is
// paused; keeps a file download's memory flat when the frame loop lags.
constexpr size_t kMaxPending = 8u << 20;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// ------------------------------------------------------------ trusted roots

struct ExtraRoots {
  std::mutex mu;
  std::string path;
  std::vector<Bytes> certs;
  uint64_t generation = 0;
};

// Never destroyed: the transfer thread may still read them at exit.
ExtraRoots& Roots() {
  static auto* r = new ExtraRoots;
  return *r;
}

Bytes ToDer(X509* x) {
  int n = i2d_X509(x, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  i2d_X509(x, &p);
  return out;
}

X509* FromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// The system's roots plus the extra ones, rebuilt when the extra ones change.
class TrustStore {
 public:
  ~TrustStore() {
    if (store_) X509_STORE_free(store_);
  }
  // A new reference; the caller frees it.
  X509_STORE* Acquire() {
    std::lock_guard lk(mu_);
    uint64_t gen = ExtraCaGeneration();
    if (!store_ || gen != gen_) {
      if (store_) X509_STORE_free(store_);
      store_ = X509_STORE_new();
      X509_STORE_set_default_paths(store_);
      for (const Bytes& der : ExtraCaCertificates()) {
        if (X509* x = FromDer(der)) {
          X509_STORE_add_cert(store_, x);
          X509_free(x);
        }
      }
      ERR_clear_error();
      gen_ = gen;
    }
    X509_STORE_up_ref(store_);
    return store_;
  }

 private:
  std::mutex mu_;
  X509_STORE* store_ = nullptr;
  uint64_t gen_ = 0;
};

TrustStore& Trust() {
  static auto* t = new TrustStore;
  return *t;
}

// ------------------------------------------------------ certificate handler

struct CertState {
  std::shared_ptr<CertificateHandler> handler;
  std::string host;
};

void FreeCertState(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<CertState*>(ptr); }

int CertIndex() {
  static int idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeCertState);
  return idx;
}

// Replaces the library's chain check for requests with a handler: the handler
// alone decides.
int VerifyWithHandler(X509_STORE_CTX* x, void* arg) {
  auto* st = static_cast<CertState*>(arg);
  CertificateData d;
  d.host = st->host;
  X509* leaf = X509_STORE_CTX_get0_cert(x);
  if (leaf) d.chain.push_back(ToDer(leaf));
  if (STACK_OF(X509)* un = X509_STORE_CTX_get0_untrusted(x)) {
    for (int i = 0; i < sk_X509_num(un); ++i) {
      X509* c = sk_X509_value(un, i);
      if (leaf && X509_cmp(c, leaf) == 0) continue;
      d.chain.push_back(ToDer(c));
    }
  }
  bool ok = false;
  try {
    ok = leaf && st->handler->ValidateCertificate(d);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    X509_STORE_CTX_set_error(x, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  X509_STORE_CTX_set_error(x, X509_V_OK);
  return 1;
}

}  // namespace

bool SetExtraCaFile(const std::string& path) {
  std::vector<Bytes> certs;
  bool ok = true;
  if (!path.empty()) {
    ok = false;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      while (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
        certs.push_back(ToDer(x));
        X509_free(x);
      }
      std::fclose(f);
      ok = !certs.empty();
    }
    ERR_clear_error();
    if (!ok) {
      engine::Debug::LogError("Extra CA file not loaded: " + path);
      certs.clear();
    }
  }
  ExtraRoots& r = Roots();
  std::lock_guard lk(r.mu);
  r.path = ok ? path : std::string();
  r.certs = std::move(certs);
  ++r.generation;
  return ok;
}

std::string ExtraCaFile() {
  std::lock_guard lk(Roots().mu);
  return Roots().path;
}

std::vector<Bytes> ExtraCaCertificates() {
  std::lock_guard lk(Roots().mu);
  return Roots().certs;
}

uint64_t ExtraCaGeneration() {
  std::lock_guard lk(Roots().mu);
  return Roots().generation;
}

bool VerifyServerChain(const CertificateData& data) {
  if (data.chain.empty() || data.host.empty()) return false;
  X509* leaf = FromDer(data.chain[0]);
  if (!leaf) return false;
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (size_t i = 1; i < data.chain.size(); ++i)
    if (X509* c = FromDer(data.chain[i])) sk_X509_push(untrusted, c);
  X509_STORE* store = Trust().Acquire();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool ok = false;
  if (ctx && X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1) {
    X509_STORE_CTX_set_default(ctx, "ssl_server");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool hostSet = X509_VERIFY_PARAM_set1_ip_asc(param, data.host.c_str()) == 1 ||
                   X509_VERIFY_PARAM_set1_host(param, data.host.c_str(), data.host.size()) == 1;
    ok = hostSet && X509_verify_cert(ctx) == 1;
  }
  if (ctx) X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  ERR_clear_error();
  return ok;
}

std::string UrlHost(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  if (!u) return host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
      host = h;
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// ----------------------------------------------------------------- transfers

struct Transfer {
  std::shared_ptr<Request> req;
  std::shared_ptr<engine::MainThreadQueue> queue;
  std::shared_ptr<CertificateHandler> cert;
  bool hasReceiver = false;
  bool following = true;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  // The answer being read (transfer thread only).
  long code = 0;
  std::string statusLine;
  HeaderList hdrs;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnHeader(char* p, size_t size, size_t n, void* ud);
  static size_t OnWrite(char* p, size_t size, size_t n, void* ud);
  static CURLcode OnSslCtx(CURL* easy, void* sslctx, void* ud);
};

class Client {
 public:
  static Client& Instance() {
    static Client c;
    return c;
  }

  void Add(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lk(mu_);
      incoming_.push_back(std::move(t));
    }
    Wake();
  }

  void Wake() {
    std::lock_guard lk(mu_);
    if (multi_) curl_multi_wakeup(multi_);
  }

 private:
  Client() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { Run(); });
  }
  ~Client() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
      curl_multi_wakeup(multi_);
    }
    thread_.join();
    for (auto& [easy, t] : active_) curl_multi_remove_handle(multi_, easy);
    active_.clear();
    incoming_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  void Run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lk(mu_);
        if (stop_) return;
        fresh.swap(incoming_);
      }
      for (auto& t : fresh) {
        CURL* e = t->easy;
        if (t->req->cancel_.load() != 0) {
          Finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
          continue;
        }
        active_[e] = std::move(t);
        curl_multi_add_handle(multi_, e);
      }
      // Aborts, refusals and resumes asked for by the main thread.
      std::vector<CURL*> cancelled;
      for (auto& [e, t] : active_) {
        if (t->req->cancel_.load() != 0) cancelled.push_back(e);
        else if (t->req->resume_.exchange(false)) curl_easy_pause(e, CURLPAUSE_CONT);
      }
      for (CURL* e : cancelled) {
        curl_multi_remove_handle(multi_, e);
        auto t = std::move(active_[e]);
        active_.erase(e);
        Finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        CURL* e = m->easy_handle;
        CURLcode rc = m->data.result;
        curl_multi_remove_handle(multi_, e);
        auto it = active_.find(e);
        if (it == active_.end()) continue;
        auto t = std::move(it->second);
        active_.erase(it);
        Finish(std::move(t), rc);
      }
      curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
  }

  static void Finish(std::unique_ptr<Transfer> t, CURLcode rc) {
    Request& r = *t->req;
    {
      std::lock_guard lk(r.mu_);
      int cancel = r.cancel_.load();
      long code = 0;
      if (t->easy && curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) r.code_ = code;
      if (cancel == 1) {
        r.result_ = Result::ConnectionError;
        r.error_ = "Request aborted";
      } else if (cancel == 2) {
        r.result_ = Result::DataProcessingError;
        r.error_ = r.refusal_.empty() ? std::string("Receiving data failed") : r.refusal_;
      } else if (rc != CURLE_OK) {
        r.result_ = Result::ConnectionError;
        if (rc == CURLE_OPERATION_TIMEDOUT) r.error_ = "Request timeout";
        else r.error_ = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc));
      } else if (r.code_ >= 400) {
        r.result_ = Result::ProtocolError;
        r.error_ = r.statusLine_.empty() ? "HTTP/1.1 " + std::to_string(r.code_) : r.statusLine_;
      } else {
        r.result_ = Result::Success;
        r.error_.clear();
      }
    }
    auto queue = t->queue;
    std::shared_ptr<Request> req = t->req;
    t.reset();  // the handle is not needed any more
    queue->Post([req] { req->Complete(); });
  }

  std::mutex mu_;
  CURLM* multi_ = nullptr;
  bool stop_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;  // transfer thread only
  std::thread thread_;
};

size_t Transfer::OnHeader(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  std::string line = Trim(std::string_view(p, len));
  if (line.rfind("HTTP/", 0) == 0) {
    t->statusLine = line;
    t->hdrs.clear();
    t->code = 0;
    size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      const char* b = line.data() + sp + 1;
      std::from_chars(b, line.data() + line.size(), t->code);
    }
  } else if (line.empty()) {
    bool redirect = t->following && (t->code == 301 || t->code == 302 || t->code == 303 || t->code == 307 ||
                                     t->code == 308);
    bool hasLocation = FindHeader(t->hdrs, "Location").has_value();
    if (t->code / 100 == 1 || (redirect && hasLocation)) return len;  // an interim answer
    Request& r = *t->req;
    std::optional<uint64_t> length;
    for (auto& [k, v] : t->hdrs) {
      if (strcasecmp(k.c_str(), "Content-Length") != 0) continue;
      uint64_t value = 0;
      auto res = std::from_chars(v.data(), v.data() + v.size(), value);
      if (res.ec == std::errc() && res.ptr == v.data() + v.size()) length = value;
    }
    std::lock_guard lk(r.mu_);
    r.code_ = t->code;
    r.statusLine_ = t->statusLine;
    r.responseHeaders_ = t->hdrs;
    r.announced_ = length;
    if (t->hasReceiver && length) {
      Request::Event ev;
      ev.isLength = true;
      ev.length = *length;
      r.pending_.push_back(std::move(ev));
      if (!r.deliverPosted_) {
        r.deliverPosted_ = true;
        std::shared_ptr<Request> req = t->req;
        t->queue->Post([req] { req->Deliver(); });
      }
    }
  } else {
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      t->hdrs.emplace_back(Trim(std::string_view(line).substr(0, colon)),
                           Trim(std::string_view(line).substr(colon + 1)));
  }
  return len;
}

size_t Transfer::OnWrite(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  Request& r = *t->req;
  size_t len = size * n;
  if (r.cancel_.load() != 0) return 0;
  std::lock_guard lk(r.mu_);
  if (!t->hasReceiver) {
    r.body_in_.insert(r.body_in_.end(), p, p + len);
    r.downloaded_ += len;
    return len;
  }
  if (r.pendingBytes_ >= kMaxPending) {
    r.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // handed to us again once the main thread caught up
  }
  if (r.pending_.empty() || r.pending_.back().isLength) {
    r.pending_.emplace_back();
    r.pending_.back().data.reserve(std::max<size_t>(len, 1u << 20));
  }
  Bytes& d = r.pending_.back().data;
  d.insert(d.end(), p, p + len);
  r.pendingBytes_ += len;
  r.downloaded_ += len;
  if (!r.deliverPosted_) {
    r.deliverPosted_ = true;
    std::shared_ptr<Request> req = t->req;
    t->queue->Post([req] { req->Deliver(); });
  }
  return len;
}

CURLcode Transfer::OnSslCtx(CURL* easy, void* sslctx, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const Bytes& der : ExtraCaCertificates()) {
    if (X509* x = FromDer(der)) {
      X509_STORE_add_cert(store, x);
      X509_free(x);
    }
  }
  ERR_clear_error();
  if (t->cert) {
    char* eff = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &eff);
    auto* st = new CertState{t->cert, UrlHost(eff ? eff : t->req->Url())};
    if (SSL_CTX_set_ex_data(ctx, CertIndex(), st) != 1) {
      delete st;
      return CURLE_SSL_CERTPROBLEM;
    }
    SSL_CTX_set_cert_verify_callback(ctx, VerifyWithHandler, st);
  }
  return CURLE_OK;
}

// ------------------------------------------------------------------ requests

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

void Request::Send(Completion done) {
  if (sent_) throw std::logic_error("The request has already been sent: " + url_);
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt) throw std::logic_error("No runtime to deliver the request to: " + url_);
  auto t = std::make_unique<Transfer>();
  t->req = shared_from_this();
  t->queue = rt->Queue();
  t->cert = certHandler_;
  t->hasReceiver = receiver_ != nullptr;
  CURL* e = t->easy = curl_easy_init();
  if (!e) throw std::runtime_error("Cannot create a transfer for " + url_);
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L);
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
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  if (timeout_ > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
  if (method_ == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method_ == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.empty() ? "" : reinterpret_cast<const char*>(body_.data()));
  } else if (method_ != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
    if (!body_.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body_.data()));
    }
  }
  for (auto& [k, v] : requestHeaders_) {
    // "Name;" is how an empty value is sent rather than the header removed.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  queue_ = t->queue;
  done_fn_ = std::move(done);
  sent_ = true;
  Client::Instance().Add(std::move(t));
}

void Request::Abort() {
  if (!sent_ || done_) return;
  int expected = 0;
  if (cancel_.compare_exchange_strong(expected, 1)) Client::Instance().Wake();
}

void Request::Dispose() {
  Abort();
  disposed_ = true;
  done_fn_ = nullptr;
  receiver_.reset();
}

Result Request::GetResult() const {
  std::lock_guard lk(mu_);
  return result_;
}

long Request::ResponseCode() const {
  std::lock_guard lk(mu_);
  return code_;
}

std::string Request::Error() const {
  std::lock_guard lk(mu_);
  return error_;
}

std::optional<std::string> FindHeader(const HeaderList& headers, std::string_view name) {
  for (auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  return std::nullopt;
}

std::optional<std::string> Request::GetResponseHeader(const std::string& name) const {
  std::lock_guard lk(mu_);
  return FindHeader(responseHeaders_, name);
}

HeaderList Request::ResponseHeaders() const {
  std::lock_guard lk(mu_);
  return responseHeaders_;
}

float Request::DownloadProgress() const {
  std::lock_guard lk(mu_);
  if (!announced_ || *announced_ == 0) return 0;
  double p = static_cast<double>(downloaded_.load()) / static_cast<double>(*announced_);
  return static_cast<float>(p > 1 ? 1 : p);
}

std::string Request::Text() const {
  std::string s(body_in_.begin(), body_in_.end());
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  return s;
}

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
        cancel_.compare_exchange_strong(expected, 2);
        Client::Instance().Wake();
        return;
      }
    }
  }
  if (resume) {
    resume_ = true;
    Client::Instance().Wake();
  }
}

void Request::Complete() {
  Deliver();
  done_ = true;
  if (disposed_) return;
  std::shared_ptr<DownloadReceiver> rcv = std::move(receiver_);
  Completion fn = std::move(done_fn_);
  done_fn_ = nullptr;
  if (rcv) rcv->CompleteContent();
  if (fn) fn(*this);
}

}  // namespace web
