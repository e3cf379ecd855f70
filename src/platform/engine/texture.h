// Textures: an RGBA image of 8 bits per channel, rows from the top, with
// PNG and JPEG decoding and PNG encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/memory_stats.h"
#include "platform/engine/object.h"

namespace engine {

class Texture2D : public Object {
 public:
  // The largest side of a texture.
  static constexpr int kMaxSize = 16384;
  // A width x height texture of transparent black (sizes below 1 become 1,
  // above kMaxSize kMaxSize).
  static std::shared_ptr<Texture2D> Create(int width, int height, std::string name = {});
  ~Texture2D() override;
  std::string TypeName() const override { return "Texture2D"; }
  // Where its pixels count (memory_stats.h): textures, unless its owner says otherwise.
  void SetMemoryArea(MemoryArea area);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // width * height * 4 bytes, R G B A.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  // Replaces size and pixels; false (texture unchanged) when the pixel count
  // does not match or a side is outside 1..kMaxSize.
  bool SetPixels(int width, int height, std::vector<uint8_t> rgba);
  Color GetPixel(int x, int y) const;
  // Counts changes of the pixels (SetPixels, LoadImage), so that a renderer
  // knows when to upload the texture again.
  uint64_t Version() const { return version_; }

  // Decodes PNG or JPEG bytes and takes the image's own size. False, texture
  // unchanged, for anything else or a damaged image.
  bool LoadImage(std::span<const uint8_t> data);
  // The texture as a PNG file.
  std::vector<uint8_t> EncodeToPNG() const;

 protected:
  Texture2D(int width, int height, std::string name);

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 1;
  MemoryArea area_ = MemoryArea::Textures;
};

}  // namespace engine
