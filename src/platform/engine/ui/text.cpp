/*
 * Turns a string and its style settings into canvas quads, using a font that is resolved late and
 * shared between texts. Setters and restored fields only store values and mark the vertices dirty.
 * When the mesh is built, or a size or the texture is asked for, ResolvedFont finds the engine
 * font and Watch ties this text to that font's atlas, so an atlas rebuild dirties the vertices
 * again. Layout runs in pixels at the canvas scale, and results are divided by that scale to give
 * units. Drawing and measuring use separate generators.
 */
#include "platform/engine/ui/text.h"

#include <unordered_map>
#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"

namespace ui {

namespace {

// Fonts made from bundle fonts, shared by every text that uses the same one
// (one face and one atlas per font asset).
std::shared_ptr<engine::Font> FontOf(const content::Font& asset) {
  // The cache holds weak pointers, so a font lives only as long as something else, such as a text,
  // keeps it. Expired slots are swept on each call, including the empty one a failed load leaves
  // behind.
  static std::unordered_map<int64_t, std::weak_ptr<engine::Font>> cache;
  std::erase_if(cache, [](const auto& e) { return e.second.expired(); });
  auto& slot = cache[asset.InstanceId()];
  if (auto f = slot.lock()) return f;
  try {
    auto f = engine::Font::FromBytes(asset.Bytes(), asset.Name());
    slot = f;
    return f;
  } catch (const engine::FontError& e) {
    engine::Debug::LogError("Text: font " + asset.Name() + ": " + e.what() + "; the default font is used");
    return nullptr;
  }
}

std::shared_ptr<engine::Font> DefaultFont() {
  try {
    return engine::Font::Default();
  } catch (const engine::FontError& e) {
    // ResolvedFont tries again on every call while it has no font, so the message is logged once
    // only.
    static bool reported = false;
    if (!reported) engine::Debug::LogError(std::string("Text: no default font: ") + e.what());
    reported = true;
    return nullptr;
  }
}

// A number outside 0 to count - 1 gives dflt: with count 9, 8 is accepted and 9 is not.
template <class E>
E ReadEnum(const nlohmann::json& j, const char* key, E dflt, int count) {
  int v = ReadInt(j, key, static_cast<int>(dflt));
  return v >= 0 && v < count ? static_cast<E>(v) : dflt;
}

}  // namespace

Text::Text() = default;

// The atlas callback captures this, so the subscription must end before the object does, even if
// OnDestroy has not run.
Text::~Text() { Watch(nullptr); }

void Text::OnDestroy() { Watch(nullptr); }

void Text::SetText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  SetVerticesDirty();
}

void Text::SetFont(content::Font* f) {
  if (f == fontAsset_.Get()) return;
  fontAsset_ = engine::Handle<content::Font>(f);
  SetVerticesDirty();
}

// Resolves again when the asset's id differs from the one last used, or while there is no font. An
// asset that has gone gives id 0 and so leads to the default font. After a failed load the id is
// still stored, so the fallback stays without a new attempt each call.
engine::Font* Text::ResolvedFont() {
  content::Font* asset = fontAsset_.Get();
  int64_t id = asset ? asset->InstanceId() : 0;
  if (id != fontAssetId_ || !font_) {
    font_ = asset ? FontOf(*asset) : nullptr;
    if (!font_) font_ = DefaultFont();
    fontAssetId_ = id;
  }
  Watch(font_.get());
  return font_.get();
}

void Text::Watch(engine::Font* font) {
  if (font == watched_) return;
  // Unsubscribing comes before watchedKeep_ is replaced: ResolvedFont has already overwritten
  // font_, so watchedKeep_ may be the last owner of the old font and its atlas.
  if (watched_) watched_->Atlas().Unsubscribe(subscription_);
  watched_ = font;
  watchedKeep_ = font ? std::static_pointer_cast<engine::Font>(font->shared_from_this()) : nullptr;
  subscription_ = font ? font->Atlas().Subscribe([this] { SetVerticesDirty(); }) : 0;
}

float Text::PixelsPerUnit() const {
  Canvas* c = GetCanvas();
  float f = c ? c->ScaleFactor() : 1.0f;
  // Callers divide by this value, so a scale of zero or less becomes 1.
  return f > 0 ? f : 1.0f;
}

engine::TextGenerationSettings Text::GetGenerationSettings(engine::Vector2 extents) {
  engine::TextGenerationSettings s;
  if (ResolvedFont()) s.font = font_;
  s.fontSize = fontSize_;
  s.fontStyle = style_;
  s.textAnchor = alignment_;
  s.horizontalOverflow = hOverflow_;
  s.verticalOverflow = vOverflow_;
  s.lineSpacing = lineSpacing_;
  s.color = GetColor();
  s.scaleFactor = PixelsPerUnit();
  s.richText = richText_;
  s.generationExtents = extents;
  RectTransform* rt = GetRectTransform();
  s.pivot = rt ? rt->Pivot() : engine::Vector2{0.5f, 0.5f};
  return s;
}

engine::TextGenerator* Text::PopulateGenerator(std::optional<engine::FontAtlas::Suppress>& quiet) {
  engine::Font* font = ResolvedFont();
  if (!font) return nullptr;
  engine::Rect r = RectOf(GetTransform());
  // ResolvedFont has run by now, so subscription_ belongs to this atlas. The suppression must
  // start before Populate, or a rebuild during layout would dirty the text in the middle of its
  // own build.
  quiet.emplace(font->Atlas(), subscription_);
  generator_.Populate(DisplayText(), GetGenerationSettings({r.width, r.height}));
  return &generator_;
}

void Text::PopulateMesh(VertexHelper& vh) {
  vh.Clear();
  std::optional<engine::FontAtlas::Suppress> quiet;
  engine::TextGenerator* gen = PopulateGenerator(quiet);
  if (!gen) return;
  const float u = 1.0f / PixelsPerUnit();
  const auto& verts = gen->Vertices();
  std::array<UIVertex, 4> q;
  // Every four vertices make one quad; an incomplete group at the end is ignored. With a scale of
  // 2, a vertex at 30 pixels lands at 15 units.
  for (size_t i = 0; i + 3 < verts.size(); i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      const engine::TextVertex& v = verts[i + k];
      q[k] = {v.position * u, v.color, v.uv0, v.uv0};
    }
    vh.AddQuad(q);
  }
}

float Text::PreferredWidth() {
  engine::Rect r = RectOf(GetTransform());
  auto s = GetGenerationSettings({r.width, r.height});
  if (!s.font) return 0;
  // Measuring with layoutGenerator_ leaves the last mesh's characters and lines in generator_
  // untouched. At a scale of 2, 84 pixels give 42 units.
  return layoutGenerator_.GetPreferredWidth(DisplayText(), s) / s.scaleFactor;
}

float Text::PreferredHeight() {
  engine::Rect r = RectOf(GetTransform());
  auto s = GetGenerationSettings({r.width, r.height});
  if (!s.font) return 0;
  return layoutGenerator_.GetPreferredHeight(DisplayText(), s) / s.scaleFactor;
}

engine::Texture2D* Text::MainTexture() const {
  engine::Font* f = const_cast<Text*>(this)->ResolvedFont();
  return f ? f->Atlas().Texture().get() : nullptr;
}

// The resolved font and the atlas subscription are left out on purpose: the subscription is bound
// to one object, and the copy makes its own when it first resolves its font.
void Text::CopyTextTo(Text& to) const {
  CopyGraphicTo(to);
  to.text_ = text_;
  to.fontAsset_ = fontAsset_;
  to.fontSize_ = fontSize_;
  to.style_ = style_;
  to.alignment_ = alignment_;
  to.hOverflow_ = hOverflow_;
  to.vOverflow_ = vOverflow_;
  to.lineSpacing_ = lineSpacing_;
  to.richText_ = richText_;
}

std::shared_ptr<engine::Component> Text::Clone() const {
  auto c = std::make_shared<Text>();
  CopyTextTo(*c);
  return c;
}

// A missing key keeps the current value. A "font" entry that does not resolve to a font clears the
// handle, which selects the default font. The enum counts must match the member tables in the
// header.
void Text::RestoreFields(const content::SerializedFields& fields) {
  Graphic::RestoreFields(fields);
  const auto& j = fields.Json();
  if (auto it = j.find("text"); it != j.end() && it->is_string()) text_ = it->get<std::string>();
  if (auto it = j.find("font"); it != j.end())
    fontAsset_ = engine::Handle<content::Font>(dynamic_cast<content::Font*>(fields.Asset(*it)));
  fontSize_ = ReadFloat(j, "fontSize", fontSize_);
  style_ = ReadEnum(j, "fontStyle", style_, 4);
  alignment_ = ReadEnum(j, "alignment", alignment_, 9);
  hOverflow_ = ReadEnum(j, "horizontalOverflow", hOverflow_, 2);
  vOverflow_ = ReadEnum(j, "verticalOverflow", vOverflow_, 2);
  lineSpacing_ = ReadFloat(j, "lineSpacing", lineSpacing_);
  richText_ = ReadBool(j, "richText", richText_);
  SetVerticesDirty();
}

std::optional<engine::FieldDecls> Text::RestoredFields() const {
  return engine::WithFields(*Graphic::RestoredFields(),
                            {{"text"}, {"font"}, {"fontSize"}, {"fontStyle", kFontStyleMembers},
                             {"alignment", kTextAnchorMembers}, {"horizontalOverflow", kHorizontalWrapModeMembers},
                             {"verticalOverflow", kVerticalWrapModeMembers}, {"lineSpacing"}, {"richText"}});
}

}  // namespace ui
