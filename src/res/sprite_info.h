// The sprite index: for every sprite name, the texture bundle that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Core {

class SpriteInfo {
 public:
  using SpriteMap = std::unordered_map<std::string, std::shared_ptr<SpriteInfo>>;

  SpriteInfo(std::string textureName, std::string spriteName)
      : _TextureName(std::move(textureName)), _SpriteName(std::move(spriteName)) {}
  const std::string& TextureName() const { return _TextureName; }
  const std::string& SpriteName() const { return _SpriteName; }

  // Reads an index file into `spriteMap` (a new map when null) and answers
  // that map; later entries replace earlier ones of the same sprite name.
  // A file that ends early or holds a negative length throws
  // SpriteIndexError; the entries read until then stay in the map.
  static std::shared_ptr<SpriteMap> LoadSpritesFromBinary(std::span<const uint8_t> data,
                                                          std::shared_ptr<SpriteMap> spriteMap);

 private:
  std::string _TextureName;
  std::string _SpriteName;
};

class SpriteIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One texture group of an index file, for the writer.
struct SpriteGroup {
  std::string textureName;
  std::vector<std::string> sprites;
};
std::vector<uint8_t> EncodeSpriteIndex(const std::vector<SpriteGroup>& groups);

}  // namespace Core
