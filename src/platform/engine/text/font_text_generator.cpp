/*
 * Turns the cells of a text into shaped glyphs, and those into textured quads. Shape gives each
 * character a face from the font and its fallbacks, cuts the text into runs and writes an atlas
 * key, an offset and an advance into the cells. MakeQuads then follows those keys through the
 * local glyph table, the atlas and, for a glyph found in neither, Rasterise. It has to come after
 * a Shape of the same cells, because Rasterise finds faces by id among those Shape collected.
 * Shaping and rasterising use whole pixel sizes, so their results are scaled to the size asked
 * for.
 */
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

// The table of runs doubles when it would be more than half full, so with this limit it stops
// growing at 8192 entries.
constexpr size_t kShapeCacheRuns = 4096;
constexpr uint32_t kSynthBold = 1, kSynthItalic = 2;

// Atlas key: face (20 bits), raster size (10), synthesised style (2), glyph (32).
uint64_t GlyphKey(uint32_t faceId, int px, uint32_t synth, uint32_t glyph) {
  // The largest raster size is 512, which fits the 10 bits. The glyph fills the low 32 bits alone,
  // so a key made with glyph 0 can serve a whole run, with each glyph index or-ed in.
  return (static_cast<uint64_t>(faceId & 0xFFFFF) << 44) | (static_cast<uint64_t>(px & 0x3FF) << 34) |
         (static_cast<uint64_t>(synth & 3) << 32) | glyph;
}
uint32_t KeyFace(uint64_t k) { return static_cast<uint32_t>(k >> 44); }
int KeyPx(uint64_t k) { return static_cast<int>((k >> 34) & 0x3FF); }
uint32_t KeySynth(uint64_t k) { return static_cast<uint32_t>((k >> 32) & 3); }
uint32_t KeyGlyph(uint64_t k) { return static_cast<uint32_t>(k); }

// Rounds to a whole size from 1 to 512: 14.4 gives 14 and 0.3 gives 1. The result is never 0, so
// callers can divide by it.
int RasterPx(float px) { return TextPixelSize(px, 1); }

// Styles the face lacks and the rasteriser has to make.
uint32_t SynthFor(const Face& f, FontStyle style) {
  // A face that is bold or italic by itself gets no bit, so the style is not applied twice.
  uint32_t synth = 0;
  if (HasStyle(style, FontStyle::Bold) && !f.IsBold()) synth |= kSynthBold;
  if (HasStyle(style, FontStyle::Italic) && !f.IsItalic()) synth |= kSynthItalic;
  return synth;
}

// At 24 px this is 1 pixel, at 48 px it is 2.
float BoldStrength(int px) { return px / 24.0f; }  // pixels added to outline and advance

}  // namespace

// One buffer, owned by the generator, is cleared and reused for each run that has to be shaped.
FontTextGenerator::FontTextGenerator() : buffer_(hb_buffer_create()) {}
FontTextGenerator::~FontTextGenerator() { hb_buffer_destroy(buffer_); }

// Growing or resetting the atlas changes this number, so Populate drops a layout whose texture
// coordinates are stale. The main font's atlas is enough, since MakeQuads puts glyphs of fallback
// fonts there too.
uint64_t FontTextGenerator::Stamp(const TextGenerationSettings& s) {
  return s.font ? s.font->Atlas().Generation() : 0;
}

void FontTextGenerator::LineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                                    float& lineHeight) {
  // Metrics are read at the raster size and scaled back: for 14.4 px they come from 14 px and are
  // multiplied by about 1.029. The font is not tested for null here; Layout asks for metrics only
  // after Shape has succeeded, which needs a font.
  int r = RasterPx(px);
  float k = px / r;
  Face::Metrics m = s.font->FaceFor(FontStyle::Normal).LineMetrics(r);
  ascent = m.ascent * k;
  descent = m.descent * k;
  lineHeight = m.lineHeight * k;
}

namespace {

// Spreads the influence of each input bit over the whole word; the table picks an entry by the low
// bits alone.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// Never 0, which marks an empty entry.
uint64_t HashRun(uint32_t face, uint32_t px, const char16_t* text, size_t len) {
  // The length is part of the seed, so a text that ends in zero units does not hash like the same
  // text without them. Four units are taken at a time, and the up to three left over are padded
  // with zeros.
  uint64_t h = ((static_cast<uint64_t>(face) << 32) | px) ^ (len * 0x9E3779B97F4A7C15ULL);
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    uint64_t w;
    std::memcpy(&w, text + i, sizeof w);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
  }
  uint64_t rest = 0;
  std::memcpy(&rest, text + i, (len - i) * sizeof(char16_t));
  h = Mix(h ^ rest);
  return h ? h : 1;
}

}  // namespace

std::span<const FontTextGenerator::ShapedGlyph> FontTextGenerator::ShapeRun(Face& face, int px, const char16_t* text,
                                                                            size_t len) {
  const uint32_t upx = static_cast<uint32_t>(px);
  const uint64_t hash = HashRun(face.id, upx, text, len);
  if (!runs_.empty()) {
    // The table size is a power of two, so the mask replaces a modulo. Probing ends because at
    // least half of the entries stay empty.
    const size_t mask = runs_.size() - 1;
    for (size_t i = hash & mask; runs_[i].hash != 0; i = (i + 1) & mask) {
      const CachedRun& r = runs_[i];
      // Different runs may share a hash, so the face, size, length and the text itself are
      // compared too.
      if (r.hash == hash && r.face == face.id && r.px == upx && r.len == len &&
          std::memcmp(r.text, text, len * sizeof(char16_t)) == 0)
        return {r.glyphs, r.count};
    }
  }

  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf16(buffer_, reinterpret_cast<const uint16_t*>(text), static_cast<int>(len), 0,
                      static_cast<int>(len));
  // Characters are not merged into common clusters, so a cluster value is the index of one UTF-16
  // unit in the run, which Shape uses as a cell index.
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

  // The entries point into both pools, so table and pools must be emptied together. This ends the
  // life of spans returned earlier, which Shape has used up before it asks for another run.
  if (runCount_ >= kShapeCacheRuns) {
    std::fill(runs_.begin(), runs_.end(), CachedRun());
    runCount_ = 0;
    runTexts_.Reset();
    runGlyphs_.Reset();
  }
  // With 8 runs in 16 entries, the ninth makes 18 > 16 and the table grows to 32. Moving the
  // entries is enough, as the texts and glyphs they point at stay where they are.
  if ((runCount_ + 1) * 2 > runs_.size()) {
    std::vector<CachedRun> old(std::max<size_t>(16, runs_.size() * 2));
    old.swap(runs_);
    for (const CachedRun& r : old)
      if (r.hash != 0) InsertRun(r);
  }
  // The caller's text lies in a buffer that the next Shape overwrites, so the cache needs its own
  // copy.
  char16_t* const copy = runTexts_.Take(len);
  std::memcpy(copy, text, len * sizeof(char16_t));
  ShapedGlyph* const out = runGlyphs_.Take(count);
  // After shaping, HarfBuzz's codepoint field holds a glyph index, no longer a character.
  // Positions come in 64ths of a pixel.
  for (unsigned g = 0; g < count; ++g)
    out[g] = {info[g].cluster, info[g].codepoint, pos[g].x_advance / 64.0f, pos[g].x_offset / 64.0f,
              pos[g].y_offset / 64.0f};
  InsertRun({hash, face.id, upx, copy, out, static_cast<uint32_t>(len), count});
  ++runCount_;
  return {out, count};
}

// Takes the first free entry from the hash's home on. It neither looks for an equal run nor
// counts, so the caller must have missed in the table and left room; growing can therefore reuse
// it.
void FontTextGenerator::InsertRun(const CachedRun& r) {
  const size_t mask = runs_.size() - 1;
  size_t i = r.hash & mask;
  while (runs_[i].hash != 0) i = (i + 1) & mask;
  runs_[i] = r;
}

// Growing moves the entries, so a pointer from FindGlyph does not outlive this call.
void FontTextGenerator::AddGlyph(const GlyphQuad& g) {
  if ((glyphCount_ + 1) * 2 > glyphs_.size()) {
    std::vector<GlyphQuad> old(std::max<size_t>(64, glyphs_.size() * 2));
    old.swap(glyphs_);
    for (const GlyphQuad& e : old)
      if (e.key != 0) InsertGlyph(e);
  }
  InsertGlyph(g);
  ++glyphCount_;
}

void FontTextGenerator::InsertGlyph(const GlyphQuad& g) {
  const size_t mask = glyphs_.size() - 1;
  size_t i = GlyphHome(g.key, mask);
  while (glyphs_[i].key != 0) i = (i + 1) & mask;
  glyphs_[i] = g;
}

bool FontTextGenerator::Shape(std::vector<Cell>& cellList, const std::vector<Attr>& attrList,
                              const TextGenerationSettings& s) {
  if (!s.font) return false;
  std::vector<Font*>& chain = chain_;
  // The main font is index 0, which the font choice below relies on. The pointers are plain ones,
  // valid while the settings hold the font.
  chain.assign(1, s.font.get());
  for (auto& f : s.font->Fallbacks())
    if (f && f != s.font) chain.push_back(f.get());

  const size_t n = cellList.size();
  Cell* const cells = cellList.data();
  const Attr* const attrs = attrList.data();
  // One UTF-16 unit per cell, so an index means the same in both arrays.
  text16_.resize(n);
  char16_t* const text16 = text16_.data();
  // Refilled by shapeRun below, one entry per face used, for Rasterise to search.
  faces_.clear();

  // Shapes the cells [start, end), all of one font and attributes.
  auto shapeRun = [&](size_t start, size_t end, uint8_t font) {
    const Attr& a = attrs[cells[start].attr];
    const int px = RasterPx(a.size);
    const float k = a.size / px;
    Face& face = chain[font]->FaceFor(a.style);
    if (std::find(faces_.begin(), faces_.end(), &face) == faces_.end()) faces_.push_back(&face);
    const uint32_t synth = SynthFor(face, a.style);
    // The emboldened outline is wider, so the advance grows by the same amount.
    const float bold = synth & kSynthBold ? BoldStrength(px) : 0;
    const uint64_t keyOfRun = GlyphKey(face.id, px, synth, 0);
    const size_t len = end - start;
    for (const ShapedGlyph& g : ShapeRun(face, px, text16 + start, len)) {
      // A cluster outside the run would write into cells that belong to another one.
      if (g.cluster >= len) continue;
      Cell& t = cells[start + g.cluster];
      if (!t.Is(Cell::kDrawn)) {  // the first glyph of a character draws it; others only add room
        t.flags |= Cell::kDrawn;
        t.glyph = keyOfRun | g.glyph;
        t.offset = Vector2(g.dx * k, g.dy * k);
      }
      t.advance += (g.advance + bold) * k;
    }
  };

  // One walk: the UTF-16 text as shaped; the font of each character, the
  // first in the chain with a glyph for it (characters without a glyph
  // anywhere show the main font's missing-glyph box; line feeds, controls,
  // zero-width characters and low surrogates stay in the run around them);
  // and runs of one font and attributes up to a tag or a line feed, each
  // shaped where it ends.
  uint8_t current = 0;
  int facesStyle = -1;  // the style chainFaces_ holds
  const Face* mainFace = nullptr;  // chainFaces_[0]
  bool inRun = false;
  size_t runStart = 0;
  uint8_t runFont = 0;
  uint32_t runAttr = 0;
  for (size_t i = 0; i < n; ++i) {
    const Cell& c = cells[i];
    const char32_t cp = c.cp;
    // Characters skipped here keep the font chosen before them, so they do not split a run. A tab
    // is among them because it is shaped as a space.
    if (!c.Is(Cell::kTag) && !(c.Is(Cell::kNoRoom) && cp != 0x7F) && cp != '\t') {
      const FontStyle style = attrs[c.attr].style;
      if (static_cast<int>(style) != facesStyle) {
        facesStyle = static_cast<int>(style);
        chainFaces_.clear();
        for (Font* f : chain) chainFaces_.push_back(&f->FaceFor(style));
        mainFace = chainFaces_[0];
      }
      // Back to the main font first: if no fallback has the character either, it stays there.
      current = 0;
      if (mainFace->GlyphIndex(cp) == 0) {
        Face* const* faces = chainFaces_.data();
        for (size_t f = 1, count = chainFaces_.size(); f < count; ++f)
          if (faces[f]->GlyphIndex(cp) != 0) {
            current = static_cast<uint8_t>(f);
            break;
          }
      }
    }
    // Tags and line feeds end a run and belong to none, so they get no glyph.
    const bool breaks = c.Is(Cell::kTag | Cell::kNewline);
    if (inRun && (breaks || current != runFont || c.attr != runAttr)) {
      shapeRun(runStart, i, runFont);
      inRun = false;
    }
    if (!breaks && !inRun) {
      inRun = true;
      runStart = i;
      runFont = current;
      runAttr = c.attr;
    }
    if (cp >= 0x10000) {  // and its low surrogate, in the same run
      // U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00. The extra step of i passes over the
      // cell MakeCells added for the low surrogate.
      text16[i] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      text16[++i] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      text16[i] = cp == '\t' ? u' ' : static_cast<char16_t>(cp);
    }
  }
  // The last run has no tag or line feed behind it to end it.
  if (inRun) shapeRun(runStart, n, runFont);
  return true;
}

// Each path ends in Add, even when the face is not found or FreeType fails. The key then has an
// empty slot, and later look-ups find that instead of trying again.
const FontAtlas::Slot& FontTextGenerator::Rasterise(uint64_t key) {
  auto it = std::find_if(faces_.begin(), faces_.end(), [&](const Face* f) { return f->id == KeyFace(key); });
  if (it == faces_.end()) return atlas_->Add(key, 0, 0, 0, 0, {});
  FT_Face ft = (*it)->ft;
  int px = KeyPx(key);
  uint32_t synth = KeySynth(key);
  std::vector<uint8_t> coverage;
  int w = 0, h = 0, left = 0, top = 0;
  // Embedded bitmaps are refused because the synthesised styles work on outlines.
  if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(px)) == 0 &&
      FT_Load_Glyph(ft, KeyGlyph(key), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) {
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (synth & kSynthItalic) {
        // In 16.16 fixed point 0x3800 is 0.21875, so a point 10 pixels above the baseline moves
        // right by about 2.2 pixels.
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
      }
      // Outline units are 64ths of a pixel: at 24 px the strength is 64.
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
        // The pitch may be larger than the width, and a negative one means the rows are stored in
        // reverse order. The copy is tightly packed with the top row first, as Add expects.
        const unsigned char* row = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                                : b.buffer + static_cast<ptrdiff_t>(h - 1 - r) * -b.pitch;
        std::memcpy(coverage.data() + static_cast<size_t>(r) * w, row, static_cast<size_t>(w));
      }
    }
  }
  return atlas_->Add(key, w, h, left, top, std::move(coverage));
}

// An empty result still carries its key, so the glyph table remembers that there is nothing to
// draw. The texture coordinates hold for the atlas's present generation only.
FontTextGenerator::GlyphQuad FontTextGenerator::QuadOf(uint64_t key, const FontAtlas::Slot* slot) const {
  GlyphQuad g;
  g.key = key;
  if (!slot || slot->width == 0) return g;
  g.left = slot->left, g.top = slot->top, g.width = slot->width, g.height = slot->height;
  g.uv = atlas_->UV(*slot);
  return g;
}

namespace {

template <typename Quad, typename GlyphQuad>
inline void SetQuad(const GlyphQuad& g, float size, Quad& q) {
  if (g.width == 0) {
    q = Quad();
    return;
  }
  // The raster size is read back from the key. The rectangle starts at its bottom edge with y up:
  // top 10 and height 12 put it 2 raster pixels below the baseline.
  const float k = size / KeyPx(g.key);
  q = {Rect(g.left * k, (g.top - g.height) * k, g.width * k, g.height * k), g.uv};
}

}  // namespace

size_t FontTextGenerator::MakeQuads(const std::vector<Cell>& cellList, size_t count, const std::vector<Attr>& attrList,
                                    const TextGenerationSettings& s, std::vector<Quad>& quadList) {
  atlas_ = &s.font->Atlas();
  const uint64_t gen = atlas_->Generation();
  // The table's coordinates belong to one atlas at one generation, so a change of either empties
  // it.
  if (glyphAtlas_ != atlas_ || glyphGeneration_ != gen) {
    std::fill(glyphs_.begin(), glyphs_.end(), GlyphQuad());
    glyphCount_ = 0;
    glyphFont_ = s.font;
    glyphAtlas_ = atlas_;
    glyphGeneration_ = gen;
  }
  const Cell* const cells = cellList.data();
  const Attr* const attrs = attrList.data();
  Quad* const quads = quadList.data();
  size_t made = 0;
  for (size_t i = 0; i < count; ++i) {
    const Cell& c = cells[i];
    if (!c.Is(Cell::kDrawn)) continue;
    // Empty glyphs count as well. Layout sizes its vertices by this number and writes four for
    // each visible drawn cell, so both must go by the same flag.
    ++made;
    const GlyphQuad* g = FindGlyph(c.glyph);
    GlyphQuad loaded;
    if (!g) {
      const FontAtlas::Slot* slot = atlas_->Find(c.glyph);
      loaded = QuadOf(c.glyph, slot ? slot : &Rasterise(c.glyph));
      // If loading this glyph rebuilt the atlas, its coordinates belong to a newer generation than
      // the table and must not be mixed in.
      if (atlas_->Generation() == gen) AddGlyph(loaded);
      g = &loaded;
    }
    SetQuad(*g, attrs[c.attr].size, quads[i]);
  }
  // A rebuild moved the slots, or an atlas that had to start over dropped
  // glyphs this text loaded before: look them up (and load them) again.
  if (gen != atlas_->Generation()) {
    // Loading may rebuild the atlas once more, so the missing glyphs are loaded in a pass of their
    // own before any coordinates are read.
    for (size_t i = 0; i < count; ++i)
      if (cells[i].Is(Cell::kDrawn) && !atlas_->Find(cells[i].glyph)) Rasterise(cells[i].glyph);
    for (size_t i = 0; i < count; ++i)
      if (cells[i].Is(Cell::kDrawn))
        SetQuad(QuadOf(cells[i].glyph, atlas_->Find(cells[i].glyph)), attrs[cells[i].attr].size, quads[i]);
  }
  // Comes last because it may raise the rebuilt event, and the quads are complete by then.
  atlas_->Commit();
  return made;
}

}  // namespace engine
