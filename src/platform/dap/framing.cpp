/*
 * Cuts buffered bytes into message bodies, turns a body into JSON, and puts JSON back into framed
 * bytes. Next reads the buffer that Append fills and takes a message out only when its whole body
 * is there, so one Append may yield several messages or none. Need and Bad leave the buffer as it
 * was, so after Bad a further call meets the same bytes.
 */
#include "platform/dap/framing.h"

#include <cctype>
#include <string_view>

namespace dap {

namespace {
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values, which a plain char above 127 may be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

Framer::Status Framer::Next(std::string& body, std::string& why) {
  size_t end = buf_.find("\r\n\r\n");
  if (end == std::string::npos) {
    // Without a blank line everything buffered is header, and waiting on would let it grow without
    // bound.
    if (buf_.size() >= kMaxHeader) {
      why = "a header part over " + std::to_string(kMaxHeader) + " bytes";
      return Status::Bad;
    }
    return Status::Need;
  }
  if (end + 4 > kMaxHeader) {
    why = "a header part over " + std::to_string(kMaxHeader) + " bytes";
    return Status::Bad;
  }
  std::string_view head(buf_.data(), end);
  long long length = -1;
  while (!head.empty()) {
    size_t eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      why = "a header line without a colon";
      return Status::Bad;
    }
    if (!SameText(Trim(line.substr(0, colon)), "Content-Length")) continue;
    std::string_view v = Trim(line.substr(colon + 1));
    // Nine digits cannot overflow length; length >= 0 here means a second Content-Length.
    if (v.empty() || v.size() > 9 || length >= 0) {
      why = "a bad Content-Length";
      return Status::Bad;
    }
    length = 0;
    for (char c : v) {
      if (c < '0' || c > '9') {
        why = "a bad Content-Length";
        return Status::Bad;
      }
      length = length * 10 + (c - '0');
    }
  }
  if (length < 0) {
    why = "no Content-Length";
    return Status::Bad;
  }
  if (static_cast<size_t>(length) > kMaxBody) {
    why = "a message over " + std::to_string(kMaxBody >> 20) + " MiB";
    return Status::Bad;
  }
  if (buf_.size() < end + 4 + static_cast<size_t>(length)) return Status::Need;
  // For "Content-Length: 2" end is 17: the body starts at 21 and 23 bytes go.
  body.assign(buf_, end + 4, static_cast<size_t>(length));
  buf_.erase(0, end + 4 + static_cast<size_t>(length));
  return Status::Message;
}

nlohmann::json ParseBody(const std::string& body) {
  bool tooDeep = false;
  auto cb = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  nlohmann::json j = nlohmann::json::parse(body, cb, false);
  // The callback only drops values, so the flag has to reject the whole body.
  if (tooDeep) return nlohmann::json::value_t::discarded;
  return j;
}

std::string Frame(const nlohmann::json& msg) {
  // Invalid UTF-8 is replaced, where dump would otherwise throw; the size counts the bytes after
  // that.
  std::string body = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace dap
