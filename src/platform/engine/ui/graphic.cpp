/*
 * Turns a graphic's rectangle, colour and texture coordinates into a mesh that is kept until
 * something it was built from changes. Setters that alter the geometry only mark it dirty;
 * GetSharedMesh later compares that mark and the last built rectangle, and calls the virtual
 * PopulateMesh to fill a VertexHelper whose arrays are moved into the mesh. Image and RawImage
 * differ from the base in the quad and texture coordinates they supply. Cloning and restoring
 * write the fields directly and rely on the dirty mark to get a fresh build.
 */
#include "platform/engine/ui/graphic.h"

#include <nlohmann/json.hpp>

#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/restore.h"

namespace ui {

void VertexHelper::AddQuad(engine::Rect r, engine::Color c, engine::Rect uv) {
  // Taken before the vertices are added, so the indices point at this quad: with 4 vertices
  // already present they are 4, 5, 6, 6, 7, 4.
  auto base = static_cast<int32_t>(positions.size());
  positions.insert(positions.end(), {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}});
  colors.insert(colors.end(), 4, c);
  uvs.insert(uvs.end(), {{uv.xMin(), uv.yMin()}, {uv.xMin(), uv.yMax()}, {uv.xMax(), uv.yMax()}, {uv.xMax(), uv.yMin()}});
  // Copies the four coordinates just appended to uvs, so it has to follow that insert.
  uv1s.insert(uv1s.end(), uvs.end() - 4, uvs.end());
  indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
}

void VertexHelper::AddQuad(const std::array<UIVertex, 4>& q) {
  auto base = static_cast<int32_t>(positions.size());
  for (const UIVertex& v : q) {
    positions.push_back(v.position);
    colors.push_back(v.color);
    uvs.push_back(v.uv0);
    uv1s.push_back(v.uv1);
  }
  indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
}

void VertexHelper::Clear() {
  positions.clear();
  colors.clear();
  uvs.clear();
  uv1s.clear();
  indices.clear();
}

// ---------------------------------------------------------------- Graphic

void Graphic::SetColor(engine::Color c) {
  if (color_ == c) return;
  color_ = c;
  dirty_ = true;
}

void Graphic::SetRaycastTarget(bool on) {
  // The mesh does not depend on this flag, so the geometry is not marked dirty.
  raycastTarget_ = on;
  engine::TouchSceneRevision();
}

void Graphic::SetMaterial(content::Material* m) { material_ = engine::Handle<content::Material>(m); }

RectTransform* Graphic::GetRectTransform() const { return dynamic_cast<RectTransform*>(GetTransform()); }

Canvas* Graphic::GetCanvas() const {
  for (engine::Transform* t = GetTransform(); t; t = t->Parent())
    if (Canvas* c = t->GetSceneObject()->GetComponent<Canvas>()) return c;
  return nullptr;
}

std::shared_ptr<engine::Mesh> Graphic::GetSharedMesh() {
  engine::Rect r = RectOf(GetTransform());
  if (!mesh_) mesh_ = engine::Mesh::Create(Name() + " mesh");
  // The rectangle is compared because a resize does not set dirty_. The same mesh object is
  // refilled, so a holder of the shared pointer sees the new geometry.
  if (dirty_ || !(r == builtRect_)) {
    VertexHelper vh;
    PopulateMesh(vh);
    mesh_->Clear();
    mesh_->SetVertices(std::move(vh.positions));
    mesh_->SetColors(std::move(vh.colors));
    mesh_->SetUV(std::move(vh.uvs));
    mesh_->SetUV1(std::move(vh.uv1s));
    mesh_->SetTriangles(std::move(vh.indices));
    mesh_->RecalculateBounds();
    builtRect_ = r;
    dirty_ = false;
  }
  return mesh_;
}

const engine::Mesh& Graphic::GetMesh() { return *GetSharedMesh(); }

void Graphic::PopulateMesh(VertexHelper& vh) {
  vh.Clear();
  vh.AddQuad(RectOf(GetTransform()), color_, {0, 0, 1, 1});
}

bool Graphic::IsRaycastLocationValid(engine::Vector2 screen) const {
  RectTransform* rt = GetRectTransform();
  return rt && rt->ContainsScreenPoint(screen);
}

// The mesh and its build state are left out: the copy starts dirty and makes its own mesh, where a
// shared one would be overwritten by either graphic's rebuild.
void Graphic::CopyGraphicTo(Graphic& to) const {
  to.color_ = color_;
  to.raycastTarget_ = raycastTarget_;
  to.material_ = material_;
}

void Graphic::RestoreFields(const content::SerializedFields& fields) {
  const auto& j = fields.Json();
  color_ = ReadColor(j, "color", color_);
  raycastTarget_ = ReadBool(j, "raycastTarget", raycastTarget_);
  // A missing key keeps the present material; an asset of another type clears it, as the cast
  // yields null.
  if (auto it = j.find("material"); it != j.end())
    material_ = engine::Handle<content::Material>(dynamic_cast<content::Material*>(fields.Asset(*it)));
  dirty_ = true;
}

std::optional<engine::FieldDecls> Graphic::RestoredFields() const {
  return engine::FieldDecls{{"color"}, {"raycastTarget"}, {"material"}};
}

// ---------------------------------------------------------------- Image

void Image::SetSprite(content::Sprite* s) {
  sprite_ = engine::Handle<content::Sprite>(s);
  SetVerticesDirty();
}

void Image::SetPreserveAspect(bool on) {
  preserveAspect_ = on;
  SetVerticesDirty();
}

engine::Texture2D* Image::MainTexture() const {
  content::Sprite* s = sprite_.Get();
  return s ? s->Texture() : nullptr;
}

void Image::PopulateMesh(VertexHelper& vh) {
  vh.Clear();
  engine::Rect r = RectOf(GetTransform());
  engine::Rect uv{0, 0, 1, 1};
  content::Sprite* s = sprite_.Get();
  engine::Texture2D* tex = s ? s->Texture() : nullptr;
  // Without a sprite, or with an empty texture, the whole rectangle is filled with coordinates 0
  // to 1, and the divisions by the texture size are skipped.
  if (s && tex && tex->Width() > 0 && tex->Height() > 0) {
    engine::Rect sr = s->Rect();
    float tw = static_cast<float>(tex->Width()), th = static_cast<float>(tex->Height());
    // Sprite pixels become fractions of the texture: a 32x32 sprite at (64, 0) in a 128x64 texture
    // gives {0.5, 0, 0.25, 0.5}.
    uv = {sr.x / tw, sr.y / th, sr.width / tw, sr.height / th};
    if (preserveAspect_ && sr.width > 0 && sr.height > 0 && r.width > 0 && r.height > 0) {
      float spriteAspect = sr.width / sr.height, rectAspect = r.width / r.height;
      RectTransform* rt = GetRectTransform();
      engine::Vector2 pivot = rt ? rt->Pivot() : engine::Vector2{0.5f, 0.5f};
      // Shrinks the side that is too long and shares the spare room by the pivot. A 200x50 sprite
      // in a 100x100 rectangle gets height 25, and a pivot of 0.5 raises it by 37.5. Only the
      // drawn quad shrinks; hit testing still uses the whole rectangle.
      if (spriteAspect > rectAspect) {
        float h = r.width / spriteAspect;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
      } else {
        float w = r.height * spriteAspect;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
      }
    }
  }
  vh.AddQuad(r, GetColor(), uv);
}

std::shared_ptr<engine::Component> Image::Clone() const {
  auto c = std::make_shared<Image>();
  CopyGraphicTo(*c);
  c->sprite_ = sprite_;
  c->preserveAspect_ = preserveAspect_;
  return c;
}

void Image::RestoreFields(const content::SerializedFields& fields) {
  // Also marks the geometry dirty, which covers the fields read below.
  Graphic::RestoreFields(fields);
  const auto& j = fields.Json();
  if (auto it = j.find("sprite"); it != j.end())
    sprite_ = engine::Handle<content::Sprite>(dynamic_cast<content::Sprite*>(fields.Asset(*it)));
  preserveAspect_ = ReadBool(j, "preserveAspect", preserveAspect_);
}

std::optional<engine::FieldDecls> Image::RestoredFields() const {
  // The qualified call avoids virtual dispatch, which would recurse into this method; the base
  // returns a value, so the dereference holds.
  return engine::WithFields(*Graphic::RestoredFields(), {{"sprite"}, {"preserveAspect"}});
}

// ---------------------------------------------------------------- RawImage

void RawImage::SetTexture(engine::Texture2D* t) {
  texture_ = engine::Handle<engine::Texture2D>(t);
  SetVerticesDirty();
}

void RawImage::SetUVRect(engine::Rect r) {
  uvRect_ = r;
  SetVerticesDirty();
}

void RawImage::PopulateMesh(VertexHelper& vh) {
  vh.Clear();
  // The coordinates are not clamped: a uvRect_ of {0, 0, 2, 1} runs from 0 to 2 across the width.
  vh.AddQuad(RectOf(GetTransform()), GetColor(), uvRect_);
}

std::shared_ptr<engine::Component> RawImage::Clone() const {
  auto c = std::make_shared<RawImage>();
  CopyGraphicTo(*c);
  c->texture_ = texture_;
  c->uvRect_ = uvRect_;
  return c;
}

void RawImage::RestoreFields(const content::SerializedFields& fields) {
  Graphic::RestoreFields(fields);
  const auto& j = fields.Json();
  if (auto it = j.find("texture"); it != j.end())
    texture_ = engine::Handle<engine::Texture2D>(dynamic_cast<engine::Texture2D*>(fields.Asset(*it)));
  uvRect_ = ReadRect(j, "uvRect", uvRect_);
}

std::optional<engine::FieldDecls> RawImage::RestoredFields() const {
  // These names match the keys RestoreFields reads, so a new field needs adding in both.
  return engine::WithFields(*Graphic::RestoredFields(), {{"texture"}, {"uvRect"}});
}

}  // namespace ui
