// Resource-holding components next to UI elements: a sprite chosen by name
// (holding the atlas that contains it) and a localised string chosen by key.
#pragma once

#include <memory>
#include <string>

#include "base/const_info.h"
#include "platform/content/assets.h"
#include "res/rr_base.h"

namespace Core {

class RRSprite : public RRBase {
 public:
  static constexpr const char* kTypeName = "RRSprite";
  std::string TypeName() const override { return kTypeName; }

  const NullableString& SpriteName() const { return _SpriteName; }
  // Loads the atlas of the named sprite and shows the sprite on the image of
  // the scene object; an unknown name shows none and holds no atlas.
  void SetSpriteName(NullableString name);

  // A copy starts empty: it holds no atlas until it is given a name.
  std::shared_ptr<engine::Component> Clone() const override;

 private:
  NullableString _SpriteName;
};

class RRText : public RRBase, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "RRText";
  std::string TypeName() const override { return kTypeName; }

  const std::string& LanguageKey() const { return _LanguageKey; }
  // Does not refresh the text.
  void SetLanguageKey(NullableString key) { _LanguageKey = key.value_or(std::string()); }
  // Shows the localised string of the key on the text of the scene object,
  // when there is one.
  void ResetText();

  void Awake() override { ResetText(); }
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  std::string _LanguageKey;
};

}  // namespace Core
