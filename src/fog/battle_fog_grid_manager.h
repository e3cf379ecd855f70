// Line-of-sight fog on a grid of blocking cells for one viewer: the visible
// cells of a square window round the viewer and the fan of cell pairs that
// outlines the visible area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/bool8.h"

namespace Native {

struct BattleFogJsonBlockRange {
  int32_t MinIndex = 0;
  int32_t MaxIndex = 0;
};

struct BattleFogJsonRoot {
  float MinX = 0;
  float MinY = 0;
  float Width = 0;
  float Height = 0;
  int32_t XCount = 0;
  int32_t YCount = 0;
  std::vector<BattleFogJsonBlockRange> BlockRanges;

  // Maps a map file's text; throws Core::MapFormatError when it is not JSON of this shape.
  static BattleFogJsonRoot FromJson(const std::string& text);
};

}  // namespace Native

namespace Core {

enum class BFNeighborVisible : int32_t {
  None = 0,
  Left = 1,
  Right = 2,
  LeftRight = 3,
  Bottom = 4,
  LeftBottom = 5,
  RightBottom = 6,
  Top = 8,
  LeftTop = 9,
  RightTop = 10,
  BottomTop = 12,
};

// One entry per cell, 0 free and 1 blocking; shared with whoever passed it in.
using BlockArray = std::shared_ptr<std::vector<engine::Bool8>>;

class BattleFogGridManager {
 public:
  BattleFogGridManager() = default;

  bool Inited() const { return _Inited; }
  void SetInited(bool v) { _Inited = v; }
  float MinX() const { return _MinX; }
  void SetMinX(float v) { _MinX = v; }
  float MinY() const { return _MinY; }
  void SetMinY(float v) { _MinY = v; }
  float Width() const { return _Width; }
  void SetWidth(float v) { _Width = v; }
  float Height() const { return _Height; }
  void SetHeight(float v) { _Height = v; }
  float GridSize() const { return _GridSize; }
  void SetGridSize(float v) { _GridSize = v; }
  int32_t XCount() const { return _XCount; }
  void SetXCount(int32_t v) { _XCount = v; }
  int32_t YCount() const { return _YCount; }
  void SetYCount(int32_t v) { _YCount = v; }
  float VisibleRadius() const { return _VisibleRadius; }
  // Also forgets the viewer's cell, so that the next Compute runs.
  void SetVisibleRadius(float v) {
    _VisibleRadius = v;
    _ComputeOriginX = -1;
    _ComputeOriginY = -1;
  }
  const BlockArray& BlockList() const { return _BlockList; }
  void SetBlockList(BlockArray v) { _BlockList = std::move(v); }
  int32_t ComputeOriginX() const { return _ComputeOriginX; }
  void SetComputeOriginX(int32_t v) { _ComputeOriginX = v; }
  int32_t ComputeOriginY() const { return _ComputeOriginY; }
  void SetComputeOriginY(int32_t v) { _ComputeOriginY = v; }
  int32_t ComputeStartX() const { return _ComputeStartX; }
  void SetComputeStartX(int32_t v) { _ComputeStartX = v; }
  int32_t ComputeEndX() const { return _ComputeEndX; }
  void SetComputeEndX(int32_t v) { _ComputeEndX = v; }
  int32_t ComputeStartY() const { return _ComputeStartY; }
  void SetComputeStartY(int32_t v) { _ComputeStartY = v; }
  int32_t ComputeEndY() const { return _ComputeEndY; }
  void SetComputeEndY(int32_t v) { _ComputeEndY = v; }
  int32_t ComputeWidth() const { return _ComputeWidth; }
  void SetComputeWidth(int32_t v) { _ComputeWidth = v; }
  int32_t ComputeHeight() const { return _ComputeHeight; }
  void SetComputeHeight(int32_t v) { _ComputeHeight = v; }
  // Pairs of grid cell indices; each pair and the viewer's cell make one
  // triangle of the fan, clockwise round the viewer.
  const std::vector<int32_t>& Triangles() const { return *_Triangles; }
  // The same list, for holders that see it rebuilt in place.
  const std::shared_ptr<std::vector<int32_t>>& TrianglesList() const { return _Triangles; }

  bool Init(float minX, float minY, float width, float height, int32_t xCount, int32_t yCount, BlockArray blockList);
  // False, with nothing changed, when the file has no text or is not a map.
  bool InitFromFile(const std::string& filename);
  void Clear();
  void ResetCompute();
  // The window's sizes saturate at the int32 maximum; its visibility array
  // grows to no more cells than the block list has (at least kMinWindowCells),
  // cells past its end reading as not visible.
  void InitComputeVisible(int32_t left, int32_t right, int32_t bottom, int32_t top);
  void Compute(float posX, float posY);
  void TraceLine(int32_t originX, int32_t originY, int32_t endX, int32_t endY, int32_t& lastVisibleX,
                 int32_t& lastVisibleY);
  bool BlockLight(int32_t x, int32_t y) const {
    const int64_t i = static_cast<int64_t>(x) + static_cast<int64_t>(y) * _XCount;
    return i < 0 || !_BlockList || i >= static_cast<int64_t>(_BlockList->size()) || engine::IsTrue((*_BlockList)[i]);
  }
  void SetVisible(int32_t x, int32_t y);
  bool IsVisible(int32_t x, int32_t y) const;
  BFNeighborVisible GetNeighborVisible(int32_t x, int32_t y, int32_t& count) const;
  int32_t XYIndexToIndex(int32_t x, int32_t y) const;
  void IndexToXYIndex(int32_t index, int32_t& x, int32_t& y) const;
  void PositionToXYIndex(float xPos, float yPos, int32_t& x, int32_t& y) const;
  void XYIndexToPosition(int32_t x, int32_t y, float& xPos, float& yPos) const;

  // The window's visibility, row by row from (ComputeStartX, ComputeStartY);
  // may be longer than the window. For the fog mesh and tools.
  const std::vector<uint8_t>& ComputeVisibles() const { return _ComputeVisibles; }

 private:
  void ResetWindow();
  // Index of a cell in _ComputeVisibles, or -1 when past either end.
  int64_t WindowIndex(int64_t x, int64_t y) const;
  bool VisibleAt(int64_t x, int64_t y) const;
  static constexpr int64_t kMinWindowCells = 1 << 16;
  // Maps the parsed record; throws IndexOutOfRangeError for a range outside the grid.
  void Apply(const Native::BattleFogJsonRoot& root);

  bool _Inited = false;
  float _MinX = 0;
  float _MinY = 0;
  float _Width = 10.0f;
  float _Height = 10.0f;
  float _GridSize = 0;
  int32_t _XCount = 0;
  int32_t _YCount = 0;
  float _VisibleRadius = 1.0f;
  BlockArray _BlockList;
  int32_t _ComputeOriginX = -1;
  int32_t _ComputeOriginY = -1;
  int32_t _ComputeStartX = -1;
  int32_t _ComputeEndX = -1;
  int32_t _ComputeStartY = -1;
  int32_t _ComputeEndY = -1;
  int32_t _ComputeWidth = -1;
  int32_t _ComputeHeight = -1;
  std::vector<uint8_t> _ComputeVisibles;
  std::shared_ptr<std::vector<int32_t>> _Triangles = std::make_shared<std::vector<int32_t>>();
};

}  // namespace Core
