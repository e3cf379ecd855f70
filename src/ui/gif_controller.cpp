/*
 * Loads a picture by URL from a cache file or the network, and plays it if it is a GIF. Both
 * routes end in DecodeGif or ShowStill and report through Complete. A decode lives in decode_ and
 * advances in slices, each posting the next, until its frames move to m_gifFrames and Update steps
 * through them. Listeners run in the middle of this and may start another load, so state is
 * settled before each report and decode_ is compared with the job afterwards where work goes on.
 */
#include "ui/gif_controller.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "net/http/http.h"
#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/gif/gif_decoder.h"
#include "storage/file_helper.h"

namespace Core {

// For example, "a/b?c.gif" becomes "a-b-c.gif", a single file name with no directory part.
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

void GifController::SetLoadGifComplete(LoadCompleteDelegate d) {
  // Disposal has to come before the assignment below, which overwrites the old delegate.
  if (!d) LuaDelegateOp::Dispose(_loadGifComplete);
  _loadGifComplete = std::move(d);
}

void GifController::PlayLocalGifData(const std::string& gifUrl) {
  std::string name = Convert2SaveName(gifUrl);
  if (name.empty()) return Complete(false, kNotIncluded);
  std::string path = CachePath(name);
  std::error_code ec;
  // The error_code form does not throw on a file system error; a path that is not a regular file
  // goes to the download instead.
  if (!std::filesystem::is_regular_file(path, ec)) return PlayUrlGifData(gifUrl);
  std::vector<uint8_t> bytes;
  try {
    bytes = FileHelper::AuthGetFileData(path);
  } catch (const std::exception&) {
    // A failed read is treated like an empty file, so both report kCorrupt.
    bytes.clear();
  }
  if (bytes.empty()) return Complete(false, kCorrupt);
  // The empty cache path stops the bytes just read from the cache being written back.
  if (IsGif(gifUrl)) return DecodeGif(bytes, "", "");
  ShowStill(bytes);
  Complete(true, "");
}

void GifController::PlayUrlGifData(const std::string& gifUrl) {
  std::string name = Convert2SaveName(gifUrl);
  if (name.empty()) return Complete(false, kNotIncluded);
  std::string path = CachePath(name);
  // The response may arrive after this component is gone, so the callback holds a handle and
  // checks it rather than capturing this.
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
          c->DecodeGif(bytes, msg, path);
        } else {
          c->ShowStill(bytes);
          c->Complete(true, msg);
        }
      },
      nullptr);
}

void GifController::ShowStill(std::span<const uint8_t> bytes) {
  // Drops a GIF decode under way, so its remaining slices cannot replace the still picture later.
  ReplaceDecode(nullptr);
  std::shared_ptr<engine::Texture2D> tex = FileHelper::ReadTextureByByte(bytes);
  if (ui::AspectRatioFitter* fit = aspectCom_.Get()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::FitInParent);
    fit->SetAspectRatio(static_cast<float>(tex->Width()) / static_cast<float>(tex->Height()));
  }
  if (!m_gifPlayCom) m_gifPlayCom = GetSceneObject()->GetComponent<ui::RawImage>();
  if (ui::RawImage* raw = m_gifPlayCom.Get()) raw->SetTexture(tex.get());
  // The raw image was given a bare pointer, so shown_ owns the texture. It changes last, keeping
  // the previous texture alive until the image has switched.
  shown_ = std::move(tex);
}

// A GIF being decoded: the decoder, the frames made so far and the copy of
// the canvas into the next frame's pixels, a slice of rows at a time.
struct GifController::Decode {
  gif::Decoder decoder;
  Frames frames;
  std::vector<uint8_t> pixels;  // the frame being copied; empty between frames
  bool copying = false;
  std::string message;          // reported on success
  std::string cachePath;        // where the bytes go on success; empty for none
  std::vector<uint8_t> bytes;   // kept for the cache only
};

namespace {

// The largest side a texture can have.
constexpr int kMaxTextureSide = 16384;

}  // namespace

void GifController::ReplaceDecode(std::shared_ptr<Decode> next) {
  // The exchange comes before the report, so a listener that starts a load sees the new state and
  // its own decode is not overwritten here.
  std::shared_ptr<Decode> old = std::exchange(decode_, std::move(next));
  if (old) Complete(false, kReplaced);
}

void GifController::DecodeGif(std::span<const uint8_t> bytes, std::string message, std::string cachePath) {
  Reset();
  auto job = std::make_shared<Decode>();
  ReplaceDecode(job);
  if (decode_ != job) return;  // the report of the replaced load started another
  // Clears decode_ before reporting, so a load started by the listener does not count as replacing
  // this failed one.
  auto fail = [&](const std::string& error) {
    decode_ = nullptr;
    Complete(false, error);
  };
  if (!job->decoder.Open(std::vector<uint8_t>(bytes.begin(), bytes.end()))) return fail(job->decoder.Error());
  const int w = job->decoder.Width(), h = job->decoder.Height();
  if (w > kMaxTextureSide || h > kMaxTextureSide)
    return fail("GIF: the canvas of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels is wider or taller than a texture can be");
  job->message = std::move(message);
  // The path is tested here because the next statement moves it away.
  if (!cachePath.empty()) job->bytes.assign(bytes.begin(), bytes.end());
  job->cachePath = std::move(cachePath);
  job->frames.reserve(static_cast<size_t>(job->decoder.TotalImages()));
  ContinueDecode();
}

void GifController::ContinueDecode() {
  // This local reference keeps the job alive when finish or a listener clears or replaces decode_.
  std::shared_ptr<Decode> job = decode_;
  gif::Decoder& d = job->decoder;
  const size_t rowBytes = static_cast<size_t>(d.Width()) * 4;
  const size_t frameBytes = rowBytes * static_cast<size_t>(d.Height());
  // The frames are installed before enabling because Update disables a component that has none.
  // The job is still held after the report, so its path and bytes stay valid for the cache write
  // even if the listener began another load.
  auto finish = [&](bool ok, const std::string& message) {
    decode_ = nullptr;
    if (ok) {
      m_gifFrames = std::move(job->frames);
      SetEnabled(true);
    }
    Complete(ok, message);
    if (ok && !job->cachePath.empty()) FileHelper::WriteByteByFele(job->cachePath, job->bytes);
  };
  try {
    for (int64_t budget = kDecodeWorkPerFrame; budget > 0;) {
      if (job->copying) {
        // At least one row, then as many as the budget pays for.
        size_t rows = std::max<int64_t>(1, budget / d.Width());
        // With a canvas 1000 pixels wide and the full budget of 524288, 524 rows are copied and
        // 288 units remain. The one-row minimum then copies another row, taking the budget to -712
        // and ending the slice.
        size_t n = std::min(frameBytes - job->pixels.size(), rows * rowBytes);
        auto from = d.Canvas().begin() + static_cast<ptrdiff_t>(job->pixels.size());
        job->pixels.insert(job->pixels.end(), from, from + static_cast<ptrdiff_t>(n));
        budget -= static_cast<int64_t>(n / 4);
        if (job->pixels.size() < frameBytes) continue;
        auto tex = engine::Texture2D::Create(1, 1);
        if (!tex->SetPixels(d.Width(), d.Height(), std::move(job->pixels)))
          return finish(false, "GIF: a frame could not be made into a texture");
        job->frames.push_back(std::move(tex));
        // The size of pixels is the position where copying resumes, so it must be empty again
        // before the next frame.
        job->pixels = {};
        job->copying = false;
        continue;
      }
      switch (d.Next(budget)) {
        case gif::Token::Image:
          job->pixels.reserve(frameBytes);
          // While this is set the loop does not call Next, so the canvas is not advanced under a
          // copy that spans several slices.
          job->copying = true;
          break;
        case gif::Token::Comment:
          engine::Debug::Log(d.Comment());
          if (decode_ != job) return;  // a listener of the log started another load
          break;
        case gif::Token::Error:
          return finish(false, d.Error());
        case gif::Token::End:
          if (job->frames.empty()) return finish(false, kNoImage);
          return finish(true, job->message);
        default:
          break;
      }
    }
  } catch (const std::bad_alloc&) {
    return finish(false, "GIF: out of memory");
  }
  engine::Handle<GifController> self(this);
  // The weak pointer lets a replaced job be freed before its slice runs. Testing decode_ for null
  // first matters, because an expired pointer locks to null and would equal an empty decode_.
  engine::Runtime::PostToMain([self, weak = std::weak_ptr<Decode>(job)] {
    GifController* c = self.Get();
    if (c && c->decode_ && c->decode_ == weak.lock()) c->ContinueDecode();
  });
}

void GifController::Reset() {
  m_gifFrames.clear();
  // From -1 a forward step lands on frame 0, while from 0 it lands on frame 1 if there is one.
  step_.currentFrameIndex = step_.framerate < 0 ? -1 : 0;
}

void GifController::OnEnable() {
  if (!m_gifPlayCom)
    if (engine::SceneObject* so = GetSceneObject()) m_gifPlayCom = so->GetComponent<ui::RawImage>();
}

void GifController::OnDisable() {
  if (ui::AspectRatioFitter* fit = aspectCom_.Get()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::None);
    fit->SetAspectRatio(1);
  }
  Reset();
}

// Releases the listener first and clears decode_ directly, so a decode cut short here reports
// nothing.
void GifController::OnDestroy() {
  SetLoadGifComplete(nullptr);
  decode_ = nullptr;
  Reset();
}

void GifController::Update() {
  if (!StepFrames(*this, m_gifFrames.size())) return;
  ui::RawImage* raw = m_gifPlayCom.Get();
  if (!raw) return;
  const std::shared_ptr<engine::Texture2D>& frame = m_gifFrames[static_cast<size_t>(step_.currentFrameIndex)];
  // The fitter is looked up on the raw image's own scene object, whereas ShowStill and OnDisable
  // use aspectCom_.
  if (auto* fit = raw->GetSceneObject()->GetComponent<ui::AspectRatioFitter>()) {
    fit->SetAspectMode(ui::AspectRatioFitter::AspectMode::FitInParent);
    fit->SetAspectRatio(static_cast<float>(frame->Width()) / static_cast<float>(frame->Height()));
  }
  raw->SetTexture(frame.get());
  shown_ = frame;
}

// The copy takes the timing settings but no frames, listener or decode. Its aspectCom_ still
// refers to the original's fitter until RemapNodes redirects it.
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

std::optional<engine::FieldDecls> GifController::RestoredFields() const {
  return engine::WithFields(StepperFields(), {{"aspectCom"}});
}

// An object that map answers with null keeps the present fitter.
void GifController::RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) {
  if (ui::AspectRatioFitter* fit = aspectCom_.Get())
    if (engine::SceneObject* so = map(fit->GetSceneObject())) aspectCom_ = so->GetComponent<ui::AspectRatioFitter>();
}

}  // namespace Core
