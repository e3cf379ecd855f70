#include "ui/vector_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  // Redraw calls shared_from_this, so a shared_ptr must own the line first; that rules out calling
  // it in the constructor.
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
  if (VectorLines* v = VectorLines::instance()) v->Draw(shared_from_this(), lineType);
}

namespace {

// Points as vectors of four lanes (x, y, z and 0). Lane by lane the sums,
// differences and products round as those of Vector3 do, so the points come
// out exactly as Vector3 arithmetic would place them.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

F4 Lanes(engine::Vector3 v) { return F4{v.x, v.y, v.z, 0}; }
F4 Splat(float f) { return F4{f, f, f, f}; }

// Bit i set for a true lane i of a comparison.
unsigned Mask(I4 m) {
#if defined(__SSE__)
  return static_cast<unsigned>(__builtin_ia32_movmskps(reinterpret_cast<F4>(m)));
#else
  return (m[0] & 1u) | (m[1] & 2u) | (m[2] & 4u) | (m[3] & 8u);
#endif
}

// Emits vertices stored one vector each into the open line list. Out of
// line: inlined into a loop that computes vertices, its calls would send
// that loop's values to the stack and back at every vertex (the call is
// opaque, and no vector register survives a call).
[[gnu::noinline]] void Emit(const float* xyzw, size_t n) {
  for (const float *v = xyzw, *end = xyzw + 4 * n; v != end; v += 4) engine::GL::Vertex({v[0], v[1], v[2]});
}

// Where a line's vertices go as they are worked out, one vector each:
// Room(n) is where the next n go, Keep(n) counts n written there, Count()
// those counted so far.
//
// A run of vertices to emit, emitted when it is full and when the drawing
// is done, so that GL::Vertex is called from Emit's loop alone.
class VertexRun {
 public:
  size_t Count() const { return emitted_ + used_; }
  float* Room(size_t n) {
    if (used_ + n > kSize) [[unlikely]]
      Flush();
    return xyzw_ + 4 * used_;
  }
  void Keep(size_t n) { used_ += n; }
  void Flush() {
    Emit(xyzw_, used_);
    emitted_ += used_;
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = 1024;
  size_t used_ = 0, emitted_ = 0;
  float xyzw_[4 * kSize];
};

// A line's vertices kept to be emitted again, in storage grown as needed.
class VertexStore {
 public:
  explicit VertexStore(std::vector<float>& to) : to_(to) {}
  size_t Count() const { return used_; }
  float* Room(size_t n) {
    if (4 * (used_ + n) > to_.size()) [[unlikely]]
      to_.resize(std::max(2 * to_.size(), 4 * (used_ + n + 64)));
    return to_.data() + 4 * used_;
  }
  void Keep(size_t n) { used_ += n; }

 private:
  std::vector<float>& to_;
  size_t used_ = 0;
};

template <class Out>
void Add(Out& out, F4 v) {
  std::memcpy(out.Room(1), &v, sizeof v);
  out.Keep(1);
}

// One piece of a line, from a to b, set up for drawing.
struct Piece {
  F4 a, b;
  F4 step;      // dashed: the unit vector from a to b times the line's length
  float span;   // dashed: the squared distance from a to b
  bool dashed;  // else solid: a and b only
};

Piece Solid(engine::Vector3 a, engine::Vector3 b) { return {Lanes(a), Lanes(b), F4{}, 0, false}; }

Piece Dashed(engine::Vector3 a, engine::Vector3 b, float len) {
  const engine::Vector3 ab = b - a;
  const float span = ab.SqrMagnitude();
  const float m = std::sqrt(span);
  const engine::Vector3 d = m > 1e-5f ? ab * (1 / m) : engine::Vector3{};
  return {Lanes(a), Lanes(b), Lanes(d * len), span, true};
}

// Writes the points a + step, then each from the one before, while strictly
// closer to a than b is and further from a than the one before (a step too
// small to move the point any more ends the piece).
//
// Four points at a time: each is the one before plus the step, one vector
// sum (the only work that waits on the point before); then their squared
// distances to a, lane by lane and summed in Vector3::SqrMagnitude's order,
// decide how many of the four stand. All four are written; those that stand
// are kept.
template <class Out>
void DashPoints(const Piece& piece, Out& out) {
  const F4 ax = Splat(piece.a[0]), ay = Splat(piece.a[1]), az = Splat(piece.a[2]);
  const F4 span = Splat(piece.span);
  F4 n = piece.a;
  // The squared distance of the point before the four, in every lane; at
  // first one below any, as the first point only has to be closer than b.
  F4 before = Splat(-1);
  for (;;) {
    const F4 p0 = n + piece.step, p1 = p0 + piece.step, p2 = p1 + piece.step, p3 = p2 + piece.step;
    float* o = out.Room(4);
    std::memcpy(o, &p0, sizeof p0);
    std::memcpy(o + 4, &p1, sizeof p1);
    std::memcpy(o + 8, &p2, sizeof p2);
    std::memcpy(o + 12, &p3, sizeof p3);
    const F4 xy01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5), xy23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
    const F4 zw01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7), zw23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
    const F4 dx = __builtin_shufflevector(xy01, xy23, 0, 1, 4, 5) - ax;
    const F4 dy = __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7) - ay;
    const F4 dz = __builtin_shufflevector(zw01, zw23, 0, 1, 4, 5) - az;
    const F4 dist = (dx * dx + dy * dy) + dz * dz;
    // Each lane's point before: the one before the four, then lanes 0 to 2.
    const F4 prev = __builtin_shufflevector(__builtin_shufflevector(dist, dist, 0, 0, 1, 2), before, 4, 1, 2, 3);
    const unsigned stand = Mask((dist > prev) & (dist < span));
    if (stand != 0xF) {
      out.Keep(static_cast<size_t>(__builtin_ctz(~stand)));
      return;
    }
    out.Keep(4);
    n = p3;
    before = __builtin_shufflevector(dist, dist, 3, 3, 3, 3);
  }
}

// A line's vertices from its pieces: each emits a, its dash points and b,
// but the last emits b only when that makes the line's count even. The list
// pairs vertices across lines, so a line that emitted an odd count would
// start a segment that the next line's first vertex ends. (A solid line's
// count is always even.)
template <class Out>
void DrawPieces(const Piece* pieces, size_t n, Out& out) {
  const size_t start = out.Count();
  for (size_t k = 0; k < n; ++k) {
    Add(out, pieces[k].a);
    if (pieces[k].dashed) DashPoints(pieces[k], out);
    if (k + 1 < n || (out.Count() - start) % 2 == 1) Add(out, pieces[k].b);
  }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

struct VectorLines::Scratch {
  std::vector<Piece> pieces;  // of the entries to work out, in order
  VertexRun run;
};

VectorLines::VectorLines() = default;
VectorLines::~VectorLines() = default;

void VectorLines::DrawStyled(size_t from, size_t to) {
  std::vector<Piece>& pieces = scratch_->pieces;
  VertexRun& run = scratch_->run;
  // Each list is read once, compared with the points the entry was last
  // drawn from (see Drawn). The entries to work out are set up piece by
  // piece first: the square roots and divisions of one piece then need not
  // wait for the dash loop of the piece before to end.
  pieces.clear();
  for (size_t i = from; i < to; ++i) {
    Entry& e = lines[i];
    Drawn& d = e.drawn;
    const Line& line = *e.line;
    // A script may have set no list at all (nil): nothing to draw.
    static const std::vector<engine::Vector3> kNone;
    const std::vector<engine::Vector3>& p = line.Vectors() ? *line.Vectors() : kNone;
    const float len = line.Length();
    const bool same = d.style == e.style && SameBits(d.length, len) && d.points.size() == p.size() &&
                      (p.empty() || std::memcmp(d.points.data(), p.data(), p.size() * sizeof p[0]) == 0);
    if (same && d.kept) continue;
    if (!same) {
      d.points.assign(p.begin(), p.end());
      d.length = len;
      d.style = e.style;
    }
    d.kept = false;
    d.keep = same;
    const bool dashed = e.style == static_cast<int8_t>(LineType::Dashed);
    for (size_t k = 0; k + 1 < p.size(); ++k) pieces.push_back(dashed ? Dashed(p[k], p[k + 1], len) : Solid(p[k], p[k + 1]));
  }
  const Piece* piece = pieces.data();
  for (size_t i = from; i < to; ++i) {
    Drawn& d = lines[i].drawn;
    if (!d.kept) {
      const size_t n = d.points.size() < 2 ? 0 : d.points.size() - 1;
      if (!d.keep) {
        DrawPieces(piece, n, run);
        piece += n;
        continue;
      }
      VertexStore store(d.vertices);
      DrawPieces(piece, n, store);
      piece += n;
      d.count = store.Count();
      d.kept = true;
    }
    run.Flush();
    Emit(d.vertices.data(), d.count);
  }
}

VectorLines* VectorLines::instance() {
  // A live instance is kept even if another camera has become the main one; the camera is asked
  // only when the handle is empty.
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

VectorLines::Entry* VectorLines::Find(const Line* line) {
  for (Entry& e : lines)
    if (e.line.get() == line) return &e;
  return nullptr;
}

std::optional<engine::FieldDecls> VectorLines::RestoredFields() const {
  return engine::FieldDecls{{"lineMaterial"}};
}

void VectorLines::Draw(const std::shared_ptr<Line>& line, Action draw) {
  if (!draw) return Cancel(line.get());
  if (Entry* e = Find(line.get())) {
    e->draw = std::move(draw);
    e->style = -1;
    return;
  }
  lines.push_back({line, std::move(draw)});
}

void VectorLines::Draw(const std::shared_ptr<Line>& line, LineType style) {
  if (Entry* e = Find(line.get())) {
    e->draw = nullptr;
    e->style = static_cast<int8_t>(style);
    return;
  }
  lines.push_back({line, nullptr, static_cast<int8_t>(style)});
}

void VectorLines::Cancel(const Line* line) {
  if (!drawing_) {
    std::erase_if(lines, [&](const Entry& e) { return e.line.get() == line; });
    return;
  }
  // While the actions run the entry only goes dark; it is erased after them.
  if (Entry* e = Find(line)) {
    e->draw = nullptr;
    e->style = -1;
    darkened_ = true;
  }
}

bool VectorLines::Has(const Line* line) const {
  return std::any_of(lines.begin(), lines.end(), [&](const Entry& e) { return e.line.get() == line && e.Registered(); });
}

void VectorLines::OnPostRender() {
  if (lines.empty()) return;
  if (!engine::GL::SetPass(lineMaterial, 0)) return;
  engine::GL::Begin(engine::GL::Lines);
  engine::GL::Color({0.5f, 0.5f, 0.5f, 1});
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  // A script's action may register, replace or cancel lines: each runs from a
  // copy, and cancelled entries (and the lines they keep alive) go afterwards.
  drawing_ = true;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].style >= 0) {
      size_t end = i + 1;
      while (end < lines.size() && lines[end].style >= 0) ++end;
      DrawStyled(i, end);
      i = end;
      continue;
    }
    if (lines[i].draw) {
      scratch_->run.Flush();
      Action a = lines[i].draw;
      a();
    }
    ++i;
  }
  scratch_->run.Flush();
  drawing_ = false;
  if (darkened_) std::erase_if(lines, [](const Entry& e) { return !e.Registered(); });
  darkened_ = false;
  engine::GL::End();
}

void VectorLines::OnEngineDestroy() {
  lines.clear();
  // Another component that holds the role keeps it when this one goes.
  if (inst.Get() == this || !inst) inst.Reset();
}

}  // namespace Core
