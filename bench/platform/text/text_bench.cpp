// Laying out 1,000 short labels with the font generator, against shaping the
// same labels with HarfBuzz directly and building their quads from glyphs
// FreeType rasterised beforehand.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/text/font_text_generator.h"
#include "support/ratio_main.h"

using namespace engine;

namespace {

// Measures label layout in three ways: with one font generator kept across passes, with a new
// generator per pass, and with bare HarfBuzz shaping plus quads built by hand. All three go
// through the same 1000 strings in the same order and report labels per second. The hand-written
// version fills its glyph table in a pass before timing starts, so its loop holds shaping and
// vertex building but no rasterising. Both generator variants are compared with that one baseline.
constexpr int kLabels = 1000;
constexpr float kSize = 18;

// The number in each label makes all 1000 different. Label 300 reads "Shop 300 scored 1127
// points", as 300 * 37 = 11100 and 11100 % 9973 = 1127.
const std::vector<std::string>& Labels() {
  static const std::vector<std::string> labels = [] {
    const char* names[] = {"Player", "Guild", "Quest", "Arena", "Shop", "Mail", "Rank", "Hero"};
    std::vector<std::string> v;
    for (int i = 0; i < kLabels; ++i)
      v.push_back(std::string(names[i % 8]) + " " + std::to_string(i) + " scored " + std::to_string(i * 37 % 9973) +
                  " points");
    return v;
  }();
  return labels;
}

TextGenerationSettings Settings() {
  TextGenerationSettings s;
  s.font = Font::Default();
  s.fontSize = kSize;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return s;
}

void SetRate(benchmark::State& state) {
  // One iteration lays out all the labels, hence the factor, and kIsRate divides the product by
  // the elapsed time.
  state.counters["labels_per_second"] = benchmark::Counter(double(state.iterations()) * kLabels, benchmark::Counter::kIsRate);
}

// Returns the vertex total so that callers can pass it to DoNotOptimize and keep the layout work
// alive.
size_t LayoutAll(FontTextGenerator& g, const TextGenerationSettings& s) {
  size_t verts = 0;
  for (const std::string& label : Labels()) {
    g.Populate(label, s);
    verts += g.Vertices().size();
  }
  return verts;
}

// One generator laying out every label in turn (as a label whose text changes would).
void BM_Generator(benchmark::State& state) {
  auto s = Settings();
  FontTextGenerator g;
  for (auto _ : state) benchmark::DoNotOptimize(LayoutAll(g, s));
  SetRate(state);
}
BENCHMARK(BM_Generator);

// A new generator for every pass: every label is shaped again, only the glyphs are cached.
void BM_GeneratorUncachedShaping(benchmark::State& state) {
  auto s = Settings();
  for (auto _ : state) {
    FontTextGenerator g;
    benchmark::DoNotOptimize(LayoutAll(g, s));
  }
  SetRate(state);
}
BENCHMARK(BM_GeneratorUncachedShaping);

struct Vertex {
  float x, y, z, r, g, b, a, u, v;
};

// HarfBuzz shaping, a glyph table filled once by FreeType, four vertices per glyph.
void BM_HarfBuzzFreeType(benchmark::State& state) {
  std::ifstream in(Font::FindSystemFontFile("DejaVuSans.ttf"), std::ios::binary);
  // FreeType's memory face and the read-only HarfBuzz blob both use this buffer in place, so it
  // must stay unchanged until they are released at the end.
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(kSize));
  hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hface = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(hface);
  // Sets 64 units per pixel, 1152 for size 18. Offsets and advances therefore come back in 64ths
  // of a pixel and are divided by 64 below.
  hb_font_set_scale(font, static_cast<int>(kSize * 64), static_cast<int>(kSize * 64));
  hb_buffer_t* buf = hb_buffer_create();
  struct Glyph {
    float left, top, w, h, u0, v0, u1, v1;
  };
  std::unordered_map<uint32_t, Glyph> glyphs;
  std::vector<Vertex> verts;
  size_t total = 0;
  auto layout = [&](const std::string& label) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, label.data(), static_cast<int>(label.size()), 0, static_cast<int>(label.size()));
    // Needed for every label, because clearing the buffer also drops its direction, script and
    // language.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    verts.clear();
    float pen = 0;
    for (unsigned i = 0; i < n; ++i) {
      // After shaping, codepoint holds a glyph index of the font and no longer a character, so it
      // can go straight to FT_Load_Glyph.
      auto it = glyphs.find(info[i].codepoint);
      if (it == glyphs.end()) {
        FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
        const FT_Bitmap& b = face->glyph->bitmap;
        // The metrics are copied because the next load overwrites the face's glyph slot. No atlas
        // is packed, so every glyph gets the same texture coordinates.
        it = glyphs.emplace(info[i].codepoint, Glyph{float(face->glyph->bitmap_left), float(face->glyph->bitmap_top),
                                                     float(b.width), float(b.rows), 0, 0, 0.1f, 0.1f}).first;
      }
      const Glyph& g = it->second;
      // A space has no bitmap and gets no quad, but the pen below still moves past it.
      if (g.w > 0) {
        // y points up and y1 is the top edge. With pen 10, no offset, left 1, top 13 and a 9 x 13
        // bitmap, the quad spans x from 11 to 20 and y from -14 to -1.
        float x0 = pen + pos[i].x_offset / 64.0f + g.left, y1 = -14 + g.top, x1 = x0 + g.w, y0 = y1 - g.h;
        verts.push_back({x0, y1, 0, 1, 1, 1, 1, g.u0, g.v1});
        verts.push_back({x1, y1, 0, 1, 1, 1, 1, g.u1, g.v1});
        verts.push_back({x1, y0, 0, 1, 1, 1, 1, g.u1, g.v0});
        verts.push_back({x0, y0, 0, 1, 1, 1, 1, g.u0, g.v0});
      }
      // An advance of 704 moves the pen by 11 pixels.
      pen += pos[i].x_advance / 64.0f;
    }
    total += verts.size();
  };
  for (const std::string& label : Labels()) layout(label);  // fill the glyph table
  for (auto _ : state)
    for (const std::string& label : Labels()) layout(label);
  benchmark::DoNotOptimize(total);
  SetRate(state);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(hface);
  hb_blob_destroy(blob);
  // The face goes before the library, since FT_Done_FreeType would free any face still open and a
  // later FT_Done_Face would then touch freed memory.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_HarfBuzzFreeType);

}  // namespace

GC_BENCH_RATIOS({{"BM_Generator", "BM_HarfBuzzFreeType", "real_time"},
                 {"BM_GeneratorUncachedShaping", "BM_HarfBuzzFreeType", "real_time"}});
