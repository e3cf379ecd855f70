// The content objects a bundle holds besides object templates (which are
// scene-object trees) and textures (engine::Texture2D).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>


#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/math.h"
#include "platform/engine/mesh.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"
#include "platform/engine/texture.h"

namespace content {

// The engine type name of T, for lookups by type.
template <class T>
std::string TypeNameOf() {
  if constexpr (requires { T::kTypeName; })
    return T::kTypeName;
  else if constexpr (std::is_same_v<T, engine::SceneObject>)
    return "SceneObject";
  else if constexpr (std::is_same_v<T, engine::Texture2D>)
    return "Texture2D";
  else
    static_assert(sizeof(T) == 0, "no engine type name known for T");
}

class Sprite final : public engine::Object {
 public:
  static constexpr const char* kTypeName = "Sprite";
  Sprite(std::string name, std::shared_ptr<engine::Texture2D> texture, engine::Rect rect, engine::Vector2 pivot,
         float pixelsPerUnit)
      : Object(std::move(name)), texture_(std::move(texture)), rect_(rect), pivot_(pivot), ppu_(pixelsPerUnit) {}
  std::string TypeName() const override { return kTypeName; }
  // The atlas texture; null once the bundle that holds it has been closed.
  engine::Texture2D* Texture() const { return engine::IsNull(texture_.get()) ? nullptr : texture_.get(); }
  engine::Rect Rect() const { return rect_; }
  engine::Vector2 Pivot() const { return pivot_; }
  float PixelsPerUnit() const { return ppu_; }

 private:
  std::shared_ptr<engine::Texture2D> texture_;
  engine::Rect rect_;
  engine::Vector2 pivot_;
  float ppu_;
};

// Shader property ids: every property name has one process-wide id, so that
// code setting a property every frame looks the name up once.
class Shader {
 public:
  // The id of `name`, the same for the whole process (ids start at 1).
  static int PropertyToID(std::string_view name);
  // The name an id was made from; "" for an id never handed out.
  static std::string PropertyName(int id);
};

// A material: a shader name and its properties (floats, four-float vectors
// or colours, textures), by name or by shader property id.
class Material final : public engine::Material {
 public:
  static constexpr const char* kTypeName = "Material";
  Material(std::string name, std::string shader) : engine::Material(std::move(name)), shader_(std::move(shader)) {}
  std::string TypeName() const override { return kTypeName; }
  const std::string& ShaderName() const { return shader_; }
  void SetShaderName(std::string s) { shader_ = std::move(s); }

  // Unset properties read as 0, the zero vector / transparent black, or null.
  bool HasProperty(const std::string& n) const { return HasProperty(Shader::PropertyToID(n)); }
  bool HasProperty(int id) const { return Find(id) != nullptr; }
  float GetFloat(const std::string& n) const { return GetFloat(Shader::PropertyToID(n)); }
  float GetFloat(int id) const;
  void SetFloat(const std::string& n, float v) { SetFloat(Shader::PropertyToID(n), v); }
  void SetFloat(int id, float v);
  engine::Color GetColor(const std::string& n) const { return GetColor(Shader::PropertyToID(n)); }
  engine::Color GetColor(int id) const;
  void SetColor(const std::string& n, engine::Color c) { SetColor(Shader::PropertyToID(n), c); }
  void SetColor(int id, engine::Color c);
  // Vectors and colours share their storage: (x, y, z, w) = (r, g, b, a).
  engine::Vector4 GetVector(const std::string& n) const { return GetVector(Shader::PropertyToID(n)); }
  engine::Vector4 GetVector(int id) const;
  void SetVector(const std::string& n, engine::Vector4 v) { SetVector(Shader::PropertyToID(n), v); }
  void SetVector(int id, engine::Vector4 v);
  // Null when unset or when the texture's bundle has been closed.
  engine::Texture2D* GetTexture(const std::string& n) const { return GetTexture(Shader::PropertyToID(n)); }
  engine::Texture2D* GetTexture(int id) const;
  void SetTexture(const std::string& n, engine::Texture2D* t) { SetTexture(Shader::PropertyToID(n), t); }
  void SetTexture(int id, engine::Texture2D* t);
  std::vector<std::string> PropertyNames() const;

 private:
  enum class Kind { Float = 1, Vector = 2, Texture = 3 };
  struct Prop {
    int id = 0;
    Kind kind = Kind::Float;
    engine::Color value{0, 0, 0, 0};
    engine::Handle<engine::Texture2D> texture;
  };
  Prop* Find(int id);
  const Prop* Find(int id) const;
  Prop& Slot(int id, Kind kind);
  std::string shader_;
  std::vector<Prop> props_;
};

class TextAsset final : public engine::Object {
 public:
  static constexpr const char* kTypeName = "TextAsset";
  TextAsset(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  std::string TypeName() const override { return kTypeName; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A font file (TrueType or OpenType) shipped in a bundle; the text layout
// makes its engine font from the bytes (engine::Font::FromBytes).
class Font final : public engine::Object {
 public:
  static constexpr const char* kTypeName = "Font";
  Font(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  std::string TypeName() const override { return kTypeName; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Decoded from the WAV, Ogg Vorbis or FLAC file the bundle holds.
using AudioClip = engine::AudioClip;

// The restore interface lives with the engine so that engine components
// can be authored in templates too; content names it as before.
using SerializedFields = engine::SerializedFields;
using RestorableComponent = engine::RestorableComponent;

}  // namespace content
