// Audio clip decoding on arbitrary bytes (WAV, Ogg Vorbis, FLAC or none of
// them): a clip either decodes within the limits of a clip or is refused with
// an AudioDecodeError naming it, and nothing leaks either way. Inputs of an
// even length that begin as Ogg get their page checksums set first, so that
// mutations reach the Vorbis headers instead of failing the checksum.
#include <ogg/ogg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/debug.h"

namespace {

void SetOggChecksums(std::vector<uint8_t>& b) {
  size_t at = 0;
  while (at + 27 <= b.size() && std::memcmp(b.data() + at, "OggS", 4) == 0) {
    size_t head = 27 + b[at + 26];
    if (at + head > b.size()) return;
    size_t body = 0;
    for (size_t i = 27; i < head; ++i) body += b[at + i];
    if (at + head + body > b.size()) return;
    ogg_page page{b.data() + at, static_cast<long>(head), b.data() + at + head, static_cast<long>(body)};
    ogg_page_checksum_set(&page);
    at += head + body;
  }
}

}  // namespace

// libsndfile's MPEG decoder writes a line to stderr for each damaged frame,
// gigabytes in a few minutes. -close_fd_mask=2 (added to the command line
// here, before libFuzzer reads it) drops the target's stderr; libFuzzer's
// own output and the sanitizers' reports go on to a copy of it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  engine::Debug::SetConsoleEnabled(false);
  static std::vector<char*> args(*argv, *argv + *argc);
  static char quiet[] = "-close_fd_mask=2";
  args.push_back(quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (size % 2 == 0) SetOggChecksums(bytes);
  try {
    auto clip = engine::AudioClip::Decode("fuzz", bytes);
    if (clip->Channels() < 1 || clip->Channels() > 64 || clip->Frequency() < 1) abort();
    if (clip->Pcm().size() > static_cast<size_t>(engine::kMaxClipSamples)) abort();
    if (clip->Pcm().size() % static_cast<size_t>(clip->Channels()) != 0) abort();
  } catch (const engine::AudioDecodeError& e) {
    if (std::string(e.what()).rfind("The audio clip fuzz cannot be decoded: ", 0) != 0) abort();
  }
  return 0;
}
