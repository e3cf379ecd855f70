// The scripts' asynchronous HTTP GET and POST, with one script callback keyed
// by a request id the script chose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/web_request.h"
#include "script/lua_delegate.h"

namespace Core {

// A string-to-string map in its own order.
using StrDict = std::vector<std::pair<std::string, std::string>>;
using HttpRequest = std::shared_ptr<web::Request>;
using ByteArray = std::vector<uint8_t>;

// Accepts exactly the server certificates that pass the standard TLS server
// validation against the system's roots and the extra roots of the host's
// setting (web::SetExtraCaFile).
class SimpleCertificate : public web::CertificateHandler {
 public:
  bool ValidateCertificate(const web::CertificateData& certificateData) override;
};

class Http {
 public:
  static constexpr int Version = 3;
  using HttpCallbackDelegate = LuaDelegate<int, bool, std::string, std::optional<ByteArray>>;
  using TextCallback = std::function<void(bool success, const std::string& msg)>;
  using BinaryCallback =
      std::function<void(bool success, const std::string& msg, const std::optional<ByteArray>& data)>;

  // --- for scripts ---
  static HttpRequest LuaGet(const std::string& url, const StrDict* queryDict, int id, const StrDict* headers);
  static HttpRequest LuaGetBinary(const std::string& url, const StrDict* queryDict, int id, const StrDict* headers);
  static HttpRequest LuaPost(const std::string& url, const std::string& postData, int id, const StrDict* headers);
  static HttpRequest LuaPost(const std::string& url, const StrDict* postData, int id, const StrDict* headers);
  // Throws std::invalid_argument for a null map.
  static std::string SimpleDicToJson(const StrDict* dic);
  static const HttpCallbackDelegate& HttpCallback() { return _HttpCallback; }
  static void SetHttpCallback(HttpCallbackDelegate cb) { _HttpCallback = std::move(cb); }

  // --- for the core ---
  static HttpRequest Get(const std::string& url, const StrDict* queryDict, TextCallback callback,
                         const StrDict* headers);
  static HttpRequest GetBinary(const std::string& url, const StrDict* queryDict, BinaryCallback callback,
                               const StrDict* headers);
  static HttpRequest Post(const std::string& url, const std::string& postData, TextCallback callback,
                          const StrDict* headers);
  static HttpRequest Post(const std::string& url, const StrDict* postData, TextCallback callback,
                          const StrDict* headers);
  static std::string UrlAppendParams(const std::string& url, const StrDict* queryDict);

  static const std::shared_ptr<SimpleCertificate>& sSSLCert();

 private:
  static HttpCallbackDelegate _HttpCallback;
};

}  // namespace Core
