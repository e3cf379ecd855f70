// Grid fog: windows, rays, the corner rule, the fan pairs and the map file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "fog/battle_fog_grid_manager.h"
#include "geom/map_file.h"

using namespace Core;

namespace {

// Cells as 0 and 1, for comparing block lists.
std::vector<int> Bits(const BlockArray& b) {
  std::vector<int> out;
  for (auto c : *b) out.push_back(engine::IsTrue(c));
  return out;
}

BlockArray Blocks(int w, int h, std::initializer_list<std::pair<int, int>> cells = {}) {
  auto b = std::make_shared<std::vector<engine::Bool8>>(w * h, engine::Bool8::False);
  for (auto [x, y] : cells) (*b)[x + y * w] = engine::Bool8::True;
  return b;
}

}  // namespace

TEST(GridFogTest, OpenWindowGivesEightKPairsClockwise) {
  for (int k : {1, 3, 5}) {
    BattleFogGridManager m;
    m.Init(0, 0, 21, 21, 21, 21, Blocks(21, 21));
    m.SetVisibleRadius(k - 0.8f);  // window (2k - 1) cells plus the margin: 2k + 1
    m.Compute(10.5f, 10.5f);
    ASSERT_EQ(m.ComputeWidth(), 2 * k + 1);
    ASSERT_EQ(m.ComputeHeight(), 2 * k + 1);
    EXPECT_EQ(m.ComputeStartX(), 10 - k);
    for (int y = m.ComputeStartY(); y <= m.ComputeEndY(); ++y)
      for (int x = m.ComputeStartX(); x <= m.ComputeEndX(); ++x) EXPECT_TRUE(m.IsVisible(x, y)) << x << "," << y;
    const auto& t = m.Triangles();
    ASSERT_EQ(t.size(), 16u * k) << k;
    // Each pair is two neighbouring border cells, the second clockwise of the
    // first, and the pairs chain round the window.
    for (size_t i = 0; i < t.size(); i += 2) {
      int ax, ay, bx, by;
      m.IndexToXYIndex(t[i], ax, ay);
      m.IndexToXYIndex(t[i + 1], bx, by);
      EXPECT_EQ(std::abs(ax - bx) + std::abs(ay - by), 1);
      EXPECT_TRUE(ax == 10 - k || ax == 10 + k || ay == 10 - k || ay == 10 + k);
      // Clockwise (y up): the cross product of (a - o) and (b - o) is negative.
      EXPECT_LT((ax - 10) * (by - 10) - (ay - 10) * (bx - 10), 0);
      if (i + 2 < t.size()) {
        EXPECT_EQ(t[i + 1], t[i + 2]);
      }
    }
    EXPECT_EQ(t.back(), t.front());  // the ring closes
  }
}

TEST(GridFogTest, RecomputesOnlyWhenTheViewerChangesCell) {
  BattleFogGridManager m;
  m.Init(0, 0, 10, 10, 10, 10, Blocks(10, 10, {{6, 5}}));
  EXPECT_FALSE(m.IsVisible(5, 5));  // nothing computed yet
  m.SetVisibleRadius(3);
  m.Compute(5.5f, 5.5f);
  EXPECT_EQ(m.ComputeOriginX(), 5);
  EXPECT_TRUE(m.IsVisible(6, 5));   // the blocking cell itself is seen
  EXPECT_FALSE(m.IsVisible(7, 5));  // behind it on that ray
  auto before = m.Triangles();
  m.SetComputeStartX(0);  // disturb the window: a same-cell call must not repair it
  m.Compute(5.9f, 5.1f);
  EXPECT_EQ(m.ComputeStartX(), 0);
  m.SetVisibleRadius(3);  // same value still forgets the origin
  m.Compute(5.9f, 5.1f);
  EXPECT_EQ(m.ComputeStartX(), 1);
  EXPECT_EQ(m.Triangles(), before);
  m.ResetCompute();
  EXPECT_FALSE(m.IsVisible(5, 5));
  m.Compute(5.5f, 5.5f);
  EXPECT_TRUE(m.IsVisible(5, 5));
  // Outside the grid or in a blocking cell: nothing changes.
  m.Compute(-0.5f, 5.5f);
  m.Compute(6.5f, 5.5f);
  m.Compute(5.5f, 10.0f);
  EXPECT_EQ(m.ComputeOriginX(), 5);
  EXPECT_EQ(m.ComputeOriginY(), 5);
}

TEST(GridFogTest, SmallRadiusAndClampedWindows) {
  BattleFogGridManager m;
  m.Init(0, 0, 10, 10, 10, 10, Blocks(10, 10));
  m.SetVisibleRadius(0.1f);
  m.Compute(4.5f, 4.5f);
  EXPECT_EQ(m.ComputeWidth(), 3);
  EXPECT_EQ(m.ComputeHeight(), 3);
  m.Compute(0.5f, 9.5f);  // corner of the grid
  EXPECT_EQ(m.ComputeStartX(), 0);
  EXPECT_EQ(m.ComputeEndY(), 9);
  EXPECT_EQ(m.ComputeWidth(), 2);
  EXPECT_EQ(m.ComputeHeight(), 2);
  EXPECT_EQ(m.ComputeVisibles().size(), 9u);  // the larger array is kept
}

TEST(GridFogTest, CornerRuleStopsDiagonalRays) {
  BattleFogGridManager m;
  m.Init(0, 0, 8, 8, 8, 8, Blocks(8, 8, {{3, 2}, {2, 3}}));
  m.InitComputeVisible(0, 7, 0, 7);
  int lx, ly;
  m.TraceLine(0, 0, 5, 5, lx, ly);  // (1,1), (2,2), then the corner between (3,2) and (2,3)
  EXPECT_EQ(lx, 2);
  EXPECT_EQ(ly, 2);
  EXPECT_TRUE(m.IsVisible(2, 2));
  EXPECT_FALSE(m.IsVisible(3, 3));
  // A ray blocked at its first step ends at the viewer, and the fan pairs
  // never include the viewer's cell.
  m.Init(0, 0, 7, 7, 7, 7, Blocks(7, 7, {{4, 3}, {3, 4}}));
  m.TraceLine(3, 3, 5, 5, lx, ly);
  EXPECT_EQ(lx, 3);
  EXPECT_EQ(ly, 3);
  m.SetVisibleRadius(1.2f);
  m.Compute(3.5f, 3.5f);
  const int origin = m.XYIndexToIndex(3, 3);
  for (int v : m.Triangles()) EXPECT_NE(v, origin);
  EXPECT_FALSE(m.IsVisible(4, 4));
  EXPECT_TRUE(m.IsVisible(4, 3));
  // Ties go to the x axis; e = 0 takes no minor step.
  m.Init(0, 0, 7, 7, 7, 7, Blocks(7, 7));
  m.InitComputeVisible(0, 6, 0, 6);
  m.TraceLine(0, 0, 4, 2, lx, ly);  // (1,0) (2,1) (3,1) (4,2)
  EXPECT_TRUE(m.IsVisible(1, 0));
  EXPECT_TRUE(m.IsVisible(2, 1));
  EXPECT_TRUE(m.IsVisible(3, 1));
  EXPECT_FALSE(m.IsVisible(1, 1));
  EXPECT_EQ(lx, 4);
}

TEST(GridFogTest, NeighboursAndCoordinates) {
  BattleFogGridManager m;
  m.Init(0, 0, 10, 10, 10, 10, Blocks(10, 10));
  m.SetVisibleRadius(1.2f);
  m.Compute(5.5f, 5.5f);  // window 3..7
  int count = -1;
  EXPECT_EQ(m.GetNeighborVisible(5, 5, count), static_cast<BFNeighborVisible>(15));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(m.GetNeighborVisible(3, 7, count), BFNeighborVisible::RightBottom);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m.GetNeighborVisible(0, 0, count), BFNeighborVisible::None);
  EXPECT_EQ(count, 0);

  for (int i = 0; i < 100; ++i) {
    int x, y;
    m.IndexToXYIndex(i, x, y);
    EXPECT_EQ(m.XYIndexToIndex(x, y), i);
  }
  BattleFogGridManager g;
  g.Init(-2, 1, 8, 4, 4, 2, Blocks(4, 2));  // cells of 2
  int x, y;
  g.PositionToXYIndex(0, 3, x, y);  // on a boundary: the cell right / above
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  g.PositionToXYIndex(-2.5f, 0.5f, x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  float px, py;
  g.XYIndexToPosition(1, 1, px, py);
  EXPECT_EQ(px, 1);
  EXPECT_EQ(py, 4);
  g.PositionToXYIndex(std::nanf(""), 1e30f, x, y);  // far off: outside, no overflow
  EXPECT_LT(x, 0);
  EXPECT_GT(y, 1000);
  g.Compute(1e30f, 1e30f);
  EXPECT_EQ(g.ComputeOriginX(), -1);
  BattleFogGridManager none;
  EXPECT_THROW(none.IndexToXYIndex(3, x, y), std::domain_error);
  EXPECT_TRUE(none.BlockLight(0, 0));  // no block list: everything blocks
}

// Cells and windows at the ends of the int32 range: nothing wraps onto a
// cell of the window, and a huge window is not one huge allocation.
TEST(GridFogTest, ExtremeCoordinatesNeitherWrapNorAllocateWithoutBound) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  BattleFogGridManager m;
  m.Init(0, 0, 10, 10, 10, 10, Blocks(10, 10));
  int count = -1;
  m.InitComputeVisible(kMin, kMin + 2, 0, 2);
  m.SetVisible(kMin, 1);
  EXPECT_EQ(m.GetNeighborVisible(kMax, 1, count), BFNeighborVisible::None);  // kMax + 1 is not kMin
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.GetNeighborVisible(kMin + 1, 1, count), BFNeighborVisible::Left);

  m.InitComputeVisible(kMin, kMin + 2, kMin, kMin + 2);
  m.SetVisible(kMax, kMin + 1);  // far right of the window: marks nothing
  for (int64_t y = kMin; y <= kMin + 2; ++y)
    for (int64_t x = kMin; x <= kMin + 2; ++x)
      EXPECT_FALSE(m.IsVisible(static_cast<int32_t>(x), static_cast<int32_t>(y))) << x << "," << y;
  m.SetVisible(kMin + 2, kMin);
  EXPECT_TRUE(m.IsVisible(kMin + 2, kMin));
  EXPECT_EQ(m.GetNeighborVisible(kMin + 2, kMin + 1, count), BFNeighborVisible::Bottom);

  m.InitComputeVisible(kMin, kMax, 0, 0);  // 2^32 columns
  EXPECT_EQ(m.ComputeWidth(), kMax);
  EXPECT_EQ(m.ComputeHeight(), 1);
  m.InitComputeVisible(0, kMax - 1, 0, kMax - 1);
  EXPECT_LE(m.ComputeVisibles().size(), 1u << 16);
  m.SetVisible(5, 0);
  EXPECT_TRUE(m.IsVisible(5, 0));
  EXPECT_FALSE(m.IsVisible(kMax - 1, kMax - 1));
  m.Compute(5.5f, 5.5f);  // an ordinary computation afterwards
  EXPECT_TRUE(m.IsVisible(5, 6));
}

TEST(GridFogTest, InitAndClear) {
  BattleFogGridManager m;
  auto b = Blocks(4, 4);
  EXPECT_TRUE(m.Init(1, 2, 8, 9, 4, 4, b));
  EXPECT_EQ(m.BlockList(), b);  // by reference
  EXPECT_EQ(m.GridSize(), 2);
  EXPECT_EQ(m.Height(), 9);
  m.SetVisibleRadius(3);
  m.Compute(2, 3);
  m.Clear();
  EXPECT_FALSE(m.Inited());
  EXPECT_EQ(m.BlockList(), nullptr);
  EXPECT_EQ(m.Width(), 0);
  EXPECT_EQ(m.ComputeWidth(), -1);
  EXPECT_TRUE(m.Triangles().empty());
  EXPECT_EQ(m.VisibleRadius(), 3);
}

class GridMapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    MapFileText::SetLoader([this](const std::string& n) -> std::optional<std::string> {
      auto it = files.find(n);
      return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  }
  void TearDown() override { MapFileText::SetLoader({}); }
  std::map<std::string, std::string> files;
};

TEST_F(GridMapFile, LoadsRangesAndFailsAsStated) {
  files["map"] = R"({"MinX":1,"MinY":2,"Width":8,"Height":4,"XCount":4,"YCount":2,
                     "BlockRanges":[{"MinIndex":5,"MaxIndex":7},{"MinIndex":0,"MaxIndex":1},{"MinIndex":6,"MaxIndex":8}]})";
  BattleFogGridManager m;
  ASSERT_TRUE(m.InitFromFile("map"));
  EXPECT_FALSE(m.Inited());  // not touched by the file
  EXPECT_EQ(m.GridSize(), 2);
  EXPECT_EQ(Bits(m.BlockList()), (std::vector<int>{1, 0, 0, 0, 0, 1, 1, 1}));

  for (const char* bad : {"", "{", "[]", R"({"XCount":"four"})", R"({"BlockRanges":[{"MinIndex":[]}]})",
                          R"({"XCount":100000,"YCount":100000})", R"({"XCount":-1,"YCount":3})"}) {
    files["bad"] = bad;
    if (std::string(bad).find("100000") != std::string::npos || std::string(bad).find("-1") != std::string::npos) {
      EXPECT_THROW(m.InitFromFile("bad"), MapFormatError) << bad;
    } else {
      EXPECT_FALSE(m.InitFromFile("bad")) << bad;
    }
    EXPECT_EQ(m.XCount(), 4) << bad;  // nothing changed
    EXPECT_EQ(m.MinX(), 1) << bad;
  }
  EXPECT_FALSE(m.InitFromFile("missing"));

  files["outside"] = R"({"MinX":0,"MinY":0,"Width":3,"Height":3,"XCount":3,"YCount":3,
                         "BlockRanges":[{"MinIndex":0,"MaxIndex":2},{"MinIndex":8,"MaxIndex":10}]})";
  EXPECT_THROW(m.InitFromFile("outside"), IndexOutOfRangeError);
  EXPECT_EQ(m.XCount(), 3);  // geometry set, earlier ranges and cells marked
  EXPECT_EQ(Bits(m.BlockList()), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 1}));
  files["negative"] = R"({"XCount":3,"YCount":3,"Width":3,"BlockRanges":[{"MinIndex":-1,"MaxIndex":1}]})";
  EXPECT_THROW(m.InitFromFile("negative"), IndexOutOfRangeError);
}
