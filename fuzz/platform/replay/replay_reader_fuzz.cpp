// The recording reader on any bytes: it reads a recording or refuses it
// with a reason, and what it read decodes (entries, digests) without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/replay/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  replay::Recording r;
  std::string why;
  bool cut = false;
  const bool ok = replay::ParseRecording(std::string_view(reinterpret_cast<const char*>(data), size), r, why, &cut);
  if (!ok && why.empty()) std::abort();  // a refusal always names its reason
  if (ok && r.frames.empty() && !r.end) std::abort();
  for (const replay::Frame& f : r.frames)
    for (const replay::Entry& e : f.entries) {
      replay::Digest d;
      if (e.door == replay::Door::Digest) replay::DecodeDigest(e.bytes, d);
      replay::Cursor c(e.bytes);
      for (uint64_t v = 0; c.Varint(v);) {
      }
    }
  // What it read writes back to a file that reads the same.
  if (ok) {
    std::string again = replay::EncodePreamble() + replay::EncodeBlock(replay::BlockType::Header, replay::EncodeHeader(r.header));
    for (const replay::Frame& f : r.frames) again += replay::EncodeBlock(replay::BlockType::Frame, replay::EncodeFrame(f));
    if (r.end) again += replay::EncodeBlock(replay::BlockType::End, replay::EncodeFrame(*r.end));
    replay::Recording back;
    if (!replay::ParseRecording(again, back, why) || back.frames.size() != r.frames.size()) std::abort();
  }
  return 0;
}
