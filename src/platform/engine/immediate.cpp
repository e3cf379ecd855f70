/*
 * Collects a frame's line segments and labels in one static state, read through Current. Begin
 * opens a list, Vertex adds to it with the colour of the moment, and End pairs the vertices into
 * segments. SetPass, Begin, Color, Label and a non-zero camera set touched_, which makes the next
 * BeginFrame run Reset.
 */
#include "platform/engine/immediate.h"

#include <stdexcept>

#include "platform/engine/debug.h"
#include "platform/engine/mesh.h"

namespace engine {

namespace {

// The drawing state besides the two flags the runtime tests inline
// (ImmediateDrawing::listOpen_ and touched_).
struct State {
  FrameDrawing drawing;
  std::vector<std::pair<Vector3, engine::Color>> open;  // the vertices of the open list
  engine::Color color{1, 1, 1, 1};
  std::shared_ptr<Material> material, listMaterial;
  int pass = 0, listPass = 0;
  int64_t camera = 0;
};

inline State& S() {
  static State s;
  return s;
}

}  // namespace

void ImmediateDrawing::DropOpenList(const char* why) {
  if (!listOpen_) return;
  State& s = S();
  Debug::LogWarning(std::string("GL.Begin without GL.End ") + why + ": " + std::to_string(s.open.size()) +
                    " vertices were not drawn");
  s.open.clear();
  listOpen_ = false;
}

void ImmediateDrawing::DropOpenListIn(const char* step) { DropOpenList((std::string("in ") + step).c_str()); }

bool GL::SetPass(std::shared_ptr<Material> material, int pass) {
  if (!material || pass < 0) return false;
  State& s = S();
  s.material = std::move(material);
  s.pass = pass;
  ImmediateDrawing::touched_ = true;
  return true;
}

void GL::Begin(int mode) {
  // Thrown before anything changes, so a list already open survives a bad mode.
  if (mode != Lines) throw std::invalid_argument("GL.Begin: only GL.Lines lists are supported");
  State& s = S();
  ImmediateDrawing::DropOpenList("before the next GL.Begin");
  ImmediateDrawing::listOpen_ = ImmediateDrawing::touched_ = true;
  // The pass is fixed here: a SetPass between Begin and End applies to later lists only.
  s.listMaterial = s.material;
  s.listPass = s.pass;
}

void GL::Color(engine::Color c) {
  State& s = S();
  s.color = c;
  ImmediateDrawing::touched_ = true;
}

void GL::Vertex(Vector3 v) {
  if (!ImmediateDrawing::listOpen_) return;
  State& s = S();
  s.open.emplace_back(v, s.color);
}

void GL::End() {
  if (!ImmediateDrawing::listOpen_) return;
  State& s = S();
  // Five vertices give segments 0-1 and 2-3, and the fifth is dropped. Testing i + 1 < size,
  // rather than i < size - 1, keeps an empty list from wrapping round.
  for (size_t i = 0; i + 1 < s.open.size(); i += 2)
    s.drawing.segments.push_back(
        {s.open[i].first, s.open[i + 1].first, s.open[i].second, s.open[i + 1].second, s.listMaterial, s.listPass, s.camera});
  s.open.clear();
  ImmediateDrawing::listOpen_ = false;
}

void GUI::Label(Rect rect, std::string text, int fontSize, engine::Color color) {
  State& s = S();
  s.drawing.labels.push_back({rect, std::move(text), fontSize, color});
  ImmediateDrawing::touched_ = true;
}

const FrameDrawing& ImmediateDrawing::Current() {
  State& s = S();
  s.drawing.frame = frame_;
  return s.drawing;
}

void ImmediateDrawing::Reset(int64_t frame) {
  State& s = S();
  frame_ = frame;
  s.drawing.segments.clear();
  s.drawing.labels.clear();
  s.open.clear();
  listOpen_ = touched_ = false;
  s.color = engine::Color(1, 1, 1, 1);
  // Drops the references so that this state does not keep the last frame's materials alive.
  s.material = s.listMaterial = nullptr;
  s.pass = s.listPass = 0;
  s.camera = 0;
}

void ImmediateDrawing::SetCamera(int64_t cameraId) {
  S().camera = cameraId;
  // Camera 0 is the reset value, so setting it leaves nothing to clear.
  if (cameraId) touched_ = true;
}

}  // namespace engine
