// Turning a text generator's output into an emoji text's mesh: which quad
// draws each placeholder, and the square, atlas-textured quad that replaces
// it. Written over any vertex type with `position` (x, y) and `uv0` (x, y)
// members; the generator gives four vertices per quad, top left, top right,
// bottom right, bottom left, one quad per character wider than 0.01.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "ui/emoji_manager.h"

namespace Core {

constexpr float kMinQuadAdvance = 0.01f;

// Rewrites each emoji's index from its character position (UTF-16 units) to
// the number of the quad that draws it, walking the advances of the
// generator's character list. An emoji whose character has no quad (it lies
// past the list, or its placeholder has no width) gets -1 and is not drawn.
inline void NumberEmojiQuads(std::span<const float> charAdvances, std::vector<EmojiIndex>& emojis) {
  int32_t c = -1;
  size_t e = 0;
  for (size_t k = 0; k < charAdvances.size() && e < emojis.size(); ++k) {
    const bool drawn = charAdvances[k] > kMinQuadAdvance;
    if (drawn) ++c;
    while (e < emojis.size() && emojis[e].index == static_cast<int32_t>(k)) emojis[e++].index = drawn ? c : -1;
  }
  for (; e < emojis.size(); ++e) emojis[e].index = -1;
}

// The square quad of emoji `info` from a placeholder glyph quad given as
// TL, TR, BR, BL: the result is BL, BR, TR, TL, as high as the glyph is wide,
// centred where the glyph was, scaled by u, its first texture coordinates on
// the atlas cell inset by 1/64 of the cell side on every edge.
template <class V>
std::array<V, 4> MakeEmojiQuad(const V* glyph, const EmojiInfo& info, float u) {
  const V &tl = glyph[0], &tr = glyph[1], &br = glyph[2], &bl = glyph[3];
  const float w = tr.position.x - tl.position.x;
  const float h = tr.position.y - br.position.y;
  std::array<V, 4> q{bl, br, tr, tl};
  q[0].position.y += (h - w) / 2;
  q[1].position.y += (h - w) / 2;
  q[2].position.y += (w - h) / 2;
  q[3].position.y += (w - h) / 2;
  for (V& v : q) v.position = v.position * u;
  const float m = info.size * 0.03125f * 0.5f;
  const float x0 = info.x + m, x1 = info.x + info.size - m, y0 = info.y + m, y1 = info.y + info.size - m;
  q[0].uv0.x = x0, q[0].uv0.y = y0;
  q[1].uv0.x = x1, q[1].uv0.y = y0;
  q[2].uv0.x = x1, q[2].uv0.y = y1;
  q[3].uv0.x = x0, q[3].uv0.y = y1;
  return q;
}

// Builds the mesh from the generator's vertices: every quad scaled by
// 1 / pixelsPerUnit and shifted by `roundingOffset` (zero unless the canvas
// rounds to pixels), the quads numbered in `emojis` (in text order, as
// NumberEmojiQuads left them) replaced by their emoji quads. `temp` is the
// reused four-vertex buffer; `addQuad(const std::array<V, 4>&)` receives the
// quads in order.
template <class V, class Offset, class AddQuad>
void BuildEmojiMesh(std::span<const V> verts, const std::vector<EmojiIndex>& emojis, float pixelsPerUnit,
                    const Offset& roundingOffset, std::array<V, 4>& temp, AddQuad&& addQuad) {
  const float u = 1.0f / pixelsPerUnit;
  size_t e = 0;
  for (size_t q = 0; q * 4 + 3 < verts.size(); ++q) {
    while (e < emojis.size() && (emojis[e].index < 0 || static_cast<size_t>(emojis[e].index) < q)) ++e;
    const V* glyph = verts.data() + q * 4;
    if (e < emojis.size() && static_cast<size_t>(emojis[e].index) == q && emojis[e].emojiInfo) {
      temp = MakeEmojiQuad(glyph, *emojis[e].emojiInfo, u);
      ++e;
    } else {
      for (size_t i = 0; i < 4; ++i) {
        temp[i] = glyph[i];
        temp[i].position = temp[i].position * u;
      }
    }
    for (V& v : temp) {
      v.position.x += roundingOffset.x;
      v.position.y += roundingOffset.y;
    }
    addQuad(temp);
  }
}

}  // namespace Core
