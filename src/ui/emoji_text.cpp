/*
 * Keeps two strings for an emoji text, the one it was given and the display string laid out with
 * placeholders, and builds the mesh from both. Setting the text derives the display string and
 * marks the vertices dirty; the later mesh pass asks the manager for the emoji positions again.
 * Without a root manager the text is drawn plainly.
 */
#include "ui/emoji_text.h"

#include "ui/emoji_mesh.h"

namespace Core {

void EmojiText::Awake() {
  if (const EmojiManager* m = EmojiManager::Root()) UseEmojiMaterial(*m);
}

void EmojiText::UseEmojiMaterial(const EmojiManager& m) {
  if (GetMaterial() != m.GetMat()) SetMaterial(m.GetMat());
}

void EmojiText::SetText(const std::string& t) {
  Text::SetText(t);
  if (const EmojiManager* m = EmojiManager::Root()) {
    m->GetEmojiList(text_, _EmojiText);
    UseEmojiMaterial(*m);
  } else {
    _EmojiText = t;
  }
  SetVerticesDirty();
}

void EmojiText::PopulateMesh(ui::VertexHelper& vh) {
  // Clearing first means each early return below leaves an empty mesh.
  vh.Clear();
  if (!ResolvedFont()) return;
  std::vector<EmojiIndex> emojis;
  if (const EmojiManager* m = EmojiManager::Root()) emojis = m->GetEmojiList(text_, _EmojiText);

  std::optional<engine::FontAtlas::Suppress> quiet;
  engine::TextGenerator* gen = PopulateGenerator(quiet);
  if (!gen) return;
  advances_.clear();
  for (const engine::CharacterInfo& c : gen->Characters()) advances_.push_back(c.advance);
  // Must run before BuildEmojiMesh, which expects quad numbers: with advances 10, 0, 12, an emoji
  // at character 2 becomes quad 1.
  NumberEmojiQuads(advances_, emojis);

  const auto& verts = gen->Vertices();
  if (verts.empty()) return;
  glyphs_.clear();
  for (const engine::TextVertex& v : verts) glyphs_.push_back({v.position, v.color, v.uv0, v.uv0});
  // The toolkit does not round text to pixels, so the rounding offset is zero.
  const engine::Vector2 noRounding{};
  BuildEmojiMesh(std::span<const ui::UIVertex>(glyphs_), emojis, PixelsPerUnit(), noRounding, _TempVerts,
                 [&](const std::array<ui::UIVertex, 4>& q) { vh.AddQuad(q); });
}

std::shared_ptr<engine::Component> EmojiText::Clone() const {
  auto c = std::make_shared<EmojiText>();
  CopyTextTo(*c);
  c->_EmojiText = _EmojiText;
  return c;
}

void EmojiText::RestoreFields(const content::SerializedFields& fields) {
  Text::RestoreFields(fields);
  // SetText takes a reference, so text_ is copied before it is cleared.
  std::string t = text_;
  text_.clear();
  SetText(t);
}

std::optional<engine::FieldDecls> EmojiText::RestoredFields() const {
  return Text::RestoredFields();
}

}  // namespace Core
