/*
 * Lays text out with arithmetic on the pixel size instead of font data. Shape sets advances and
 * marks every cell that is not a tag as drawn, and MakeQuads relies on that mark, so Shape has to
 * run first.
 */
#include "platform/engine/text/fixed_text_generator.h"

#include "platform/engine/text/unicode.h"

namespace engine {

bool FixedTextGenerator::Shape(std::vector<Cell>& cells, const std::vector<Attr>& attrs, const TextGenerationSettings&) {
  for (Cell& c : cells) {
    if (c.Is(Cell::kTag)) continue;
    c.advance = (text_detail::IsCjk(c.cp) ? m_.wideAdvance : m_.advance) * attrs[c.attr].size;
    c.flags |= Cell::kDrawn;
  }
  return true;
}

void FixedTextGenerator::LineMetrics(const TextGenerationSettings&, float px, float& ascent, float& descent,
                                     float& lineHeight) {
  ascent = m_.ascent * px;
  descent = m_.descent * px;
  lineHeight = m_.lineHeight * px;
}

size_t FixedTextGenerator::MakeQuads(const std::vector<Cell>& cells, size_t count, const std::vector<Attr>& attrs,
                                     const TextGenerationSettings&, std::vector<Quad>& quads) {
  size_t made = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!cells[i].Is(Cell::kDrawn)) continue;
    const float size = attrs[cells[i].attr].size;
    // Quads share the index of their cell, so quads needs at least count elements. With default
    // metrics at size 20 the box runs from -4 to 16.
    quads[i] = {Rect(0, -m_.descent * size, cells[i].advance, (m_.ascent + m_.descent) * size), Rect()};
    ++made;
  }
  return made;
}

}  // namespace engine
