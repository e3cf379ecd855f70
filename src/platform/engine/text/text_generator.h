// Text layout: a UTF-8 string and its settings in, the engine's text geometry
// out (characters, quads, lines, preferred size). Two backends share the
// layout: FontTextGenerator (real fonts through HarfBuzz and FreeType,
// font_text_generator.h) and FixedTextGenerator (every glyph a fixed box, no
// fonts; fixed_text_generator.h).
//
// Units: the generation extents are in units; every result (positions,
// advances, heights, preferred sizes) is in pixels, that is units times
// `scaleFactor`. A caller drawing in units multiplies the results by
// 1 / scaleFactor. y grows upwards; the extents' rectangle spans
// [-pivot.x * w, (1 - pivot.x) * w] x [-pivot.y * h, (1 - pivot.y) * h].
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/text/font.h"

namespace engine {

enum class TextAnchor : uint8_t {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};
enum class HorizontalWrapMode : uint8_t { Wrap, Overflow };
enum class VerticalWrapMode : uint8_t { Truncate, Overflow };

struct TextGenerationSettings {
  std::shared_ptr<Font> font;  // unused by FixedTextGenerator
  float fontSize = 14;         // in units
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  float lineSpacing = 1;  // multiplies the distance from one line to the next
  Color color{1, 1, 1, 1};
  float scaleFactor = 1;  // pixels per unit
  bool richText = true;
  Vector2 generationExtents;  // the rectangle's size, in units
  Vector2 pivot{0.5f, 0.5f};

  bool operator==(const TextGenerationSettings&) const = default;
};

// One UTF-16 code unit of the text (and one more entry for the end of the
// text, where a caret after the last character goes).
struct CharacterInfo {
  Vector2 cursorPos;  // x of the character's left edge, y of its line's top
  float advance = 0;  // drawn width; 0 when the unit has no quad
};

struct LineInfo {
  int startCharIdx = 0;  // first UTF-16 unit of the line
  float height = 0;      // the line's own height (tallest font on it)
  float topY = 0;
};

struct TextVertex {
  Vector3 position;
  Color color;
  Vector2 uv0;  // into the font's atlas texture
};

class TextGenerator {
 public:
  virtual ~TextGenerator() = default;

  // Lays out `text`. False, with empty results, when the settings cannot
  // produce text (no font for a font backend, size or scale not positive).
  // The same text and settings again (and an unchanged atlas) cost nothing.
  bool Populate(std::string_view text, const TextGenerationSettings& settings);
  // Forgets the last input, so the next Populate lays out again.
  void Invalidate() { valid_ = false; }

  // Results of the last Populate.
  const std::vector<CharacterInfo>& Characters() const { return result_.characters; }
  // Four per quad, top left, top right, bottom right, bottom left; one quad
  // per character whose advance exceeds 0.01, in character order.
  const std::vector<TextVertex>& Vertices() const { return result_.vertices; }
  const std::vector<LineInfo>& Lines() const { return result_.lines; }
  // UTF-16 units before the first one cut off by vertical truncation (the
  // text's length when nothing is cut off).
  int CharacterCountVisible() const { return result_.visibleCount; }
  // Width of the widest line and height of all lines, of the last layout.
  float Width() const { return result_.width; }
  float Height() const { return result_.height; }

  // The width the text needs on one line per paragraph (no wrapping), and the
  // height it needs at the settings' width (no truncation); in pixels.
  float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

 protected:
  // What the rich-text tags set for the characters between two tags; the
  // backend's line metrics at that size come with it.
  struct Attr {
    FontStyle style = FontStyle::Normal;
    float size = 0;  // pixel size
    Color color;
    float ascent = 0, descent = 0, lineHeight = 0;
  };
  // One UTF-16 unit during layout.
  struct Cell {
    enum : uint8_t {
      kTag = 1,       // inside a rich-text tag
      kNewline = 2,
      kSpace = 4,     // a break opportunity after it
      kBlank = 8,     // takes room, draws nothing
      kNoRoom = 16,   // takes no room: tags, low surrogates, line feeds, controls, zero-width characters
      kDrawn = 32,    // gets a quad
    };
    char32_t cp = 0;          // code point (0 on a low surrogate)
    uint32_t attr = 0;        // index into the attributes
    uint8_t flags = 0;
    float advance = 0;        // pen advance, pixels
    Vector2 offset;           // glyph offset from the pen (shaping)
    uint64_t glyph = 0;       // backend's glyph reference

    Cell() = default;
    Cell(char32_t c, uint32_t a, uint8_t f) : cp(c), attr(a), flags(f) {}
    bool Is(uint8_t f) const { return (flags & f) != 0; }
  };
  struct Quad {
    Rect rect;  // pixels, relative to the pen on the baseline (y up)
    Rect uv;
  };

  // Fills advance, glyph, offset and the drawn flag of every non-tag cell.
  virtual bool Shape(std::vector<Cell>& cells, const std::vector<Attr>& attrs, const TextGenerationSettings& s) = 0;
  // Line metrics at a pixel size (of a line of that size, or an empty one).
  virtual void LineMetrics(const TextGenerationSettings& s, float px, float& ascent, float& descent,
                           float& lineHeight) = 0;
  // The quad of every drawn cell among the first `count` (quads[i] for
  // cells[i]; others are left alone), once all cells are placed: a backend
  // loads its glyphs here, in cell order. Returns the number of quads.
  virtual size_t MakeQuads(const std::vector<Cell>& cells, size_t count, const std::vector<Attr>& attrs,
                           const TextGenerationSettings& s, std::vector<Quad>& quads) = 0;
  // Changes whenever quads laid out before are no longer valid.
  virtual uint64_t Stamp(const TextGenerationSettings&) { return 0; }

 private:
  struct Result {
    std::vector<CharacterInfo> characters;
    std::vector<TextVertex> vertices;
    std::vector<LineInfo> lines;
    int visibleCount = 0;
    float width = 0, height = 0;
    void Clear();
  };
  // Lays out into `out`; quads only when `emit`.
  bool Layout(std::string_view text, const TextGenerationSettings& s, bool emit, Result& out);

  Result result_, scratch_;
  // Cells and their attributes from the text and its tags.
  void MakeCells(std::string_view text, const TextGenerationSettings& s, float basePx);

  std::vector<Cell> cells_;
  std::vector<Attr> attrs_;
  std::vector<Quad> quads_;
  struct LineSpan {
    size_t start, end;  // cells [start, end)
    float baseline = 0, dx = 0;
  };
  std::vector<LineSpan> spans_;
  bool valid_ = false;
  std::string lastText_;
  TextGenerationSettings lastSettings_;
  uint64_t lastStamp_ = 0;
};

// The pixel size glyphs are drawn at for a size in units: rounded, at least
// 1 and at most 512 (larger requests draw at 512 pixels, scaled).
int TextPixelSize(float size, float scaleFactor);

}  // namespace engine
