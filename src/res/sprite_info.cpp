/*
 * Reads and writes the binary sprite index that maps sprite names to texture bundles, as counted
 * groups of one texture name and its sprite names.
 */
#include "res/sprite_info.h"

#include "res/binary_reader.h"

namespace Core {

// Passing the map of an earlier call lays one index over another.
std::shared_ptr<SpriteInfo::SpriteMap> SpriteInfo::LoadSpritesFromBinary(std::span<const uint8_t> data,
                                                                          std::shared_ptr<SpriteMap> spriteMap) {
  if (!spriteMap) spriteMap = std::make_shared<SpriteMap>();
  BinaryReader in(data, "sprite index");
  try {
    int32_t textures = in.I32();
    for (int32_t t = 0; t < textures; ++t) {
      std::string texture = in.String();
      int32_t sprites = in.I32();
      for (int32_t s = 0; s < sprites; ++s) {
        std::string name = in.String();
        (*spriteMap)[name] = std::make_shared<SpriteInfo>(texture, name);
      }
    }
  } catch (const BinaryReadError& e) {
    throw SpriteIndexError(e.what());
  }
  return spriteMap;
}

// Must write in the order the reader expects: one group "atlas" with sprites "a" and "b" becomes
// 1, "atlas", 2, "a", "b".
std::vector<uint8_t> EncodeSpriteIndex(const std::vector<SpriteGroup>& groups) {
  BinaryWriter w;
  w.I32(static_cast<int32_t>(groups.size()));
  for (const SpriteGroup& g : groups) {
    w.String(g.textureName);
    w.I32(static_cast<int32_t>(g.sprites.size()));
    for (const auto& s : g.sprites) w.String(s);
  }
  // A member of a local is not moved implicitly on return; without std::move the bytes would be
  // copied.
  return std::move(w.bytes);
}

}  // namespace Core
