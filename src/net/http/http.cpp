/*
 * Sends GET and POST requests and turns each outcome into a success flag, a message and, for
 * binary requests, the body. The script entry points wrap a request id into a callback and pass it
 * to the general Get, GetBinary or Post. These build the URL or body and hand a completion to
 * SendWith, which sets headers and the certificate handler and sends. The completion sorts the
 * outcome, calls back and disposes of the request.
 */
#include "net/http/http.h"

#include <stdexcept>

#include "base/text_format.h"

namespace Core {

// Shared by the script requests and read when one completes, so a replacement also receives the
// answers of requests already under way.
Http::HttpCallbackDelegate Http::_HttpCallback;

namespace {

// Form-URL encoding: unreserved bytes as they are, space as "+", the rest
// as "%" and two hexadecimal digits.
std::string FormEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  // Works on bytes, so a UTF-8 character of two bytes becomes two escapes: "a b/é" gives
  // "a+b%2F%C3%A9". The unsigned type keeps the shift below from giving a negative index for bytes
  // above 127.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Copies the bytes without converting them, so the string must hold UTF-8 already.
web::Bytes Utf8(const std::string& s) { return web::Bytes(s.begin(), s.end()); }

// Covers failures without a usable answer. HTTP error statuses are not counted here; the
// completions test the response code for them.
bool TransportFailed(const web::Request& r) {
  web::Result res = r.GetResult();
  return res == web::Result::ConnectionError || res == web::Result::DataProcessingError;
}

// The request is released once its completion ran, also when that throws.
struct ReleaseAfter {
  web::Request& r;
  ~ReleaseAfter() { r.Dispose(); }
};

HttpRequest SendWith(HttpRequest r, const StrDict* headers, const char* defaultContentType,
                     web::Request::Completion done) {
  // A given map, even an empty one, replaces the default content type altogether. A caller passing
  // headers must include the type if it matters.
  if (headers) {
    for (auto& [k, v] : *headers) r->SetRequestHeader(k, v);
  } else if (defaultContentType) {
    r->SetRequestHeader("Content-type", defaultContentType);
  }
  // Must be set before Send, so that the handler is in place when the connection is made.
  r->SetCertificateHandler(Http::sSSLCert());
  r->Send(std::move(done));
  return r;
}

// Captures only the id and looks the script callback up at completion. If none is set by then, the
// result is dropped.
Http::TextCallback TextToScript(int id) {
  return [id](bool success, const std::string& msg) {
    const Http::HttpCallbackDelegate cb = Http::HttpCallback();  // a copy: the callback may replace itself
    if (cb) cb(id, success, msg, std::optional<ByteArray>());
  };
}

// The completion of text requests; `transportText` forms the message of a
// transport failure from the error text.
web::Request::Completion TextCompletion(std::string url, Http::TextCallback callback,
                                        std::function<std::string(const std::string&)> transportText) {
  return [url = std::move(url), callback = std::move(callback),
          transportText = std::move(transportText)](web::Request& r) {
    // Stands before the callback test, so that a request nobody listens to is disposed of as well.
    ReleaseAfter release{r};
    if (!callback) return;
    // The order matters: the response code is looked at only once the request is done and the
    // transport did not fail. A 404 then reports failure with the code in the message, while a
    // code below 400 reports success with the text.
    if (!r.IsDone()) callback(false, Format("Request has not been done: {0}", {r.Error()}));
    else if (TransportFailed(r)) callback(false, transportText(r.Error()));
    else if (r.ResponseCode() >= 400)
      callback(false, Format("Request {0} failed. ErrCode: {1}. ErrMsg: {2}",
                          {url, std::to_string(r.ResponseCode()), r.Error()}));
    else callback(true, r.Text());
  };
}

std::string NetworkError(const std::string& err) { return Format("Request has network error: {0}", {err}); }

}  // namespace

bool SimpleCertificate::ValidateCertificate(const web::CertificateData& certificateData) {
  return web::VerifyServerChain(certificateData);
}

const std::shared_ptr<SimpleCertificate>& Http::sSSLCert() {
  // Built on first use and shared by the requests; the language makes this initialisation
  // thread-safe.
  static const auto cert = std::make_shared<SimpleCertificate>();
  return cert;
}

// Appends escaped pairs in map order, keeping duplicate keys. With a=1 and b="x y", "/p" becomes
// "/p?a=1&b=x+y" and "/p?z=0" becomes "/p?z=0&a=1&b=x+y". The given URL itself is not escaped.
std::string Http::UrlAppendParams(const std::string& url, const StrDict* queryDict) {
  if (!queryDict || queryDict->empty()) return url;
  std::string out = url;
  out += url.find('?') == std::string::npos ? '?' : '&';
  bool first = true;
  for (auto& [k, v] : *queryDict) {
    if (!first) out += '&';
    first = false;
    out += FormEscape(k);
    out += '=';
    out += FormEscape(v);
  }
  return out;
}

std::string Http::SimpleDicToJson(const StrDict* dic) {
  if (!dic) throw std::invalid_argument("SimpleDicToJson: the map is null");
  auto quote = [](const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  };
  std::string out = "{";
  // Counts the pairs written, so the last one gets no comma: a=1 and b=2 give {"a":"1","b":"2"},
  // and an empty map gives {}. Values are written as strings, numbers included.
  size_t n = 0;
  for (auto& [k, v] : *dic) {
    ++n;
    out += "\"" + quote(k) + "\":\"" + quote(v) + "\"";
    if (n != dic->size()) out += ",";
  }
  out += "}";
  return out;
}

HttpRequest Http::Get(const std::string& url, const StrDict* queryDict, TextCallback callback,
                      const StrDict* headers) {
  auto r = web::Request::Get(UrlAppendParams(url, queryDict));
  // The completion gets the URL without the query, so failure messages do not show the parameters.
  return SendWith(r, headers, "application/json",
                  TextCompletion(url, std::move(callback), [url](const std::string& err) {
                    return "Request " + url + " failed. The network is not connectable: " + err;
                  }));
}

HttpRequest Http::GetBinary(const std::string& url, const StrDict* queryDict, BinaryCallback callback,
                            const StrDict* headers) {
  auto r = web::Request::Get(UrlAppendParams(url, queryDict));
  // Sorts outcomes in the same order as TextCompletion, but a failure carries no data and a
  // success carries the body with an empty message.
  web::Request::Completion done = [url, callback = std::move(callback)](web::Request& req) {
    ReleaseAfter release{req};
    if (!callback) return;
    if (!req.IsDone()) callback(false, Format("Request has not been done: {0}", {req.Error()}), std::nullopt);
    else if (TransportFailed(req)) callback(false, NetworkError(req.Error()), std::nullopt);
    else if (req.ResponseCode() >= 400)
      callback(false,
               Format("Request {0} failed. ErrCode: {1}. ErrMsg: {2}",
                   {url, std::to_string(req.ResponseCode()), req.Error()}),
               std::nullopt);
    else callback(true, "", req.Body());
  };
  return SendWith(r, headers, "application/octet-stream", std::move(done));
}

HttpRequest Http::Post(const std::string& url, const std::string& postData, TextCallback callback,
                       const StrDict* headers) {
  auto r = web::Request::Post(url, Utf8(postData));
  // No default content type is passed, so with null headers this code sets none.
  return SendWith(r, headers, nullptr, TextCompletion(url, std::move(callback), NetworkError));
}

HttpRequest Http::Post(const std::string& url, const StrDict* postData, TextCallback callback,
                       const StrDict* headers) {
  // A null map throws here, before a request exists, so the callback is not called.
  return Post(url, SimpleDicToJson(postData), std::move(callback), headers);
}

HttpRequest Http::LuaGet(const std::string& url, const StrDict* queryDict, int id, const StrDict* headers) {
  return Get(url, queryDict, TextToScript(id), headers);
}

HttpRequest Http::LuaGetBinary(const std::string& url, const StrDict* queryDict, int id, const StrDict* headers) {
  // Needs its own callback, because the one from TextToScript passes no data on.
  return GetBinary(
      url, queryDict,
      [id](bool success, const std::string& msg, const std::optional<ByteArray>& data) {
        const Http::HttpCallbackDelegate cb = Http::HttpCallback();  // a copy: the callback may replace itself
        if (cb) cb(id, success, msg, data);
      },
      headers);
}

HttpRequest Http::LuaPost(const std::string& url, const std::string& postData, int id, const StrDict* headers) {
  return Post(url, postData, TextToScript(id), headers);
}

HttpRequest Http::LuaPost(const std::string& url, const StrDict* postData, int id, const StrDict* headers) {
  return Post(url, postData, TextToScript(id), headers);
}

}  // namespace Core
