// One loaded font face: the file bytes, their FreeType face (rasterising) and
// HarfBuzz face with one HarfBuzz font per pixel size (shaping). Internal to
// the text library.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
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
  uint32_t GlyphIndex(char32_t cp) const { return FT_Get_Char_Index(ft, cp); }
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
};

FT_Library FreeType();

}  // namespace engine::text_detail
