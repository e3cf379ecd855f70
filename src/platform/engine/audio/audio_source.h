// The audio source component: plays one clip into the mixer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/serialized.h"
#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/scene.h"

namespace engine {

class AudioSource final : public Component, public RestorableComponent {
 public:
  static constexpr const char* kTypeName = "AudioSource";
  AudioSource();
  ~AudioSource() override;
  std::string TypeName() const override { return kTypeName; }

  // Null when unset or destroyed (its bundle closed with its objects).
  AudioClip* Clip() const { return clip_.Get(); }
  // A new clip stops the source and rewinds it.
  void SetClip(AudioClip* clip);
  float Volume() const { return volume_; }
  void SetVolume(float v);  // clamped to 0..1
  bool Mute() const { return mute_; }
  void SetMute(bool m) { mute_ = m; }  // a muted source goes on advancing
  float Pitch() const { return pitch_; }
  void SetPitch(float p);  // clamped to 0..3; 2 plays twice as fast, an octave up
  bool Loop() const { return loop_; }
  void SetLoop(bool l) { loop_ = l; }
  bool PlayOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool p) { playOnAwake_ = p; }

  // From the start. Nothing happens without a clip or while the source is
  // not active and enabled.
  void Play();
  // Halts, keeping the position; UnPause goes on from there.
  void Pause();
  void UnPause();
  // Halts and rewinds.
  void Stop();
  // Playing and not paused.
  bool IsPlaying() const { return playing_ && !paused_; }
  // The position in the clip, in seconds (clamped into the clip when set).
  float Time() const;
  void SetTime(float seconds);

  void OnEnable() override;
  void OnDisable() override;
  std::shared_ptr<Component> Clone() const override;
  // {"clip": {"$asset": ...}, "volume", "mute", "pitch", "loop", "playOnAwake"}
  void RestoreFields(const SerializedFields& fields) override;
  std::optional<FieldDecls> RestoredFields() const override;

  // For the mixer: adds `frames` stereo frames at the mixer's rate into
  // `out`, resampled by the clip's rate and the pitch, and advances.
  void MixInto(float* out, size_t frames, int outputRate);
  // Every source alive (main thread), in creation order.
  static const std::vector<AudioSource*>& All();

 private:
  Handle<AudioClip> clip_;
  float volume_ = 1, pitch_ = 1;
  bool mute_ = false, loop_ = false, playOnAwake_ = false;
  bool playing_ = false, paused_ = false;
  double position_ = 0;  // in clip frames
};

// Lets content and scripts name AudioSource; run by the root's list of
// component types.
void RegisterAudioComponents();

}  // namespace engine
