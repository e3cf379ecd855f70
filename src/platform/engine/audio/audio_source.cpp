#include "platform/engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

namespace {
std::vector<AudioSource*>& Registry() {
  static std::vector<AudioSource*> all;
  return all;
}

// Adds `count` output frames of a clip with `C` channels (C == 0: three or
// more, the first two used) starting at `pos`, `step` clip frames apart.
// Linear interpolation; past the last frame the next one is frame 0 when
// looping, silence otherwise.
template <int C>
void Resample(const float* __restrict pcm, int channels, int64_t frames, double pos, double step, bool loop,
              float gain, float* __restrict out, size_t count) {
  const int stride = C ? C : channels;
  constexpr int right = C == 1 ? 0 : 1;
  if (step == 1.0 && pos == std::floor(pos)) {
    // The common case: the clip at the output rate, no pitch.
    const float* __restrict s = pcm + static_cast<int64_t>(pos) * stride;
    if constexpr (C == 2) {
      // Interleaved like the output: one flat run, eight samples a step so
      // that the compiler packs them into vector operations.
      const size_t n = 2 * count;
      size_t j = 0;
      for (; j + 8 <= n; j += 8)
        for (size_t k = 0; k < 8; ++k) out[j + k] += gain * s[j + k];
      for (; j < n; ++j) out[j] += gain * s[j];
    } else if constexpr (C == 1) {
      for (size_t i = 0; i < count; ++i) {
        const float v = gain * s[i];
        out[2 * i] += v;
        out[2 * i + 1] += v;
      }
    } else {
      for (size_t i = 0; i < count; ++i) {
        out[2 * i] += gain * s[i * stride];
        out[2 * i + 1] += gain * s[i * stride + 1];
      }
    }
    return;
  }
  // 32.32 fixed point inside the block, while the next frame lies in the clip.
  constexpr double kOne = 4294967296.0;
  constexpr float kFrac = static_cast<float>(1.0 / kOne);
  const uint64_t fstep = static_cast<uint64_t>(step * kOne);
  uint64_t fp = static_cast<uint64_t>(pos * kOne);
  const uint64_t last = static_cast<uint64_t>(frames - 1) << 32;
  // How many output frames have their position before the last clip frame:
  // the count of i with fp + i * fstep < last, found once instead of per frame.
  size_t inside = 0;
  if (fp < last) {
    if (fstep == 0) inside = count;
    else inside = static_cast<size_t>(std::min<uint64_t>(count, (last - fp + fstep - 1) / fstep));
  }
  // The fraction is below 2^32, so the signed conversion gives the same float
  // as the unsigned one without its slow path.
  if constexpr (C == 1) {
    for (size_t i = 0; i < inside; ++i, fp += fstep) {
      const float* sa = pcm + static_cast<int64_t>(fp >> 32);
      const float f = static_cast<float>(static_cast<int64_t>(fp & 0xffffffffu)) * kFrac;
      const float v = gain * (sa[0] + (sa[1] - sa[0]) * f);
      out[2 * i] += v;
      out[2 * i + 1] += v;
    }
  } else {
    for (size_t i = 0; i < inside; ++i, fp += fstep) {
      const float* sa = pcm + static_cast<int64_t>(fp >> 32) * stride;
      const float f = static_cast<float>(static_cast<int64_t>(fp & 0xffffffffu)) * kFrac;
      out[2 * i] += gain * (sa[0] + (sa[stride] - sa[0]) * f);
      out[2 * i + 1] += gain * (sa[1] + (sa[stride + 1] - sa[1]) * f);
    }
  }
  for (size_t i = inside; i < count; ++i) {  // the last frame of the clip
    double p = pos + static_cast<double>(i) * step;
    int64_t a = std::min<int64_t>(static_cast<int64_t>(p), frames - 1);
    float f = static_cast<float>(p - static_cast<double>(a));
    const float* sa = pcm + a * stride;
    const float* sb = a + 1 < frames ? sa + stride : loop ? pcm : nullptr;
    out[2 * i] += gain * (sa[0] + ((sb ? sb[0] : 0) - sa[0]) * f);
    out[2 * i + 1] += gain * (sa[right] + ((sb ? sb[right] : 0) - sa[right]) * f);
  }
}
}  // namespace

void RegisterAudioComponents() {
  ComponentRegistry::Register(AudioSource::kTypeName, [] { return engine::MakeComponent<AudioSource>(); });
}

AudioSource::AudioSource() { Registry().push_back(this); }

AudioSource::~AudioSource() { std::erase(Registry(), this); }

const std::vector<AudioSource*>& AudioSource::All() { return Registry(); }

void AudioSource::SetClip(AudioClip* clip) {
  Stop();
  clip_ = Handle<AudioClip>(clip);
}

void AudioSource::SetVolume(float v) { volume_ = std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f); }

void AudioSource::SetPitch(float p) { pitch_ = std::isnan(p) ? 1 : std::clamp(p, 0.0f, 3.0f); }

void AudioSource::Play() {
  if (!Clip() || !IsActiveAndEnabled()) return;
  playing_ = true;
  paused_ = false;
  position_ = 0;
}

void AudioSource::Pause() {
  if (playing_) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::Stop() {
  playing_ = paused_ = false;
  position_ = 0;
}

float AudioSource::Time() const {
  AudioClip* c = Clip();
  return c ? static_cast<float>(position_ / c->Frequency()) : 0.0f;
}

void AudioSource::SetTime(float seconds) {
  AudioClip* c = Clip();
  if (!c || std::isnan(seconds)) return;
  double frames = c->Samples();
  position_ = std::clamp(static_cast<double>(seconds) * c->Frequency(), 0.0, frames > 0 ? frames - 1e-6 : 0.0);
}

void AudioSource::OnEnable() {
  if (playOnAwake_) Play();
}

void AudioSource::OnDisable() { Stop(); }

std::shared_ptr<Component> AudioSource::Clone() const {
  auto c = std::make_shared<AudioSource>();
  c->clip_ = clip_;
  c->volume_ = volume_;
  c->pitch_ = pitch_;
  c->mute_ = mute_;
  c->loop_ = loop_;
  c->playOnAwake_ = playOnAwake_;
  return c;
}

void AudioSource::RestoreFields(const SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  if (auto it = j.find("clip"); it != j.end()) clip_ = Handle<AudioClip>(dynamic_cast<AudioClip*>(fields.Asset(*it)));
  auto num = [&](const char* k, float dflt) { return j.contains(k) && j[k].is_number() ? j[k].get<float>() : dflt; };
  auto flag = [&](const char* k, bool dflt) { return j.contains(k) && j[k].is_boolean() ? j[k].get<bool>() : dflt; };
  SetVolume(num("volume", volume_));
  SetPitch(num("pitch", pitch_));
  mute_ = flag("mute", mute_);
  loop_ = flag("loop", loop_);
  playOnAwake_ = flag("playOnAwake", playOnAwake_);
}

std::optional<FieldDecls> AudioSource::RestoredFields() const {
  return FieldDecls{{"clip"}, {"volume"}, {"pitch"}, {"mute"}, {"loop"}, {"playOnAwake"}};
}

void AudioSource::MixInto(float* out, size_t frames, int outputRate) {
  if (!IsPlaying()) return;
  std::shared_ptr<AudioClip> clip = clip_.Lock();  // the samples stay for this call
  if (!clip || clip->Samples() == 0) {
    Stop();
    return;
  }
  const double step = pitch_ * clip->Frequency() / static_cast<double>(outputRate);
  if (step <= 0) return;
  const int64_t n = clip->Samples();
  const int ch = clip->Channels();
  const float* pcm = clip->Pcm().data();
  const float gain = mute_ ? 0.0f : volume_;
  size_t done = 0;
  while (done < frames) {
    // Output frames whose position still lies inside the clip.
    double left = std::ceil((static_cast<double>(n) - position_) / step);
    size_t k = static_cast<size_t>(std::clamp(left, 0.0, static_cast<double>(frames - done)));
    while (k > 0 && position_ + static_cast<double>(k - 1) * step >= static_cast<double>(n)) --k;  // rounding
    if (k > 0 && gain > 0) {
      float* o = out + 2 * done;
      if (ch == 1) Resample<1>(pcm, ch, n, position_, step, loop_, gain, o, k);
      else if (ch == 2) Resample<2>(pcm, ch, n, position_, step, loop_, gain, o, k);
      else Resample<0>(pcm, ch, n, position_, step, loop_, gain, o, k);
    }
    position_ += static_cast<double>(k) * step;
    done += k;
    if (position_ >= static_cast<double>(n)) {
      if (!loop_) {
        Stop();  // a source that ends stops
        return;
      }
      position_ = std::fmod(position_, static_cast<double>(n));
    }
  }
}

}  // namespace engine
