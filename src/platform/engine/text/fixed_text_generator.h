// A text generator without fonts: every glyph is a fixed box, full width for
// CJK characters, so layouts are exact and need nothing installed. For tests
// and headless runs that do not care about glyph shapes. Quads have zero
// texture coordinates.
#pragma once

#include "platform/engine/text/text_generator.h"

namespace engine {

class FixedTextGenerator : public TextGenerator {
 public:
  // Fractions of the pixel size.
  struct Metrics {
    float advance = 0.5f;      // most characters
    float wideAdvance = 1.0f;  // CJK characters
    float ascent = 0.8f, descent = 0.2f;
    float lineHeight = 1.0f;
  };
  FixedTextGenerator() = default;
  explicit FixedTextGenerator(Metrics m) : m_(m) {}

 protected:
  bool Shape(std::vector<Cell>& cells, const std::vector<Attr>& attrs, const TextGenerationSettings& s) override;
  void LineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                   float& lineHeight) override;
  size_t MakeQuads(const std::vector<Cell>& cells, size_t count, const std::vector<Attr>& attrs,
                   const TextGenerationSettings& s, std::vector<Quad>& quads) override;

 private:
  Metrics m_;
};

}  // namespace engine
