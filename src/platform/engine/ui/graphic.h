// Graphics: what a canvas draws. A graphic builds its geometry (quads in its
// rectangle, with per-vertex colours and texture coordinates) when it is
// dirty, and names its material and main texture so that the renderer can
// batch it. The text graphic (text.h) lays out glyphs in PopulateMesh.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/mesh.h"
#include "platform/engine/scene.h"
#include "platform/engine/texture.h"

namespace ui {

class Canvas;
class RectTransform;

// One vertex of a UI quad, as text and emoji quads are built.
struct UIVertex {
  engine::Vector3 position;
  engine::Color color{1, 1, 1, 1};
  engine::Vector2 uv0;
  engine::Vector2 uv1;
};

// Geometry under construction: a graphic's PopulateMesh adds to it.
struct VertexHelper {
  std::vector<engine::Vector3> positions;
  std::vector<engine::Color> colors;
  std::vector<engine::Vector2> uvs;
  std::vector<engine::Vector2> uv1s;
  std::vector<int32_t> indices;
  // Two triangles over the rectangle, uv (both sets) spanning the uv rectangle.
  void AddQuad(engine::Rect r, engine::Color c, engine::Rect uv);
  // Two triangles over four vertices given in cyclic order.
  void AddQuad(const std::array<UIVertex, 4>& q);
  void Clear();
  int VertexCount() const { return static_cast<int>(positions.size()); }
};

class Graphic : public engine::Component, public content::RestorableComponent {
 public:
  std::string TypeName() const override { return "Graphic"; }

  engine::Color GetColor() const { return color_; }
  void SetColor(engine::Color c);
  // Whether the event system's raycast can hit it.
  bool RaycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool on);
  // Null when none is set: the renderer's default UI material.
  content::Material* GetMaterial() const { return material_.Get(); }
  void SetMaterial(content::Material* m);
  // The texture the geometry samples; null for a plain colour.
  virtual engine::Texture2D* MainTexture() const { return nullptr; }

  RectTransform* GetRectTransform() const;
  // The nearest canvas at or above this object; null outside any.
  Canvas* GetCanvas() const;
  // Drawing order among all graphics on screen (higher is on top); -1 when
  // not drawn. Valid after the UI's draw list was last built.
  int Depth() const { return depth_; }

  // The geometry, rebuilt first when marked dirty or when the rectangle
  // changed since the last build.
  const engine::Mesh& GetMesh();
  std::shared_ptr<engine::Mesh> GetSharedMesh();
  void SetVerticesDirty() { dirty_ = true; }
  // Whether the screen point hits this graphic (inside its rectangle).
  virtual bool IsRaycastLocationValid(engine::Vector2 screen) const;

  void RestoreFields(const content::SerializedFields& fields) override;

  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  Graphic() = default;
  // Default geometry: one quad over the rectangle in the graphic's colour.
  virtual void PopulateMesh(VertexHelper& vh);
  void CopyGraphicTo(Graphic& to) const;

 private:
  friend struct DrawListBuilder;
  engine::Color color_{1, 1, 1, 1};
  bool raycastTarget_ = true;
  engine::Handle<content::Material> material_;
  std::shared_ptr<engine::Mesh> mesh_;
  engine::Rect builtRect_{};
  bool dirty_ = true;
  int depth_ = -1;
};

// An image shows a sprite of a bundle's atlas (a white quad without one).
class Image : public Graphic {
 public:
  static constexpr const char* kTypeName = "Image";
  std::string TypeName() const override { return kTypeName; }
  // Null when none is set or its bundle has been closed.
  content::Sprite* GetSprite() const { return sprite_.Get(); }
  void SetSprite(content::Sprite* s);
  engine::Texture2D* MainTexture() const override;
  // When set, the sprite keeps its aspect inside the rectangle.
  bool PreserveAspect() const { return preserveAspect_; }
  void SetPreserveAspect(bool on);

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void PopulateMesh(VertexHelper& vh) override;

 private:
  engine::Handle<content::Sprite> sprite_;
  bool preserveAspect_ = false;
};

// A raw image shows a texture through a rectangle of texture coordinates.
class RawImage : public Graphic {
 public:
  static constexpr const char* kTypeName = "RawImage";
  std::string TypeName() const override { return kTypeName; }
  engine::Texture2D* GetTexture() const { return texture_.Get(); }
  void SetTexture(engine::Texture2D* t);
  engine::Rect UVRect() const { return uvRect_; }
  void SetUVRect(engine::Rect r);
  engine::Texture2D* MainTexture() const override { return texture_.Get(); }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void PopulateMesh(VertexHelper& vh) override;

 private:
  engine::Handle<engine::Texture2D> texture_;
  engine::Rect uvRect_{0, 0, 1, 1};
};

}  // namespace ui
