/*
 * Plays one sound at a time through the scene object's audio source, from an asynchronous load
 * that ends in OnLoaded. Each load hands over a reference on its resource, which is either kept in
 * _Resource or given back, and OnEngineDestroy returns the last one. _volume remembers the level
 * that Resume restores after Pause has silenced the source.
 */
#include "ui/audio_control.h"

#include "res/res_manager.h"

namespace Core {

void AudioControl::Awake() { Source(); }

// The copy leaves _Resource empty: it took no reference of its own, and its OnEngineDestroy would
// otherwise return one too many.
std::shared_ptr<engine::Component> AudioControl::Clone() const {
  auto c = std::make_shared<AudioControl>();
  c->_AudioClip = _AudioClip;
  return c;
}

// A missing asset, or one that is not an audio clip, leaves the current clip in place.
void AudioControl::RestoreFields(const engine::SerializedFields& fields) {
  if (auto* clip = dynamic_cast<engine::AudioClip*>(fields.AssetOf("_AudioClip"))) _AudioClip = clip;
}

std::optional<engine::FieldDecls> AudioControl::RestoredFields() const {
  return engine::FieldDecls{{"_AudioClip"}};
}

// Looks the source up on the scene object while the handle is empty and keeps it for later calls;
// null when there is no object or no source on it.
engine::AudioSource* AudioControl::Source() {
  if (!_AudioSource)
    if (engine::SceneObject* so = GetSceneObject()) _AudioSource = so->GetComponent<engine::AudioSource>();
  return _AudioSource.Get();
}

void AudioControl::SetVolume(float v) {
  _volume = v;
  _AudioSource->SetVolume(v);
}

bool AudioControl::Mute() const { return _AudioSource->Mute(); }
void AudioControl::SetMute(bool m) { _AudioSource->SetMute(m); }
bool AudioControl::IsPlaying() const { return _AudioSource && _AudioSource->IsPlaying(); }

void AudioControl::ResourceAsyncPlay(const std::string& path, float volume, bool isLoop, bool isMute, float pitch) {
  // Set before the request, since a resource that is already loaded may complete at once and clear
  // it in OnLoaded.
  _Isload = true;
  ResManager* m = ResManager::Current();
  if (!m) {
    _Isload = false;
    return;
  }
  engine::Handle<AudioControl> self(this);
  m->LoadResourceAsync(path, [self, path, volume, isLoop, isMute, pitch](bool success, const ResRef& res) {
    if (AudioControl* c = self.Get()) {
      c->OnLoaded(success, res, path, volume, isLoop, isMute, pitch);
    } else if (res) {
      // The component went while loading: the reference this load took goes back.
      if (ResManager* mgr = ResManager::Current()) mgr->UnloadResource(res, false);
    }
  });
}

void AudioControl::OnLoaded(bool success, const ResRef& res, const std::string& path, float volume, bool isLoop,
                            bool isMute, float pitch) {
  _Isload = false;
  ResManager* m = ResManager::Current();
  if (!res || !success) {
    // A failed request took a reference too: this component holds nothing after a failure.
    if (res && m) m->UnloadResource(res, false);
    return;
  }
  if (res == _Resource) {
    if (m) m->UnloadResource(res, false);  // keep exactly the one held
  } else {
    // The previous resource is given back only once its replacement has arrived, so a failed load
    // leaves it held.
    if (_Resource && m) m->UnloadResource(_Resource, false);
    _Resource = res;
  }
  _AudioClip = res->GetObject<engine::AudioClip>(res->PureName().value_or(""));
  engine::AudioClip* clip = _AudioClip.Get();
  if (!clip) return;
  engine::AudioSource* src = Source();
  if (!src) return;
  src->SetClip(clip);
  src->SetLoop(isLoop);
  src->SetVolume(volume);
  src->SetMute(isMute);
  src->SetPitch(pitch);
  // On an inactive or disabled source the settings are applied but nothing plays, and _volume and
  // _AudioPath keep their earlier values.
  if (src->IsActiveAndEnabled()) {
    src->Play();
    _volume = volume;
    _AudioPath = path;
  }
}

// Sets the level at once and leaves _volume alone, so a later Resume goes back to the earlier
// level.
void AudioControl::TweenVolume(float end) { _AudioSource->SetVolume(end); }

void AudioControl::Pause(float duration) {
  if (duration <= 0)
    _AudioSource->Pause();
  else
    _AudioSource->SetVolume(0);
}

// After a play at 0.4, Pause(1) sets the source to 0 and Resume(1) back to 0.4; UnPause is needed
// only to undo a Pause with no duration.
void AudioControl::Resume(float duration) {
  _AudioSource->SetVolume(_volume);
  if (duration <= 0) _AudioSource->UnPause();
}

void AudioControl::Stop(float duration) {
  if (duration > 0) _AudioSource->SetVolume(0);
  _AudioSource->Stop();
}

void AudioControl::UnLoadAudioRes() {
  if (engine::SceneObject* so = GetSceneObject()) so->SetActive(false);
}

void AudioControl::Release() {
  _AudioPath = std::nullopt;
  if (engine::AudioSource* src = _AudioSource.Get()) {
    src->Stop();
    engine::Object::Destroy(GetSceneObject());
  }
}

void AudioControl::OnEngineDestroy() {
  if (_Resource)
    if (ResManager* m = ResManager::Current()) m->UnloadResource(_Resource, false);
  _Resource.reset();
}

}  // namespace Core
