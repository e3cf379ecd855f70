// Fonts: TrueType/OpenType faces loaded from bytes or from a system font
// file, each with its own glyph atlas and a fallback chain for characters the
// font lacks. Main thread only, like the rest of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/text/font_atlas.h"

namespace engine {

// Bytes that are not a font, a font file that cannot be read, or a missing
// system font.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FontStyle : uint8_t { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
constexpr FontStyle operator|(FontStyle a, FontStyle b) {
  return static_cast<FontStyle>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasStyle(FontStyle s, FontStyle bit) { return (static_cast<uint8_t>(s) & static_cast<uint8_t>(bit)) != 0; }

namespace text_detail {
struct Face;  // one loaded face: FreeType and HarfBuzz state over the bytes
}

class Font : public Object {
 public:
  ~Font() override;
  std::string TypeName() const override { return "Font"; }

  // A font from the bytes of a TTF/OTF file (as shipped in a bundle). Throws
  // FontError when the bytes are not a font.
  static std::shared_ptr<Font> FromBytes(std::vector<uint8_t> bytes, std::string name = {});
  // A font from a file. Throws FontError when it cannot be read or is no font.
  static std::shared_ptr<Font> FromFile(const std::string& path, std::string name = {});
  // The full path of a font file (e.g. "DejaVuSans.ttf") in the system font
  // folders, or "" when it is not installed.
  static std::string FindSystemFontFile(std::string_view fileName);

  // DejaVu Sans with its bold, oblique and bold-oblique faces; the Latin
  // default and the first fallback. One shared instance; throws FontError
  // when the font is not installed.
  static std::shared_ptr<Font> Default();
  // Droid Sans Fallback (CJK), the second fallback; null when not installed.
  static std::shared_ptr<Font> CjkFallback();

  // A separate face for a style (a bold file, say). Styles without one are
  // synthesised from the normal face. Throws FontError for bytes that are no font.
  void SetStyleFace(FontStyle style, std::vector<uint8_t> bytes);
  bool HasStyleFace(FontStyle style) const;

  // Fonts tried, in order, for a character this font has no glyph for. New
  // fonts start with Default() and CjkFallback() (those present); Default()
  // starts with CjkFallback() only.
  const std::vector<std::shared_ptr<Font>>& Fallbacks() const { return fallbacks_; }
  void SetFallbacks(std::vector<std::shared_ptr<Font>> fallbacks) { fallbacks_ = std::move(fallbacks); }

  // True when this font's own normal face has a glyph for the code point.
  bool HasCharacter(char32_t cp) const;
  const std::string& FamilyName() const { return family_; }

  // The atlas that holds every glyph drawn with this font, including glyphs
  // taken from its fallbacks, so one text draws from one texture.
  FontAtlas& Atlas() { return atlas_; }

  // The face for a style: its own face when it has one, else the normal face.
  text_detail::Face& FaceFor(FontStyle style) const;

 protected:
  Font(std::unique_ptr<text_detail::Face> normal, std::string name);

 private:
  std::unique_ptr<text_detail::Face> faces_[4];
  std::vector<std::shared_ptr<Font>> fallbacks_;
  std::string family_;
  FontAtlas atlas_;
};

}  // namespace engine
