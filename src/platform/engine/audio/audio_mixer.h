// The mixer: every playing audio source summed at 48 kHz stereo, stepped by
// the frame clock (unscaled time) and handed to an output device. There is
// no sound card here: the null device drops the mix, the WAV file device
// records it.
#pragma once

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
};

// Drops the mix; counts what it was given.
class NullAudioDevice final : public AudioDevice {
 public:
  void Write(const float*, size_t frames) override { frames_ += static_cast<int64_t>(frames); }
  int64_t Frames() const { return frames_; }

 private:
  int64_t frames_ = 0;
};

// Records the mix as a 16-bit PCM WAV file (samples beyond +-1 are clipped).
class WavFileDevice final : public AudioDevice {
 public:
  // Throws std::runtime_error when the file cannot be created.
  WavFileDevice(const std::string& path, int sampleRate);
  ~WavFileDevice() override;
  void Write(const float* stereo, size_t frames) override;
  void Close() override;

 private:
  void* file_ = nullptr;  // SNDFILE
  std::string path_;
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
