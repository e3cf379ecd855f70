/*
 * Loads font files into faces and arranges them into fonts with style faces and fallbacks. Bytes
 * pass into a Face, which opens them in FreeType and HarfBuzz and caches glyph indices and sized
 * shaping fonts. The default and CJK fonts are made on first use, kept in file-level pointers and
 * shared as fallbacks by the fonts loaded later.
 */
#include "platform/engine/text/font.h"

#include <filesystem>
#include <fstream>

#include "platform/engine/text/face.h"

namespace engine {

namespace text_detail {

FT_Library FreeType() {
  // If the initialiser throws, the static stays unset and the next call tries again.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw FontError("The font engine could not be started");
    return l;
  }();
  return lib;
}

namespace {
uint32_t gNextFaceId = 1;
}

// Neither library copies the data: both keep pointing into bytes, which must therefore stay
// unchanged for the life of the face.
Face::Face(std::vector<uint8_t> data) : id(gNextFaceId++), bytes(std::move(data)) {
  if (bytes.empty() || FT_New_Memory_Face(FreeType(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) {
    ft = nullptr;
    throw FontError("The data is not a font (TrueType or OpenType expected)");
  }
  if (!FT_IS_SCALABLE(ft) || ft->num_glyphs <= 0) {
    // The destructor does not run when a constructor throws, so the FreeType face has to be
    // released by hand here.
    FT_Done_Face(ft);
    ft = nullptr;
    throw FontError("The font has no scalable glyphs");
  }
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb = hb_face_create(blob, 0);
  // hb_face_create took its own reference to the blob, so only ours is dropped.
  hb_blob_destroy(blob);
}

Face::~Face() {
  for (auto& [px, f] : fonts) hb_font_destroy(f);
  if (hb) hb_face_destroy(hb);
  if (ft) FT_Done_Face(ft);
}

// The map owns the returned font and the destructor frees it, so callers must not destroy it. The
// scale of 64 units per pixel makes a size of 16 px span 1024 units.
hb_font_t* Face::HbFont(int px) {
  auto it = fonts.find(px);
  if (it != fonts.end()) return it->second;
  hb_font_t* f = hb_font_create(hb);
  hb_font_set_scale(f, px * 64, px * 64);
  hb_font_set_ppem(f, px, px);
  fonts.emplace(px, f);
  return f;
}

uint32_t Face::LookUpGlyph(char32_t cp) const {
  const uint32_t glyph = FT_Get_Char_Index(ft, cp);
  if (cp < 0x10000) {
    std::unique_ptr<uint32_t[]>& page = cmap_[cp >> 8];
    if (!page) page = std::make_unique<uint32_t[]>(256);
    // Storing glyph + 1 lets a missing glyph (0) be remembered as 1, distinct from a slot not yet
    // looked up. Code points from 0x10000 up are asked of FreeType each time.
    page[cp & 0xFF] = glyph + 1;
  }
  return glyph;
}

Face::Metrics Face::LineMetrics(int px) const {
  float upem = static_cast<float>(ft->units_per_EM);
  float asc = ft->ascender, desc = -static_cast<float>(ft->descender), h = ft->height;
  // A face without usable ascent and descent gets 0.8 and 0.2 of the em. The line height is then
  // raised to at least their sum: with 1000 units per em, ascender 800, descender -200 and height
  // 900, a size of 20 px gives 16, 4 and 20.
  if (asc <= 0 && desc <= 0) asc = upem * 0.8f, desc = upem * 0.2f;
  if (h < asc + desc) h = asc + desc;
  return {asc * px / upem, desc * px / upem, h * px / upem};
}

}  // namespace text_detail

namespace {

using text_detail::Face;

std::vector<uint8_t> ReadFile(const std::string& path) {
  // Opening at the end lets tellg give the file size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw FontError("Cannot read the font file " + path);
  // In one read: the fallback font alone is megabytes.
  const std::streamoff size = in.tellg();
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw FontError("Cannot read the font file " + path);
  return bytes;
}

// Where Debian puts the font packages' files.
const char* const kFontDirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/droid",
                                 "/usr/share/fonts/truetype", "/usr/share/fonts/opentype", "/usr/share/fonts",
                                 "/usr/local/share/fonts"};

std::shared_ptr<Font> gDefault, gCjk;
bool gCjkLooked = false;

}  // namespace

// The normal face must be given: faces_[0] is the one slot that HasCharacter and FaceFor use
// without a null check.
Font::Font(std::unique_ptr<Face> normal, std::string name) : Object(std::move(name)) {
  if (normal->ft->family_name) family_ = normal->ft->family_name;
  if (Name().empty()) SetName(family_);
  faces_[0] = std::move(normal);
}

Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::vector<uint8_t> bytes, std::string name) {
  std::shared_ptr<Font> f(new Font(std::make_unique<Face>(std::move(bytes)), std::move(name)));
  if (auto d = Default(); d) f->fallbacks_.push_back(d);
  if (auto c = CjkFallback(); c) f->fallbacks_.push_back(c);
  return f;
}

std::shared_ptr<Font> Font::FromFile(const std::string& path, std::string name) {
  return FromBytes(ReadFile(path), std::move(name));
}

// Folders are searched in list order and not recursively, so the first match wins. The error code
// overload makes an unreadable path count as absent instead of throwing.
std::string Font::FindSystemFontFile(std::string_view fileName) {
  std::error_code ec;
  for (const char* dir : kFontDirs) {
    std::filesystem::path p = std::filesystem::path(dir) / fileName;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

std::shared_ptr<Font> Font::Default() {
  if (gDefault) return gDefault;
  std::string path = FindSystemFontFile("DejaVuSans.ttf");
  if (path.empty()) throw FontError("The default font DejaVuSans.ttf is not installed");
  // Built with the constructor and not FromBytes, which calls Default() itself and would recurse.
  std::shared_ptr<Font> f(new Font(std::make_unique<Face>(ReadFile(path)), "DejaVu Sans"));
  const std::pair<FontStyle, const char*> styled[] = {{FontStyle::Bold, "DejaVuSans-Bold.ttf"},
                                                      {FontStyle::Italic, "DejaVuSans-Oblique.ttf"},
                                                      {FontStyle::BoldAndItalic, "DejaVuSans-BoldOblique.ttf"}};
  for (auto& [style, file] : styled)
    if (std::string p = FindSystemFontFile(file); !p.empty()) f->SetStyleFace(style, ReadFile(p));
  if (auto c = CjkFallback(); c) f->fallbacks_.push_back(c);
  // Stored only once complete, so a failure above leaves gDefault null and a later call starts
  // afresh.
  gDefault = f;
  return f;
}

std::shared_ptr<Font> Font::CjkFallback() {
  // The flag remembers a fruitless search too, so the folders are not searched again for each font
  // loaded.
  if (gCjkLooked) return gCjk;
  gCjkLooked = true;
  std::string path = FindSystemFontFile("DroidSansFallbackFull.ttf");
  if (path.empty()) path = FindSystemFontFile("DroidSansFallback.ttf");
  if (path.empty()) return nullptr;
  gCjk.reset(new Font(std::make_unique<Face>(ReadFile(path)), "Droid Sans Fallback"));
  return gCjk;
}

void Font::SetStyleFace(FontStyle style, std::vector<uint8_t> bytes) {
  auto i = static_cast<size_t>(style);
  if (i == 0) throw FontError("The normal face of a font cannot be replaced");
  // The new face is built before the old one is released, so bad bytes leave the old face in
  // place. On success, references from FaceFor to the replaced face and its HarfBuzz fonts become
  // invalid.
  faces_[i] = std::make_unique<Face>(std::move(bytes));
}

bool Font::HasStyleFace(FontStyle style) const { return faces_[static_cast<size_t>(style)] != nullptr; }

bool Font::HasCharacter(char32_t cp) const { return faces_[0]->GlyphIndex(cp) != 0; }

text_detail::Face& Font::FaceFor(FontStyle style) const {
  auto i = static_cast<size_t>(style);
  if (faces_[i]) return *faces_[i];
  // Bold italic without its own face: the bold face (italic synthesised), then the italic one.
  if (style == FontStyle::BoldAndItalic) {
    if (faces_[1]) return *faces_[1];
    if (faces_[2]) return *faces_[2];
  }
  return *faces_[0];
}

}  // namespace engine
