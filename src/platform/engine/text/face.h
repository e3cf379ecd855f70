// One loaded font face: the file bytes, their FreeType face (rasterising) and
// HarfBuzz face with one HarfBuzz font per pixel size (shaping). Internal to
// the text library.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine::text_detail {

struct Face {
  // Throws FontError when the bytes are not a font.
  explicit Face(std::vector<uint8_t> bytes);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The HarfBuzz font at a pixel size (positions in 1/64 pixel).
  hb_font_t* HbFont(int px);
  // The glyph of a code point (0 when the face has none); the answers for the
  // basic multilingual plane are kept, as the layout asks for every character.
  uint32_t GlyphIndex(char32_t cp) const {
    if (cp < 0x10000) {
      const uint32_t* page = cmap_[cp >> 8].get();
      if (page && page[cp & 0xFF] != 0) return page[cp & 0xFF] - 1;
    }
    return LookUpGlyph(cp);
  }
  bool IsBold() const { return ft->style_flags & FT_STYLE_FLAG_BOLD; }
  bool IsItalic() const { return ft->style_flags & FT_STYLE_FLAG_ITALIC; }

  // Line metrics at a pixel size, in pixels.
  struct Metrics {
    float ascent, descent, lineHeight;  // descent is positive downwards
  };
  Metrics LineMetrics(int px) const;

  uint32_t id;  // distinct per loaded face, part of the glyph keys
  std::vector<uint8_t> bytes;
  FT_Face ft = nullptr;
  hb_face_t* hb = nullptr;
  std::unordered_map<int, hb_font_t*> fonts;

 private:
  uint32_t LookUpGlyph(char32_t cp) const;
  mutable std::unique_ptr<uint32_t[]> cmap_[256];  // pages of 256 code points: glyph + 1, 0 = not looked up
};

FT_Library FreeType();

}  // namespace engine::text_detail
