// Engine.*: meshes, materials with their shader property ids, the
// components that show a mesh, and the other objects a bundle holds.
#include <string_view>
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

// Gives a raw pointer that owns nothing, so some shared pointer elsewhere must keep the material
// alive while it is used. The result is null both for an empty pointer and for a material of
// another class; the Material getter of Engine.MeshRenderer hands that null on, so a script cannot
// tell the two cases apart.
ContentMaterial* AsContent(const std::shared_ptr<engine::Material>& m) {
  return dynamic_cast<ContentMaterial*>(m.get());
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Engine.Bounds -- an axis-aligned box in the world: a centre and half-extents
Engine.Bounds() -- the empty box at the origin
Engine.Bounds(center, size) -- the box of a centre and a full size
Engine.Bounds.Max -- the corner of the largest coordinates
Engine.Bounds.Min -- the corner of the smallest coordinates
Engine.Bounds.Size -- the full size
Engine.Bounds.center -- the centre
Engine.Bounds.extents -- half the size
Engine.Bounds.__eq(a, b) -- whether both are the same box
Engine.Font -- a font of a bundle
Engine.Font.Bytes -- the font file
Engine.Material -- a shader and its properties (colours, numbers, vectors, textures)
Engine.Material(shaderName) -- a material of a shader (Unlit/Color, Unlit/Transparent, Fog/Grid, ...)
Engine.Material.GetColor(name) -- a colour property, by name or by Engine.Shader.PropertyToID
Engine.Material.GetFloat(name) -- a number property, by name or by id
Engine.Material.GetPropertyNames() -- the names of its properties
Engine.Material.GetTexture(name) -- a texture property, by name or by id
Engine.Material.GetVector(name) -- a vector property, by name or by id
Engine.Material.HasProperty(name) -- whether it has a property, by name or by id
Engine.Material.SetColor(name, value) -- sets a colour property, by name or by id
Engine.Material.SetFloat(name, value) -- sets a number property, by name or by id
Engine.Material.SetTexture(name, value) -- sets a texture property, by name or by id
Engine.Material.SetVector(name, value) -- sets a vector property, by name or by id
Engine.Material.ShaderName -- its shader's name
Engine.MeshFilter -- the mesh its object draws
Engine.MeshFilter.Mesh -- the mesh
Engine.MeshRenderer -- draws its object's mesh with a material
Engine.MeshRenderer.Material -- the material
Engine.Shader -- shader property ids
Engine.Shader.PropertyToID(name) -- the id of a property name, for the material's calls by id
Engine.Sprite -- a rectangle of a texture, from an atlas bundle
Engine.Sprite.Pivot -- the pivot, 0 to 1 of its size
Engine.Sprite.PixelsPerUnit -- texture pixels per world unit
Engine.Sprite.Rect -- its rectangle in the texture, pixels
Engine.Sprite.Texture -- the texture
Engine.TextAsset -- a text object of a bundle
Engine.TextAsset.Bytes -- its bytes
Engine.TextAsset.Text -- its text
Engine.Vector4 -- four numbers (a shader vector)
Engine.Vector4() -- (0, 0, 0, 0)
Engine.Vector4(x, y, z, w) -- a vector
Engine.Vector4.w -- w
Engine.Vector4.x -- x
Engine.Vector4.y -- y
Engine.Vector4.z -- z
Engine.Vector4.__eq(a, b) -- whether both are equal
)doc";

}  // namespace

// Binds the plain values first, then shaders and materials, the bundle objects, the mesh, and last
// the two components that refer to a mesh or a material. Where a C++ method is overloaded or needs
// its argument converted, a lambda with exact parameter types stands in for the member pointer.
void BindMeshes(luabind::State& s) {
  s.Document(kApiDocs);
  // Lua compares userdata by identity, so without __eq two vectors with equal numbers held as
  // separate objects would count as different. The same holds for Engine.Bounds below.
  Class<Vector4>(s, "Engine.Vector4")
      .Value()
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Field("x", &Vector4::x)
      .Field("y", &Vector4::y)
      .Field("z", &Vector4::z)
      .Field("w", &Vector4::w)
      .Meta("__eq", [](const Vector4& a, const Vector4& b) { return a == b; });

  // The constructor takes a full size but the struct stores half of it: a size of (2, 4, 6) is
  // kept as extents (1, 2, 3). Min, Max and Size have no setter, so a script moves or resizes a
  // box through center and extents.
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

  // The binding needs a C++ type for each script class. This empty one serves as the tag for
  // Engine.Shader, which has a static and no instances.
  struct ShaderStatics {};
  // The number returned is what the int overloads of the Engine.Material accessors take. A script
  // that touches the same property each frame can look the id up once and pass it from then on, in
  // place of the name.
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

  // No constructor and no setters are bound, so a script gets a text asset from a call that
  // returns one, such as GetObject on a loaded record, and cannot change it through these
  // properties.
  Class<content::TextAsset>(s, "Engine.TextAsset")
      .Base<Object>()
      .Property("Text", &content::TextAsset::Text)
      .Property("Bytes", &content::TextAsset::Bytes);

  // Follows the same pattern as the text asset: one getter, no constructor. Scripts receive the
  // font file's bytes and no parsed data.
  Class<content::Font>(s, "Engine.Font").Base<Object>().Property("Bytes", &content::Font::Bytes);

  // The list setters take a whole vector by value and move it into the mesh, so a later change to
  // the script's own table does not reach the mesh; assign the list again to apply it. Set the
  // vertices before the triangles, because indices are judged against the vertices the mesh has at
  // that moment. VertexCount is worked out from the list at each read and has no setter.
  Class<Mesh>(s, "Engine.Mesh")
      .Base<Object>()
      .Ctor([] { return Mesh::Create(); })
      .Property("Vertices", &Mesh::Vertices, [](Mesh& m, std::vector<Vector3> v) { m.SetVertices(std::move(v)); })
      .Property("UV", &Mesh::UV, [](Mesh& m, std::vector<Vector2> uv) { m.SetUV(std::move(uv)); })
      .Property("Triangles", &Mesh::Triangles,
                [](Mesh& m, std::vector<int32_t> t) {
                  // An assignment in Lua has no result to test, so a refusal has to become an
                  // error here. The SetTriangles method below returns the bool to the script
                  // instead and does not throw for it. With three vertices, {0, 1, 2} fits, while
                  // {0, 1} is not a triple and {0, 1, 3} points past the last vertex.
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

  // The setter takes a shared pointer and moves it on, so the mesh is handed over with shared
  // ownership and not as a borrowed address. An empty pointer is passed to SetMesh as it is.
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
                  // The script's argument arrives as a raw pointer, and shared_from_this recovers
                  // the ownership that already exists; building a new shared pointer from the raw
                  // one would delete the material twice. This needs a material already owned by a
                  // shared pointer, which the bound constructor ensures with make_shared. A null
                  // argument sets an empty material.
                  r.SetMaterial(m ? std::static_pointer_cast<engine::Material>(m->shared_from_this()) : nullptr);
                });
}

}  // namespace Core::Bindings
