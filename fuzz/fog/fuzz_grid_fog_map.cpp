// The grid fog map loader on arbitrary text, then a computation on what loaded.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "fog/battle_fog_grid_manager.h"
#include "geom/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Grids too large for the fuzzer's memory limit are skipped, not failures.
  try {
    auto root = Native::BattleFogJsonRoot::FromJson(text);
    if (static_cast<int64_t>(root.XCount) * root.YCount > (1 << 22)) return 0;
    int64_t marked = 0;
    for (auto& r : root.BlockRanges) marked += std::max<int64_t>(0, int64_t(r.MaxIndex) - r.MinIndex);
    if (marked > (1 << 24)) return 0;
  } catch (const Core::MapFormatError&) {
  }
  Core::MapFileText::SetLoader([&text](const std::string&) { return std::optional<std::string>(text); });
  Core::BattleFogGridManager m;
  try {
    if (!m.InitFromFile("map.json")) return 0;
  } catch (const Core::MapFormatError&) {
    return 0;
  } catch (const Core::IndexOutOfRangeError&) {
  }
  if (m.XCount() <= 0 || m.YCount() <= 0 || int64_t(m.XCount()) * m.YCount() > 65536) return 0;
  m.SetVisibleRadius(m.GridSize() * 4);
  m.Compute(m.MinX() + m.Width() / 2, m.MinY() + m.GridSize() * m.YCount() / 2);
  int32_t count;
  m.GetNeighborVisible(m.ComputeOriginX(), m.ComputeOriginY(), count);
  return 0;
}
