#include "ui/vector_lines.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/camera.h"
#include "platform/engine/debug.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"

namespace Core {

engine::Handle<VectorLines> VectorLines::inst;

std::shared_ptr<Line> Line::Create() {
  auto pts = std::make_shared<std::vector<engine::Vector3>>(
      std::vector<engine::Vector3>{{0, 0, 0}, {-1, 0, 0}});
  return Create(LineType::Line, std::move(pts), 1);
}

std::shared_ptr<Line> Line::Create(LineType lt, Points vecs, float len) {
  std::shared_ptr<Line> line(new Line(lt, std::move(vecs), len));
  line->Redraw();
  return line;
}

void Line::SetType(LineType lt) {
  if (lt == lineType) return;
  lineType = lt;
  Redraw();
}

void Line::SetLength(float len) {
  if (len == length) return;
  length = len;
  Redraw();
}

void Line::SetVectors(Points vecs) {
  if (vecs == vectors) return;
  vectors = std::move(vecs);
  Redraw();
}

void Line::Cancel() {
  if (VectorLines* v = VectorLines::instance()) v->Cancel(this);
}

void Line::Redraw() {
  if (!vectors || vectors->size() < 2) {
    engine::Debug::LogError(kTooFewPoints);
    return;
  }
  if (lineType == LineType::Dashed && length <= 0) {
    engine::Debug::LogError(kBadLength);
    return;
  }
  VectorLines* v = VectorLines::instance();
  if (!v) return;
  if (lineType == LineType::Dashed)
    v->Draw(shared_from_this(), [this] { DrawDashed(); });
  else
    v->Draw(shared_from_this(), [this] { DrawSolid(); });
}

void Line::DrawSolid() {
  const std::vector<engine::Vector3>& p = *vectors;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    engine::GL::Vertex(p[i]);
    engine::GL::Vertex(p[i + 1]);
  }
}

void Line::DrawDashed() {
  const std::vector<engine::Vector3>& p = *vectors;
  // Locals while emitting (GL::Vertex is opaque to the optimiser); the
  // working fields get the last values.
  engine::Vector3 d, c, n;
  // The list pairs vertices across lines: a line that emitted an odd count
  // would start a segment that the next line's first vertex ends. Its last
  // vertex, the end of a gap, is therefore left out.
  bool odd = false;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const engine::Vector3 a = p[i], b = p[i + 1];
    const engine::Vector3 ab = b - a;
    const float span = ab.SqrMagnitude();
    const float m = std::sqrt(span);
    d = m > 1e-5f ? ab * (1 / m) : engine::Vector3{};
    engine::GL::Vertex(a);
    odd = !odd;
    const engine::Vector3 step = d * length;
    n = a + step;
    float reached = (n - a).SqrMagnitude();
    while (reached < span) {
      engine::GL::Vertex(n);
      odd = !odd;
      c = n;
      n = n + step;
      float further = (n - a).SqrMagnitude();
      if (!(further > reached)) break;  // a step too small to move the point any more
      reached = further;
    }
    if (odd || i + 2 < p.size()) {
      engine::GL::Vertex(b);
      odd = !odd;
    }
  }
  dir = d, cur = c, next = n;
}

VectorLines* VectorLines::instance() {
  if (VectorLines* v = inst.Get()) return v;
  engine::Camera* cam = engine::Camera::Main();
  if (!cam) return nullptr;
  VectorLines* v = cam->GetSceneObject()->GetComponent<VectorLines>();
  if (!v) v = cam->GetSceneObject()->AddComponent<VectorLines>();
  inst = v;
  return v;
}

void VectorLines::Awake() {
  if (!inst) inst = this;
}

std::shared_ptr<engine::Component> VectorLines::Clone() const {
  auto c = std::make_shared<VectorLines>();
  c->lineMaterial = lineMaterial;
  return c;
}

void VectorLines::RestoreFields(const engine::SerializedFields& fields) {
  if (auto* m = dynamic_cast<engine::Material*>(fields.AssetOf("lineMaterial")))
    lineMaterial = std::static_pointer_cast<engine::Material>(m->shared_from_this());
}

std::optional<engine::FieldSpecs> VectorLines::RestoredFields() const {
  return engine::FieldSpecs{{"lineMaterial"}};
}

void VectorLines::Draw(const std::shared_ptr<Line>& line, Action draw) {
  if (!draw) return Cancel(line.get());
  for (Entry& e : lines)
    if (e.line == line) {
      e.draw = std::move(draw);
      return;
    }
  lines.push_back({line, std::move(draw)});
}

void VectorLines::Cancel(const Line* line) {
  if (!drawing_) {
    std::erase_if(lines, [&](const Entry& e) { return e.line.get() == line; });
    return;
  }
  // While the actions run the entry only goes dark; it is erased after them.
  for (Entry& e : lines)
    if (e.line.get() == line) e.draw = nullptr;
}

bool VectorLines::Has(const Line* line) const {
  return std::any_of(lines.begin(), lines.end(), [&](const Entry& e) { return e.line.get() == line && e.draw; });
}

void VectorLines::OnPostRender() {
  if (lines.empty()) return;
  if (!engine::GL::SetPass(lineMaterial, 0)) return;
  engine::GL::Begin(engine::GL::Lines);
  engine::GL::Color({0.5f, 0.5f, 0.5f, 1});
  // An action may register, replace or cancel lines: each runs from a copy,
  // and cancelled entries (and the lines they keep alive) go afterwards.
  drawing_ = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].draw) continue;
    Action a = lines[i].draw;
    a();
  }
  drawing_ = false;
  std::erase_if(lines, [](const Entry& e) { return !e.draw; });
  engine::GL::End();
}

void VectorLines::OnEngineDestroy() {
  lines.clear();
  if (inst.Get() == this || !inst) inst.Reset();
}

}  // namespace Core
