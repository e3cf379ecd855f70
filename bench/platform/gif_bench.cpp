// Decoding a 100-frame 480 x 270 animation into composed canvases: our
// decoder against giflib's own DGifSlurp with the same composition written
// plainly.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "platform/gif/gif_decoder.h"
#include "platform/gif/gif_writer.h"
#include "support/ratio_main.h"

namespace {

// Measures how fast a GIF in memory becomes finished RGBA canvases. Animation() writes the test
// file once, with a mix of full frames, patches, transparency, disposal modes and interlacing, and
// both benchmarks decode those bytes. The decoder yields a composed canvas after each image, while
// the giflib version decodes all frames first and then applies disposal, backup and drawing
// itself. Both add up one canvas byte per frame, so the work can't be optimised away.
constexpr int kW = 480, kH = 270, kFrames = 100;

const std::vector<uint8_t>& Animation() {
  static const std::vector<uint8_t> bytes = [] {
    giftest::GifDesc s;
    s.width = kW;
    s.height = kH;
    for (int i = 0; i < 256; ++i)
      s.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 255)});
    s.loopCount = 0;
    uint32_t seed = 12345;
    for (int f = 0; f < kFrames; ++f) {
      giftest::FrameDesc fr;
      if (f % 3 == 0) {  // full frame
        fr = giftest::Frame(0, 0, kW, kH, [&](int x, int y) {
          // A gradient in steps of 8 plus random noise from 0 to 3. If x + y + f * 4 is 100, the
          // index lies between 48 and 51, and the highest possible is 251.
          seed = seed * 1664525 + 1013904223;
          return ((x + y + f * 4) / 16) * 8 % 256 + ((seed >> 28) & 3);
        });
        fr.disposal = 1;
      } else {  // a moving patch with transparent holes
        // The remainders keep the patch inside the canvas: frame 61 puts it at left 147, top 33.
        int w = 200, h = 120, left = (f * 7) % (kW - w), top = (f * 3) % (kH - h);
        // Index 0 is the transparent one. The pattern can also reach it through x * y + f, which
        // adds scattered holes to the regular ones.
        fr = giftest::Frame(left, top, w, h, [&](int x, int y) { return (x / 4 + y / 4) % 5 == 0 ? 0 : (x * y + f) % 256; });
        fr.transparent = 0;
        // Patches alternate between restoring what was there before (3) and clearing their area
        // (2), so both kinds of disposal are exercised.
        fr.disposal = f % 3 == 1 ? 3 : 2;
      }
      fr.delay = 4;
      fr.interlaced = f % 10 == 5;
      s.frames.push_back(std::move(fr));
    }
    return giftest::WriteGif(s);
  }();
  return bytes;
}

void BM_Decoder(benchmark::State& st) {
  const auto& data = Animation();
  gif::Decoder d;
  int64_t frames = 0;
  uint64_t sum = 0;
  for (auto _ : st) {
    d.Open(data);
    while (d.HasMore())
      if (d.Next() == gif::Token::Image) {
        // The red byte of the pixel at x = 200, y = 100, with four bytes per pixel.
        sum += d.Canvas()[(kW * 100 + 200) * 4];
        ++frames;
      }
    // A complete pass adds exactly 100 frames, so a remainder shows that the decoder stopped
    // early.
    if (frames % kFrames) st.SkipWithError(d.Error().c_str());
  }
  benchmark::DoNotOptimize(sum);
  st.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

struct Reader {
  const std::vector<uint8_t>* data;
  size_t pos;
};

// giflib's read callback. Near the end it copies only what is left and returns that count, so a
// request for 100 bytes with 30 remaining yields 30.
int ReadMem(GifFileType* g, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  size_t k = std::min<size_t>(n, r->data->size() - r->pos);
  std::memcpy(out, r->data->data() + r->pos, k);
  r->pos += k;
  return int(k);
}

// Slurp the whole file, then compose every frame with plain loops.
void BM_SlurpAndCompose(benchmark::State& st) {
  const auto& data = Animation();
  int64_t frames = 0;
  uint64_t sum = 0;
  std::vector<uint8_t> canvas, saved;
  for (auto _ : st) {
    Reader r{&data, 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, ReadMem, &err);
    if (!g || DGifSlurp(g) == GIF_ERROR) {
      st.SkipWithError("slurp failed");
      break;
    }
    canvas.assign(size_t(g->SWidth) * g->SHeight * 4, 0);
    // Zero width and height make the disposal loop do nothing for the first frame.
    int prevDisposal = 0, pl = 0, pt = 0, pw = 0, ph = 0;
    for (int i = 0; i < g->ImageCount; ++i) {
      const SavedImage& im = g->SavedImages[i];
      const GifImageDesc& desc = im.ImageDesc;
      // A transparent index of -1 matches no pixel, so a frame without a control block is drawn in
      // full.
      GraphicsControlBlock gcb{0, false, 0, -1};
      DGifSavedExtensionToGCB(g, i, &gcb);
      // Dispose of the previous frame.
      for (int y = pt; y < pt + ph; ++y)
        for (int x = pl; x < pl + pw; ++x) {
          uint8_t* px = &canvas[(size_t(y) * g->SWidth + x) * 4];
          // Clearing means transparent black here, not the file's background colour. saved holds
          // just the patch, so it is indexed from the patch's own corner.
          if (prevDisposal == DISPOSE_BACKGROUND) std::memset(px, 0, 4);
          else if (prevDisposal == DISPOSE_PREVIOUS) std::memcpy(px, &saved[(size_t(y - pt) * pw + (x - pl)) * 4], 4);
        }
      // Must come after the previous frame's disposal and before this one is drawn. Earlier it
      // would save pixels about to be removed, later it would save the frame itself.
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        saved.resize(size_t(desc.Width) * desc.Height * 4);
        for (int y = 0; y < desc.Height; ++y)
          std::memcpy(&saved[size_t(y) * desc.Width * 4], &canvas[(size_t(desc.Top + y) * g->SWidth + desc.Left) * 4],
                      size_t(desc.Width) * 4);
      }
      // A frame's own palette takes precedence over the global one.
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
      for (int y = 0; y < desc.Height; ++y)
        for (int x = 0; x < desc.Width; ++x) {
          int k = im.RasterBits[size_t(y) * desc.Width + x];
          // Skipped pixels keep what earlier frames left on the canvas.
          if (k == gcb.TransparentColor) continue;
          uint8_t* px = &canvas[(size_t(desc.Top + y) * g->SWidth + desc.Left + x) * 4];
          const GifColorType& c = map->Colors[k];
          px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
        }
      // Remembered because a frame's disposal happens only when the next one arrives.
      prevDisposal = gcb.DisposalMode, pl = desc.Left, pt = desc.Top, pw = desc.Width, ph = desc.Height;
      sum += canvas[(kW * 100 + 200) * 4];
      ++frames;
    }
    DGifCloseFile(g, &err);
  }
  benchmark::DoNotOptimize(sum);
  st.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlurpAndCompose)->Unit(benchmark::kMillisecond);

}  // namespace

GC_BENCH_RATIOS({{"BM_Decoder", "BM_SlurpAndCompose", "real_time"}});
