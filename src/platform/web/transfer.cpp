// The worker thread: one libcurl multi handle running every transfer, and
// the header and body callbacks that hand results to the requests.
#include "platform/web/transfer.h"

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

// Strips spaces and tabs from both ends, and CR and LF from the end alone: the bare "\r\n" that
// closes a header block becomes empty, which OnHeader tests for.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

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
    // Called after the block above has released mu_, because Wake locks it again and std::mutex is
    // not recursive.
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
    // Run uses multi_ without the lock, so the handle has to exist before the thread starts.
    thread_ = std::thread([this] { Run(); });
  }
  ~Client() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
      curl_multi_wakeup(multi_);
    }
    thread_.join();
    // The thread has been joined, so active_ may be touched here. Easy handles must leave the
    // multi handle before clear() destroys their Transfers, which clean them up.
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
      // Cancelled handles are collected first, since erasing from active_ inside this loop would
      // invalidate its iterator. resume_ is cleared as it is read, so one request from Deliver
      // unpauses once.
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
        // Handle and result are copied out before the removal, because the message is not valid
        // after curl_multi_remove_handle.
        CURLcode rc = m->data.result;
        curl_multi_remove_handle(multi_, e);
        auto it = active_.find(e);
        if (it == active_.end()) continue;
        auto t = std::move(it->second);
        active_.erase(it);
        Finish(std::move(t), rc);
      }
      // Sleeps until a socket is ready, a wake-up comes or 200 ms pass. libcurl remembers a
      // wake-up sent before this call and ends the wait at once, so work added during the round is
      // picked up promptly.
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
    queue->Post([req] { req->Complete(); }, req->TagOf(replay::Door::WebFinal));
  }

  std::mutex mu_;
  CURLM* multi_ = nullptr;
  bool stop_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;  // transfer thread only
  std::thread thread_;
};

void StartTransfer(std::unique_ptr<Transfer> t) { Client::Instance().Add(std::move(t)); }
void WakeTransfers() { Client::Instance().Wake(); }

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
        t->queue->Post([req] { req->Deliver(); }, req->TagOf(replay::Door::WebEvents));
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
    t->queue->Post([req] { req->Deliver(); }, req->TagOf(replay::Door::WebEvents));
  }
  return len;
}

}  // namespace web
