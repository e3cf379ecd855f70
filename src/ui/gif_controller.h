// Animated GIF pictures (and still pictures) from web servers, shown on the
// raw image of the same scene object. A URL is taken from the temporary
// cache when it was downloaded before, otherwise fetched through
// Http::GetBinary; GIF files are cached, still pictures are not. Every frame
// of a GIF becomes a canvas-size texture; the frames are stepped at
// `Framerate` (times `curve` over the playback position).
//
// A GIF is decoded kDecodeWorkPerFrame work units at a time: a small one at
// once, a larger one over the next frames, each slice in the main-thread
// queue, so the frame a load completes in depends on the file alone. The
// decoder's limits (256 MiB of frames) bound what a file may ask for.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/anim_curve.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/ui_event.h"
#include "script/lua_delegate.h"
#include "ui/frame_stepper.h"

namespace Core {

class GifController : public engine::Component, public engine::RestorableComponent, public FrameTiming {
 public:
  static constexpr const char* kTypeName = "GifController";
  using LoadCompleteDelegate = LuaDelegate<bool, std::string>;
  using Frames = std::vector<std::shared_ptr<engine::Texture2D>>;

  static constexpr const char* kNotIncluded = "local data load erro  -- file is not included";
  static constexpr const char* kCorrupt = "local data load erro  -- Invalid or corrupt file";
  static constexpr const char* kNoImage = "GIF: the file has no image";
  // Told to a load whose decode a later picture replaced.
  static constexpr const char* kReplaced = "GIF: replaced by a later picture";
  // What a GIF decode spends each frame (gif::Decoder::Next's units: about a
  // pixel decoded or copied each), a few milliseconds' work.
  static constexpr int64_t kDecodeWorkPerFrame = int64_t{1} << 19;

  std::string TypeName() const override { return kTypeName; }

  // The cache file name of a URL: each of / * ? : " < > | becomes "-".
  static std::string Convert2SaveName(const std::string& hexData);

  // From the cache when there, else downloaded. A cached GIF that decodes
  // within one frame's work is reported before the call returns.
  void PlayLocalGifData(const std::string& gifUrl);
  // Always downloads; the outcome reaches LoadGifComplete in a later frame.
  void PlayUrlGifData(const std::string& gifUrl);

  void Play() { SetEnabled(true); }
  // Disabling empties the frames: a paused animation has to be loaded again.
  void Pause() { SetEnabled(false); }
  void Stop() { Reset(); }
  void Reset();

  const LoadCompleteDelegate& LoadGifComplete() const { return _loadGifComplete; }
  // Null releases the handle held before.
  void SetLoadGifComplete(LoadCompleteDelegate d);

  // A GIF is being decoded over frames (Reset and disabling leave it going).
  bool Decoding() const { return decode_ != nullptr; }
  const Frames& GifFrames() const { return m_gifFrames; }
  void SetGifFrames(Frames f) { m_gifFrames = std::move(f); }
  ui::RawImage* GifPlayCom() const { return m_gifPlayCom.Get(); }
  ui::AspectRatioFitter* AspectCom() const { return aspectCom_.Get(); }
  void SetAspectCom(ui::AspectRatioFitter* f) { aspectCom_ = f; }


  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;
  std::shared_ptr<engine::Component> Clone() const override;
  // {"framerate", "ignoreTimeScale", "loop", "curve": [keys], "aspectCom": {"$node": i}}
  void RestoreFields(const engine::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 private:
  static bool IsGif(const std::string& url) { return url.find("gif") != std::string::npos; }
  std::string CachePath(const std::string& name) const;
  struct Decode;
  // Starts decoding (replacing a decode under way) and runs its first slice;
  // success reports `message` and then caches the bytes at a non-empty
  // `cachePath`, failure reports the decoder's "GIF: ..." and caches nothing.
  void DecodeGif(std::span<const uint8_t> bytes, std::string message, std::string cachePath);
  // One frame's slice of the decode under way; posts the next.
  void ContinueDecode();
  // Makes `next` the decode under way; the one it replaces is told kReplaced.
  void ReplaceDecode(std::shared_ptr<Decode> next);
  void ShowStill(std::span<const uint8_t> bytes);
  void Complete(bool ok, const std::string& message);

  Frames m_gifFrames;
  // The texture on show: the raw image keeps showing it after the frames go.
  std::shared_ptr<engine::Texture2D> shown_;
  engine::Handle<ui::RawImage> m_gifPlayCom;
  engine::Handle<ui::AspectRatioFitter> aspectCom_;
  LoadCompleteDelegate _loadGifComplete;
  std::shared_ptr<Decode> decode_;
};

}  // namespace Core
