// Audio clips: decoded PCM (interleaved float samples in [-1, 1]) and the
// codec for the file formats bundles hold (WAV, Ogg Vorbis, FLAC).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace engine {

// Bytes that are not a readable WAV, Ogg Vorbis or FLAC file.
class AudioDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most samples (over all channels) a clip holds: 64 MiB of floats, about
// 2 min 55 s of 48 kHz stereo. A clip is decoded whole when its bundle's
// objects are made, so this bounds what one small file can cost a phone.
constexpr int64_t kMaxClipSamples = int64_t{1} << 24;

struct DecodedAudio {
  int channels = 0, frequency = 0;
  std::vector<float> pcm;  // interleaved, pcm.size() == frames * channels
  int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(pcm.size()) / channels : 0; }
};

// Decodes a whole file held in memory. Throws AudioDecodeError, also for a
// file of more than kMaxClipSamples samples.
DecodedAudio DecodeAudio(const uint8_t* data, size_t size);
inline DecodedAudio DecodeAudio(const std::vector<uint8_t>& bytes) { return DecodeAudio(bytes.data(), bytes.size()); }

enum class AudioFileFormat { Wav16, Flac16, OggVorbis };
// Encodes interleaved PCM as a file of that format. Throws std::runtime_error.
std::vector<uint8_t> EncodeAudio(const std::vector<float>& pcm, int channels, int frequency, AudioFileFormat format);

class AudioClip final : public Object {
 public:
  static constexpr const char* kTypeName = "AudioClip";
  // `pcm` interleaved; a trailing partial frame is dropped. Throws
  // std::invalid_argument for fewer than one channel, a rate below 1 Hz or
  // more than kMaxClipSamples samples.
  AudioClip(std::string name, int channels, int frequency, std::vector<float> pcm);
  // A clip from encoded bytes; throws AudioDecodeError naming the clip.
  static std::shared_ptr<AudioClip> Decode(std::string name, const std::vector<uint8_t>& bytes);
  ~AudioClip() override;

  std::string TypeName() const override { return kTypeName; }
  int Channels() const { return channels_; }
  int Frequency() const { return frequency_; }
  // Sample frames (one sample per channel each).
  int Samples() const { return static_cast<int>(pcm_.size() / static_cast<size_t>(channels_)); }
  float Length() const { return static_cast<float>(Samples()) / static_cast<float>(frequency_); }
  const std::vector<float>& Pcm() const { return pcm_; }

 private:
  int channels_, frequency_;
  std::vector<float> pcm_;
};

}  // namespace engine
