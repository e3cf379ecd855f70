// The worker side of web requests, shared by the request API, the worker
// thread and the TLS set-up; nothing outside the web layer includes it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/engine/runtime.h"
#include "platform/web/web_request.h"

namespace web {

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

// Hands a prepared transfer to the worker thread (started on first use).
void StartTransfer(std::unique_ptr<Transfer> t);
// Wakes the worker thread to look at its transfers again.
void WakeTransfers();

}  // namespace web
