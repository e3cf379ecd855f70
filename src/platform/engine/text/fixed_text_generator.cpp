/*
 * Turns code points and sizes straight into boxes by multiplying the fixed fractions in m_ by the
 * pixel size, and keeps nothing between the steps the base class calls.
 */
#include "platform/engine/text/fixed_text_generator.h"

#include "platform/engine/text/unicode.h"

namespace engine {

bool FixedTextGenerator::Shape(std::vector<Cell>& cells, const TextGenerationSettings&) {
  for (Cell& c : cells) {
    if (c.tag) continue;
    c.ascent = m_.ascent * c.size;
    c.descent = m_.descent * c.size;
    c.lineHeight = m_.lineHeight * c.size;
    c.advance = (text_detail::IsCjk(c.cp) ? m_.wideAdvance : m_.advance) * c.size;
    c.drawn = true;
  }
  return true;
}

void FixedTextGenerator::EmptyLineMetrics(const TextGenerationSettings&, float px, float& ascent, float& descent,
                                          float& lineHeight) {
  ascent = m_.ascent * px;
  descent = m_.descent * px;
  lineHeight = m_.lineHeight * px;
}

void FixedTextGenerator::MakeQuads(const std::vector<Cell>& cells, const TextGenerationSettings&,
                                   std::vector<Quad>& quads) {
  // The box starts below the baseline: at 20 px with the default metrics it is 10 wide and runs
  // from -4 to 16.
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].drawn)
      quads[i] = {Rect(0, -m_.descent * cells[i].size, cells[i].advance, (m_.ascent + m_.descent) * cells[i].size), Rect()};
}

}  // namespace engine
