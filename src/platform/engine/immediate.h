// Immediate-mode drawing: line lists drawn in the post-render step of a
// camera and labels drawn in the GUI step. Nothing is rasterised here; each
// frame's drawing is recorded, for the renderer to draw and for scripts and
// tests to read.
//
//   void OnPostRender() override {
//     GL::SetPass(material, 0);
//     GL::Begin(GL::Lines);
//     GL::Color({0.5f, 0.5f, 0.5f, 1});
//     GL::Vertex(a); GL::Vertex(b);      // one segment per pair of vertices
//     GL::End();
//   }
//   void OnGUI() override { GUI::Label({0, 0, 300, 300}, "FPS:60.00", 53, {0, 1, 0, 1}); }
//
// Main thread only. The records are cleared when a frame's drawing begins,
// so drawing belongs in OnPostRender and OnGUI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"

namespace engine {

class Material;

// One line segment; the colours are those current at each vertex.
struct DrawnSegment {
  Vector3 from, to;
  Color fromColor, toColor;
  std::shared_ptr<Material> material;  // the pass active at Begin; null for none
  int pass = 0;
  // The instance id of the camera whose post-render step drew it; 0 when it
  // was drawn outside any camera's step.
  int64_t camera = 0;
};

struct DrawnLabel {
  Rect rect;
  std::string text;
  int fontSize = 0;
  Color color;
};

// What one frame drew, in drawing order.
struct FrameDrawing {
  int64_t frame = 0;
  std::vector<DrawnSegment> segments;
  std::vector<DrawnLabel> labels;
};

class GL {
 public:
  static constexpr int Lines = 1;  // the one primitive: pairs of vertices

  // Activates a pass of a material for the lists begun after it; false (and
  // nothing changes) for a null material or a negative pass.
  static bool SetPass(std::shared_ptr<Material> material, int pass = 0);
  // Opens a list. A list still open is dropped, with a warning.
  static void Begin(int mode);
  // The colour of the vertices that follow (white when a frame begins).
  static void Color(engine::Color c);
  static void Vertex(Vector3 v);
  static void Vertex3(float x, float y, float z) { Vertex({x, y, z}); }
  // Closes the list: its vertices pair into segments; an odd last one is dropped.
  static void End();
};

class GUI {
 public:
  static constexpr int kDefaultFontSize = 14;
  static void Label(Rect rect, std::string text, int fontSize = kDefaultFontSize,
                    engine::Color color = engine::Color(1, 1, 1, 1));
};

class ImmediateDrawing {
 public:
  // The records of the frame drawing now, or of the last frame drawn.
  static const FrameDrawing& Current();

  // Called by the runtime: a frame's drawing begins (records cleared, colour
  // white, no material pass), and a drawing step ends (a list left open is
  // dropped with a warning naming the step). A frame after one that drew
  // nothing and set nothing has nothing to clear.
  static void BeginFrame(int64_t frame) {
    if (touched_)
      Reset(frame);
    else
      frame_ = frame;
  }
  // The camera whose post-render step runs now (0: none); segments drawn
  // from here on are that camera's.
  static void SetCamera(int64_t cameraId);
  static void EndStep(const char* step) {
    if (listOpen_) DropOpenListIn(step);
  }

 private:
  friend class GL;
  friend class GUI;
  static void Reset(int64_t frame);
  static void DropOpenList(const char* why);
  static void DropOpenListIn(const char* step);
  // A list is open (GL.Begin without its GL.End yet).
  static inline bool listOpen_ = false;
  // Something was drawn, or a colour, pass or camera set, since the last reset.
  static inline bool touched_ = false;
  // The frame being drawn (the records' own copy is brought up to date when read).
  static inline int64_t frame_ = 0;
};

}  // namespace engine
