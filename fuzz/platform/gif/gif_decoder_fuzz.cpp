// The GIF decoder on arbitrary bytes: decoded whole and in slices of a small
// budget, which must give the same frames, the same tokens and the same error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gif/gif_decoder.h"

namespace {

struct Run {
  std::vector<gif::Token> tokens;
  std::vector<std::vector<uint8_t>> frames;
  std::string error;
};

Run Decode(const uint8_t* data, size_t size, int64_t slice, gif::Limits limits) {
  Run r;
  gif::Decoder d;
  if (!d.Open(std::vector<uint8_t>(data, data + size), limits)) {
    r.error = d.Error();
    return r;
  }
  for (;;) {
    int64_t budget = slice;
    gif::Token t = slice ? d.Next(budget) : d.Next();
    if (t == gif::Token::Pending) {
      if (budget > 0) __builtin_trap();  // pending with budget left
      continue;
    }
    r.tokens.push_back(t);
    if (t == gif::Token::Image) {
      if (d.Canvas().size() != size_t(d.Width()) * d.Height() * 4) __builtin_trap();
      r.frames.emplace_back(d.Canvas().begin(), d.Canvas().end());
    }
    if (t == gif::Token::End || t == gif::Token::Error) break;
  }
  if (d.ImageCount() > d.TotalImages()) __builtin_trap();
  r.error = d.Error();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits keep each input quick; the checks are the same at any size.
  gif::Limits limits;
  limits.maxCanvasPixels = 1 << 20;
  limits.maxTotalBytes = 16 << 20;
  Run whole = Decode(data, size, 0, limits);
  Run sliced = Decode(data, size, 37, limits);
  if (whole.tokens != sliced.tokens || whole.frames != sliced.frames || whole.error != sliced.error) __builtin_trap();
  if (!whole.error.empty() && whole.error.rfind("GIF: ", 0) != 0) __builtin_trap();
  gif::Animation a = gif::DecodeAll({data, size}, limits);
  if (a.ok != (whole.error.empty() && !whole.frames.empty())) __builtin_trap();
  return 0;
}
