// The grid fog against a roguelike library's basic field of view, which also
// casts Bresenham rays from the viewer to every cell of a square's border and
// stops them at the first wall.
//
// Where the two may differ, and how the test accounts for every cell:
// - corner rule: our rays do not pass between two blocking cells that touch
//   at a corner; the library's do. Cells seen only because of that are
//   found by a copy of our walk without the rule.
// - walls: with wall lighting on, the library lights walls next to seen floor
//   cells afterwards; our rays see a wall only when they reach it.
// - window shape: our window is R map units round the viewer plus one cell
//   each side; the library's is a circle of radius R cells inside a square of
//   R cells. Compared over the same map and radius, the cells outside one of
//   the two areas, and rays to other border cells, give differences.
#include <gtest/gtest.h>
#include <libtcod.h>

#include <cstdio>
#include <random>

#include "fog/battle_fog_grid_manager.h"

using namespace Core;

namespace {

struct Counts {
  long cells = 0, agree = 0, cornerRule = 0, wallLighting = 0, unexplained = 0;
};

// Our walk without the corner rule, over the window of `m`.
void TraceNoCorner(const BattleFogGridManager& m, int ox, int oy, int ex, int ey, std::vector<uint8_t>& seen) {
  int dx = ex - ox, dy = ey - oy, sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  int ax = std::abs(dx), ay = std::abs(dy);
  bool xm = ax >= ay;
  int major = xm ? ax : ay, minor = xm ? ay : ax, e = -major, x = ox, y = oy;
  for (int i = 0; i < major; ++i) {
    if (xm) x += sx; else y += sy;
    e += 2 * minor;
    if (e > 0) {
      e -= 2 * major;
      if (xm) y += sy; else x += sx;
    }
    seen[(y - m.ComputeStartY()) * m.ComputeWidth() + (x - m.ComputeStartX())] = 1;
    if (m.BlockLight(x, y)) return;
  }
}

}  // namespace

TEST(LibtcodCompare, SameWindowDiffersOnlyByCornerRuleAndWallLighting) {
  std::mt19937 rng(99);
  Counts c;
  for (int trial = 0; trial < 60; ++trial) {
    const int W = 48, H = 48;
    const double density = 0.1 + 0.05 * (trial % 5);
    auto blocks = std::make_shared<std::vector<engine::Bool8>>(W * H, engine::Bool8::False);
    std::bernoulli_distribution wall(density);
    for (auto& b : *blocks) b = engine::ToBool8(wall(rng));
    BattleFogGridManager m;
    m.Init(0, 0, W, H, W, H, blocks);
    m.SetVisibleRadius(4.0f + trial % 9);
    int vx, vy;
    do {
      vx = rng() % W;
      vy = rng() % H;
    } while (engine::IsTrue((*blocks)[vx + vy * W]));
    m.Compute(vx + 0.5f, vy + 0.5f);
    const int x0 = m.ComputeStartX(), y0 = m.ComputeStartY(), w = m.ComputeWidth(), h = m.ComputeHeight();

    // The library on exactly our window: radius 0 casts to the map's border.
    TCOD_Map* map = TCOD_map_new(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool open = !m.BlockLight(x0 + x, y0 + y);
        TCOD_map_set_properties(map, x, y, open, open);
      }
    TCOD_map_compute_fov(map, vx - x0, vy - y0, 0, true, FOV_BASIC);

    std::vector<uint8_t> noCorner(w * h, 0);
    noCorner[(vy - y0) * w + (vx - x0)] = 1;
    for (int x = 0; x < w; ++x) {
      TraceNoCorner(m, vx, vy, x0 + x, y0, noCorner);
      TraceNoCorner(m, vx, vy, x0 + x, y0 + h - 1, noCorner);
    }
    for (int y = 0; y < h; ++y) {
      TraceNoCorner(m, vx, vy, x0, y0 + y, noCorner);
      TraceNoCorner(m, vx, vy, x0 + w - 1, y0 + y, noCorner);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool ours = m.IsVisible(x0 + x, y0 + y), theirs = TCOD_map_is_in_fov(map, x, y);
        const bool isWall = m.BlockLight(x0 + x, y0 + y), nc = noCorner[y * w + x];
        ++c.cells;
        if (ours == theirs) {
          ++c.agree;
        } else if (!ours && nc && (theirs || isWall)) {
          ++c.cornerRule;  // seen once the corner rule is dropped
          if (!theirs) ++c.unexplained;  // ...but then the library must see it too
        } else if (theirs && isWall && !nc) {
          ++c.wallLighting;
        } else {
          ++c.unexplained;
          ADD_FAILURE() << "cell (" << x0 + x << "," << y0 + y << ") ours " << ours << " library " << theirs;
        }
      }
    TCOD_map_delete(map);
  }
  std::printf("same window: %ld cells, %.2f%% agree; differences: %ld corner rule, %ld wall lighting, %ld other\n",
              c.cells, 100.0 * c.agree / c.cells, c.cornerRule, c.wallLighting, c.unexplained);
  EXPECT_EQ(c.unexplained, 0);
  EXPECT_GT(c.agree, c.cells * 9 / 10);
}

TEST(LibtcodCompare, SameMapAndRadius) {
  // The comparison a battle sees: the whole map, radius R cells for the
  // library and R map units for us. Differences here are reported, not
  // required to vanish: they come from the window shapes.
  std::mt19937 rng(5);
  const int W = 96, H = 96, R = 12;
  long both = 0, cells = 0, outsideCircle = 0, insideDiffer = 0;
  for (int trial = 0; trial < 30; ++trial) {
    auto blocks = std::make_shared<std::vector<engine::Bool8>>(W * H, engine::Bool8::False);
    std::bernoulli_distribution wall(0.2);
    for (auto& b : *blocks) b = engine::ToBool8(wall(rng));
    BattleFogGridManager m;
    m.Init(0, 0, W, H, W, H, blocks);
    m.SetVisibleRadius(R);
    TCOD_Map* map = TCOD_map_new(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) TCOD_map_set_properties(map, x, y, !engine::IsTrue((*blocks)[x + y * W]), !engine::IsTrue((*blocks)[x + y * W]));
    int vx = 20 + rng() % 56, vy = 20 + rng() % 56;
    (*blocks)[vx + vy * W] = engine::Bool8::False;
    TCOD_map_set_properties(map, vx, vy, true, true);
    m.Compute(vx + 0.5f, vy + 0.5f);
    TCOD_map_compute_fov(map, vx, vy, R, true, FOV_BASIC);
    for (int y = vy - R - 1; y <= vy + R + 1; ++y)
      for (int x = vx - R - 1; x <= vx + R + 1; ++x) {
        const bool ours = m.IsVisible(x, y), theirs = TCOD_map_is_in_fov(map, x, y);
        ++cells;
        if (ours == theirs) {
          ++both;
        } else if ((x - vx) * (x - vx) + (y - vy) * (y - vy) > R * R) {
          ++outsideCircle;
        } else {
          ++insideDiffer;
        }
      }
    TCOD_map_delete(map);
  }
  std::printf("same map and radius %d: %ld cells, %.2f%% agree; differences: %ld beyond the library's circle, "
              "%ld inside it (rays to other border cells, corner rule, wall lighting)\n",
              R, cells, 100.0 * both / cells, outsideCircle, insideDiffer);
  EXPECT_GT(both, cells * 3 / 4);
}
