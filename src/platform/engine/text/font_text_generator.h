// The text generator on real fonts: runs of one font shaped with HarfBuzz,
// glyphs rasterised with FreeType into the font's atlas.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/text/text_generator.h"

struct hb_buffer_t;

namespace engine {

namespace text_detail {
struct Face;
}

class FontTextGenerator : public TextGenerator {
 public:
  FontTextGenerator();
  ~FontTextGenerator() override;
  FontTextGenerator(const FontTextGenerator&) = delete;
  FontTextGenerator& operator=(const FontTextGenerator&) = delete;

 protected:
  bool Shape(std::vector<Cell>& cells, const std::vector<Attr>& attrs, const TextGenerationSettings& s) override;
  void LineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                   float& lineHeight) override;
  size_t MakeQuads(const std::vector<Cell>& cells, size_t count, const std::vector<Attr>& attrs,
                   const TextGenerationSettings& s, std::vector<Quad>& quads) override;
  uint64_t Stamp(const TextGenerationSettings& s) override;

 private:
  struct ShapedGlyph {
    uint32_t cluster, glyph;
    float advance, dx, dy;  // pixels at the raster size
  };
  // The glyphs of a run, shaped now or found among the runs shaped before;
  // valid until the next call.
  std::span<const ShapedGlyph> ShapeRun(text_detail::Face& face, int px, const char16_t* text, size_t len);
  // A glyph's place in the atlas, as the quads need it.
  struct GlyphQuad {
    uint64_t key = 0;  // 0: an empty entry (no glyph key is 0: its pixel size is at least 1)
    int left = 0, top = 0, width = 0, height = 0;
    Rect uv;
  };
  GlyphQuad QuadOf(uint64_t key, const FontAtlas::Slot* slot) const;  // an empty quad for no slot
  const FontAtlas::Slot& Rasterise(uint64_t key);

  hb_buffer_t* buffer_;

  // Blocks out of growing chunks that never move, so what a cached run points
  // at stays put; Reset keeps the chunks for what comes next.
  template <typename T>
  class Pool {
   public:
    T* Take(size_t n) {
      while (at_ < chunks_.size() && used_ + n > chunks_[at_].size) ++at_, used_ = 0;
      if (at_ == chunks_.size()) {
        const size_t size = std::max(n, chunks_.empty() ? size_t{64} : std::min(chunks_.back().size * 2, kMaxChunk));
        chunks_.push_back({std::make_unique_for_overwrite<T[]>(size), size});
      }
      T* p = chunks_[at_].data.get() + used_;
      used_ += n;
      return p;
    }
    void Reset() { at_ = used_ = 0; }

   private:
    static constexpr size_t kMaxChunk = 16384;
    struct Chunk {
      std::unique_ptr<T[]> data;
      size_t size;
    };
    std::vector<Chunk> chunks_;
    size_t at_ = 0, used_ = 0;
  };

  // The runs shaped before (up to kShapeCacheRuns, then it starts over): their
  // texts and glyphs in two pools, found through an open-addressing table.
  struct CachedRun {
    uint64_t hash = 0;  // 0: an empty entry
    uint32_t face = 0, px = 0;
    const char16_t* text = nullptr;
    const ShapedGlyph* glyphs = nullptr;
    uint32_t len = 0, count = 0;
  };
  std::vector<CachedRun> runs_;
  size_t runCount_ = 0;
  Pool<char16_t> runTexts_;
  Pool<ShapedGlyph> runGlyphs_;
  void InsertRun(const CachedRun& r);

  // The glyphs of one atlas at one generation, so a quad takes one look-up.
  // The table keeps its font, so no other atlas can take the address it knows.
  std::vector<GlyphQuad> glyphs_;  // open addressing
  size_t glyphCount_ = 0;
  std::shared_ptr<Font> glyphFont_;
  const FontAtlas* glyphAtlas_ = nullptr;
  uint64_t glyphGeneration_ = 0;
  static size_t GlyphHome(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  }
  const GlyphQuad* FindGlyph(uint64_t key) const {
    if (glyphs_.empty()) return nullptr;
    const size_t mask = glyphs_.size() - 1;
    for (size_t i = GlyphHome(key, mask); glyphs_[i].key != 0; i = (i + 1) & mask)
      if (glyphs_[i].key == key) return &glyphs_[i];
    return nullptr;
  }
  void AddGlyph(const GlyphQuad& g);
  void InsertGlyph(const GlyphQuad& g);

  std::vector<text_detail::Face*> faces_;  // those the last Shape used
  std::u16string text16_;
  std::vector<Font*> chain_;
  std::vector<text_detail::Face*> chainFaces_;  // the chain's faces for one style
  FontAtlas* atlas_ = nullptr;
};

}  // namespace engine
