// The scene walk: what one frame of the running scene draws, issued to a
// renderer in the order the screen shows it:
//   1. every enabled camera in depth order: its viewport, its clear (colour
//      and depth, depth only, or nothing), its view and projection, the
//      active mesh renderers with their materials, the world-space canvases
//      (by sorting order, then the farther first; depth tested against the
//      meshes; masked by stencil steps only, a rect mask's rectangle drawn
//      into the stencil like a mask's graphic), then the immediate-mode
//      lines its post-render step drew;
//   2. the canvases: every graphic of the UI draw list, bottom first, as UI
//      quads in screen pixels, clipped by the masks above it (a scissor for
//      the rect masks, left out when wholly outside; stencil steps for the
//      masks), batched by the renderer;
//   3. the immediate GUI labels, laid out with the text generator on the
//      default font (with its CJK fallback).
// Every graphic and label is laid out before the first draw, so that no
// glyph atlas changes while the renderer holds quads back to batch them.
// The frame's counters are the renderer's (LastFrame()).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace engine {
class Camera;
class Font;
class FontTextGenerator;
}  // namespace engine

namespace ui {
struct DrawItem;
}  // namespace ui

namespace engine::render {

class SceneWalk {
 public:
  explicit SceneWalk(Renderer& renderer);
  ~SceneWalk();
  SceneWalk(const SceneWalk&) = delete;
  SceneWalk& operator=(const SceneWalk&) = delete;

  // Draws the current runtime's scene into a frame of the screen's size
  // (or of width x height) and ends the frame.
  void DrawFrame();
  void DrawFrame(int width, int height);

  // The colour of the screen where no camera clears (black).
  void SetBackground(Color c) { background_ = c; }

 private:
  // Builds the geometry of every graphic and GUI label of a frame `height`
  // pixels high before anything is drawn.
  void BuildGeometry(int height);
  void LayOutLabels(int height);
  void DrawCamera(Camera& cam);
  void DrawWorldCanvases(const Camera& cam);
  void DrawCanvases();
  void DrawGraphics(const std::vector<ui::DrawItem>& items);
  void DrawLabels();

  Renderer& r_;
  Color background_{0, 0, 0, 1};
  std::unique_ptr<FontTextGenerator> labelText_;
  std::shared_ptr<Font> labelFont_;
  bool labelFontMissing_ = false;
  std::vector<UIVertex> labelQuads_;                  // the laid out labels' quads
  std::vector<std::pair<size_t, size_t>> labels_;     // each label's range of them
  std::vector<UIVertex> quads_;  // reused between graphics
};

}  // namespace engine::render
