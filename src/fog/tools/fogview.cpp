// fogview: draws a fog result as a PNG to look at.
//
//   fogview grid OUT.png [--map FILE] [--at X Y] [--radius R] [--seed N]
//   fogview box  OUT.png [--map FILE] [--at X Y] [--radius R] [--seed N]
//
// grid: cells blocking (dark), visible (light), hidden (blue-grey), blocking
// and seen (brown); the viewer's cell red; the triangle fan outlined in green.
// box: boxes (blue), the shadow triangles (grey, outlined), the shadow
// square (orange), the viewer (red). Without --map a random map is made.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fog/battle_fog_box_manager.h"
#include "fog/battle_fog_grid_manager.h"
#include "geom/map_file.h"

namespace {

using engine::Vector2;

// Three bytes without padding: WritePng hands rows of these straight to libpng as 8-bit RGB.
struct RGB {
  uint8_t r, g, b;
};

// A pixel buffer stored row by row with y 0 at the top, as PNG expects; callers with y-up
// coordinates flip them before drawing.
class Canvas {
 public:
  Canvas(int w, int h, RGB bg) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, bg) {}
  int W() const { return w_; }
  int H() const { return h_; }
  // Pixels off the canvas are dropped, so the shapes below need no clipping of their own. The
  // colour moves from old to new by alpha: 235 towards 60 at 0.45 gives 156, and alpha 1 replaces
  // it.
  void Set(int x, int y, RGB c, float alpha = 1) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    RGB& p = px_[static_cast<size_t>(y) * w_ + x];
    p.r = static_cast<uint8_t>(p.r + (c.r - p.r) * alpha);
    p.g = static_cast<uint8_t>(p.g + (c.g - p.g) * alpha);
    p.b = static_cast<uint8_t>(p.b + (c.b - p.b) * alpha);
  }
  // x1 and y1 are exclusive, so neighbouring cells do not overlap.
  void Rect(int x0, int y0, int x1, int y1, RGB c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  void Line(float x0, float y0, float x1, float y1, RGB c) {
    // One step more than the longer side in whole pixels, so no step exceeds a pixel and the line
    // has no gaps. A line of zero length still gets n = 1, which keeps the division below valid.
    int n = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      float t = static_cast<float>(i) / n;
      Set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
    }
  }
  // Filled triangle, blended.
  void Triangle(Vector2 a, Vector2 b, Vector2 c, RGB col, float alpha) {
    int x0 = static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))), x1 = static_cast<int>(std::ceil(std::max({a.x, b.x, c.x})));
    int y0 = static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))), y1 = static_cast<int>(std::ceil(std::max({a.y, b.y, c.y})));
    // Clamped to the canvas so that a triangle reaching far outside costs no more than the visible
    // part.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_ - 1), y1 = std::min(y1, h_ - 1);
    auto edge = [](Vector2 p, Vector2 q, Vector2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    // Twice the signed area. Dividing the edge values by it makes the weights positive inside for
    // either winding; a triangle without area is skipped because it would divide by zero.
    float area = edge(a, b, c);
    if (area == 0) return;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        Vector2 p{x + 0.5f, y + 0.5f};
        float w0 = edge(b, c, p) / area, w1 = edge(c, a, p) / area, w2 = edge(a, b, p) / area;
        if (w0 >= 0 && w1 >= 0 && w2 >= 0) Set(x, y, col, alpha);
      }
  }
  void Disc(float cx, float cy, float r, RGB c) {
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x)
        if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r) Set(x, y, c);
  }
  // False when the file can't be opened, libpng reports an error or closing fails.
  bool WritePng(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so a failure in any png call below also ends in
    // this cleanup.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w_, h_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h_; ++y)
      png_write_row(png, reinterpret_cast<png_const_bytep>(&px_[static_cast<size_t>(y) * w_]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may only reach the disk on closing, so its result decides success too.
    return std::fclose(f) == 0;
  }

 private:
  int w_, h_;
  std::vector<RGB> px_;
};

// The radius counts cells for the grid fog and map units for the box fog.
struct Args {
  std::string mode, out, map;
  bool haveAt = false;
  float x = 0, y = 0, radius = 10;
  unsigned seed = 1;
};

// Exit code 2 marks a wrong command line; failures while loading or drawing give 1.
int Usage() {
  std::fprintf(stderr,
               "usage: fogview grid|box OUT.png [--map FILE] [--at X Y] [--radius R] [--seed N]\n");
  return 2;
}

int DrawGrid(const Args& a) {
  Core::BattleFogGridManager m;
  if (!a.map.empty()) {
    if (!m.InitFromFile(a.map)) {
      std::fprintf(stderr, "fogview: cannot read grid map %s\n", a.map.c_str());
      return 1;
    }
  } else {
    const int n = 64;
    // Seeded from the arguments, so the same seed gives the same map again.
    std::mt19937 rng(a.seed);
    std::bernoulli_distribution wall(0.18);
    auto b = std::make_shared<std::vector<engine::Bool8>>(n * n, engine::Bool8::False);
    for (auto& c : *b) c = engine::ToBool8(wall(rng));
    m.Init(0, 0, n, n, n, n, b);
  }
  // The default viewer stands 0.3 of a cell past the middle. With 64 cells of size 1 that is 32.3,
  // inside a cell and not on the corner where four meet; with an odd count it stays within the
  // middle cell.
  float vx = a.haveAt ? a.x : m.MinX() + m.Width() / 2 + 0.3f * m.GridSize();
  float vy = a.haveAt ? a.y : m.MinY() + m.GridSize() * m.YCount() / 2 + 0.3f * m.GridSize();
  int cx, cy;
  m.PositionToXYIndex(vx, vy, cx, cy);
  // A map or position the user chose is left as it is and only warned about. On a random map with
  // the default position the viewer's cell is opened instead, which has to happen before Compute.
  if (!a.map.empty() || a.haveAt) {
    if (m.BlockLight(cx, cy)) std::fprintf(stderr, "fogview: the viewer stands in a blocking cell\n");
  } else if (m.BlockLight(cx, cy)) {
    (*m.BlockList())[cx + cy * m.XCount()] = engine::Bool8::False;
  }
  m.SetVisibleRadius(a.radius * m.GridSize());
  m.Compute(vx, vy);

  // Pixels per cell, aiming at 1024 for the longer side but kept within 3 to 16: 64 cells get 16
  // pixels each, while 500 would get 2 and are raised to 3, a 1500 pixel image.
  const int cell = std::max(3, std::min(16, 1024 / std::max(1, std::max(m.XCount(), m.YCount()))));
  Canvas c(m.XCount() * cell, m.YCount() * cell, {0, 0, 0});
  // Top pixel of a row. With 64 rows of 16 pixels, row 0 starts at 1008, at the bottom of the
  // image.
  auto py = [&](int y) { return (m.YCount() - 1 - y) * cell; };  // y up
  for (int y = 0; y < m.YCount(); ++y)
    for (int x = 0; x < m.XCount(); ++x) {
      bool blk = m.BlockLight(x, y), vis = m.IsVisible(x, y);
      RGB col = blk ? (vis ? RGB{140, 90, 40} : RGB{40, 40, 40}) : (vis ? RGB{235, 230, 200} : RGB{70, 80, 110});
      // Cells larger than 4 pixels leave their left column and top row black, which shows as grid
      // lines.
      c.Rect(x * cell + (cell > 4), py(y) + (cell > 4), (x + 1) * cell, py(y) + cell, col);
    }
  auto centre = [&](int index, float& fx, float& fy) {
    int x, y;
    m.IndexToXYIndex(index, x, y);
    fx = x * cell + cell / 2.0f;
    fy = py(y) + cell / 2.0f;
  };
  float ox = cx * cell + cell / 2.0f, oy = py(cy) + cell / 2.0f;
  const auto& t = m.Triangles();
  // Each pair of cell indices forms one fan triangle with the viewer's cell as the third corner.
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    float ax, ay, bx, by;
    centre(t[i], ax, ay);
    centre(t[i + 1], bx, by);
    c.Triangle({ox, oy}, {ax, ay}, {bx, by}, {60, 200, 60}, 0.18f);
    c.Line(ax, ay, bx, by, {20, 150, 20});
    c.Line(ox, oy, ax, ay, {120, 210, 120});
  }
  // Drawn after the fan, whose triangles all meet in this cell and would tint it.
  c.Rect(cx * cell, py(cy), (cx + 1) * cell, py(cy) + cell, {220, 30, 30});
  if (!c.WritePng(a.out)) {
    std::fprintf(stderr, "fogview: cannot write %s\n", a.out.c_str());
    return 1;
  }
  std::printf("grid fog: %d x %d cells, viewer cell (%d, %d), window %d x %d, %zu fan triangles -> %s\n", m.XCount(),
              m.YCount(), cx, cy, m.ComputeWidth(), m.ComputeHeight(), t.size() / 2, a.out.c_str());
  return 0;
}

int DrawBox(const Args& a) {
  auto tree = std::make_shared<Core::QuadTree>();
  std::vector<Core::PolygonPtr> boxes;
  float minX = 0, minY = 0, size = 100;
  if (!a.map.empty()) {
    try {
      tree->InitFromFile(a.map);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fogview: %s\n", e.what());
      return 1;
    }
    minX = tree->Root()->GetAABB().Left();
    minY = tree->Root()->GetAABB().Bottom();
    // The longer side, so that a map that isn't square fits the square canvas at one scale,
    // aligned to its lower left corner.
    size = std::max(tree->Root()->GetAABB().Width(), tree->Root()->GetAABB().Height());
  } else {
    tree->Init(0, 0, size, size, 8);
    std::mt19937 rng(a.seed);
    std::uniform_real_distribution<float> pos(5, 95), ext(1, 6), ang(0, 3.14159f);
    for (int i = 0; i < 60; ++i) {
      Vector2 c{pos(rng), pos(rng)};
      // Keeps the default viewer at (50, 50) out of the boxes: half sides reach at most 3, so a
      // corner lies no more than about 4.3 from its box's centre, well under 8.
      if ((c - Vector2(50, 50)).Magnitude() < 8) continue;
      // Every third box is turned; the others stay aligned to the axes.
      float hw = ext(rng) / 2, hh = ext(rng) / 2, an = i % 3 == 0 ? ang(rng) : 0;
      // uy is ux turned a quarter counterclockwise, so the corners P0 to P3 run counterclockwise
      // from the lower left of an unturned box.
      Vector2 ux{std::cos(an), std::sin(an)}, uy{-ux.y, ux.x};
      auto b = std::make_shared<Core::PolyBox>();
      b->SetP0(c - ux * hw - uy * hh);
      b->SetP1(c + ux * hw - uy * hh);
      b->SetP2(c + ux * hw + uy * hh);
      b->SetP3(c - ux * hw + uy * hh);
      tree->Add(b, 0);
    }
  }
  // The shapes to draw come from the tree, so loaded and random maps take the same path from here
  // on.
  tree->Traverse([&](Core::QuadTreeNode*, Core::QuadTreeNode*, const Core::PolygonPtr& p, int, int) {
    boxes.push_back(p);
  });
  Core::BattleFogBoxManager fog;
  fog.SetBattleFogQuadTree(tree);
  // On a random map a radius of 10, the default value, is replaced by 30; with a map file the
  // radius is used as given.
  fog.SetShadowRadius(a.radius == 10 && a.map.empty() ? 30 : a.radius);
  fog.Init();
  float vx = a.haveAt ? a.x : minX + size / 2, vy = a.haveAt ? a.y : minY + size / 2;
  fog.Compute(vx, vy);

  const int W = 900;
  const float s = W / size;
  Canvas c(W, W, {235, 235, 225});
  // Map to pixel coordinates with y flipped. At size 100 the scale is 9, so (50, 50) lands on
  // (450, 450) and (0, 0) on (0, 900), just below the last row.
  auto P = [&](Vector2 p) { return Vector2{(p.x - minX) * s, W - (p.y - minY) * s}; };
  const auto& pts = fog.TrianglePoints();
  const auto& idx = fog.TriangleIndices();
  for (size_t i = 0; i + 2 < idx.size(); i += 3) c.Triangle(P(pts[idx[i]]), P(pts[idx[i + 1]]), P(pts[idx[i + 2]]), {60, 60, 70}, 0.45f);
  // A second pass, because fills drawn later would cover the outlines of earlier triangles.
  for (size_t i = 0; i + 2 < idx.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      Vector2 p = P(pts[idx[i + k]]), q = P(pts[idx[i + (k + 1) % 3]]);
      c.Line(p.x, p.y, q.x, q.y, {90, 90, 100});
    }
  for (const auto& b : boxes) {
    const auto& q = b->Point();
    // Four corners are filled as two triangles along the diagonal from q[0] to q[2]; shapes with
    // another number of corners get an outline only.
    if (q.size() == 4) {
      c.Triangle(P(q[0]), P(q[1]), P(q[2]), {60, 110, 220}, 1);
      c.Triangle(P(q[0]), P(q[2]), P(q[3]), {60, 110, 220}, 1);
    }
    for (size_t k = 0; k < q.size(); ++k) {
      Vector2 p = P(q[k]), r = P(q[(k + 1) % q.size()]);
      c.Line(p.x, p.y, r.x, r.y, {20, 40, 120});
    }
  }
  // Read back from the manager because the radius set above may differ from the argument. It is
  // half the side of the square, which is centred on the viewer.
  const float S = fog.ShadowRadius();
  Vector2 sq[4] = {P({vx - S, vy - S}), P({vx + S, vy - S}), P({vx + S, vy + S}), P({vx - S, vy + S})};
  for (int k = 0; k < 4; ++k) c.Line(sq[k].x, sq[k].y, sq[(k + 1) % 4].x, sq[(k + 1) % 4].y, {240, 140, 20});
  Vector2 v = P({vx, vy});
  c.Disc(v.x, v.y, 5, {220, 30, 30});
  if (!c.WritePng(a.out)) {
    std::fprintf(stderr, "fogview: cannot write %s\n", a.out.c_str());
    return 1;
  }
  std::printf("box fog: %zu boxes, viewer (%g, %g), shadow radius %g, %zu points, %zu triangles -> %s\n",
              boxes.size(), vx, vy, S, pts.size(), idx.size() / 3, a.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  Args a;
  a.mode = argv[1];
  a.out = argv[2];
  // Options follow the mode and the output path in any order, and a repeated one overrides the
  // earlier. An option without enough values after it falls through to the usage text.
  for (int i = 3; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--map" && i + 1 < argc) {
      a.map = argv[++i];
    } else if (k == "--at" && i + 2 < argc) {
      a.haveAt = true;
      a.x = std::strtof(argv[++i], nullptr);
      a.y = std::strtof(argv[++i], nullptr);
    } else if (k == "--radius" && i + 1 < argc) {
      a.radius = std::strtof(argv[++i], nullptr);
    } else if (k == "--seed" && i + 1 < argc) {
      a.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }
  try {
    if (a.mode == "grid") return DrawGrid(a);
    if (a.mode == "box") return DrawBox(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fogview: %s\n", e.what());
    return 1;
  }
  // Reached for a mode that is neither grid nor box.
  return Usage();
}
