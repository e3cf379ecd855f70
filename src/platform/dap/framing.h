// The base protocol of the Debug Adapter Protocol: "Content-Length: N\r\n\r\n"
// and N bytes of JSON, with the limits this host keeps on what a client sends.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace dap {

inline constexpr size_t kMaxHeader = 4096;          // the header part, with its blank line
inline constexpr size_t kMaxBody = 16u << 20;       // one message
inline constexpr int kMaxJsonDepth = 64;

// Cuts a byte stream into message bodies.
class Framer {
 public:
  enum class Status { Need, Message, Bad };
  void Append(const char* data, size_t n) { buf_.append(data, n); }
  // The next body, when a whole one is there. Bad (with the reason) when the
  // stream can no longer be framed: a header part over kMaxHeader, no or a
  // wrong Content-Length, a body over kMaxBody. The connection is dropped then.
  Status Next(std::string& body, std::string& why);
  // Puts a body taken by Next back in front.
  void Unread(const std::string& body) {
    buf_.insert(0, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }

 private:
  std::string buf_;
};

// A body as JSON; null (discarded) when it is not JSON or nests deeper than kMaxJsonDepth.
nlohmann::json ParseBody(const std::string& body);

// A framed message.
std::string Frame(const nlohmann::json& msg);

}  // namespace dap
