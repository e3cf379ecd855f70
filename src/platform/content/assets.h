// The content objects a bundle holds besides object templates (which are
// scene-object trees) and textures (engine::Texture2D).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/math.h"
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

class Material final : public engine::Object {
 public:
  static constexpr const char* kTypeName = "Material";
  Material(std::string name, std::string shader) : Object(std::move(name)), shader_(std::move(shader)) {}
  std::string TypeName() const override { return kTypeName; }
  const std::string& ShaderName() const { return shader_; }

  bool HasProperty(const std::string& n) const;
  float GetFloat(const std::string& n) const;
  void SetFloat(const std::string& n, float v);
  engine::Color GetColor(const std::string& n) const;
  void SetColor(const std::string& n, engine::Color c);
  // Null when unset or when the texture's bundle has been closed.
  engine::Texture2D* GetTexture(const std::string& n) const;
  void SetTexture(const std::string& n, engine::Texture2D* t);
  std::vector<std::string> PropertyNames() const;

 private:
  struct Prop {
    std::string name;
    int kind = 0;  // 1 float, 2 vector/colour, 3 texture
    engine::Color value{0, 0, 0, 0};
    engine::Handle<engine::Texture2D> texture;
  };
  Prop* Find(const std::string& n);
  const Prop* Find(const std::string& n) const;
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
