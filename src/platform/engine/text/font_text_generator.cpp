#include "platform/engine/text/font_text_generator.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

#include "platform/engine/text/face.h"
#include "platform/engine/text/unicode.h"

namespace engine {

using text_detail::Face;

namespace {

constexpr size_t kShapeCacheRuns = 4096;
constexpr uint32_t kSynthBold = 1, kSynthItalic = 2;

// Atlas key: face (20 bits), raster size (10), synthesised style (2), glyph (32).
uint64_t GlyphKey(uint32_t faceId, int px, uint32_t synth, uint32_t glyph) {
  return (static_cast<uint64_t>(faceId & 0xFFFFF) << 44) | (static_cast<uint64_t>(px & 0x3FF) << 34) |
         (static_cast<uint64_t>(synth & 3) << 32) | glyph;
}
uint32_t KeyFace(uint64_t k) { return static_cast<uint32_t>(k >> 44); }
int KeyPx(uint64_t k) { return static_cast<int>((k >> 34) & 0x3FF); }
uint32_t KeySynth(uint64_t k) { return static_cast<uint32_t>((k >> 32) & 3); }
uint32_t KeyGlyph(uint64_t k) { return static_cast<uint32_t>(k); }

int RasterPx(float px) { return TextPixelSize(px, 1); }

// Styles the face lacks and the rasteriser has to make.
uint32_t SynthFor(const Face& f, FontStyle style) {
  uint32_t synth = 0;
  if (HasStyle(style, FontStyle::Bold) && !f.IsBold()) synth |= kSynthBold;
  if (HasStyle(style, FontStyle::Italic) && !f.IsItalic()) synth |= kSynthItalic;
  return synth;
}

float BoldStrength(int px) { return px / 24.0f; }  // pixels added to outline and advance

}  // namespace

FontTextGenerator::FontTextGenerator() : buffer_(hb_buffer_create()) {}
FontTextGenerator::~FontTextGenerator() { hb_buffer_destroy(buffer_); }

uint64_t FontTextGenerator::Stamp(const TextGenerationSettings& s) {
  return s.font ? s.font->Atlas().Generation() : 0;
}

void FontTextGenerator::EmptyLineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                                         float& lineHeight) {
  int r = RasterPx(px);
  float k = px / r;
  Face::Metrics m = s.font->FaceFor(FontStyle::Normal).LineMetrics(r);
  ascent = m.ascent * k;
  descent = m.descent * k;
  lineHeight = m.lineHeight * k;
}

const std::vector<FontTextGenerator::ShapedGlyph>& FontTextGenerator::ShapeRun(Face& face, int px,
                                                                                const char16_t* text, size_t len) {
  std::string key(sizeof(uint32_t) * 2 + len * sizeof(char16_t), '\0');
  uint32_t head[2] = {face.id, static_cast<uint32_t>(px)};
  std::memcpy(key.data(), head, sizeof head);
  std::memcpy(key.data() + sizeof head, text, len * sizeof(char16_t));
  if (auto it = shapeCache_.find(key); it != shapeCache_.end()) return it->second;
  if (shapeCache_.size() >= kShapeCacheRuns) shapeCache_.clear();

  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf16(buffer_, reinterpret_cast<const uint16_t*>(text), static_cast<int>(len), 0,
                      static_cast<int>(len));
  hb_buffer_set_cluster_level(buffer_, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_guess_segment_properties(buffer_);
  // No ligatures: every character keeps a glyph of its own, so the caret and
  // the per-character quads stay one to one.
  static const hb_feature_t kFeatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                           {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  hb_shape(face.HbFont(px), buffer_, kFeatures, 2);
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
  std::vector<ShapedGlyph> out(count);
  for (unsigned g = 0; g < count; ++g)
    out[g] = {info[g].cluster, info[g].codepoint, pos[g].x_advance / 64.0f, pos[g].x_offset / 64.0f,
              pos[g].y_offset / 64.0f};
  return shapeCache_.emplace(std::move(key), std::move(out)).first->second;
}

bool FontTextGenerator::Shape(std::vector<Cell>& cells, const TextGenerationSettings& s) {
  if (!s.font) return false;
  std::vector<Font*>& chain = chain_;
  chain.assign(1, s.font.get());
  for (auto& f : s.font->Fallbacks())
    if (f && f != s.font) chain.push_back(f.get());

  // The UTF-16 text, as shaped.
  const size_t n = cells.size();
  text16_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = cells[i].cp;
    if (cp >= 0x10000) {
      text16_[i] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      if (i + 1 < n) text16_[i + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      ++i;
    } else {
      text16_[i] = cp == '\t' ? u' ' : static_cast<char16_t>(cp);
    }
  }

  // The font of each character: the first in the chain with a glyph for it;
  // characters without a glyph anywhere show the main font's missing-glyph box.
  std::vector<uint8_t>& fontOf = fontOf_;
  fontOf.assign(n, 0);
  uint8_t current = 0;
  for (size_t i = 0; i < n; ++i) {
    Cell& c = cells[i];
    if (c.tag) continue;
    if (c.cp == 0 || c.newline || c.cp < 0x20 || text_detail::IsZeroWidth(c.cp)) {
      fontOf[i] = current;  // stays in the run around it
      continue;
    }
    uint8_t pick = 0;
    for (size_t f = 0; f < chain.size(); ++f)
      if (chain[f]->FaceFor(c.style).GlyphIndex(c.cp) != 0) {
        pick = static_cast<uint8_t>(f);
        break;
      }
    fontOf[i] = current = pick;
  }

  faces_.clear();
  Face& mainFace = s.font->FaceFor(FontStyle::Normal);
  for (size_t i = 0; i < n;) {
    Cell& c = cells[i];
    if (c.tag) {
      ++i;
      continue;
    }
    int px = RasterPx(c.size);
    float k = c.size / px;
    Face::Metrics m = mainFace.LineMetrics(px);
    if (c.newline) {
      c.ascent = m.ascent * k, c.descent = m.descent * k, c.lineHeight = m.lineHeight * k;
      ++i;
      continue;
    }
    // A run: one font, size and style, up to a tag or a line feed.
    size_t j = i + 1;
    while (j < n && !cells[j].tag && !cells[j].newline && fontOf[j] == fontOf[i] && cells[j].size == c.size &&
           cells[j].style == c.style)
      ++j;
    Face& face = chain[fontOf[i]]->FaceFor(c.style);
    faces_[face.id] = &face;
    uint32_t synth = SynthFor(face, c.style);
    float bold = synth & kSynthBold ? BoldStrength(px) : 0;
    for (size_t q = i; q < j; ++q) {
      cells[q].ascent = m.ascent * k, cells[q].descent = m.descent * k, cells[q].lineHeight = m.lineHeight * k;
      cells[q].advance = 0;
      cells[q].drawn = false;
    }
    for (const ShapedGlyph& g : ShapeRun(face, px, text16_.data() + i, j - i)) {
      if (g.cluster >= j - i) continue;
      Cell& t = cells[i + g.cluster];
      if (!t.drawn) {  // the first glyph of a character draws it; others only add room
        t.drawn = true;
        t.glyph = GlyphKey(face.id, px, synth, g.glyph);
        t.offset = Vector2(g.dx * k, g.dy * k);
      }
      t.advance += (g.advance + bold) * k;
    }
    i = j;
  }
  return true;
}

const FontAtlas::Slot& FontTextGenerator::Rasterise(uint64_t key) {
  auto it = faces_.find(KeyFace(key));
  if (it == faces_.end()) return atlas_->Add(key, 0, 0, 0, 0, {});
  FT_Face ft = it->second->ft;
  int px = KeyPx(key);
  uint32_t synth = KeySynth(key);
  std::vector<uint8_t> coverage;
  int w = 0, h = 0, left = 0, top = 0;
  if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(px)) == 0 &&
      FT_Load_Glyph(ft, KeyGlyph(key), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) {
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (synth & kSynthItalic) {
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
      }
      if (synth & kSynthBold) FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(BoldStrength(px) * 64));
    }
    // A damaged glyph may render as no bitmap at all (no buffer, or a zero side): an empty slot.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY &&
        slot->bitmap.buffer && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
      const FT_Bitmap& b = slot->bitmap;
      w = static_cast<int>(b.width);
      h = static_cast<int>(b.rows);
      left = slot->bitmap_left;
      top = slot->bitmap_top;
      coverage.resize(static_cast<size_t>(w) * h);
      for (int r = 0; r < h; ++r) {
        const unsigned char* row = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                                : b.buffer + static_cast<ptrdiff_t>(h - 1 - r) * -b.pitch;
        std::memcpy(coverage.data() + static_cast<size_t>(r) * w, row, static_cast<size_t>(w));
      }
    }
  }
  return atlas_->Add(key, w, h, left, top, std::move(coverage));
}

void FontTextGenerator::MakeQuads(const std::vector<Cell>& cells, const TextGenerationSettings& s,
                                  std::vector<Quad>& quads) {
  atlas_ = &s.font->Atlas();
  const size_t n = cells.size();
  slots_.assign(n, nullptr);
  uint64_t gen = atlas_->Generation();
  for (size_t i = 0; i < n; ++i) {
    if (!cells[i].drawn) continue;
    const FontAtlas::Slot* slot = atlas_->Find(cells[i].glyph);
    slots_[i] = slot ? slot : &Rasterise(cells[i].glyph);
  }
  // A rebuild moved the slots, or an atlas that had to start over dropped
  // glyphs this text loaded before: look them up (and load them) again.
  if (gen != atlas_->Generation()) {
    for (size_t i = 0; i < n; ++i)
      if (cells[i].drawn && !atlas_->Find(cells[i].glyph)) Rasterise(cells[i].glyph);
    for (size_t i = 0; i < n; ++i)
      if (cells[i].drawn) slots_[i] = atlas_->Find(cells[i].glyph);
  }
  atlas_->Commit();
  for (size_t i = 0; i < n; ++i) {
    const FontAtlas::Slot* slot = slots_[i];
    quads[i] = Quad();
    if (!slot || slot->width == 0) continue;
    float k = cells[i].size / KeyPx(cells[i].glyph);
    quads[i].rect = Rect(slot->left * k, (slot->top - slot->height) * k, slot->width * k, slot->height * k);
    quads[i].uv = atlas_->UV(*slot);
  }
}

}  // namespace engine
