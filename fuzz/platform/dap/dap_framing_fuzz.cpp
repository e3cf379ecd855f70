// The debugger's base protocol on arbitrary bytes from a client: framed
// whole and in pieces (cut where the first byte says), which must give the
// same bodies and the same end; every body parses (or is refused) without
// harm and none is over the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dap/framing.h"

namespace {

struct Run {
  std::vector<std::string> bodies;
  bool bad = false;
};

Run Frame(const uint8_t* data, size_t size, size_t piece) {
  Run r;
  dap::Framer f;
  std::string body, why;
  for (size_t at = 0; at < size && !r.bad; at += piece) {
    f.Append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    for (;;) {
      dap::Framer::Status s = f.Next(body, why);
      if (s == dap::Framer::Status::Need) break;
      if (s == dap::Framer::Status::Bad) {
        r.bad = true;
        break;
      }
      if (body.size() > dap::kMaxBody) std::abort();
      r.bodies.push_back(body);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  Run whole = Frame(data + 1, size - 1, size);
  Run pieces = Frame(data + 1, size - 1, piece);
  // Pieces may stop at the first fault before a later body; up to it they agree.
  if (whole.bad != pieces.bad) std::abort();
  if (whole.bodies != pieces.bodies) std::abort();
  for (const std::string& b : whole.bodies) {
    nlohmann::json j = dap::ParseBody(b);
    if (!j.is_discarded()) (void)dap::Frame(j);
  }
  return 0;
}
