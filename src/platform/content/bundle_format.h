// The asset-bundle file format: its in-memory description, the encoder the
// content packer uses and the decoder the loader uses. Layout: docs/bundle-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/stream.h"

namespace content {

inline constexpr char kBundleMagic[4] = {'T', 'V', 'K', 'B'};
inline constexpr uint32_t kBundleVersion = 1;
inline constexpr uint32_t kFlagSceneBundle = 1;
inline constexpr int kPreambleSize = 32;
inline constexpr int kReadBufferSize = 8192;

enum class ObjectKind : uint8_t { Template = 1, Sprite = 2, Texture = 3, Material = 4, Text = 5, Audio = 6, Font = 7 };

enum class ImageEncoding : uint8_t { Png = 1, Jpeg = 2 };

struct ComponentDesc {
  std::string type;
  bool enabled = true;
  std::string fieldsJson = "{}";  // serialized fields; see SerializedFields
};

struct NodeDesc {
  std::string name;
  int32_t parent = -1;  // index of an earlier node; -1 only for node 0
  bool active = true;
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};  // x y z w
  std::array<float, 3> scale{1, 1, 1};
  std::vector<ComponentDesc> components;
};

struct SpriteDesc {
  std::string texture;  // name of a texture object of the same bundle
  std::array<float, 4> rect{0, 0, 0, 0};  // x y width height, in pixels
  std::array<float, 2> pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100;
};

struct TextureDesc {
  ImageEncoding encoding = ImageEncoding::Png;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> data;  // the encoded image
};

struct MaterialProperty {
  enum class Kind : uint8_t { Float = 1, Vector = 2, Texture = 3 };
  std::string name;
  Kind kind = Kind::Float;
  std::array<float, 4> value{0, 0, 0, 0};  // Float uses value[0]
  std::string texture;                     // Texture: an asset reference "bundle:name"
};

struct MaterialDesc {
  std::string shader;
  std::vector<MaterialProperty> properties;
};

struct AudioDesc {
  uint32_t channels = 0, frequency = 0, samples = 0;
  std::vector<uint8_t> data;
};

struct ObjectDesc {
  ObjectKind kind = ObjectKind::Text;
  std::string name;
  std::vector<NodeDesc> nodes;  // Template
  SpriteDesc sprite;            // Sprite
  TextureDesc texture;          // Texture
  MaterialDesc material;        // Material
  std::vector<uint8_t> bytes;   // Text; Font: the TTF/OTF file
  AudioDesc audio;              // Audio
};

struct BundleDesc {
  std::string name;                       // the bundle's own name, as listed ("ui/login.ab")
  uint32_t flags = 0;
  std::vector<std::string> dependencies;  // names of the bundles its objects refer to
  std::vector<ObjectDesc> objects;
};

// A file that is not a well-formed bundle.
class BundleFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<uint8_t> EncodeBundle(const BundleDesc& b);

// Reads a bundle from the stream: the preamble first (accepting short
// reads), then a rewind to 0 and the whole file through a buffer of
// `readBufferSize` bytes. Throws BundleFormatError on anything malformed;
// never reads past the length the stream reports.
BundleDesc DecodeBundle(engine::Stream& s, int readBufferSize = kReadBufferSize);

const char* ObjectKindName(ObjectKind k);

}  // namespace content
