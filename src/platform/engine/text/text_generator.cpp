/*
 * Lays out UTF-8 text as lines, caret positions and textured quads. Populate keeps its last result
 * and lays out again when the text, the settings or the derived class's stamp has changed; the
 * preferred-size calls run the same Layout without quads into a separate result. Layout makes one
 * cell per UTF-16 unit, has Shape fill in the advances, breaks lines, places them and finally asks
 * MakeQuads for the glyph rectangles. The cells, attributes, spans and quads are members reused by
 * each layout, so one generator can do only one layout at a time. The y axis points up, so lower
 * lines have smaller values.
 */
#include "platform/engine/text/text_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/engine/text/unicode.h"
#include "platform/engine/text/utf16.h"

namespace engine {

using namespace text_detail;

// For example 14.4 at scale 1 gives 14 and 0.2 gives 1, so callers can divide by the result.
int TextPixelSize(float size, float scaleFactor) {
  float px = std::round(size * scaleFactor);
  return static_cast<int>(std::clamp(px, 1.0f, 512.0f));
}

namespace {

bool ParseHexColor(std::string_view v, Color& out) {
  // Seven characters are #rrggbb, with alpha staying 255, and nine are #rrggbbaa. The leading '#'
  // is the caller's to check.
  if (v.size() != 7 && v.size() != 9) return false;
  unsigned vals[4] = {0, 0, 0, 255};
  for (size_t k = 0; k + 1 < v.size(); k += 2) {
    unsigned x = 0;
    for (char ch : v.substr(1 + k, 2)) {
      int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (d < 0) return false;
      x = x * 16 + static_cast<unsigned>(d);
    }
    vals[k / 2] = x;
  }
  // Written only once all digits have parsed, so a failure leaves the caller's colour alone.
  out = Color(vals[0] / 255.0f, vals[1] / 255.0f, vals[2] / 255.0f, vals[3] / 255.0f);
  return true;
}

bool ParseColor(std::string_view v, Color& out) {
  // Strips one pair of matching quotes. A lone quote is too short for this and fails as a name
  // further down.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') return ParseHexColor(v, out);
  static const std::pair<std::string_view, const char*> kNames[] = {
      {"aqua", "#00ffff"},    {"black", "#000000"},  {"blue", "#0000ff"},      {"brown", "#a52a2a"},
      {"cyan", "#00ffff"},    {"darkblue", "#0000a0"}, {"fuchsia", "#ff00ff"}, {"green", "#008000"},
      {"grey", "#808080"},    {"gray", "#808080"},   {"lightblue", "#add8e6"}, {"lime", "#00ff00"},
      {"magenta", "#ff00ff"}, {"maroon", "#800000"}, {"navy", "#000080"},      {"olive", "#808000"},
      {"orange", "#ffa500"},  {"purple", "#800080"}, {"red", "#ff0000"},       {"silver", "#c0c0c0"},
      {"teal", "#008080"},    {"white", "#ffffff"},  {"yellow", "#ffff00"}};
  // Names are compared exactly, so "Red" is not found and its tag is shown as text.
  for (auto& [name, hex] : kNames)
    if (name == v) return ParseHexColor(hex, out);
  return false;
}

bool ParseSize(std::string_view v, float& out) {
  if (v.empty() || v.size() > 16) return false;
  // strtof needs a terminated string, which a view does not promise.
  std::string tmp(v);
  char* end = nullptr;
  float f = std::strtof(tmp.c_str(), &end);
  // The number must use up the whole value, so "12px" fails. Writing !(f > 0) refuses NaN along
  // with zero and negative sizes.
  if (end != tmp.c_str() + tmp.size() || !(f > 0) || !std::isfinite(f)) return false;
  out = f;
  return true;
}

// Rich-text state while walking the text.
struct RichState {
  // Counters let bold and italic nest: after two openers, one closer leaves the style on.
  int bold = 0, italic = 0;
  std::vector<Color> colors;
  std::vector<float> sizes;  // pixels
};

// Applies the tag whose text (between '<' and '>') is `t`; false when it is
// no tag this generator knows, or a closer with nothing open: it is then
// shown as text.
bool ApplyTag(std::string_view t, RichState& st, float scale) {
  if (t == "b") return ++st.bold, true;
  if (t == "i") return ++st.italic, true;
  // Each closer looks only at its own counter or stack, so tags of different kinds may overlap, as
  // in b, i, /b, /i.
  if (t == "/b") return st.bold > 0 ? (--st.bold, true) : false;
  if (t == "/i") return st.italic > 0 ? (--st.italic, true) : false;
  if (t == "/color") return !st.colors.empty() ? (st.colors.pop_back(), true) : false;
  if (t == "/size") return !st.sizes.empty() ? (st.sizes.pop_back(), true) : false;
  if (t.starts_with("color=")) {
    Color c;
    if (!ParseColor(t.substr(6), c)) return false;
    st.colors.push_back(c);
    return true;
  }
  if (t.starts_with("size=")) {
    float f;
    if (!ParseSize(t.substr(5), f)) return false;
    // Scaled here so that it is in the same pixels as the base size: size=20 at scale 1.5 gives
    // 30.
    st.sizes.push_back(f * scale);
    return true;
  }
  return false;
}

// Limits the search for '>' after each '<', so text full of stray '<' does not cost a scan to its
// end each time.
constexpr size_t kMaxTagLength = 64;

}  // namespace

void TextGenerator::Result::Clear() {
  characters.clear();
  vertices.clear();
  lines.clear();
  visibleCount = 0;
  width = height = 0;
}

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings) {
  // The stamp covers what text and settings do not show, such as texture coordinates that have
  // moved since.
  if (valid_ && Stamp(settings) == lastStamp_ && text == lastText_ && settings == lastSettings_) return true;
  bool ok = Layout(text, settings, true, result_);
  lastText_.assign(text);
  lastSettings_ = settings;
  lastStamp_ = Stamp(settings);  // after the glyphs this layout loaded
  valid_ = true;
  return ok;
}

// Without wrapping only line feeds end a line, so this is the width of the longest one. It is in
// scaled pixels, and 0 when the layout fails. Populate's result stays untouched.
float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return Layout(text, s, false, scratch_) ? scratch_.width : 0;
}

// The horizontal mode is kept, so lines wrapped at the given width add to the height.
float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return Layout(text, s, false, scratch_) ? scratch_.height : 0;
}

void TextGenerator::MakeCells(std::string_view text, const TextGenerationSettings& s, float basePx) {
  // At most one cell per byte: a unit takes at least one, a pair four. The
  // cells are written in place and the rest cut off at the end.
  cells_.resize(text.size());
  Cell* out = cells_.data();
  attrs_.clear();
  // Entry 0 is the text's own style. Layout falls back on it for lines without characters.
  attrs_.push_back({s.fontStyle, basePx, s.color});
  // The flags a code point brings to its cell.
  static constexpr auto kAscii = [] {
    // Built at compile time, so ASCII takes one table look-up instead of the Unicode tests below.
    std::array<uint8_t, 0x80> t{};
    for (size_t c = 0; c < 0x20; ++c) t[c] = Cell::kNoRoom;
    t[0x7F] = Cell::kNoRoom;
    t['\n'] = Cell::kNewline | Cell::kNoRoom;
    t[' '] = t['\t'] = Cell::kSpace | Cell::kBlank;
    return t;
  }();
  auto classify = [](char32_t cp) -> uint8_t {
    if (cp < 0x80) return kAscii[cp];
    uint8_t f = 0;
    if (IsBreakSpace(cp)) f |= Cell::kSpace;
    if (IsBlank(cp)) f |= Cell::kBlank;
    if (IsZeroWidth(cp)) f |= Cell::kNoRoom;
    return f;
  };
  uint32_t attr = 0;
  RichState rich;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t len = text.size();
  for (size_t i = 0; i < len;) {
    // A tag is ASCII throughout, so it can be found in the bytes: a byte
    // below 0x80 is always a character of its own.
    if (b[i] == '<' && s.richText) {
      // Stops at another '<', a non-ASCII byte or the length limit. If no known tag results, i has
      // not moved and the '<' becomes an ordinary character below.
      size_t j = i + 1;
      while (j < len && j - i <= kMaxTagLength && b[j] != '>' && b[j] != '<' && b[j] < 0x80) ++j;
      if (j < len && b[j] == '>' && ApplyTag(text.substr(i + 1, j - i - 1), rich, s.scaleFactor)) {
        // Tags keep a cell per byte, so indices still match the text with its markup. They carry
        // the attributes from before the tag.
        for (size_t k = i; k <= j; ++k) *out++ = Cell(b[k], attr, Cell::kTag | Cell::kNoRoom);
        Attr a;
        // Rebuilt from the whole state rather than patched, so a closer brings back whatever was
        // open around it.
        a.style = s.fontStyle;
        if (rich.bold) a.style = a.style | FontStyle::Bold;
        if (rich.italic) a.style = a.style | FontStyle::Italic;
        a.size = rich.sizes.empty() ? basePx : rich.sizes.back();
        a.color = rich.colors.empty() ? s.color : rich.colors.back();
        attrs_.push_back(a);
        attr = static_cast<uint32_t>(attrs_.size() - 1);
        i = j + 1;
        continue;
      }
    }
    const Utf8Char u = DecodeUtf8At(text, i);
    i += u.size;
    *out++ = Cell(u.cp, attr, classify(u.cp));
    if (u.cp >= 0x10000) *out++ = Cell(0, attr, Cell::kNoRoom);  // the low surrogate: no glyph of its own
  }
  cells_.resize(static_cast<size_t>(out - cells_.data()));
}

bool TextGenerator::Layout(std::string_view text, const TextGenerationSettings& s, bool emit, Result& out) {
  out.lines.clear();
  out.visibleCount = 0;
  out.width = out.height = 0;
  // Written as negated comparisons so that NaN is refused as well.
  if (!(s.fontSize > 0) || !(s.scaleFactor > 0) || !std::isfinite(s.fontSize * s.scaleFactor)) {
    out.Clear();
    return false;
  }
  const float basePx = s.fontSize * s.scaleFactor;

  // Cells, one per UTF-16 unit, with their rich-text attributes, then shaped.
  MakeCells(text, s, basePx);
  if (!Shape(cells_, attrs_, s)) {
    out.Clear();
    return false;
  }
  // Local pointers: the flag stores below may alias anything, members included.
  Cell* const cells = cells_.data();
  const Attr* const attrs = attrs_.data();
  // LineMetrics is given the size and no style, so neighbouring entries of equal size, such as
  // after a colour or bold tag, share the result.
  for (size_t a = 0; a < attrs_.size(); ++a) {
    Attr& at = attrs_[a];
    if (a > 0 && at.size == attrs_[a - 1].size) {
      at.ascent = attrs_[a - 1].ascent, at.descent = attrs_[a - 1].descent, at.lineHeight = attrs_[a - 1].lineHeight;
    } else {
      LineMetrics(s, at.size, at.ascent, at.descent, at.lineHeight);
    }
  }

  // Lines: explicit breaks, then word wrap at spaces and around CJK characters.
  // Tags, low surrogates, line feeds, controls and zero-width characters take
  // no room; blanks take room but draw nothing.
  const float W = s.generationExtents.x * s.scaleFactor, H = s.generationExtents.y * s.scaleFactor;
  // With no width to wrap to, lines end at line feeds only.
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap && W > 0;
  spans_.clear();
  const size_t n = cells_.size();
  size_t lineStart = 0;
  float x = 0;
  size_t lastBreak = 0;  // where the line would restart; 0 = none in this line
  char32_t prevCp = 0;   // previous non-tag code point on the line
  for (size_t i = 0; i < n; ++i) {
    Cell& c = cells[i];
    // Shaping may have given such a character an advance, which must not move what follows.
    if (c.Is(Cell::kNoRoom)) c.advance = 0;
    // The flag has to be final here, before MakeQuads and the vertex loop both count by it.
    if (!(c.advance > 0.01f) || c.Is(Cell::kBlank)) c.flags &= ~Cell::kDrawn;
    if (c.Is(Cell::kTag)) continue;
    if (c.Is(Cell::kNewline)) {
      // The line feed belongs to the line it ends: "a", line feed, "b" gives [0, 2) and [2, 3).
      spans_.push_back({lineStart, i + 1});
      lineStart = i + 1;
      x = 0;
      lastBreak = 0;
      prevCp = 0;
      continue;
    }
    // A space does not start a new line by itself; it may hang over the edge.
    if (wrap && !c.Is(Cell::kSpace) && c.advance > 0) {
      // Noted before the width test, so the break can fall right before the character that does
      // not fit.
      if (i > lineStart && prevCp != 0 && (IsCjk(c.cp) || IsCjk(prevCp)) && !NoBreakBefore(c.cp) &&
          !NoBreakAfter(prevCp) && !IsBreakSpace(prevCp))
        lastBreak = i;
      // The tests on x and i leave at least one character on a line, so a width smaller than a
      // glyph still makes progress. With 10 pixels per character and a width of 45, "ab cd"
      // overflows at "d" (50): the line restarts at "c", index 3. A word without any break is cut
      // at i.
      if (x > 0 && x + c.advance > W + 0.01f && i > lineStart) {
        size_t restart = lastBreak > lineStart ? lastBreak : i;
        spans_.push_back({lineStart, restart});
        lineStart = restart;
        x = 0;
        // The characters moved to the new line are measured again; the one at i is added below.
        for (size_t k = restart; k < i; ++k) x += cells[k].advance;
        lastBreak = 0;
      }
    }
    if (!wrap) continue;
    x += c.advance;
    // A low surrogate has code point 0, so the character before it stays the one that the break
    // rules see.
    if (c.cp != 0) prevCp = c.cp;
    // The break lies behind the space, which thus stays at the end of its line.
    if (c.Is(Cell::kSpace)) lastBreak = i + 1;
  }
  // Pushed even when empty, so there is at least one line and the calls to back() below are valid.
  spans_.push_back({lineStart, n});

  // Line metrics (the tallest attributes on the line; an empty line has the
  // text's own size) and vertical placement.
  const Attr& base = attrs_[0];
  const bool oneAttr = attrs_.size() == 1;
  float y = 0;
  out.lines.reserve(spans_.size());
  for (size_t l = 0; l < spans_.size(); ++l) {
    float asc = 0, desc = 0, h = 0;
    bool any = false;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      const Cell& c = cells[k];
      if (c.Is(Cell::kTag) || c.cp == 0) continue;
      any = true;
      // With a single attribute one character is enough to know that the line is not empty.
      if (oneAttr) break;
      const Attr& a = attrs[c.attr];
      asc = std::max(asc, a.ascent);
      desc = std::max(desc, a.descent);
      h = std::max(h, a.lineHeight);
    }
    if (!any) {
      asc = base.ascent, desc = base.descent, h = base.lineHeight;
    } else if (oneAttr) {
      asc = std::max(asc, base.ascent), desc = std::max(desc, base.descent), h = std::max(h, base.lineHeight);
    }
    // Spacing scales the height of the line above: 20 pixels at spacing 1.5 puts the tops at 0 and
    // -30.
    if (l > 0) y -= out.lines.back().height * s.lineSpacing;
    out.lines.push_back({static_cast<int>(spans_[l].start), h, y});
    // What the line height has beyond ascent and descent is split evenly above and below. Height
    // 20, ascent 14 and descent 4 put the baseline 15 below the top.
    spans_[l].baseline = y - (h - asc - desc) / 2 - asc;
  }
  size_t visibleLines = spans_.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    visibleLines = 0;
    // A line counts only if its bottom fits. With lines of 20 at spacing 1 and a height of 50, the
    // bottoms are 20, 40 and 60, so two remain. The small tolerance absorbs rounding.
    while (visibleLines < out.lines.size() &&
           -(out.lines[visibleLines].topY - out.lines[visibleLines].height) <= H + 0.01f)
      ++visibleLines;
  }
  auto blockHeight = [&](size_t count) {
    return count == 0 ? 0.0f : -(out.lines[count - 1].topY - out.lines[count - 1].height);
  };
  // Includes the lines that truncation hides. It must be taken before the tops are shifted below.
  out.height = blockHeight(spans_.size());
  // MakeQuads stops at this cell, so glyphs on hidden lines are not loaded.
  const size_t visibleEnd = visibleLines == spans_.size() ? n : spans_[visibleLines].start;
  out.visibleCount = static_cast<int>(visibleEnd);

  const int anchor = static_cast<int>(s.textAnchor);
  // The anchor counts row by row from the top left: 4 is column 1, row 1, the centre.
  const int col = anchor % 3, row = anchor / 3;
  // The origin is the pivot: at pivot 0.5 and width 200 the left edge is -100.
  const float rectLeft = -s.pivot.x * W, rectTop = (1 - s.pivot.y) * H;
  const float visH = blockHeight(visibleLines);
  const float dy = row == 0 ? rectTop : row == 1 ? rectTop - (H - visH) / 2 : rectTop - H + visH;
  // Only the tops are shifted here. The baselines stay relative to the block, and the vertex loop
  // adds dy to them.
  for (size_t l = 0; l < out.lines.size(); ++l) out.lines[l].topY += dy;

  // Horizontal alignment per line: the width up to the last drawn character.
  float endX = 0;
  for (size_t l = 0; l < spans_.size(); ++l) {
    float px = 0, width = 0;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      const Cell& c = cells[k];
      px += c.advance;
      // Trailing blanks are left out, so they do not push centred or right-aligned text aside.
      if (!c.Is(Cell::kTag | Cell::kNewline | Cell::kBlank) && c.advance > 0) width = px;
    }
    // Keeps the full advance of the last line, blanks included, for the final caret position.
    endX = px;
    out.width = std::max(out.width, width);
    spans_[l].dx = rectLeft + (col == 0 ? 0 : col == 1 ? (W - width) / 2 : W - width);
  }
  // Measuring ends here, before any glyph has to be loaded.
  if (!emit) {
    out.characters.clear();
    out.vertices.clear();
    out.lines.resize(visibleLines);
    return true;
  }

  // Quads for the visible drawn characters, once every glyph is loaded; the
  // characters and their quads in one walk.
  quads_.resize(n);
  const size_t quadCount = MakeQuads(cells_, visibleEnd, attrs_, s, quads_);
  // One entry more than there are cells, for the caret behind the last character.
  out.characters.resize(n + 1);
  CharacterInfo* const chars = out.characters.data();
  out.vertices.resize(quadCount * 4);
  TextVertex* v = out.vertices.data();
  const Quad* const quads = quads_.data();
  for (size_t l = 0; l < spans_.size(); ++l) {
    const bool visible = l < visibleLines;
    const float lineX = spans_[l].dx, top = out.lines[l].topY, baseline = spans_[l].baseline;
    float px = 0;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      const Cell& c = cells[k];
      CharacterInfo& ch = chars[k];
      // Set for hidden and undrawn cells too, so the caret has a position at each index.
      ch.cursorPos = Vector2(lineX + px, top);
      px += c.advance;
      if (!visible || !c.Is(Cell::kDrawn)) {
        ch.advance = 0;
        continue;
      }
      ch.advance = c.advance;
      const Quad& q = quads[k];
      const Color& color = attrs[c.attr].color;
      float x0 = ch.cursorPos.x + c.offset.x + q.rect.x;
      float y0 = baseline + dy + c.offset.y + q.rect.y;
      float x1 = x0 + q.rect.width, y1 = y0 + q.rect.height;
      float u0 = q.uv.x, v0 = q.uv.y, u1 = q.uv.x + q.uv.width, v1 = q.uv.y + q.uv.height;
      // The corners go top left, top right, bottom right, bottom left, with v growing upwards like
      // y.
      v[0] = {Vector3(x0, y1, 0), color, Vector2(u0, v1)};
      v[1] = {Vector3(x1, y1, 0), color, Vector2(u1, v1)};
      v[2] = {Vector3(x1, y0, 0), color, Vector2(u1, v0)};
      v[3] = {Vector3(x0, y0, 0), color, Vector2(u0, v0)};
      v += 4;
    }
  }
  // After a final line feed the last line is empty, so this is the start of that new line. It
  // reads the last line's top and therefore comes before the hidden lines are cut off.
  chars[n] = {Vector2(spans_.back().dx + endX, out.lines.back().topY), 0};
  out.lines.resize(visibleLines);
  return true;
}

}  // namespace engine
