/*
 * Packs glyph coverage bitmaps into one alpha image and uploads it as a texture. Add places glyphs
 * on horizontal shelves and calls Repack when room runs out, which enlarges the image or empties
 * it. Nothing reaches the texture or the listeners until Commit, so it has to follow a batch of
 * Add calls before drawing.
 */
#include "platform/engine/text/font_atlas.h"

#include <algorithm>

#include "platform/engine/memory_stats.h"

namespace engine {

namespace {
constexpr int kPad = 1;  // empty pixels around every glyph, against bleeding
}

FontAtlas::FontAtlas(int initialSize, int maxSize)
    : width_(initialSize), height_(initialSize), maxSize_(std::max(initialSize, maxSize)),
      alpha_(static_cast<size_t>(initialSize) * initialSize, 0),
      texture_(Texture2D::Create(initialSize, initialSize, "Font Texture")) {
  texture_->SetMemoryArea(MemoryArea::GlyphAtlases);
  Account();
}

FontAtlas::~FontAtlas() { MemoryStats::Add(MemoryArea::GlyphAtlases, -counted_); }

// Reports only the change since the last call: growing from 256x256 to 512x256 with the same
// coverage adds 65536 bytes. The destructor takes back counted_.
void FontAtlas::Account() {
  const int64_t held = static_cast<int64_t>(alpha_.size()) + coverageBytes_;
  MemoryStats::Add(MemoryArea::GlyphAtlases, held - counted_);
  counted_ = held;
}

bool FontAtlas::Place(Slot& s) {
  int w = s.width + kPad, h = s.height + kPad;
  // A glyph that does not fit the row opens a new shelf below the tallest one so far. At width 64
  // with shelfX_ 60, a glyph 5 wide needs 6 with padding and moves down.
  if (shelfX_ + w > width_) {
    shelfY_ += shelfH_;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  if (w > width_ || shelfY_ + h > height_) return false;
  s.x = shelfX_;
  s.y = shelfY_;
  shelfX_ += w;
  shelfH_ = std::max(shelfH_, h);
  return true;
}

void FontAtlas::Blit(const Entry& e) {
  const Slot& s = e.slot;
  for (int r = 0; r < s.height; ++r)
    std::copy_n(e.coverage.data() + static_cast<size_t>(r) * s.width, s.width,
                alpha_.data() + static_cast<size_t>(s.y + r) * width_ + s.x);
}

void FontAtlas::Repack(bool grow) {
  if (grow) {
    // The sides double in turn: 256x256, 512x256, 512x512.
    if (width_ <= height_) width_ *= 2;
    else height_ *= 2;
  } else {
    slots_.clear();  // largest size and full: start over with what comes next
    coverageBytes_ = 0;
  }
  alpha_.assign(static_cast<size_t>(width_) * height_, 0);
  Account();
  shelfX_ = shelfY_ = shelfH_ = 0;
  // Tallest first packs shelves tightly; ties by key keep the result stable.
  std::vector<Entry*> order;
  order.reserve(slots_.size());
  for (auto& [k, e] : slots_) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
    return a->slot.height != b->slot.height ? a->slot.height > b->slot.height : a->slot.width > b->slot.width;
  });
  for (Entry* e : order) {
    if (!Place(e->slot)) {  // cannot happen when growing; be safe anyway
      // The nested call does the whole job and may clear slots_, leaving the pointers in order
      // dangling, so this loop must not continue.
      Repack(width_ < maxSize_ || height_ < maxSize_);
      return;
    }
    Blit(*e);
  }
  // Slots may have moved, so texture coordinates taken earlier are stale; the new generation
  // number shows it at once, while listeners wait for Commit.
  ++generation_;
  rebuilds_.fetch_add(1, std::memory_order_relaxed);
  rebuiltPending_ = true;
  dirty_ = true;
}

const FontAtlas::Slot& FontAtlas::Add(Key key, int width, int height, int left, int top,
                                      std::vector<uint8_t> coverage) {
  if (auto it = slots_.find(key); it != slots_.end()) return it->second.slot;
  Entry e;
  e.slot.left = left;
  e.slot.top = top;
  // Other input, such as a blank glyph of zero width, is still stored under its key but takes no
  // room in the image.
  if (width + kPad <= maxSize_ && height + kPad <= maxSize_ && width > 0 && height > 0 &&
      coverage.size() == static_cast<size_t>(width) * height) {
    e.slot.width = width;
    e.slot.height = height;
    e.coverage = std::move(coverage);
    while (!Place(e.slot)) Repack(width_ < maxSize_ || height_ < maxSize_);
    Blit(e);
    dirty_ = true;
    // Counted after the placing loop, because a Repack that empties the atlas resets
    // coverageBytes_ to zero.
    coverageBytes_ += static_cast<int64_t>(e.coverage.size());
    Account();
  }
  return slots_.emplace(key, std::move(e)).first->second.slot;
}

void FontAtlas::Commit() {
  if (dirty_) {
    // Colour stays white and coverage goes into alpha.
    std::vector<uint8_t> rgba(alpha_.size() * 4, 255);
    for (size_t i = 0; i < alpha_.size(); ++i) rgba[i * 4 + 3] = alpha_[i];
    texture_->SetPixels(width_, height_, std::move(rgba));
    dirty_ = false;
  }
  if (!rebuiltPending_) return;
  // Cleared before the calls, so a rebuild caused by a listener is kept for the next Commit.
  rebuiltPending_ = false;
  // A copy, so a listener may subscribe or unsubscribe while being told.
  auto listeners = listeners_;
  for (auto& listener : listeners) {
    const auto id = listener.first;  // a plain name: lambdas of clang 14 cannot capture a structured binding
    if (suppressed_.count(id)) continue;
    // The copy may still hold a listener that an earlier one has just unsubscribed.
    bool still = std::any_of(listeners_.begin(), listeners_.end(), [&](auto& l) { return l.first == id; });
    if (still) listener.second();
  }
}

Rect FontAtlas::UV(const Slot& s) const {
  float w = static_cast<float>(width_), h = static_cast<float>(height_);
  // Slots count y from the top and texture coordinates from the bottom: at height 256, a slot at y
  // 0 and 64 high starts at 0.75.
  return Rect(s.x / w, 1.0f - (s.y + s.height) / h, s.width / w, s.height / h);
}

int FontAtlas::Subscribe(Listener listener) {
  int id = nextId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void FontAtlas::Unsubscribe(int id) {
  std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}

FontAtlas::Suppress::Suppress(FontAtlas& atlas, int subscriberId) : atlas_(atlas), id_(subscriberId) {
  // Counted, so nested guards for one subscriber work and only the last to go lifts the
  // suppression.
  ++atlas_.suppressed_[id_];
}

FontAtlas::Suppress::~Suppress() {
  auto it = atlas_.suppressed_.find(id_);
  if (it != atlas_.suppressed_.end() && --it->second == 0) atlas_.suppressed_.erase(it);
}

}  // namespace engine
