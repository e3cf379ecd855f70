// The text generator on real fonts: runs of one font shaped with HarfBuzz,
// glyphs rasterised with FreeType into the font's atlas.
#pragma once

#include <string>
#include <unordered_map>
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
  bool Shape(std::vector<Cell>& cells, const TextGenerationSettings& s) override;
  void EmptyLineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                        float& lineHeight) override;
  void MakeQuads(const std::vector<Cell>& cells, const TextGenerationSettings& s, std::vector<Quad>& quads) override;
  uint64_t Stamp(const TextGenerationSettings& s) override;

 private:
  struct ShapedGlyph {
    uint32_t cluster, glyph;
    float advance, dx, dy;  // pixels at the raster size
  };
  const std::vector<ShapedGlyph>& ShapeRun(text_detail::Face& face, int px, const char16_t* text, size_t len);
  const FontAtlas::Slot& Rasterise(uint64_t key);

  hb_buffer_t* buffer_;
  std::unordered_map<std::string, std::vector<ShapedGlyph>> shapeCache_;
  std::unordered_map<uint32_t, text_detail::Face*> faces_;  // by id, of the last Shape
  std::u16string text16_;
  std::vector<Font*> chain_;
  std::vector<uint8_t> fontOf_;
  std::vector<const FontAtlas::Slot*> slots_;
  FontAtlas* atlas_ = nullptr;
};

}  // namespace engine
