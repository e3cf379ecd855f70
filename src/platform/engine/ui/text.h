// The text graphic: a string laid out by the text generator (FreeType and
// HarfBuzz) in the graphic's rectangle, drawn from its font's glyph atlas.
// Its geometry is rebuilt when a setting changes, when the rectangle changes
// and when the font's atlas is rebuilt; glyph quads carry their atlas
// coordinates in both uv0 and uv1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/text/font_text_generator.h"
#include "platform/engine/text/text_generator.h"
#include "platform/engine/ui/graphic.h"

namespace ui {

// The members of the text's enumerations, by the names the scripts use.
inline constexpr engine::EnumMember kFontStyleMembers[] = {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}};
inline constexpr engine::EnumMember kTextAnchorMembers[] = {
    {"UpperLeft", 0},  {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3}, {"MiddleCenter", 4},
    {"MiddleRight", 5}, {"LowerLeft", 6},  {"LowerCenter", 7}, {"LowerRight", 8}};
inline constexpr engine::EnumMember kHorizontalWrapModeMembers[] = {{"Wrap", 0}, {"Overflow", 1}};
inline constexpr engine::EnumMember kVerticalWrapModeMembers[] = {{"Truncate", 0}, {"Overflow", 1}};

class Text : public Graphic {
 public:
  static constexpr const char* kTypeName = "Text";
  Text();
  ~Text() override;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  std::string TypeName() const override { return kTypeName; }

  const std::string& GetText() const { return text_; }
  // Kinds of text that process what they show override this.
  virtual void SetText(const std::string& t);

  // The bundle font; null for the default font (DejaVu Sans with the CJK
  // fallback), also when the bundle has been closed.
  content::Font* GetFont() const { return fontAsset_.Get(); }
  void SetFont(content::Font* f);
  // The font glyphs are drawn with; null only when no font is installed.
  engine::Font* ResolvedFont();

  float FontSize() const { return fontSize_; }
  void SetFontSize(float s) { Set(fontSize_, s); }
  engine::FontStyle GetFontStyle() const { return style_; }
  void SetFontStyle(engine::FontStyle s) { Set(style_, s); }
  engine::TextAnchor Alignment() const { return alignment_; }
  void SetAlignment(engine::TextAnchor a) { Set(alignment_, a); }
  engine::HorizontalWrapMode HorizontalOverflow() const { return hOverflow_; }
  void SetHorizontalOverflow(engine::HorizontalWrapMode m) { Set(hOverflow_, m); }
  engine::VerticalWrapMode VerticalOverflow() const { return vOverflow_; }
  void SetVerticalOverflow(engine::VerticalWrapMode m) { Set(vOverflow_, m); }
  float LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float s) { Set(lineSpacing_, s); }
  bool SupportRichText() const { return richText_; }
  void SetSupportRichText(bool on) { Set(richText_, on); }
  // The canvas' scale factor (1 outside a canvas): glyphs are drawn at
  // FontSize * PixelsPerUnit pixels.
  float PixelsPerUnit() const;

  // The string that is laid out and drawn (the text itself here).
  virtual const std::string& DisplayText() const { return text_; }
  // The width the text needs without wrapping and the height it needs at the
  // rectangle's width, in units.
  virtual float PreferredWidth();
  virtual float PreferredHeight();

  // The settings for laying the text out in a rectangle of `extents` units.
  engine::TextGenerationSettings GetGenerationSettings(engine::Vector2 extents);
  // The generator of the last mesh build (characters, lines, quads).
  engine::TextGenerator& CachedTextGenerator() { return generator_; }
  // The generator preferred sizes are measured with.
  engine::TextGenerator& CachedTextGeneratorForLayout() { return layoutGenerator_; }

  engine::Texture2D* MainTexture() const override;

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void OnDestroy() override;

 protected:
  // Lays out DisplayText() and adds one quad per drawn character, in units.
  void PopulateMesh(VertexHelper& vh) override;
  // Lays the display string out for the rectangle's current size; null when
  // there is no font. The atlas' rebuilt event is kept from this text while
  // `quiet` lives.
  engine::TextGenerator* PopulateGenerator(std::optional<engine::FontAtlas::Suppress>& quiet);
  void CopyTextTo(Text& to) const;

  std::string text_;

 private:
  template <class T>
  void Set(T& field, T v) {
    if (field == v) return;
    field = v;
    SetVerticesDirty();
  }
  void Watch(engine::Font* font);

  engine::Handle<content::Font> fontAsset_;
  std::shared_ptr<engine::Font> font_;  // resolved from fontAsset_ (or the default)
  int64_t fontAssetId_ = -1;            // the asset font_ was made from; 0 for the default
  float fontSize_ = 14;
  engine::FontStyle style_ = engine::FontStyle::Normal;
  engine::TextAnchor alignment_ = engine::TextAnchor::UpperLeft;
  engine::HorizontalWrapMode hOverflow_ = engine::HorizontalWrapMode::Wrap;
  engine::VerticalWrapMode vOverflow_ = engine::VerticalWrapMode::Truncate;
  float lineSpacing_ = 1;
  bool richText_ = true;
  engine::FontTextGenerator generator_, layoutGenerator_;
  engine::Font* watched_ = nullptr;  // whose atlas we subscribed to
  std::shared_ptr<engine::Font> watchedKeep_;
  int subscription_ = 0;
};

}  // namespace ui
