// Music and sound effects through a scene object's audio source: the clip
// of a sound resource loaded asynchronously through the resource manager,
// played with the requested volume, looping, mute and pitch. The component
// holds exactly one reference on the resource it plays.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/const_info.h"
#include "platform/engine/audio/audio_source.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"
#include "res/referenced_resource.h"

namespace Core {

class AudioControl : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "AudioControl";
  std::string TypeName() const override { return kTypeName; }

  engine::AudioSource* GetAudioSource() const { return _AudioSource.Get(); }
  void SetAudioSource(engine::AudioSource* s) { _AudioSource = s; }
  const NullableString& AudioPath() const { return _AudioPath; }
  void SetAudioPath(NullableString p) { _AudioPath = std::move(p); }
  bool IsLoad() const { return _Isload; }
  void SetIsLoad(bool v) { _Isload = v; }
  engine::AudioClip* GetAudioClip() const { return _AudioClip.Get(); }
  void SetAudioClip(engine::AudioClip* c) { _AudioClip = c; }
  const ResRef& Resource() const { return _Resource; }

  float Volume() const { return _volume; }
  void SetVolume(float v);
  bool Mute() const;
  void SetMute(bool m);
  bool IsPlaying() const;

  // Playback starts when the load completes (in a later frame unless the
  // resource is loaded already).
  void ResourceAsyncPlay(const std::string& path, float volume, bool isLoop, bool isMute, float pitch);
  void TweenVolume(float end);
  // duration <= 0 pauses; otherwise the source plays on, silent.
  void Pause(float duration);
  void Resume(float duration);
  void Stop(float duration);
  // Deactivates the scene object; the resource stays held.
  void UnLoadAudioRes();
  // Stops and destroys the scene object.
  void Release();

  void Awake() override;
  // Copies the clip (never the held reference); the copy finds its own source.
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"_AudioClip": {"$asset"}}
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void OnEngineDestroy() override;

 private:
  engine::AudioSource* Source();
  void OnLoaded(bool success, const ResRef& res, const std::string& path, float volume, bool isLoop, bool isMute,
                float pitch);

  engine::Handle<engine::AudioSource> _AudioSource;
  NullableString _AudioPath;
  bool _Isload = false;
  engine::Handle<engine::AudioClip> _AudioClip;
  float _volume = 1;
  ResRef _Resource;
};

}  // namespace Core
