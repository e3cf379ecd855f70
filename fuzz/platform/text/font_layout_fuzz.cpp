// Font loading and the layout of a short text on arbitrary bytes: a clean
// FontError or a font that lays text out into whole, finite quads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/text/font.h"
#include "platform/engine/text/font_text_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<engine::Font> font;
  try {
    font = engine::Font::FromBytes(std::vector<uint8_t>(data, data + size), "fuzz");
  } catch (const engine::FontError&) {
    return 0;
  }
  // The face on its own: what it lacks draws its missing-glyph box.
  font->SetFallbacks({});
  engine::FontTextGenerator g;
  engine::TextGenerationSettings s;
  s.font = font;
  s.fontSize = 18;
  s.generationExtents = {120, 60};
  s.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  s.pivot = {0, 1};
  for (engine::FontStyle style : {engine::FontStyle::Normal, engine::FontStyle::BoldAndItalic}) {
    s.fontStyle = style;
    if (!g.Populate("Ab fi 1\n<b>x</b>yz \xE5\x8F\xA3\xF0\x9F\x98\x80 AVA", s)) continue;
    if (g.Vertices().size() % 4 != 0 || g.Vertices().size() / 4 > g.Characters().size()) __builtin_trap();
    for (const engine::TextVertex& v : g.Vertices())
      if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y)) __builtin_trap();
    if (!std::isfinite(g.GetPreferredWidth("Ab", s))) __builtin_trap();
  }
  return 0;
}
