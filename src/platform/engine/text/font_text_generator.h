// The text generator on real fonts: runs of one font shaped with HarfBuzz,
// glyphs rasterised with FreeType into the font's atlas.
#pragma once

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
  void MakeQuads(const std::vector<Cell>& cells, size_t count, const std::vector<Attr>& attrs,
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

  // The runs shaped before (up to kShapeCacheRuns, then it starts over): their
  // texts and glyphs in two pools, found through an open-addressing table.
  struct CachedRun {
    uint64_t hash = 0;  // 0: an empty entry
    uint32_t face = 0, px = 0;
    uint32_t text = 0, len = 0;      // in runTexts_
    uint32_t glyphs = 0, count = 0;  // in runGlyphs_
  };
  std::vector<CachedRun> runs_;
  size_t runCount_ = 0;
  std::vector<char16_t> runTexts_;
  std::vector<ShapedGlyph> runGlyphs_;
  void InsertRun(const CachedRun& r);

  // The glyphs of one atlas at one generation, so a quad takes one look-up.
  // The table keeps its font, so no other atlas can take the address it knows.
  std::vector<GlyphQuad> glyphs_;  // open addressing
  size_t glyphCount_ = 0;
  std::shared_ptr<Font> glyphFont_;
  const FontAtlas* glyphAtlas_ = nullptr;
  uint64_t glyphGeneration_ = 0;
  const GlyphQuad* FindGlyph(uint64_t key) const;
  void AddGlyph(const GlyphQuad& g);
  void InsertGlyph(const GlyphQuad& g);

  std::vector<text_detail::Face*> faces_;  // those the last Shape used
  std::u16string text16_;
  std::vector<Font*> chain_;
  std::vector<text_detail::Face*> chainFaces_;  // the chain's faces for one style
  std::vector<uint8_t> fontOf_;
  FontAtlas* atlas_ = nullptr;
};

}  // namespace engine
