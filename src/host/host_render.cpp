/*
 * Turns the frames of a run into pixels, counters and window input. Create settles what is wanted
 * and builds a renderer, a scene walk over it and perhaps a window. AfterFrame then runs once per
 * runtime frame: it polls the window, draws, adds to the totals, writes the snapshots due and
 * shows the picture. KeepShowing stands in for it while the game is held. A failed snapshot is
 * remembered in snapshotFailed_ instead of stopping the run, and Finish turns it into the final
 * result.
 */
#include "host/host_render.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/engine/draw_counters.h"
#include "platform/engine/memory_stats.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/scene_walk.h"
#include "platform/engine/render/window.h"
#include "platform/engine/runtime.h"
#include "platform/files/atomic_file.h"

namespace host {

namespace {

// One notch of a mouse wheel scrolls as far as a finger's short flick:
// about a list row.
constexpr float kWheelPixelsPerNotch = 40;

// The host's start, as near the process's as a static of the host can be:
// the time to the first frame counts from here.
const auto kHostStart = std::chrono::steady_clock::now();

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Writes the event as a host command line with the position rounded to whole pixels. Two notches
// at (10.4, 20.6) give "wheel 10 21 80"; a press there gives "down 10 21".
std::string PointerLine(const engine::render::PointerEvent& e) {
  using K = engine::render::PointerEvent::Kind;
  const int x = static_cast<int>(std::lround(e.x)), y = static_cast<int>(std::lround(e.y));
  char buf[128];
  if (e.kind == K::Wheel)
    std::snprintf(buf, sizeof buf, "wheel %d %d %.6g", x, y, static_cast<double>(e.notches * kWheelPixelsPerNotch));
  else
    std::snprintf(buf, sizeof buf, "%s %d %d", e.kind == K::Down ? "down" : e.kind == K::Up ? "up" : "move", x, y);
  return buf;
}

}  // namespace

std::unique_ptr<HostRender> HostRender::Create(const RenderOptions& o, int width, int height,
                                               std::function<void(const std::string&)> command) {
  RenderOptions opt = o;
  // A window or a timed snapshot needs real pixels, so either one turns drawing on. From here on
  // the other methods need to look at o_.render alone.
  if (opt.window || !opt.snapshotsAt.empty()) opt.render = true;
  if (!opt.render && !opt.stats) return nullptr;
  std::unique_ptr<HostRender> h(new HostRender);
  h->o_ = opt;
  // One flag for each entry of snapshotsAt, at the same index; AfterFrame sets them and Finish
  // looks for those still false.
  h->snapshotAtDone_.assign(opt.snapshotsAt.size(), false);
  h->command_ = std::move(command);
  // With stats alone the null renderer does the counting, so no OpenGL context is needed.
  h->renderer_ = opt.render ? engine::render::Renderer::CreateGL() : engine::render::Renderer::CreateNull();
  h->walk_ = std::make_unique<engine::render::SceneWalk>(*h->renderer_);
  if (opt.window) {
    h->window_ = engine::render::Window::Open("gamehost", width, height);
    // The callbacks keep a plain pointer. It stays valid because the object lives on the heap and
    // owns the window that holds them. Closing needs no callback here: PollEvents returning false
    // reports it.
    HostRender* self = h.get();
    // The mouse presses, drags and releases as one finger and its wheel
    // scrolls; typing and keys go the way the host's own commands do.
    h->window_->SetCallbacks({
        .pointer =
            [self](const engine::render::PointerEvent& e) {
              using K = engine::render::PointerEvent::Kind;
              if (e.kind == K::Move && e.button == 0) return;  // hovering touches nothing
              self->command_(PointerLine(e));
            },
        .text = [self](const std::string& utf8) { self->command_("type " + utf8); },
        .key =
            [self](const std::string& key, bool down) {
              // Two window keys may share a command: Return and Keypad Enter both send "key
              // enter". A key not in the table sends nothing, and neither does a release.
              static const std::pair<const char*, const char*> kKeys[] = {
                  {"Return", "enter"}, {"Keypad Enter", "enter"}, {"Backspace", "backspace"},
                  {"Escape", "escape"}, {"Delete", "delete"},     {"Left", "left"},
                  {"Right", "right"},   {"Home", "home"},         {"End", "end"}};
              if (down)
                for (auto [name, command] : kKeys)
                  if (key == name) self->command_(std::string("key ") + command);
            },
        .close = [] {},
    });
  }
  return h;
}

// Defined here, where the renderer, walk and window are complete types; the header only declares
// them, and unique_ptr needs the full type to delete. Members go in reverse order, so the window
// and the walk are destroyed before the renderer.
HostRender::~HostRender() = default;

bool HostRender::RequestSnapshot(std::string file) {
  if (!o_.render) return false;
  pendingSnapshots_.push_back(std::move(file));
  return true;
}

void HostRender::Write(const std::string& file) {
  // The file is replaced by a rename: whatever is not a regular file (a
  // device, a symlink, a folder) is left alone.
  std::string why;
  struct stat st {};
  // c_str() would end at the NUL, so the check and the write would concern a shorter name than the
  // one asked for.
  if (file.find('\0') != std::string::npos) {
    why = "a NUL in the file name";
  } else if (::lstat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) why = "not a regular file";
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
  }
  // The pixels are read back after the name has passed, so a refused file costs no readback.
  std::shared_ptr<engine::Texture2D> frame = why.empty() ? renderer_->ReadPixels() : nullptr;
  if (why.empty() && !frame) why = "no pixels were read";
  if (why.empty()) {
    const std::vector<uint8_t> png = frame->EncodeToPNG();
    try {
      files::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      std::fprintf(stderr, "gamehost: snapshot of frame %lld written to %s\n",
                   static_cast<long long>(engine::Runtime::Get().FrameCount()), file.c_str());
      return;
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  std::fprintf(stderr, "gamehost: cannot write the snapshot %s: %s\n", file.c_str(), why.c_str());
  snapshotFailed_ = true;
}

bool HostRender::AfterFrame() {
  // closed_ is set by KeepShowing. A close seen while the loop waited is thus reported here
  // without polling the window again.
  bool open = !closed_;
  if (window_ && open) open = window_->PollEvents();
  // The clock spans DrawFrame alone; snapshot writing and presenting do not count as drawing time.
  const auto t0 = std::chrono::steady_clock::now();
  walk_->DrawFrame();
  const auto t1 = std::chrono::steady_clock::now();
  drawSeconds_ += std::chrono::duration<double>(t1 - t0).count();
  // Must come before ++frames_, since zero frames so far is what marks the first one.
  if (frames_ == 0) firstFrameSeconds_ = std::chrono::duration<double>(t1 - kHostStart).count();
  const engine::render::FrameStats& s = renderer_->LastFrame();
  const int64_t frame = engine::Runtime::Get().FrameCount();
  engine::DrawStats::Publish({frame, s.drawCalls, s.triangles});
  ++frames_;
  drawCalls_ += s.drawCalls;
  triangles_ += s.triangles;
  maxDrawCalls_ = std::max(maxDrawCalls_, s.drawCalls);
  maxTriangles_ = std::max(maxTriangles_, s.triangles);

  // Writing has to follow DrawFrame, as Write reads back what the renderer has just drawn. All
  // waiting requests get this same frame.
  for (const std::string& file : pendingSnapshots_) Write(file);
  pendingSnapshots_.clear();
  for (size_t i = 0; i < o_.snapshotsAt.size(); ++i)
    if (o_.snapshotsAt[i].first == frame) {
      Write(o_.snapshotsAt[i].second);
      // Set even when Write failed: that failure is already printed and kept in snapshotFailed_,
      // and Finish would otherwise report the frame as never reached.
      snapshotAtDone_[i] = true;
    }
  if (window_ && open)
    if (auto pixels = renderer_->ReadPixels()) window_->Present(*pixels);
  return open;
}

bool HostRender::KeepShowing() {
  // Without a window closed_ stays false, so the answer is true and the wait goes on.
  if (!window_ || closed_) return !closed_;
  closed_ = !window_->PollEvents();
  if (!closed_)
    if (auto pixels = renderer_->ReadPixels()) window_->Present(*pixels);
  return !closed_;
}

bool HostRender::Finish() {
  for (size_t i = 0; i < o_.snapshotsAt.size(); ++i)
    if (!snapshotAtDone_[i]) {
      std::fprintf(stderr, "gamehost: the run ended before frame %lld; no snapshot written to %s\n",
                   o_.snapshotsAt[i].first, o_.snapshotsAt[i].second.c_str());
      snapshotFailed_ = true;
    }
  if (!pendingSnapshots_.empty()) {
    std::fprintf(stderr, "gamehost: the run ended before a frame was drawn; no snapshot written to %s\n",
                 pendingSnapshots_.front().c_str());
    snapshotFailed_ = true;
  }
  // Also keeps the averages below from dividing by zero when no frame was drawn.
  if (!o_.stats || frames_ == 0) return !snapshotFailed_;
  const engine::render::FrameStats& s = renderer_->LastFrame();
  std::printf(
      "gamehost: stats: %lld frames drawn (%s renderer); last frame %d draw calls, %d triangles; "
      "per frame %.1f draw calls (at most %d), %.1f triangles (at most %d), %.3f ms drawing\n",
      frames_, renderer_->BackendName(), s.drawCalls, s.triangles, static_cast<double>(drawCalls_) / frames_,
      maxDrawCalls_, static_cast<double>(triangles_) / frames_, maxTriangles_, drawSeconds_ * 1000 / frames_);
  std::printf("gamehost: stats: start %.1f ms to the first frame drawn\n", firstFrameSeconds_ * 1000);
  std::string peaks;
  for (int a = 0; a < engine::kMemoryAreas; ++a) {
    const auto area = static_cast<engine::MemoryArea>(a);
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.2f MiB", a ? ", " : "", engine::MemoryStats::Name(area),
                  MiB(engine::MemoryStats::Peak(area)));
    peaks += part;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("gamehost: stats: peak memory %s; process %.1f MiB resident at most\n", peaks.c_str(),
              MiB(static_cast<int64_t>(usage.ru_maxrss) * 1024));
  std::fflush(stdout);
  return !snapshotFailed_;
}

}  // namespace host
