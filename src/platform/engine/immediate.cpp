/*
 * Records line segments and labels for a frame in one static state. BeginFrame resets it,
 * SetCamera tags what follows, and Begin, Vertex and End collect vertices that End turns into
 * segments. EndStep discards a list left open, so it can't leak into the next step.
 */
#include "platform/engine/immediate.h"

#include <stdexcept>

#include "platform/engine/debug.h"
#include "platform/engine/mesh.h"

namespace engine {

namespace {

struct State {
  FrameDrawing drawing;
  std::vector<std::pair<Vector3, engine::Color>> open;  // the vertices of the open list
  bool listOpen = false;
  engine::Color color{1, 1, 1, 1};
  // Begin copies the active material and pass into the list's own, so a SetPass inside an open
  // list affects only later lists.
  std::shared_ptr<Material> material, listMaterial;
  int pass = 0, listPass = 0;
  int64_t camera = 0;
};

State& S() {
  static State s;
  return s;
}

void DropOpenList(const char* why) {
  State& s = S();
  if (!s.listOpen) return;
  Debug::LogWarning(std::string("GL.Begin without GL.End ") + why + ": " + std::to_string(s.open.size()) +
                    " vertices were not drawn");
  s.open.clear();
  s.listOpen = false;
}

}  // namespace

bool GL::SetPass(std::shared_ptr<Material> material, int pass) {
  if (!material || pass < 0) return false;
  S().material = std::move(material);
  S().pass = pass;
  return true;
}

void GL::Begin(int mode) {
  // Checked before anything changes, so a rejected mode leaves an open list as it was.
  if (mode != Lines) throw std::invalid_argument("GL.Begin: only GL.Lines lists are supported");
  State& s = S();
  DropOpenList("before the next GL.Begin");
  s.listOpen = true;
  s.listMaterial = s.material;
  s.listPass = s.pass;
}

void GL::Color(engine::Color c) { S().color = c; }

void GL::Vertex(Vector3 v) {
  State& s = S();
  // The colour is stored per vertex, so one segment can blend two. Vertices outside a list are
  // ignored.
  if (s.listOpen) s.open.emplace_back(v, s.color);
}

void GL::End() {
  State& s = S();
  if (!s.listOpen) return;
  // Writing i + 1 < size avoids unsigned wraparound on an empty list and skips an odd last vertex:
  // 5 vertices give 2 segments. The camera is the one set when End runs.
  for (size_t i = 0; i + 1 < s.open.size(); i += 2)
    s.drawing.segments.push_back(
        {s.open[i].first, s.open[i + 1].first, s.open[i].second, s.open[i + 1].second, s.listMaterial, s.listPass, s.camera});
  s.open.clear();
  s.listOpen = false;
}

void GUI::Label(Rect rect, std::string text, int fontSize, engine::Color color) {
  S().drawing.labels.push_back({rect, std::move(text), fontSize, color});
}

const FrameDrawing& ImmediateDrawing::Current() { return S().drawing; }

void ImmediateDrawing::BeginFrame(int64_t frame) {
  State& s = S();
  s.drawing.frame = frame;
  s.drawing.segments.clear();
  s.drawing.labels.clear();
  s.open.clear();
  s.listOpen = false;
  s.color = engine::Color(1, 1, 1, 1);
  s.material = s.listMaterial = nullptr;
  s.pass = s.listPass = 0;
  s.camera = 0;
}

void ImmediateDrawing::SetCamera(int64_t cameraId) { S().camera = cameraId; }

void ImmediateDrawing::EndStep(const char* step) {
  if (S().listOpen) DropOpenList((std::string("in ") + step).c_str());
}

}  // namespace engine
