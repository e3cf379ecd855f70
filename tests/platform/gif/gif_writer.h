// Writes GIF files with giflib's encoder, for tests and benchmarks.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace giftest {

// Builds GIF files in memory from plain descriptions. WriteGif hands a GifDesc to giflib's
// encoder, whose write callback appends the encoded bytes to the vector that is returned. Frames
// are written in list order, each with its comments, control block, image descriptor and rows, and
// an encoder error closes the handle and throws. Frame makes a FrameDesc by calling a function for
// each pixel.
struct Rgb {
  uint8_t r, g, b;
};

struct FrameDesc {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height, rows from the top
  int disposal = 0;
  int transparent = -1;
  int delay = 0;  // centiseconds
  std::vector<Rgb> localPalette;  // empty: the global one
  bool interlaced = false;
  bool controlBlock = true;  // write a graphic control extension
  std::vector<std::string> commentsBefore;
};

struct GifDesc {
  int width = 0, height = 0;
  std::vector<Rgb> palette;  // global; a power of two, 2..256 entries
  int background = 0;
  int loopCount = -1;  // -1: no loop extension
  std::vector<FrameDesc> frames;
  bool trailer = true;
};

// GifMakeMapObject copies the colours, so the caller frees the result; it returns null unless the
// count is a power of two.
inline ColorMapObject* MakeMap(const std::vector<Rgb>& p) {
  std::vector<GifColorType> c;
  for (auto& e : p) c.push_back({e.r, e.g, e.b});
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

inline std::vector<uint8_t> WriteGif(const GifDesc& desc) {
  std::vector<uint8_t> out;
  int err = 0;
  // giflib takes a plain function pointer, so the lambda captures nothing and finds the vector
  // through UserData. Returning n reports the whole chunk as written.
  GifFileType* g = EGifOpen(&out, [](GifFileType* f, const GifByteType* d, int n) {
    auto* o = static_cast<std::vector<uint8_t>*>(f->UserData);
    o->insert(o->end(), d, d + n);
    return n;
  }, &err);
  if (!g) throw std::runtime_error("EGifOpen failed");
  auto check = [&](int rc) {
    if (rc == GIF_ERROR) {
      // The message is copied first because closing the file frees g.
      std::string msg = GifErrorString(g->Error);
      EGifCloseFile(g, &err);
      throw std::runtime_error("giflib encoder: " + msg);
    }
  };
  // Extensions belong to GIF89a, and the version goes out with the screen descriptor, so it is set
  // before that call.
  EGifSetGifVersion(g, true);
  ColorMapObject* global = desc.palette.empty() ? nullptr : MakeMap(desc.palette);
  check(EGifPutScreenDesc(g, desc.width, desc.height, 8, desc.background, global));
  GifFreeMapObject(global);
  if (desc.loopCount >= 0) {
    check(EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(g, 11, "NETSCAPE2.0"));
    // The loop count is stored low byte first: 300 becomes 44, 1.
    uint8_t sub[3] = {1, static_cast<uint8_t>(desc.loopCount & 0xff), static_cast<uint8_t>(desc.loopCount >> 8)};
    check(EGifPutExtensionBlock(g, 3, sub));
    check(EGifPutExtensionTrailer(g));
  }
  for (const FrameDesc& f : desc.frames) {
    for (auto& c : f.commentsBefore) check(EGifPutComment(g, c.c_str()));
    if (f.controlBlock) {
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      check(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext));
    }
    ColorMapObject* local = f.localPalette.empty() ? nullptr : MakeMap(f.localPalette);
    if (!local && g->Image.ColorMap) {
      // giflib 5.2's encoder drops the previous frame's table here without freeing it.
      GifFreeMapObject(g->Image.ColorMap);
      g->Image.ColorMap = nullptr;
    }
    // The result is kept so that the local map is freed before check can throw.
    int rc = EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlaced, local);
    GifFreeMapObject(local);
    check(rc);
    std::vector<GifPixelType> row(f.width);
    // Interlaced rows go out in four passes: a height of 10 gives 0, 8, then 4, then 2, 6, then 1,
    // 3, 5, 7, 9. Other frames run only the last pass, from row 0 in steps of 1.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = f.interlaced ? 0 : 3; pass < 4; ++pass)
      for (int y = f.interlaced ? kStart[pass] : 0; y < f.height; y += f.interlaced ? kStep[pass] : 1) {
        for (int x = 0; x < f.width; ++x) row[x] = f.indices[static_cast<size_t>(y) * f.width + x];
        check(EGifPutLine(g, row.data(), f.width));
      }
  }
  if (EGifCloseFile(g, &err) == GIF_ERROR) throw std::runtime_error("EGifCloseFile failed");
  // The trailer is the single byte ';', so removing it leaves a file that ends after its last
  // block.
  if (!desc.trailer && !out.empty() && out.back() == ';') out.pop_back();
  return out;
}

// A frame of one colour index, or of a pattern from f(x, y).
template <class F>
FrameDesc Frame(int left, int top, int w, int h, F f) {
  FrameDesc s;
  s.left = left, s.top = top, s.width = w, s.height = h;
  s.indices.resize(static_cast<size_t>(w) * h);
  // f gets coordinates within the frame, without left and top added.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.indices[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y));
  return s;
}

// A GIF whose one image descriptor claims `frameW` x `frameH` pixels on a
// `canvasW` x `canvasH` canvas, written by hand: its pixel data is a single
// code, so the file is tiny whatever it claims (and fails if decoded).
inline std::vector<uint8_t> ClaimingGif(int canvasW, int canvasH, int frameW, int frameH) {
  auto le = [](int v) { return std::vector<uint8_t>{uint8_t(v & 0xff), uint8_t(v >> 8)}; };
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto put = [&](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  put(le(canvasW)), put(le(canvasH)), put({0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a 2-colour table
  put({','}), put(le(0)), put(le(0)), put(le(frameW)), put(le(frameH)), put({0});
  put({2, 2, 0x4c, 0x01, 0, ';'});
  return out;
}

}  // namespace giftest
