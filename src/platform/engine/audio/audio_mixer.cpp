/*
 * Drives audio output from elapsed time. The mixer hooks Advance into the current runtime's
 * frames, if there is one; Advance works out how many sample frames are due, has Mix sum the
 * sources block by block, and passes each block to the device. At most one mixer exists, tracked
 * by gCurrent.
 */
#include "platform/engine/audio/audio_mixer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/audio/audio_source.h"
#include "platform/engine/runtime.h"

namespace engine {

namespace {
AudioMixer* gCurrent = nullptr;
constexpr size_t kBlockFrames = 1024;
}  // namespace

WavFileDevice::WavFileDevice(const std::string& path, int sampleRate) : path_(path) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = AudioMixer::kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = f;
}

WavFileDevice::~WavFileDevice() { Close(); }

void WavFileDevice::Write(const float* stereo, size_t frames) {
  if (!file_) return;
  sf_count_t n = sf_writef_float(static_cast<SNDFILE*>(file_), stereo, static_cast<sf_count_t>(frames));
  if (n != static_cast<sf_count_t>(frames)) {
    // The error text is read before Close, which clears file_, so later writes return at once and
    // the failure is logged once.
    Debug::LogError("Writing the audio output to " + path_ + " failed: " + sf_strerror(static_cast<SNDFILE*>(file_)));
    Close();
  }
}

void WavFileDevice::Close() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
}

AudioMixer::AudioMixer(std::unique_ptr<AudioDevice> device)
    : device_(device ? std::move(device) : std::make_unique<NullAudioDevice>()), block_(kBlockFrames * kChannels) {
  if (gCurrent) throw std::logic_error("only one audio mixer may exist at a time");
  gCurrent = this;
  runtime_ = Runtime::Current();
  if (runtime_)
    runtime_->InstallFrameSystem(kFrameSystemKey, Runtime::FramePhase::AfterLateUpdate,
                                 [this] { Advance(runtime_->UnscaledDeltaTime()); });
}

AudioMixer::~AudioMixer() {
  // Taken out before the device closes, as the callback holds this. The stored pointer is followed
  // only while that runtime is still the current one.
  if (runtime_ && Runtime::Current() == runtime_) runtime_->RemoveFrameSystem(kFrameSystemKey);
  device_->Close();
  gCurrent = nullptr;
}

AudioMixer* AudioMixer::Current() { return gCurrent; }

void AudioMixer::Advance(double seconds) {
  if (!(seconds > 0)) return;
  time_ += seconds;
  // Rounding the total stops errors adding up: two steps of 480.48 frames mix 480 and then 481,
  // not 480 twice.
  int64_t target = std::llround(time_ * kSampleRate);
  while (framesMixed_ < target) {
    // 2500 frames due are mixed as 1024, 1024 and 452, since block_ holds kBlockFrames.
    size_t n = static_cast<size_t>(std::min<int64_t>(target - framesMixed_, kBlockFrames));
    Mix(block_.data(), n);
    device_->Write(block_.data(), n);
    framesMixed_ += static_cast<int64_t>(n);
  }
}

void AudioMixer::Mix(float* out, size_t frames) {
  // Sources add to the buffer, so the previous block must go. The sum is not limited: 0.8 and 0.8
  // give 1.6.
  std::fill(out, out + frames * kChannels, 0.0f);
  // A source may stop while mixing but none is made or destroyed.
  for (AudioSource* s : AudioSource::All())
    if (!s->IsDestroyed()) s->MixInto(out, frames, kSampleRate);
}

}  // namespace engine
