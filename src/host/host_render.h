// The host's drawing: nothing (the default, as fast as a headless run can
// be), counters only through the null renderer (--stats alone), or frames
// through OpenGL ES (--render), written as PNG snapshots and shown live in
// a window (--window) whose mouse and keyboard become host commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine::render {
class Renderer;
class SceneWalk;
class Window;
}  // namespace engine::render

namespace host {

struct RenderOptions {
  bool render = false;  // draw pixels (--snapshot-at and --window turn it on too)
  bool window = false;
  bool stats = false;
  std::vector<std::pair<long long, std::string>> snapshotsAt;  // runtime frames to write, with their files
};

class HostRender {
 public:
  // Null when nothing is to be drawn or counted. Throws std::runtime_error
  // when drawing was asked for and no renderer or window can be had.
  // `command` runs a host command line (the window's input becomes those).
  static std::unique_ptr<HostRender> Create(const RenderOptions& o, int width, int height,
                                            std::function<void(const std::string&)> command);
  ~HostRender();

  // Writes the next frame drawn to `file` (every request is kept); false
  // (nothing queued) without --render.
  bool RequestSnapshot(std::string file);
  // After each runtime frame: handles the window's input, draws the frame,
  // writes snapshots due, shows it and publishes the counters. False once
  // the window was closed.
  bool AfterFrame();
  // While the frame loop waits (the script debugger stopped the game): the
  // window handles its events and shows the last frame again. False once
  // the window was closed.
  bool KeepShowing();
  // The --stats summary; a note for each --snapshot-at never reached. False
  // when a picture asked for was not written.
  bool Finish();

 private:
  HostRender() = default;
  // Writes the frame drawn to `file`, over nothing or a regular file only.
  void Write(const std::string& file);

  RenderOptions o_;
  std::function<void(const std::string&)> command_;
  std::unique_ptr<engine::render::Renderer> renderer_;
  std::unique_ptr<engine::render::SceneWalk> walk_;
  std::unique_ptr<engine::render::Window> window_;
  std::vector<std::string> pendingSnapshots_;
  std::vector<bool> snapshotAtDone_;
  bool snapshotFailed_ = false;
  bool closed_ = false;
  long long frames_ = 0, drawCalls_ = 0, triangles_ = 0;
  int maxDrawCalls_ = 0, maxTriangles_ = 0;
  double drawSeconds_ = 0, firstFrameSeconds_ = 0;
};

}  // namespace host
