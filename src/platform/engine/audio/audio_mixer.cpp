/*
 * Turns elapsed frame time into output samples. Each frame the runtime's callback passes its
 * unscaled delta to Advance, which works out how many output frames are due, has Mix sum the
 * sources into one reused block and hands each block to the device. The WAV device converts blocks
 * to 16-bit samples and appends them behind a header first written for zero bytes of data; Close
 * rewrites that header, so the sizes in the file are right only after it has run. A file-level
 * pointer holds the one mixer that may exist.
 */
#include "platform/engine/audio/audio_mixer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/engine/audio/audio_source.h"
#include "platform/engine/runtime.h"

namespace engine {

namespace {
AudioMixer* gCurrent = nullptr;
constexpr size_t kBlockFrames = 1024;
constexpr uint64_t kHeaderBytes = 80;  // WavHeader's
}  // namespace

// Both forms come to 12 + 36 + 24 + 8 = 80 bytes, so Close can replace a RIFF header by an RF64
// one without moving the samples behind it.
std::array<uint8_t, 80> WavHeader(uint64_t dataBytes, int channels, int sampleRate) {
  std::array<uint8_t, 80> h{};
  size_t at = 0;
  auto tag = [&](const char* t) {
    std::memcpy(h.data() + at, t, 4);
    at += 4;
  };
  auto le = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at++] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The RIFF size leaves out its own tag and size field, hence the 8: no samples give 72, and RF64
  // starts once dataBytes passes 4294967223.
  const uint64_t riffBytes = h.size() - 8 + dataBytes;
  const bool rf64 = riffBytes > 0xffffffffu;
  const int blockAlign = channels * 2;
  tag(rf64 ? "RF64" : "RIFF");
  le(rf64 ? 0xffffffffu : riffBytes, 4);
  tag("WAVE");
  // ds64: the RIFF and data sizes and the frame count in 64 bits, and an
  // empty table. A plain WAV file keeps the room as a JUNK chunk.
  tag(rf64 ? "ds64" : "JUNK");
  le(28, 4);
  le(rf64 ? riffBytes : 0, 8);
  le(rf64 ? dataBytes : 0, 8);
  le(rf64 ? dataBytes / static_cast<uint64_t>(blockAlign) : 0, 8);
  le(0, 4);
  tag("fmt ");
  le(16, 4);
  le(1, 2);  // PCM
  le(static_cast<uint64_t>(channels), 2);
  le(static_cast<uint64_t>(sampleRate), 4);
  le(static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(blockAlign), 4);
  le(static_cast<uint64_t>(blockAlign), 2);
  le(16, 2);
  tag("data");
  le(rf64 ? 0xffffffffu : dataBytes, 4);
  return h;
}

WavFileDevice::WavFileDevice(const std::string& path, int sampleRate) : path_(path), sampleRate_(sampleRate) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto header = WavHeader(0, AudioMixer::kChannels, sampleRate_);
  if (fd_ < 0 || WriteAt(header.data(), header.size(), 0) != header.size()) {
    // Taken before the close below, which may overwrite errno.
    std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

WavFileDevice::~WavFileDevice() { Close(); }

size_t WavFileDevice::WriteAt(const void* data, size_t size, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  // pwrite may take only part of the data, so the loop goes on from what was accepted and retries
  // when a signal interrupts it.
  while (done < size) {
    ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, and the callers build their message from it.
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void WavFileDevice::Fail(const std::string& why) {
  // The first error is the one kept; a later failure in Close neither replaces it nor logs again.
  if (!error_.empty()) return;
  error_ = "Writing the audio output to " + path_ + " failed: " + why;
  Debug::LogError(error_);
}

void WavFileDevice::Write(const float* stereo, size_t frames) {
  if (fd_ < 0 || !error_.empty()) return;
  static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
  samples_.resize(frames * AudioMixer::kChannels);
  for (size_t i = 0; i < samples_.size(); ++i) {
    float v = stereo[i];
    v = v > 1.0f ? 1.0f : v >= -1.0f ? v : v < -1.0f ? -1.0f : 0.0f;  // NaN: silence
    // Full scale maps to 32767 on both sides, so -1 becomes -32767 and -32768 is not produced.
    samples_[i] = static_cast<int16_t>(std::lrintf(v * 32767.0f));
  }
  const size_t bytes = samples_.size() * sizeof(int16_t);
  const size_t done = WriteAt(samples_.data(), bytes, kHeaderBytes + dataBytes_);
  // Counted before the failure check, so that the bytes of a partial write are covered by the
  // header Close writes.
  dataBytes_ += done;
  if (done != bytes) Fail(std::strerror(errno));
}

void WavFileDevice::Close() {
  if (fd_ < 0) return;
  // Whole frames only: a write cut inside one leaves its bytes after the data.
  const uint64_t frameBytes = AudioMixer::kChannels * sizeof(int16_t);
  // A stereo frame takes 4 bytes: 4098 bytes written are declared as 4096.
  auto header = WavHeader(dataBytes_ / frameBytes * frameBytes, AudioMixer::kChannels, sampleRate_);
  if (WriteAt(header.data(), header.size(), 0) != header.size()) Fail(std::strerror(errno));
  if (::close(fd_) != 0) Fail(std::strerror(errno));
  fd_ = -1;
}

AudioMixer::AudioMixer(std::unique_ptr<AudioDevice> device)
    : device_(device ? std::move(device) : std::make_unique<NullAudioDevice>()), block_(kBlockFrames * kChannels) {
  // Thrown before gCurrent changes; the destructor does not run for a failed construction, so the
  // existing mixer stays current.
  if (gCurrent) throw std::logic_error("only one audio mixer may exist at a time");
  gCurrent = this;
  runtime_ = Runtime::Current();
  if (runtime_)
    runtime_->InstallFrameSystem(kFrameSystemKey, Runtime::FramePhase::AfterLateUpdate,
                                 [this] { Advance(runtime_->UnscaledDeltaTime()); });
}

AudioMixer::~AudioMixer() {
  // A runtime that is no longer current is only compared by address, not called.
  if (runtime_ && Runtime::Current() == runtime_) runtime_->RemoveFrameSystem(kFrameSystemKey);
  device_->Close();
  gCurrent = nullptr;
}

AudioMixer* AudioMixer::Current() { return gCurrent; }

void AudioMixer::Advance(double seconds) {
  // Written as a negation so that NaN is refused too; once added to time_ it would stay there.
  if (!(seconds > 0)) return;
  time_ += seconds;
  // Rounding the total rather than each step keeps errors from piling up: steps of 1/144 s give
  // totals of 333, 667 and 1000 frames, so 333, 334 and 333 are mixed.
  int64_t target = std::llround(time_ * kSampleRate);
  while (framesMixed_ < target) {
    size_t n = static_cast<size_t>(std::min<int64_t>(target - framesMixed_, kBlockFrames));
    Mix(block_.data(), n);
    device_->Write(block_.data(), n);
    framesMixed_ += static_cast<int64_t>(n);
  }
}

void AudioMixer::Mix(float* out, size_t frames) {
  // The sources add to what is there, and the block still holds the previous mix. The sum is not
  // limited here, so it may go beyond +-1.
  std::fill(out, out + frames * kChannels, 0.0f);
  // A source may stop while mixing but none is made or destroyed.
  for (AudioSource* s : AudioSource::All())
    if (!s->IsDestroyed()) s->MixInto(out, frames, kSampleRate);
}

}  // namespace engine
