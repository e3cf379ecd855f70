// What the process holds, by area, counted where the memory is taken and
// given back: the bytes held now and the most held at once since the start.
// Any thread may count. The host prints the peaks with --stats.
//
//   Lua heap       every block of the Lua VMs
//   textures       the pixels of every texture but the glyph atlases'
//   glyph atlases  the glyph atlases: their coverage, the glyphs kept for
//                  repacking and their textures' pixels
//   audio          the samples of decoded audio clips
//   bundles        the open asset bundles' files as read (the description
//                  of every object, encoded images and sounds included)
//
// Copies held by the GPU driver are not counted.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

enum class MemoryArea : uint8_t { LuaHeap, Textures, GlyphAtlases, Audio, Bundles };
inline constexpr int kMemoryAreas = 5;

class MemoryStats {
 public:
  // `bytes` taken (positive) or given back (negative).
  static void Add(MemoryArea area, int64_t bytes) {
    Counter& c = Slot(area);
    const int64_t now = c.current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = c.peak.load(std::memory_order_relaxed);
    while (now > peak && !c.peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  static int64_t Current(MemoryArea area) { return Slot(area).current.load(std::memory_order_relaxed); }
  static int64_t Peak(MemoryArea area) { return Slot(area).peak.load(std::memory_order_relaxed); }
  static const char* Name(MemoryArea area) {
    static const char* const kNames[kMemoryAreas] = {"Lua heap", "textures", "glyph atlases", "audio", "bundles"};
    return kNames[static_cast<int>(area)];
  }

 private:
  struct Counter {
    std::atomic<int64_t> current{0}, peak{0};
  };
  static Counter& Slot(MemoryArea area) {
    static Counter counters[kMemoryAreas];
    return counters[static_cast<int>(area)];
  }
};

}  // namespace engine
