/*
 * Holds an RGBA image in memory and converts it from PNG or JPEG and to PNG. LoadImage picks a
 * decoder by the leading bytes, decodes into local storage and hands the result to SetPixels,
 * which checks it, replaces the old pixels and raises the version. The constructor, destructor,
 * SetPixels and SetMemoryArea together keep the bytes counted in MemoryStats equal to the size of
 * the pixel buffer.
 */
#include "platform/engine/texture.h"

#include <png.h>
#include <stdio.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace engine {

namespace {

constexpr int kMaxTextureSize = Texture2D::kMaxSize;

bool DecodePng(std::span<const uint8_t> data, int& w, int& h, std::vector<uint8_t>& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  // Checked before the buffer is allocated, so a header alone cannot ask for more than 16384 x
  // 16384 x 4 bytes (1 GiB).
  if (image.width < 1 || image.height < 1 || image.width > kMaxTextureSize || image.height > kMaxTextureSize) {
    png_image_free(&image);
    return false;
  }
  // Makes libpng convert palette, grey and 16-bit images to four 8-bit channels, so one layout
  // serves them all.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  out = std::move(px);
  return true;
}

struct JpegError {
  // Must stay the first member: JpegFail casts libjpeg's pointer to it back to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in
// DecodeJpeg.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Decodes into `out` (already sized by the caller through `prepare`); only
// plain C data lives across the longjmp.
bool DecodeJpeg(std::span<const uint8_t> data, int& w, int& h, std::vector<uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  // Assigned after setjmp and read after the jump; without volatile its value there would be
  // indeterminate.
  unsigned char* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width < 1 || cinfo.output_height < 1 || cinfo.output_width > kMaxTextureSize ||
      cinfo.output_height > kMaxTextureSize || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t width = cinfo.output_width, height = cinfo.output_height;
  // Fills every byte with 255, so alpha is already opaque and the loop below writes only R, G and
  // B.
  out.assign(width * height * 4, 255);
  row = static_cast<unsigned char*>(std::malloc(width * 3));
  while (cinfo.output_scanline < cinfo.output_height) {
    size_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    uint8_t* dst = out.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x) {
      dst[x * 4] = row[x * 3];
      dst[x * 4 + 1] = row[x * 3 + 1];
      dst[x * 4 + 2] = row[x * 3 + 2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return true;
}

}  // namespace

// The buffer is sized from the clamped members, not the arguments, so they must be initialised in
// this order. Create applies the upper limit.
Texture2D::Texture2D(int width, int height, std::string name)
    : Object(std::move(name)),
      width_(width < 1 ? 1 : width),
      height_(height < 1 ? 1 : height),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {
  MemoryStats::Add(area_, static_cast<int64_t>(pixels_.size()));
}

Texture2D::~Texture2D() { MemoryStats::Add(area_, -static_cast<int64_t>(pixels_.size())); }

// Moves the whole count from the old area to the new one; the destructor later subtracts from
// whichever area is set then.
void Texture2D::SetMemoryArea(MemoryArea area) {
  const auto bytes = static_cast<int64_t>(pixels_.size());
  MemoryStats::Add(area_, -bytes);
  area_ = area;
  MemoryStats::Add(area_, bytes);
}

std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, std::string name) {
  if (width > kMaxTextureSize) width = kMaxTextureSize;
  if (height > kMaxTextureSize) height = kMaxTextureSize;
  return std::shared_ptr<Texture2D>(new Texture2D(width, height, std::move(name)));
}

bool Texture2D::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
  if (width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  width_ = width;
  height_ = height;
  // Books only the difference, and must run before the move while both sizes are known: going from
  // 2 x 2 to 4 x 4 adds 64 - 16 = 48 bytes.
  MemoryStats::Add(area_, static_cast<int64_t>(rgba.size()) - static_cast<int64_t>(pixels_.size()));
  pixels_ = std::move(rgba);
  ++version_;
  return true;
}

// Coordinates outside the texture read the nearest edge pixel. Row 0 is the top one; at width 4,
// pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
Color Texture2D::GetPixel(int x, int y) const {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= width_) x = width_ - 1;
  if (y >= height_) y = height_ - 1;
  const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
  return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}

bool Texture2D::LoadImage(std::span<const uint8_t> data) {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  bool ok = false;
  if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0) ok = DecodePng(data, w, h, px);
  else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) ok = DecodeJpeg(data, w, h, px);
  if (!ok) return false;
  return SetPixels(w, h, std::move(px));
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second one writes, and the resize
  // trims to what was written. Failure of either gives an empty vector.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels_.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels_.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace engine
