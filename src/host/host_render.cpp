#include "host/host_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "platform/engine/draw_counters.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/scene_walk.h"
#include "platform/engine/render/window.h"
#include "platform/engine/runtime.h"
#include "platform/files/atomic_file.h"

namespace host {

namespace {

std::string PointerLine(const char* verb, float x, float y) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %d %d", verb, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  return buf;
}

}  // namespace

std::unique_ptr<HostRender> HostRender::Create(const RenderOptions& o, int width, int height,
                                               std::function<void(const std::string&)> command) {
  RenderOptions opt = o;
  if (opt.window || opt.snapshotAt >= 0) opt.render = true;
  if (!opt.render && !opt.stats) return nullptr;
  std::unique_ptr<HostRender> h(new HostRender);
  h->o_ = opt;
  h->command_ = std::move(command);
  h->renderer_ = opt.render ? engine::render::Renderer::CreateGL() : engine::render::Renderer::CreateNull();
  h->walk_ = std::make_unique<engine::render::SceneWalk>(*h->renderer_);
  if (opt.window) {
    h->window_ = engine::render::Window::Open("gamehost", width, height);
    HostRender* self = h.get();
    // The mouse presses, drags and releases as one finger; typing and keys
    // go the way the host's own commands do.
    h->window_->SetCallbacks({
        .pointer =
            [self](const engine::render::PointerEvent& e) {
              using K = engine::render::PointerEvent::Kind;
              if (e.kind == K::Move && e.button == 0) return;  // hovering touches nothing
              self->command_(PointerLine(e.kind == K::Down ? "down" : e.kind == K::Up ? "up" : "move", e.x, e.y));
            },
        .text = [self](const std::string& utf8) { self->command_("type " + utf8); },
        .key =
            [self](const std::string& key, bool down) {
              if (down && (key == "Return" || key == "Backspace" || key == "Escape")) self->command_("key " + key);
            },
        .close = [] {},
    });
  }
  return h;
}

HostRender::~HostRender() = default;

bool HostRender::RequestSnapshot(std::string file) {
  if (!o_.render) return false;
  pendingSnapshot_ = std::move(file);
  return true;
}

void HostRender::Write(const std::string& file) {
  std::shared_ptr<engine::Texture2D> frame = renderer_->ReadPixels();
  if (!frame) return;
  const std::vector<uint8_t> png = frame->EncodeToPNG();
  try {
    files::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    std::fprintf(stderr, "gamehost: snapshot of frame %lld written to %s\n",
                 static_cast<long long>(engine::Runtime::Get().FrameCount()), file.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamehost: cannot write the snapshot %s: %s\n", file.c_str(), e.what());
  }
}

bool HostRender::AfterFrame() {
  bool open = !closed_;
  if (window_ && open) open = window_->PollEvents();
  const auto t0 = std::chrono::steady_clock::now();
  walk_->DrawFrame();
  drawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const engine::render::FrameStats& s = renderer_->LastFrame();
  const int64_t frame = engine::Runtime::Get().FrameCount();
  engine::DrawStats::Publish({frame, s.drawCalls, s.triangles});
  ++frames_;
  drawCalls_ += s.drawCalls;
  triangles_ += s.triangles;
  maxDrawCalls_ = std::max(maxDrawCalls_, s.drawCalls);
  maxTriangles_ = std::max(maxTriangles_, s.triangles);

  if (!pendingSnapshot_.empty()) {
    Write(pendingSnapshot_);
    pendingSnapshot_.clear();
  }
  if (o_.snapshotAt >= 0 && frame == o_.snapshotAt) {
    Write(o_.snapshotAtFile);
    snapshotAtDone_ = true;
  }
  if (window_ && open)
    if (auto pixels = renderer_->ReadPixels()) window_->Present(*pixels);
  return open;
}

bool HostRender::KeepShowing() {
  if (!window_ || closed_) return !closed_;
  closed_ = !window_->PollEvents();
  if (!closed_)
    if (auto pixels = renderer_->ReadPixels()) window_->Present(*pixels);
  return !closed_;
}

void HostRender::Finish() {
  if (o_.snapshotAt >= 0 && !snapshotAtDone_)
    std::fprintf(stderr, "gamehost: the run ended before frame %lld; no snapshot written to %s\n", o_.snapshotAt,
                 o_.snapshotAtFile.c_str());
  if (!o_.stats || frames_ == 0) return;
  const engine::render::FrameStats& s = renderer_->LastFrame();
  std::printf(
      "gamehost: stats: %lld frames drawn (%s renderer); last frame %d draw calls, %d triangles; "
      "per frame %.1f draw calls (at most %d), %.1f triangles (at most %d), %.3f ms drawing\n",
      frames_, renderer_->BackendName(), s.drawCalls, s.triangles, static_cast<double>(drawCalls_) / frames_,
      maxDrawCalls_, static_cast<double>(triangles_) / frames_, maxTriangles_, drawSeconds_ * 1000 / frames_);
  std::fflush(stdout);
}

}  // namespace host
