#include "platform/engine/text/text_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/engine/text/unicode.h"
#include "platform/engine/text/utf16.h"

namespace engine {

using namespace text_detail;

int TextPixelSize(float size, float scaleFactor) {
  float px = std::round(size * scaleFactor);
  return static_cast<int>(std::clamp(px, 1.0f, 512.0f));
}

namespace {

bool ParseHexColor(std::string_view v, Color& out) {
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
  out = Color(vals[0] / 255.0f, vals[1] / 255.0f, vals[2] / 255.0f, vals[3] / 255.0f);
  return true;
}

bool ParseColor(std::string_view v, Color& out) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') return ParseHexColor(v, out);
  static const std::pair<std::string_view, const char*> kNames[] = {
      {"aqua", "#00ffff"},    {"black", "#000000"},  {"blue", "#0000ff"},      {"brown", "#a52a2a"},
      {"cyan", "#00ffff"},    {"darkblue", "#0000a0"}, {"fuchsia", "#ff00ff"}, {"green", "#008000"},
      {"grey", "#808080"},    {"gray", "#808080"},   {"lightblue", "#add8e6"}, {"lime", "#00ff00"},
      {"magenta", "#ff00ff"}, {"maroon", "#800000"}, {"navy", "#000080"},      {"olive", "#808000"},
      {"orange", "#ffa500"},  {"purple", "#800080"}, {"red", "#ff0000"},       {"silver", "#c0c0c0"},
      {"teal", "#008080"},    {"white", "#ffffff"},  {"yellow", "#ffff00"}};
  for (auto& [name, hex] : kNames)
    if (name == v) return ParseHexColor(hex, out);
  return false;
}

bool ParseSize(std::string_view v, float& out) {
  if (v.empty() || v.size() > 16) return false;
  std::string tmp(v);
  char* end = nullptr;
  float f = std::strtof(tmp.c_str(), &end);
  if (end != tmp.c_str() + tmp.size() || !(f > 0) || !std::isfinite(f)) return false;
  out = f;
  return true;
}

// Rich-text state while walking the text.
struct RichState {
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
    st.sizes.push_back(f * scale);
    return true;
  }
  return false;
}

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
  if (valid_ && Stamp(settings) == lastStamp_ && text == lastText_ && settings == lastSettings_) return true;
  bool ok = Layout(text, settings, true, result_);
  lastText_.assign(text);
  lastSettings_ = settings;
  lastStamp_ = Stamp(settings);  // after the glyphs this layout loaded
  valid_ = true;
  return ok;
}

float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return Layout(text, s, false, scratch_) ? scratch_.width : 0;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  return Layout(text, s, false, scratch_) ? scratch_.height : 0;
}

bool TextGenerator::Layout(std::string_view text, const TextGenerationSettings& s, bool emit, Result& out) {
  out.Clear();
  if (!(s.fontSize > 0) || !(s.scaleFactor > 0) || !std::isfinite(s.fontSize * s.scaleFactor)) return false;
  const float basePx = s.fontSize * s.scaleFactor;

  // Cells, one per UTF-16 unit, with their rich-text attributes.
  Utf8ToCodePoints(text, cps_);
  const std::vector<char32_t>& cps = cps_;
  cells_.clear();
  RichState rich;
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (s.richText && cp == '<') {
      size_t j = i + 1;
      while (j < cps.size() && j - i <= kMaxTagLength && cps[j] != '>' && cps[j] != '<' && cps[j] < 0x80) ++j;
      if (j < cps.size() && cps[j] == '>') {
        std::string tag(cps.begin() + i + 1, cps.begin() + j);
        if (ApplyTag(tag, rich, s.scaleFactor)) {
          for (size_t k = i; k <= j; ++k) {
            Cell c;
            c.cp = cps[k];
            c.tag = true;
            cells_.push_back(c);
          }
          i = j;
          continue;
        }
      }
    }
    Cell c;
    c.cp = cp;
    c.newline = cp == '\n';
    c.space = IsBreakSpace(cp);
    c.style = s.fontStyle;
    if (rich.bold) c.style = c.style | FontStyle::Bold;
    if (rich.italic) c.style = c.style | FontStyle::Italic;
    c.size = rich.sizes.empty() ? basePx : rich.sizes.back();
    c.color = rich.colors.empty() ? s.color : rich.colors.back();
    cells_.push_back(c);
    if (cp >= 0x10000) {  // the low surrogate: no glyph of its own
      Cell low = c;
      low.cp = 0;
      low.space = false;
      cells_.push_back(low);
    }
  }
  if (!Shape(cells_, s)) return false;
  for (Cell& c : cells_) {
    // Tags, low surrogates, line feeds, controls and zero-width characters take
    // no room; blanks take room but draw nothing.
    if (c.tag || c.cp == 0 || c.newline || (c.cp < 0x20 && c.cp != '\t') || c.cp == 0x7F || IsZeroWidth(c.cp))
      c.advance = 0;
    if (!(c.advance > 0.01f) || IsBlank(c.cp)) c.drawn = false;
  }

  // Lines: explicit breaks, then word wrap at spaces and around CJK characters.
  const float W = s.generationExtents.x * s.scaleFactor, H = s.generationExtents.y * s.scaleFactor;
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap && W > 0;
  spans_.clear();
  const size_t n = cells_.size();
  size_t lineStart = 0;
  float x = 0;
  size_t lastBreak = 0;  // where the line would restart; 0 = none in this line
  char32_t prevCp = 0;   // previous non-tag code point on the line
  for (size_t i = 0; i < n; ++i) {
    Cell& c = cells_[i];
    if (c.tag) continue;
    if (c.newline) {
      spans_.push_back({lineStart, i + 1});
      lineStart = i + 1;
      x = 0;
      lastBreak = 0;
      prevCp = 0;
      continue;
    }
    if (wrap && !c.space && c.advance > 0) {
      if (i > lineStart && prevCp != 0 && (IsCjk(c.cp) || IsCjk(prevCp)) && !NoBreakBefore(c.cp) &&
          !NoBreakAfter(prevCp) && !IsBreakSpace(prevCp))
        lastBreak = i;
      if (x > 0 && x + c.advance > W + 0.01f && i > lineStart) {
        size_t restart = lastBreak > lineStart ? lastBreak : i;
        spans_.push_back({lineStart, restart});
        lineStart = restart;
        x = 0;
        for (size_t k = restart; k < i; ++k) x += cells_[k].advance;
        lastBreak = 0;
      }
    }
    x += c.advance;
    if (c.cp != 0) prevCp = c.cp;
    if (c.space) lastBreak = i + 1;
  }
  spans_.push_back({lineStart, n});

  // Line metrics and vertical placement.
  float emptyAsc, emptyDesc, emptyH;
  EmptyLineMetrics(s, basePx, emptyAsc, emptyDesc, emptyH);
  std::vector<float>& baselines = baselines_;
  baselines.resize(spans_.size());
  float y = 0;
  out.lines.reserve(spans_.size());
  for (size_t l = 0; l < spans_.size(); ++l) {
    float asc = 0, desc = 0, h = 0;
    bool any = false;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      const Cell& c = cells_[k];
      if (c.tag || c.cp == 0) continue;
      any = true;
      asc = std::max(asc, c.ascent);
      desc = std::max(desc, c.descent);
      h = std::max(h, c.lineHeight);
    }
    if (!any) asc = emptyAsc, desc = emptyDesc, h = emptyH;
    if (l > 0) y -= out.lines.back().height * s.lineSpacing;
    out.lines.push_back({static_cast<int>(spans_[l].start), h, y});
    baselines[l] = y - (h - asc - desc) / 2 - asc;
  }
  size_t visibleLines = spans_.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    visibleLines = 0;
    while (visibleLines < out.lines.size() &&
           -(out.lines[visibleLines].topY - out.lines[visibleLines].height) <= H + 0.01f)
      ++visibleLines;
  }
  auto blockHeight = [&](size_t count) {
    return count == 0 ? 0.0f : -(out.lines[count - 1].topY - out.lines[count - 1].height);
  };
  out.height = blockHeight(spans_.size());
  out.visibleCount = visibleLines == spans_.size() ? static_cast<int>(n) : static_cast<int>(spans_[visibleLines].start);

  const int anchor = static_cast<int>(s.textAnchor);
  const int col = anchor % 3, row = anchor / 3;
  const float rectLeft = -s.pivot.x * W, rectTop = (1 - s.pivot.y) * H;
  const float visH = blockHeight(visibleLines);
  const float dy = row == 0 ? rectTop : row == 1 ? rectTop - (H - visH) / 2 : rectTop - H + visH;
  for (size_t l = 0; l < out.lines.size(); ++l) out.lines[l].topY += dy;

  // Characters, with horizontal alignment per line.
  out.characters.resize(n + 1);
  std::vector<float>& penX = penX_;
  std::vector<float>& lineDx = lineDx_;
  penX.assign(n + 1, 0);
  lineDx.resize(spans_.size());
  for (size_t l = 0; l < spans_.size(); ++l) {
    float px = 0, width = 0;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      penX[k] = px;
      px += cells_[k].advance;
      if (!cells_[k].tag && !cells_[k].newline && !IsBlank(cells_[k].cp) && cells_[k].advance > 0) width = px;
    }
    if (l + 1 == spans_.size()) penX[n] = px;
    out.width = std::max(out.width, width);
    lineDx[l] = rectLeft + (col == 0 ? 0 : col == 1 ? (W - width) / 2 : W - width);
  }
  for (size_t l = 0; l < spans_.size(); ++l) {
    bool visible = l < visibleLines;
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      out.characters[k].cursorPos = Vector2(lineDx[l] + penX[k], out.lines[l].topY);
      out.characters[k].advance = visible && cells_[k].drawn ? cells_[k].advance : 0;
    }
  }
  out.characters[n].cursorPos = Vector2(lineDx.back() + penX[n], out.lines.back().topY);
  out.lines.resize(visibleLines);
  if (!emit) return true;

  // Quads for the visible drawn characters, once every glyph is loaded.
  for (size_t k = 0; k < n; ++k)
    if (!(out.characters[k].advance > 0.01f)) cells_[k].drawn = false;
  quads_.resize(n);
  MakeQuads(cells_, s, quads_);
  size_t quadCount = 0;
  for (size_t k = 0; k < n; ++k) quadCount += cells_[k].drawn;
  out.vertices.resize(quadCount * 4);
  TextVertex* v = out.vertices.data();
  for (size_t l = 0; l < visibleLines; ++l) {
    for (size_t k = spans_[l].start; k < spans_[l].end; ++k) {
      const Cell& c = cells_[k];
      if (!c.drawn) continue;
      const Quad& q = quads_[k];
      float x0 = out.characters[k].cursorPos.x + c.offset.x + q.rect.x;
      float y0 = baselines[l] + dy + c.offset.y + q.rect.y;
      float x1 = x0 + q.rect.width, y1 = y0 + q.rect.height;
      float u0 = q.uv.x, v0 = q.uv.y, u1 = q.uv.x + q.uv.width, v1 = q.uv.y + q.uv.height;
      v[0] = {Vector3(x0, y1, 0), c.color, Vector2(u0, v1)};
      v[1] = {Vector3(x1, y1, 0), c.color, Vector2(u1, v1)};
      v[2] = {Vector3(x1, y0, 0), c.color, Vector2(u1, v0)};
      v[3] = {Vector3(x0, y0, 0), c.color, Vector2(u0, v0)};
      v += 4;
    }
  }
  return true;
}

}  // namespace engine
