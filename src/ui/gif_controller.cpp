/*
 * Loads a picture by URL, from the cache directory or over HTTP, and shows it on the raw image. A
 * still is shown at once; a GIF is decoded completely into m_gifFrames and enables the component,
 * after which Update steps through the frames. Disabling drops the frames, so an animation that
 * ended has to be loaded again, while shown_ keeps the last texture alive. Load outcomes go to the
 * listener through Complete.
 */
#include "ui/gif_controller.h"

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "net/http/http.h"
#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/gif/gif_decoder.h"
#include "storage/file_helper.h"

namespace Core {

// For example, a/b?c.gif becomes a-b-c.gif, a single file name without directories. The regex is
// static, so it is compiled once.
std::string GifController::Convert2SaveName(const std::string& hexData) {
  static const std::regex kUnsafe(R"([/*?:"<>|])");
  return std::regex_replace(hexData, kUnsafe, "-");
}

std::string GifController::CachePath(const std::string& name) const {
  return engine::Runtime::Get().TemporaryCachePath() + "/" + name;
}

void GifController::Complete(bool ok, const std::string& message) {
  if (_loadGifComplete) _loadGifComplete(ok, message);
}

// The old handle is disposed before the assignment below overwrites it.
void GifController::SetLoadGifComplete(LoadCompleteDelegate d) {
  if (!d) LuaDelegateOp::Dispose(_loadGifComplete);
  _loadGifComplete = std::move(d);
}

void GifController::PlayLocalGifData(const std::string& gifUrl) {
  std::string name = Convert2SaveName(gifUrl);
  if (name.empty()) return Complete(false, kNotIncluded);
  std::string path = CachePath(name);
  std::error_code ec;
  // With the error code overload, a failed file check does not throw; it counts as not cached and
  // leads to a download.
  if (!std::filesystem::is_regular_file(path, ec)) return PlayUrlGifData(gifUrl);
  std::vector<uint8_t> bytes;
  try {
    bytes = FileHelper::AuthGetFileData(path);
  } catch (const std::exception&) {
    // A read that throws ends up like an empty file: it is reported as corrupt, without falling
    // back to a download.
    bytes.clear();
  }
  if (bytes.empty()) return Complete(false, kCorrupt);
  // The URL decides the kind, not the bytes: "gif" in lower case anywhere in it selects the
  // decoder.
  if (IsGif(gifUrl)) {
    std::string error;
    if (!DecodeGif(bytes, error)) return Complete(false, error);
  } else {
    ShowStill(bytes);
  }
  Complete(true, "");
}

void GifController::PlayUrlGifData(const std::string& gifUrl) {
  std::string name = Convert2SaveName(gifUrl);
  if (name.empty()) return Complete(false, kNotIncluded);
  std::string path = CachePath(name);
  // The response may arrive after the component is gone, so the callback holds a handle and checks
  // it before touching any member.
  engine::Handle<GifController> self(this);
  Http::GetBinary(
      gifUrl, nullptr,
      [self, path, gif = IsGif(gifUrl)](bool success, const std::string& msg, const std::optional<ByteArray>& data) {
        GifController* c = self.Get();
        if (!c) return;
        if (!success) {
          c->Complete(false, msg);
          engine::Debug::LogError(msg);
          return;
        }
        std::span<const uint8_t> bytes;
        if (data) bytes = *data;
        if (gif) {
          // A damaged file is reported and never cached.
          std::string error;
          if (!c->DecodeGif(bytes, error)) return c->Complete(false, error);
          // The listener hears of the success before the file is written. The write needs only the
          // captured path and the response bytes, not the component.
          c->Complete(true, msg);
          FileHelper::WriteByteByFele(path, bytes);
        } else {
          c->ShowStill(bytes);
          c->Complete(true, msg);
        }
      },
      nullptr);
}

void GifController::ShowStill(std::span<const uint8_t> bytes) {
  std::shared_ptr<engine::Texture2D> tex = FileHelper::ReadTextureByByte(bytes);
  if (ui::AspectRatioFitter* fit = aspectCom_.Get()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::FitInParent);
    fit->SetAspectRatio(static_cast<float>(tex->Width()) / static_cast<float>(tex->Height()));
  }
  if (!m_gifPlayCom) m_gifPlayCom = GetSceneObject()->GetComponent<ui::RawImage>();
  if (ui::RawImage* raw = m_gifPlayCom.Get()) raw->SetTexture(tex.get());
  // Moved last: the raw image received a bare pointer, so this member keeps the new texture alive,
  // and the previous one is let go only after the new one is set.
  shown_ = std::move(tex);
}

// Playback state is cleared first, so a damaged file also ends the animation that was loaded
// before. New frames gather in a local list and reach m_gifFrames only when the whole file has
// decoded; a partial animation is never played.
bool GifController::DecodeGif(std::span<const uint8_t> bytes, std::string& error) {
  Reset();
  Frames frames;
  gif::Decoder d;
  bool ok = d.Open(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  while (ok && d.HasMore()) {
    switch (d.Next()) {
      case gif::Token::Image: {
        auto tex = engine::Texture2D::Create(d.Width(), d.Height());
        std::span<const uint8_t> px = d.Canvas();
        tex->SetPixels(d.Width(), d.Height(), std::vector<uint8_t>(px.begin(), px.end()));
        frames.push_back(std::move(tex));
        break;
      }
      case gif::Token::Comment:
        engine::Debug::Log(d.Comment());
        break;
      case gif::Token::Error:
        ok = false;
        break;
      default:
        break;
    }
  }
  if (!ok) error = d.Error();
  d.Close();
  if (!ok) return false;
  m_gifFrames = std::move(frames);
  // StepFrames disables the component when there are no frames or playback has ended, so each
  // successful load has to switch it on again.
  SetEnabled(true);
  return true;
}

// Leaves shown_ alone, so the picture on screen outlives the frames. With a negative framerate the
// index starts at -1, and the first step then lands on frame 0.
void GifController::Reset() {
  m_gifFrames.clear();
  step_.currentFrameIndex = step_.framerate < 0 ? -1 : 0;
}

void GifController::OnEnable() {
  if (!m_gifPlayCom)
    if (engine::SceneObject* so = GetSceneObject()) m_gifPlayCom = so->GetComponent<ui::RawImage>();
}

// Also reached when playback ends by itself, because StepFrames disables its owner. The fitter
// goes back to neutral here, and the next picture sets it again.
void GifController::OnDisable() {
  if (ui::AspectRatioFitter* fit = aspectCom_.Get()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::None);
    fit->SetAspectRatio(1);
  }
  Reset();
}

void GifController::OnDestroy() {
  SetLoadGifComplete(nullptr);
  Reset();
}

void GifController::Update() {
  // False also covers the case where the component was just disabled and its frames emptied, so
  // nothing below may index them then.
  if (!StepFrames(*this, m_gifFrames.size())) return;
  ui::RawImage* raw = m_gifPlayCom.Get();
  if (!raw) return;
  const std::shared_ptr<engine::Texture2D>& frame = m_gifFrames[static_cast<size_t>(step_.currentFrameIndex)];
  if (auto* fit = raw->GetSceneObject()->GetComponent<ui::AspectRatioFitter>()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::FitInParent);
    fit->SetAspectRatio(static_cast<float>(frame->Width()) / static_cast<float>(frame->Height()));
  }
  raw->SetTexture(frame.get());
  // Shares ownership of the frame, which keeps the texture valid on the raw image after Reset
  // clears the list.
  shown_ = frame;
}

// The copy takes the timing settings and starts at frame 0, without frames, texture or load
// listener. Its fitter is still the original's until RemapNodes moves it to the matching object.
std::shared_ptr<engine::Component> GifController::Clone() const {
  auto c = std::make_shared<GifController>();
  c->step_ = step_;
  c->step_.currentFrameIndex = 0;
  c->step_.timer = 0;
  c->aspectCom_ = aspectCom_;
  return c;
}

void GifController::RestoreFields(const engine::SerializedFields& fields) {
  const nlohmann::json& j = fields.Json();
  RestoreStepper(j, step_);
  if (j.contains("aspectCom"))
    if (engine::SceneObject* so = fields.Node(j["aspectCom"])) aspectCom_ = so->GetComponent<ui::AspectRatioFitter>();
}

// When the map returns null, the handle keeps its present fitter.
void GifController::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (ui::AspectRatioFitter* fit = aspectCom_.Get())
    if (engine::SceneObject* so = map(fit->GetSceneObject())) aspectCom_ = so->GetComponent<ui::AspectRatioFitter>();
}

}  // namespace Core
