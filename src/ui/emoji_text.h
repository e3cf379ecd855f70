// A text whose table emoji are drawn from the emoji atlas: the display
// string has a full-width placeholder for each of them, laid out like any
// character, and each placeholder's glyph quad becomes a square quad on the
// emoji's atlas cell. Drawn with the emoji material of the root's
// EmojiManager.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/ui/text.h"
#include "ui/emoji_manager.h"

namespace Core {

class EmojiText : public ui::Text {
 public:
  static constexpr const char* kTypeName = "EmojiText";
  std::string TypeName() const override { return kTypeName; }

  void Awake() override;
  // The text as given, with its emoji; the display string follows it.
  void SetText(const std::string& t) override;
  const std::string& DisplayText() const override { return _EmojiText; }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void PopulateMesh(ui::VertexHelper& vh) override;

 private:
  void UseEmojiMaterial(const EmojiManager& m);

  std::array<ui::UIVertex, 4> _TempVerts;
  std::string _EmojiText;
  std::vector<ui::UIVertex> glyphs_;  // the generator's quads, uv1 = uv0
  std::vector<float> advances_;
};

}  // namespace Core
