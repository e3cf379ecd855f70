// Trusted roots (the system's and the extra CA file), certificate handlers,
// server-chain checks and the TLS set-up of each transfer.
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

namespace {

// ------------------------------------------------------------ trusted roots

struct ExtraRoots {
  std::mutex mu;
  std::string path;
  std::vector<Bytes> certs;
  // Goes up with each SetExtraCaFile call, so TrustStore can tell that its copy is out of date
  // without comparing certificates.
  uint64_t generation = 0;
};

// Never destroyed: the transfer thread may still read them at exit.
ExtraRoots& Roots() {
  static auto* r = new ExtraRoots;
  return *r;
}

// The first i2d_X509 call measures and the second writes. The second advances the pointer it is
// given, hence the separate p. The result is empty when the certificate cannot be encoded.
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
    // The generation is read before the certificates. If the extra file changes in between, gen_
    // stays behind the new number and the next call rebuilds; the other order could keep old
    // roots.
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
      // Failed loads leave entries in this thread's OpenSSL error queue, where a later TLS call
      // could take them for its own.
      ERR_clear_error();
      gen_ = gen;
    }
    // The extra reference keeps the store alive for the caller if a later rebuild frees the
    // member's reference meanwhile.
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

// Runs when the SSL_CTX holding the state is freed, so the state lives as long as the verify
// callback can use it.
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
  // The leaf goes first because VerifyServerChain reads chain[0] as the server's certificate. The
  // peer's list usually holds the leaf too, so that copy is skipped below.
  if (leaf) d.chain.push_back(ToDer(leaf));
  if (STACK_OF(X509)* un = X509_STORE_CTX_get0_untrusted(x)) {
    for (int i = 0; i < sk_X509_num(un); ++i) {
      X509* c = sk_X509_value(un, i);
      if (leaf && X509_cmp(c, leaf) == 0) continue;
      d.chain.push_back(ToDer(c));
    }
  }
  bool ok = false;
  // An exception must not pass through OpenSSL's C code, so a throw counts as a refusal.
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

// Reads PEM certificates until a read yields none, which is also how the end of the file shows. An
// empty path clears the extra roots and succeeds; a failed load returns false and leaves none,
// dropping those set before.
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

// Checks chain[0] as a server certificate for data.host. The remaining entries merely help to
// build a path to a root in the trust store; being in the chain does not make them trusted.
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
  // libcurl returns an IPv6 host in brackets; "[::1]" becomes "::1", the form the address check in
  // VerifyServerChain parses.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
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
    // The host comes from the effective URL, so after a redirect the handler is given the host now
    // being contacted. Once stored, st belongs to the SSL_CTX; if storing fails it is deleted
    // here.
    auto* st = new CertState{t->cert, UrlHost(eff ? eff : t->req->Url())};
    if (SSL_CTX_set_ex_data(ctx, CertIndex(), st) != 1) {
      delete st;
      return CURLE_SSL_CERTPROBLEM;
    }
    SSL_CTX_set_cert_verify_callback(ctx, VerifyWithHandler, st);
  }
  return CURLE_OK;
}

}  // namespace web
