// The mixer: every playing audio source summed at 48 kHz stereo, stepped by
// the frame clock (unscaled time) and handed to an output device. There is
// no sound card here: the null device drops the mix, the WAV file device
// records it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Runtime;

// Where the mix goes: interleaved stereo float frames at the mixer's rate.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Write(const float* stereo, size_t frames) = 0;
  // Completes the output; nothing is written afterwards.
  virtual void Close() {}
  // Empty while everything given has gone out (and, once closed, the output
  // is complete); otherwise what went wrong.
  virtual std::string Error() const { return {}; }
};

// Drops the mix; counts what it was given.
class NullAudioDevice final : public AudioDevice {
 public:
  void Write(const float*, size_t frames) override { frames_ += static_cast<int64_t>(frames); }
  int64_t Frames() const { return frames_; }

 private:
  int64_t frames_ = 0;
};

// The 80-byte header of a 16-bit PCM WAV file with `dataBytes` bytes of
// samples: RIFF with a JUNK chunk where the ds64 chunk goes, or, when a size
// does not fit in 32 bits (past 4 GiB), RF64 with that ds64 chunk.
std::array<uint8_t, 80> WavHeader(uint64_t dataBytes, int channels, int sampleRate);

// Records the mix as a 16-bit PCM WAV file (samples beyond +-1 are clipped),
// RF64 when it grows past 4 GiB. A write that fails stops the recording: the
// error is logged and kept (Error()), and Close still gives the file the
// header of what was written.
class WavFileDevice final : public AudioDevice {
 public:
  // Throws std::runtime_error when the file cannot be created.
  WavFileDevice(const std::string& path, int sampleRate);
  ~WavFileDevice() override;
  void Write(const float* stereo, size_t frames) override;
  void Close() override;
  std::string Error() const override { return error_; }

 private:
  // The bytes written at `offset` (fewer on an error, errno set).
  size_t WriteAt(const void* data, size_t size, uint64_t offset);
  void Fail(const std::string& why);

  int fd_ = -1;
  std::string path_, error_;
  int sampleRate_;
  uint64_t dataBytes_ = 0;
  std::vector<int16_t> samples_;
};

class AudioMixer {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  // A null device when none is given. While it lives the mixer is the
  // current one, and it steps with the current runtime's frames.
  explicit AudioMixer(std::unique_ptr<AudioDevice> device = nullptr);
  ~AudioMixer();  // closes the device
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  static AudioMixer* Current();

  // Mixes `seconds` more of output (the frame step calls this with the
  // frame's unscaled dt): rounded to whole frames of the running total, so
  // that the output length always matches the time advanced.
  void Advance(double seconds);
  // Mixes `frames` frames of every playing source into `out` (cleared first).
  static void Mix(float* out, size_t frames);

  AudioDevice& Device() { return *device_; }
  int64_t FramesMixed() const { return framesMixed_; }

 private:
  std::unique_ptr<AudioDevice> device_;
  Runtime* runtime_ = nullptr;
  static constexpr const char* kFrameSystemKey = "audio.mixer";
  double time_ = 0;
  int64_t framesMixed_ = 0;
  std::vector<float> block_;
};

}  // namespace engine
