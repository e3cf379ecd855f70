// Engine.*: meshes, materials with their shader property ids, the
// components that show a mesh, and the other objects a bundle holds.
#include <stdexcept>

#include "platform/content/assets.h"
#include "platform/engine/mesh.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using content::Shader;
using luabind::Class;
using ContentMaterial = content::Material;

namespace {

// Null covers two cases: no material at all, since dynamic_cast passes a null pointer through, and
// a material that isn't of the content kind. The result is a borrowed pointer and doesn't keep the
// material alive.
ContentMaterial* AsContent(const std::shared_ptr<engine::Material>& m) {
  return dynamic_cast<ContentMaterial*>(m.get());
}

}  // namespace

void BindMeshes(luabind::State& s) {
  Class<Vector4>(s, "Engine.Vector4")
      .Value()
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Field("x", &Vector4::x)
      .Field("y", &Vector4::y)
      .Field("z", &Vector4::z)
      .Field("w", &Vector4::w)
      .Meta("__eq", [](const Vector4& a, const Vector4& b) { return a == b; });

  // The script constructor takes the full size while the struct stores half of it: a size of (2,
  // 4, 6) gives extents of (1, 2, 3). A script that writes the extents field directly must give
  // the half size.
  Class<Bounds>(s, "Engine.Bounds")
      .Value()
      .Ctor<>()
      .Ctor([](Vector3 center, Vector3 size) { return Bounds{center, size * 0.5f}; })
      .Field("center", &Bounds::center)
      .Field("extents", &Bounds::extents)
      .Property("Min", &Bounds::Min)
      .Property("Max", &Bounds::Max)
      .Property("Size", &Bounds::Size)
      .Meta("__eq", [](const Bounds& a, const Bounds& b) { return a == b; });

  // An empty local type that only gives the Engine.Shader table something to be bound to.
  // content::Shader itself is not exposed, and no instance can be made from a script.
  struct ShaderStatics {};
  Class<ShaderStatics>(s, "Engine.Shader")
      .Static("PropertyToID", [](const std::string& name) { return Shader::PropertyToID(name); });

  // Every accessor takes a property name or its id from Engine.Shader.PropertyToID.
  Class<ContentMaterial>(s, "Engine.Material")
      .Base<Object>()
      .Ctor([](std::string shader) { return std::make_shared<ContentMaterial>("", std::move(shader)); })
      .Property("ShaderName", &ContentMaterial::ShaderName,
                [](ContentMaterial& m, std::string n) { m.SetShaderName(std::move(n)); })
      .Method("HasProperty", [](const ContentMaterial& m, const std::string& n) { return m.HasProperty(n); })
      .Method("HasProperty", [](const ContentMaterial& m, int id) { return m.HasProperty(id); })
      .Method("GetFloat", [](const ContentMaterial& m, const std::string& n) { return m.GetFloat(n); })
      .Method("GetFloat", [](const ContentMaterial& m, int id) { return m.GetFloat(id); })
      .Method("SetFloat", [](ContentMaterial& m, const std::string& n, float v) { m.SetFloat(n, v); })
      .Method("SetFloat", [](ContentMaterial& m, int id, float v) { m.SetFloat(id, v); })
      .Method("GetColor", [](const ContentMaterial& m, const std::string& n) { return m.GetColor(n); })
      .Method("GetColor", [](const ContentMaterial& m, int id) { return m.GetColor(id); })
      .Method("SetColor", [](ContentMaterial& m, const std::string& n, Color c) { m.SetColor(n, c); })
      .Method("SetColor", [](ContentMaterial& m, int id, Color c) { m.SetColor(id, c); })
      .Method("GetVector", [](const ContentMaterial& m, const std::string& n) { return m.GetVector(n); })
      .Method("GetVector", [](const ContentMaterial& m, int id) { return m.GetVector(id); })
      .Method("SetVector", [](ContentMaterial& m, const std::string& n, Vector4 v) { m.SetVector(n, v); })
      .Method("SetVector", [](ContentMaterial& m, int id, Vector4 v) { m.SetVector(id, v); })
      .Method("GetTexture", [](const ContentMaterial& m, const std::string& n) { return m.GetTexture(n); })
      .Method("GetTexture", [](const ContentMaterial& m, int id) { return m.GetTexture(id); })
      .Method("SetTexture", [](ContentMaterial& m, const std::string& n, Texture2D* t) { m.SetTexture(n, t); })
      .Method("SetTexture", [](ContentMaterial& m, int id, Texture2D* t) { m.SetTexture(id, t); })
      .Method("GetPropertyNames", &ContentMaterial::PropertyNames);

  // The other objects a bundle holds, read-only.
  Class<content::Sprite>(s, "Engine.Sprite")
      .Base<Object>()
      .Property("Texture", &content::Sprite::Texture)
      .Property("Rect", &content::Sprite::Rect)
      .Property("Pivot", &content::Sprite::Pivot)
      .Property("PixelsPerUnit", &content::Sprite::PixelsPerUnit);

  // Both views are getters without setters, so a script can read a loaded asset but not assign to
  // it.
  Class<content::TextAsset>(s, "Engine.TextAsset")
      .Base<Object>()
      .Property("Text", &content::TextAsset::Text)
      .Property("Bytes", &content::TextAsset::Bytes);

  Class<content::Font>(s, "Engine.Font").Base<Object>().Property("Bytes", &content::Font::Bytes);

  // Creation goes through Mesh::Create rather than make_shared. The array setters take their
  // vectors by value and move them in, so changing the Lua table afterwards has no effect on the
  // mesh; assign it again to apply an edit.
  Class<Mesh>(s, "Engine.Mesh")
      .Base<Object>()
      .Ctor([] { return Mesh::Create(); })
      .Property("Vertices", &Mesh::Vertices, [](Mesh& m, std::vector<Vector3> v) { m.SetVertices(std::move(v)); })
      .Property("UV", &Mesh::UV, [](Mesh& m, std::vector<Vector2> uv) { m.SetUV(std::move(uv)); })
      .Property("Triangles", &Mesh::Triangles,
                [](Mesh& m, std::vector<int32_t> t) {
                  // An assignment can't return a result, so a refusal becomes an error here, while
                  // the SetTriangles method hands the bool back. With three vertices {0, 1, 2}
                  // fits, {0, 1} is no triple and {0, 1, 3} points past the end. Set the vertices
                  // before the triangles, since the indices are held against them.
                  if (!m.SetTriangles(std::move(t)))
                    throw std::invalid_argument(
                        "Mesh.Triangles: the indices must come in triples and stay within the vertices");
                })
      .Property("VertexCount", [](const Mesh& m) { return static_cast<int>(m.Vertices().size()); })
      .Property("Bounds", &Mesh::GetBounds, &Mesh::SetBounds)
      .Method("SetVertices", [](Mesh& m, std::vector<Vector3> v) { m.SetVertices(std::move(v)); })
      .Method("SetUV", [](Mesh& m, std::vector<Vector2> uv) { m.SetUV(std::move(uv)); })
      .Method("SetTriangles", [](Mesh& m, std::vector<int32_t> t) { return m.SetTriangles(std::move(t)); })
      .Method("RecalculateBounds", &Mesh::RecalculateBounds)
      .Method("Clear", &Mesh::Clear);

  // The mesh travels as a shared_ptr both ways, so one mesh can be put on several filters and a
  // script's edit to it concerns them all.
  Class<MeshFilter>(s, "Engine.MeshFilter")
      .Base<Component>()
      .Component()
      .Property("Mesh", [](const MeshFilter& f) { return f.GetMesh(); },
                [](MeshFilter& f, std::shared_ptr<Mesh> m) { f.SetMesh(std::move(m)); });

  // Only materials of the content kind (Engine.Material) reach scripts.
  Class<MeshRenderer>(s, "Engine.MeshRenderer")
      .Base<Component>()
      .Component()
      .Property("Material", [](const MeshRenderer& r) { return AsContent(r.GetMaterial()); },
                [](MeshRenderer& r, ContentMaterial* m) {
                  // The script side hands over a plain pointer. shared_from_this joins the
                  // ownership that already exists; wrapping the pointer in a new shared_ptr would
                  // give the material two owners that each delete it. This works only for a
                  // material already held by a shared_ptr, as the Engine.Material constructor
                  // ensures. The cast picks the engine::Material type the renderer takes, and null
                  // clears the material.
                  r.SetMaterial(m ? std::static_pointer_cast<engine::Material>(m->shared_from_this()) : nullptr);
                });
}

}  // namespace Core::Bindings
