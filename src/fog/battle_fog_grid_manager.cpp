/*
 * Finds which grid cells one viewer can see and outlines them as a fan. A grid comes either from
 * Init or from a JSON map through InitFromFile, FromJson and Apply. Compute turns the position
 * into a cell, sets up a window of cells round it with InitComputeVisible, and sends TraceLine to
 * every cell on the window's border; the rays mark cells in the visibility array, and their last
 * visible cells become the fan's pairs. Cells are numbered row by row, x + y * XCount, in the
 * block list and in the pairs, while the visibility array is numbered relative to the window.
 */
#include "fog/battle_fog_grid_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/map_file.h"
#include "geom/map_json.h"

namespace Native {

BattleFogJsonRoot BattleFogJsonRoot::FromJson(const std::string& text) {
  using nlohmann::json;
  using Core::mapjson::ReadMember;
  BattleFogJsonRoot root;
  try {
    json j = json::parse(text);
    if (!j.is_object()) throw Core::MapFormatError("grid fog map: the root is not an object");
    ReadMember(j, "MinX", root.MinX);
    ReadMember(j, "MinY", root.MinY);
    ReadMember(j, "Width", root.Width);
    ReadMember(j, "Height", root.Height);
    ReadMember(j, "XCount", root.XCount);
    ReadMember(j, "YCount", root.YCount);
    if (const json::array_t* ranges = Core::mapjson::ArrayMember(j, "BlockRanges")) {
      for (const json& r : *ranges) {
        if (!r.is_object()) throw Core::MapFormatError("grid fog map: a block range is not an object");
        BattleFogJsonBlockRange range;
        ReadMember(r, "MinIndex", range.MinIndex);
        ReadMember(r, "MaxIndex", range.MaxIndex);
        root.BlockRanges.push_back(range);
      }
    }
  } catch (const json::exception& e) {
    throw Core::MapFormatError(std::string("grid fog map: ") + e.what());
  }
  return root;
}

}  // namespace Native

namespace Core {

namespace {

// floor(v) as a cell index. Values beyond the int32 range saturate and NaN
// gives -1, so that such positions read as outside the grid.
inline int32_t FloorToCell(float v) {
  if (!(v == v)) return -1;
  float f = std::floor(v);
  if (f <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  // The int32 maximum rounds up to 2147483648 as a float, so >= catches the first value whose cast
  // would overflow.
  if (f >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

}  // namespace

bool BattleFogGridManager::Init(float minX, float minY, float width, float height, int32_t xCount, int32_t yCount,
                                BlockArray blockList) {
  if (_Inited) Clear();
  _Inited = true;
  _MinX = minX;
  _MinY = minY;
  _Width = width;
  _Height = height;
  _XCount = xCount;
  _YCount = yCount;
  _BlockList = std::move(blockList);
  // Cells are square: their size comes from the width alone, and the height plays no part in it.
  _GridSize = width / static_cast<float>(xCount);
  return true;
}

bool BattleFogGridManager::InitFromFile(const std::string& filename) {
  std::optional<std::string> text = MapFileText::Load(filename);
  if (!text || text->empty()) return false;
  Native::BattleFogJsonRoot root;
  try {
    root = Native::BattleFogJsonRoot::FromJson(*text);
  } catch (const MapFormatError&) {
    return false;
  }
  // Called outside the try block, so what Apply throws for an oversized grid or a range outside it
  // reaches the caller.
  Apply(root);
  return true;
}

void BattleFogGridManager::Apply(const Native::BattleFogJsonRoot& root) {
  // The product is taken in 64 bits so that two int32 counts cannot overflow it. The signs are
  // tested separately below because two negative counts would give a positive product.
  const int64_t cells = static_cast<int64_t>(root.XCount) * root.YCount;
  // Cell indices are int32: a grid that they cannot address is not a map.
  if (root.XCount < 0 || root.YCount < 0 || cells > std::numeric_limits<int32_t>::max())
    throw MapFormatError("grid fog map: " + std::to_string(root.XCount) + " x " + std::to_string(root.YCount) +
                         " cells cannot be addressed");
  _MinX = root.MinX;
  _MinY = root.MinY;
  _Width = root.Width;
  _Height = root.Height;
  _XCount = root.XCount;
  _YCount = root.YCount;
  _GridSize = root.Width / static_cast<float>(root.XCount);
  auto blocks = std::make_shared<std::vector<engine::Bool8>>(static_cast<size_t>(cells), engine::Bool8::False);
  _BlockList = blocks;
  for (const auto& r : root.BlockRanges) {
    // The upper end is exclusive: 3 .. 5 blocks cells 3 and 4, and an empty or reversed range
    // blocks nothing.
    for (int64_t i = r.MinIndex; i < r.MaxIndex; ++i) {
      if (i < 0 || i >= cells)
        throw IndexOutOfRangeError("grid fog map: block range " + std::to_string(r.MinIndex) + " .. " +
                                   std::to_string(r.MaxIndex) + " reaches outside the " + std::to_string(cells) +
                                   " cells");
      (*blocks)[static_cast<size_t>(i)] = engine::Bool8::True;
    }
  }
}

void BattleFogGridManager::ResetWindow() {
  // No cell inside the grid has index -1, so the next Compute cannot take the viewer's cell for an
  // unchanged one.
  _ComputeOriginX = _ComputeOriginY = -1;
  _ComputeStartX = _ComputeEndX = _ComputeStartY = _ComputeEndY = -1;
  _ComputeWidth = _ComputeHeight = -1;
}

void BattleFogGridManager::Clear() {
  _BlockList.reset();
  _Inited = false;
  _MinX = _MinY = _Width = _Height = _GridSize = 0;
  _XCount = _YCount = 0;
  ResetWindow();
  _ComputeVisibles.clear();
  _ComputeVisibles.shrink_to_fit();
  _Triangles->clear();
}

// Lets Compute run again for the same cell, for example after the block list was edited in place.
// The triangles and the visibility array keep their content until then.
void BattleFogGridManager::ResetCompute() { ResetWindow(); }

void BattleFogGridManager::InitComputeVisible(int32_t left, int32_t right, int32_t bottom, int32_t top) {
  _ComputeStartX = left;
  _ComputeEndX = right;
  _ComputeStartY = bottom;
  _ComputeEndY = top;
  // Sizes in 64 bits: an extreme window does not wrap to a small or negative one.
  const int64_t w = static_cast<int64_t>(right) - left + 1, h = static_cast<int64_t>(top) - bottom + 1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  _ComputeWidth = static_cast<int32_t>(std::min(w, kMax));
  _ComputeHeight = static_cast<int32_t>(std::min(h, kMax));
  // A window inside the grid never has more cells than the block list; the
  // array grows no further than that (or a small floor for a window set before
  // the grid), and cells past its end read as not visible.
  const int64_t limit =
      std::max<int64_t>(kMinWindowCells, _BlockList ? static_cast<int64_t>(_BlockList->size()) : 0);
  // Each side is compared with the limit before the two are multiplied, which keeps the product
  // from overflowing. The bounds are inclusive: 3 to 7 is 5 cells wide.
  const int64_t n = w <= 0 || h <= 0 ? 0 : w > limit || h > limit ? limit : std::min(w * h, limit);
  if (static_cast<int64_t>(_ComputeVisibles.size()) < n) _ComputeVisibles.resize(static_cast<size_t>(n));
  std::fill_n(_ComputeVisibles.begin(), n, 0);
  _Triangles->clear();
}

int64_t BattleFogGridManager::WindowIndex(int64_t x, int64_t y) const {
  // Widened and checked: a far-off cell never wraps onto a cell of the window.
  int64_t row, i;
  if (__builtin_mul_overflow(y - _ComputeStartY, static_cast<int64_t>(_ComputeWidth), &row) ||
      __builtin_add_overflow(row, x - _ComputeStartX, &i))
    return -1;
  return i >= 0 && i < static_cast<int64_t>(_ComputeVisibles.size()) ? i : -1;
}

void BattleFogGridManager::SetVisible(int32_t x, int32_t y) {
  // The window is the caller's business; the array bound is not.
  const int64_t i = WindowIndex(x, y);
  if (i >= 0) _ComputeVisibles[static_cast<size_t>(i)] = 1;
}

bool BattleFogGridManager::VisibleAt(int64_t x, int64_t y) const {
  // The window must be tested before the index, because the index alone cannot tell a cell past
  // the right edge from one in the next row: with start (2, 4) and width 5, both (7, 4) and (2, 5)
  // give 5.
  if (x < _ComputeStartX || x > _ComputeEndX || y < _ComputeStartY || y > _ComputeEndY) return false;
  const int64_t i = WindowIndex(x, y);
  return i >= 0 && _ComputeVisibles[static_cast<size_t>(i)] != 0;
}

bool BattleFogGridManager::IsVisible(int32_t x, int32_t y) const { return VisibleAt(x, y); }

// Three or four visible neighbours give a sum without a named value, such as Left + Right + Top =
// 11; count says how many bits are set.
BFNeighborVisible BattleFogGridManager::GetNeighborVisible(int32_t x, int32_t y, int32_t& count) const {
  count = 0;
  int32_t bits = 0;
  const int64_t cx = x, cy = y;  // the neighbours of an extreme cell lie outside the int32 range
  if (VisibleAt(cx - 1, cy)) bits |= static_cast<int32_t>(BFNeighborVisible::Left), ++count;
  if (VisibleAt(cx + 1, cy)) bits |= static_cast<int32_t>(BFNeighborVisible::Right), ++count;
  if (VisibleAt(cx, cy - 1)) bits |= static_cast<int32_t>(BFNeighborVisible::Bottom), ++count;
  if (VisibleAt(cx, cy + 1)) bits |= static_cast<int32_t>(BFNeighborVisible::Top), ++count;
  return static_cast<BFNeighborVisible>(bits);
}

int32_t BattleFogGridManager::XYIndexToIndex(int32_t x, int32_t y) const {
  return static_cast<int32_t>(static_cast<int64_t>(x) + static_cast<int64_t>(y) * _XCount);
}

// Undoes XYIndexToIndex for cells of the grid: with 10 columns, index 23 is x 3, y 2. The 64-bit
// division also covers the lowest int32 divided by -1.
void BattleFogGridManager::IndexToXYIndex(int32_t index, int32_t& x, int32_t& y) const {
  if (_XCount == 0) throw std::domain_error("Attempted to divide by zero.");
  x = static_cast<int32_t>(static_cast<int64_t>(index) % _XCount);
  y = static_cast<int32_t>(static_cast<int64_t>(index) / _XCount);
}

// With a minimum of 0 and cells of size 2, position 5 falls in cell 2, whose centre
// XYIndexToPosition gives as 5. Nothing is clamped to the grid, so callers check the range.
void BattleFogGridManager::PositionToXYIndex(float xPos, float yPos, int32_t& x, int32_t& y) const {
  x = FloorToCell((xPos - _MinX) / _GridSize);
  y = FloorToCell((yPos - _MinY) / _GridSize);
}

void BattleFogGridManager::XYIndexToPosition(int32_t x, int32_t y, float& xPos, float& yPos) const {
  xPos = _MinX + _GridSize * static_cast<float>(x) + _GridSize * 0.5f;
  yPos = _MinY + _GridSize * static_cast<float>(y) + _GridSize * 0.5f;
}

// Walks a Bresenham line, one cell per step along the longer axis, and reports the last cell it
// marked, or the origin if there was none. The corner test can stop only a diagonal step when the
// origin is free: on a straight step one of its two cells is the previous one, which was free or
// the walk would have ended.
void BattleFogGridManager::TraceLine(int32_t originX, int32_t originY, int32_t endX, int32_t endY,
                                     int32_t& lastVisibleX, int32_t& lastVisibleY) {
  lastVisibleX = originX;
  lastVisibleY = originY;
  // 64-bit throughout, so that no end cell a caller passes can overflow.
  const int64_t dx = static_cast<int64_t>(endX) - originX, dy = static_cast<int64_t>(endY) - originY;
  const int64_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const bool xMajor = ax >= ay;
  const int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
  const engine::Bool8* blocks = _BlockList ? _BlockList->data() : nullptr;
  const int64_t cells = _BlockList ? static_cast<int64_t>(_BlockList->size()) : 0;
  const int64_t stride = _XCount;
  auto blocked = [blocks, cells, stride](int64_t cx, int64_t cy) {
    const int64_t i = cx + cy * stride;
    return i < 0 || i >= cells || engine::IsTrue(blocks[i]);
  };
  // The error decides when the shorter axis moves. For a line of 4 by 2 it starts at -4 and
  // becomes 0, 4 (step, back to -4), 0, 4 (step), so the cells are (1, 0), (2, 1), (3, 1), (4, 2).
  int64_t e = -major;
  int64_t x = originX, y = originY;
  for (int64_t i = 0; i < major; ++i) {
    if (xMajor) x += sx; else y += sy;
    e += 2 * minor;
    if (e > 0) {
      e -= 2 * major;
      if (xMajor) y += sy; else x += sx;
    }
    // Sight does not pass between two blocking cells that touch at a corner.
    if (blocked(x - sx, y) && blocked(x, y - sy)) return;
    SetVisible(static_cast<int32_t>(x), static_cast<int32_t>(y));
    lastVisibleX = static_cast<int32_t>(x);
    lastVisibleY = static_cast<int32_t>(y);
    // Tested after marking, so the blocking cell is itself visible and ends the ray.
    if (blocked(x, y)) return;
  }
}

void BattleFogGridManager::Compute(float posX, float posY) {
  int32_t x, y;
  PositionToXYIndex(posX, posY, x, y);
  // Each of these early returns leaves the previous window and triangles in place, so a viewer
  // outside the grid or on a blocking cell keeps the last result.
  if (x < 0 || y < 0 || x >= _XCount || y >= _YCount) return;
  if (x == _ComputeOriginX && y == _ComputeOriginY) return;
  if (BlockLight(x, y)) return;
  _ComputeOriginX = x;
  _ComputeOriginY = y;

  const float R = _VisibleRadius;
  int32_t l, b, r, t;
  PositionToXYIndex(posX - R, posY - R, l, b);
  PositionToXYIndex(posX + R, posY + R, r, t);
  // One cell wider than the radius on each side, then clamped to the grid. With cells of 1 from 0,
  // position 10.5 and radius 3 reach cells 7 to 13, so the window is 6 to 14. The 64-bit sums
  // cover saturated cells.
  const int32_t left = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(l) - 1));
  const int32_t bottom = static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(b) - 1));
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(_XCount - 1, static_cast<int64_t>(r) + 1));
  const int32_t top = static_cast<int32_t>(std::min<int64_t>(_YCount - 1, static_cast<int64_t>(t) + 1));

  InitComputeVisible(left, right, bottom, top);
  SetVisible(x, y);

  const int32_t originIndex = XYIndexToIndex(x, y);
  int32_t prev = originIndex;
  auto ray = [&](int32_t ex, int32_t ey) {
    int32_t lx, ly;
    TraceLine(x, y, ex, ey, lx, ly);
    const int32_t cur = XYIndexToIndex(lx, ly);
    // A pair needs two different end cells, neither of them the viewer's, or its triangle would
    // have no area. The first ray has no predecessor and adds nothing.
    if (cur != prev && prev != originIndex && cur != originIndex) {
      _Triangles->push_back(prev);
      _Triangles->push_back(cur);
    }
    prev = cur;
  };
  // The border is walked clockwise from the top left and ends there again, so the last rays close
  // the fan. Corners are traced twice, which adds no pair as the end cell repeats.
  for (int32_t ex = left; ex <= right; ++ex) ray(ex, top);
  for (int32_t ey = top; ey >= bottom; --ey) ray(right, ey);
  for (int32_t ex = right; ex >= left; --ex) ray(ex, bottom);
  for (int32_t ey = bottom; ey <= top; ++ey) ray(left, ey);
}

}  // namespace Core
