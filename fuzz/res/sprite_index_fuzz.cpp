// The sprite-index reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "res/sprite_info.h"

// Feeds the raw bytes to the binary loader, accepts SpriteIndexError as the only failure, and
// traps if an entry is null or its SpriteName differs from its key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto map = std::make_shared<Core::SpriteInfo::SpriteMap>();
  try {
    Core::SpriteInfo::LoadSpritesFromBinary(std::span<const uint8_t>(data, size), map);
  } catch (const Core::SpriteIndexError&) {
  }
  for (auto& [name, info] : *map)
    if (!info || info->SpriteName() != name) __builtin_trap();
  return 0;
}
