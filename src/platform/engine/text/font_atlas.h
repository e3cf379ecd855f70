// The glyph atlas of a font: every glyph rasterised once per face, pixel size
// and synthesised style, packed into one RGBA texture (white, coverage in
// alpha). The atlas grows when a glyph does not fit; growing repacks every
// glyph, so texture coordinates handed out before are stale and the atlas
// raises its rebuilt event. The event is raised once the batch of glyphs of a
// layout is committed, never in the middle of packing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/texture.h"

namespace engine {

class FontAtlas {
 public:
  // A glyph's place: pixel rectangle in the atlas (rows from the top) and the
  // bitmap's offset from the pen position on the baseline (y up).
  struct Slot {
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
  };
  using Key = uint64_t;
  using Listener = std::function<void()>;

  explicit FontAtlas(int initialSize = 256, int maxSize = 4096);
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // The texture, with every committed glyph.
  const std::shared_ptr<Texture2D>& Texture() {
    Commit();
    return texture_;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t GlyphCount() const { return slots_.size(); }
  // Counts the rebuilds (growth or reset); a layout made at another count is stale.
  uint64_t Generation() const { return generation_; }
  // Counts the rebuilds of every atlas of the process.
  static uint64_t Rebuilds() { return rebuilds_.load(std::memory_order_relaxed); }

  const Slot* Find(Key key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : &it->second.slot;
  }
  // Adds a glyph bitmap (`width * height` coverage bytes, rows from the top).
  // A glyph larger than the largest atlas gets an empty slot.
  const Slot& Add(Key key, int width, int height, int left, int top, std::vector<uint8_t> coverage);
  // Writes pending glyphs into the texture and raises a pending rebuilt event.
  void Commit();

  // Texture coordinates of a slot (v up: v = 0 is the bottom row).
  Rect UV(const Slot& s) const;

  // Rebuilt event. Subscribe returns an id for Unsubscribe and Suppress.
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

  // Keeps the rebuilt event from one subscriber while it builds its own
  // geometry (that build already uses the new coordinates); the other
  // subscribers are still told.
  class Suppress {
   public:
    Suppress(FontAtlas& atlas, int subscriberId);
    ~Suppress();
    Suppress(const Suppress&) = delete;
    Suppress& operator=(const Suppress&) = delete;

   private:
    FontAtlas& atlas_;
    int id_;
  };

 private:
  struct Entry {
    Slot slot;
    std::vector<uint8_t> coverage;
  };
  bool Place(Slot& s);          // shelf packing into the current size
  void Repack(bool grow);       // grows (or, at the largest size, empties) and repacks
  void Blit(const Entry& e);
  // Brings the glyph atlases' memory count up to date with what this atlas holds.
  void Account();

  int width_, height_, maxSize_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  std::vector<uint8_t> alpha_;
  std::unordered_map<Key, Entry> slots_;
  int64_t coverageBytes_ = 0, counted_ = 0;
  std::shared_ptr<Texture2D> texture_;
  bool dirty_ = true, rebuiltPending_ = false;
  uint64_t generation_ = 0;
  int nextId_ = 1;
  std::vector<std::pair<int, Listener>> listeners_;
  std::unordered_map<int, int> suppressed_;  // id -> nesting depth
  static inline std::atomic<uint64_t> rebuilds_{0};
};

}  // namespace engine
