// The GIF decoder against files written with giflib's encoder, and against
// the same files coalesced independently by ImageMagick's convert.
#include "platform/gif/gif_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gif/gif_writer.h"

namespace {

using giftest::Frame;
using giftest::FrameDesc;
using giftest::GifDesc;

// A colour's position is the index the frames use: 1 is red, 2 green, 3 blue. The size of eight
// satisfies the power of two a global table needs, and the corrupt-record case below computes a
// byte offset from it, so adding entries would move that offset.
const std::vector<giftest::Rgb> kPalette = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                            {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {200, 200, 200}};

// A 3-frame animation whose middle frame, smaller and at an offset, uses
// the given disposal; its index 0 is transparent.
GifDesc Disposing(int disposal) {
  GifDesc s{20, 16, kPalette, 0, -1, {}};
  // An opaque base of red and green blocks, 5 x 4 pixels each. Canvas (3, 2) and (4, 2) lie in the
  // first block, which is red, and (12, 2) is red as well: 12 / 5 + 2 / 4 = 2 is even and gives
  // index 1. The pixel checks further down rely on these spots.
  s.frames.push_back(Frame(0, 0, 20, 16, [](int x, int y) { return 1 + (x / 5 + y / 4) % 2; }));
  // The pattern gets coordinates relative to the frame, not to the canvas. Canvas (3, 2) is local
  // (0, 0), whose sum 0 gives the transparent index; canvas (4, 2) is local (1, 0) and gets 3,
  // blue. The frame covers columns 3 to 11 and rows 2 to 8.
  FrameDesc mid = Frame(3, 2, 9, 7, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 3; });
  mid.disposal = disposal;
  mid.transparent = 0;
  s.frames.push_back(mid);
  // Covers columns 6 to 15 and rows 5 to 13: it overlaps the middle frame but leaves (4, 2) alone,
  // so the third image shows there just what the middle frame's disposal left.
  FrameDesc last = Frame(6, 5, 10, 9, [](int x, int) { return x % 2 ? 4 : 0; });
  last.transparent = 0;
  s.frames.push_back(last);
  return s;
}

struct Case {
  const char* name;
  GifDesc desc;
};

std::vector<Case> Cases() {
  std::vector<Case> out;
  out.push_back({"unspecified", Disposing(0)});
  out.push_back({"do_not_dispose", Disposing(1)});
  out.push_back({"restore_background", Disposing(2)});
  out.push_back({"restore_previous", Disposing(3)});
  {
    GifDesc s = Disposing(1);
    // Four entries are enough because the middle frame uses only indices 0 and 3. Index 3 now
    // means (250, 128, 3) instead of the global blue, and the last frame, which has no local
    // table, must go back to the global one.
    s.frames[1].localPalette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {250, 128, 3}};
    out.push_back({"local_colour_table", s});
  }
  {
    // The height of 21 is no multiple of 8, so the four interlace passes differ in length: rows 0,
    // 8, 16, then 4, 12, 20, then five rows from 2 in steps of 4, then the ten odd ones.
    GifDesc s{13, 21, kPalette, 0, -1, {}};
    FrameDesc f = Frame(0, 0, 13, 21, [](int x, int y) { return (x * 3 + y * 5) % 8; });
    f.interlaced = true;
    s.frames.push_back(f);
    // Passes count rows from the frame's own top. With the frame at row 1, its first pass of rows
    // 0, 8 and 16 must land on canvas rows 1, 9 and 17.
    FrameDesc g = Frame(2, 1, 7, 19, [](int x, int y) { return (x + 2 * y) % 4 == 0 ? 7 : 2; });
    g.interlaced = true;
    g.transparent = 2;
    s.frames.push_back(g);
    out.push_back({"interlaced", s});
  }
  {
    // Restore-to-previous on the first frame goes back to the empty canvas;
    // the next frame covers only part of it. (The unused transparent index
    // makes ImageMagick's empty canvas transparent too; without one it
    // starts opaque.)
    GifDesc s{10, 10, kPalette, 0, -1, {}};
    FrameDesc a = Frame(0, 0, 10, 10, [](int, int) { return 5; });
    a.disposal = 3;
    a.transparent = 7;
    s.frames.push_back(a);
    s.frames.push_back(Frame(4, 4, 3, 3, [](int, int) { return 6; }));
    out.push_back({"first_frame_restores_previous", s});
  }
  return out;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  // A file that cannot be opened reads as empty instead of throwing, so a caller notices it by the
  // size.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// The frames as ImageMagick coalesces them, concatenated.
std::vector<uint8_t> CoalescedByImageMagick(const std::vector<uint8_t>& gifBytes) {
  // The process id keeps test processes running side by side out of each other's files. Within one
  // process the calls share the directory one after another, as each removes it before returning.
  auto dir = std::filesystem::temp_directory_path() / ("gc_gif_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto in = dir / "in.gif", out = dir / "out.rgba";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before convert reads it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(gifBytes.data()), gifBytes.size());
  // Coalescing turns every frame into a full canvas, and the rgba format is raw, without a header.
  // At depth 8 each pixel takes four bytes, so frame f starts at f * width * height * 4 in the
  // output.
  std::string cmd = "convert '" + in.string() + "' -coalesce -depth 8 'rgba:" + out.string() + "'";
  int rc = std::system(cmd.c_str());
  // A failed run gives an empty result, which the caller's size assertion turns into a test
  // failure.
  auto bytes = rc == 0 ? ReadFile(out) : std::vector<uint8_t>{};
  std::filesystem::remove_all(dir);
  return bytes;
}

TEST(GifDecoder, FramesMatchImageMagickCoalescing) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed; the comparison is skipped";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto bytes = giftest::WriteGif(c.desc);
    gif::Animation a = gif::DecodeAll(bytes);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.frames.size(), c.desc.frames.size());
    auto ref = CoalescedByImageMagick(bytes);
    const size_t frameBytes = static_cast<size_t>(a.width) * a.height * 4;
    // Must stop the test on a mismatch: the loop below computes its pointers into ref from the
    // frame count and size without further checks.
    ASSERT_EQ(ref.size(), frameBytes * a.frames.size());
    for (size_t f = 0; f < a.frames.size(); ++f) {
      const uint8_t* want = ref.data() + f * frameBytes;
      const uint8_t* got = a.frames[f].rgba.data();
      // Reporting ends after five wrong pixels in a frame, so that one shifted row does not flood
      // the log.
      int bad = 0;
      for (size_t p = 0; p < frameBytes && bad < 5; p += 4) {
        // Fully transparent pixels match whatever colour they carry.
        bool same = got[p + 3] == want[p + 3] && (want[p + 3] == 0 || std::equal(got + p, got + p + 3, want + p));
        if (!same) {
          ++bad;
          // p counts bytes, so p / 4 is the pixel number. On a canvas 20 wide, p = 176 is pixel
          // 44, reported as (4, 2).
          ADD_FAILURE() << "frame " << f << " pixel (" << (p / 4) % a.width << ", " << (p / 4) / a.width << "): got "
                        << int(got[p]) << "," << int(got[p + 1]) << "," << int(got[p + 2]) << "," << int(got[p + 3])
                        << " want " << int(want[p]) << "," << int(want[p + 1]) << "," << int(want[p + 2]) << ","
                        << int(want[p + 3]);
        }
      }
    }
  }
}

// Packs a pixel as 0xRRGGBBAA, so opaque red reads 0xff0000ff and a cleared pixel 0. The caller
// must keep x and y inside the canvas; nothing is checked here.
uint32_t Pixel(std::span<const uint8_t> canvas, int width, int x, int y) {
  const uint8_t* p = &canvas[(static_cast<size_t>(y) * width + x) * 4];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(GifDecoder, DisposalTransparencyAndOffsetsOnTheCanvas) {
  // Checked pixel by pixel where ImageMagick is not needed: the frame below
  // shows through transparent pixels; what each disposal leaves under the
  // third frame at (4, 2), a spot the middle frame drew and the last does not.
  const uint32_t red = 0xff0000ff, blue = 0x0000ffff, none = 0;
  // Under the blue pixel of the middle frame lies the red of the first. Disposals 0 and 1 leave
  // the blue, 2 clears to transparent rather than to the red beneath, and 3 brings the red back.
  struct Want {
    int disposal;
    uint32_t afterMiddleDisposed;
  } table[] = {{0, blue}, {1, blue}, {2, none}, {3, red}};
  for (auto [disposal, want] : table) {
    SCOPED_TRACE(disposal);
    auto bytes = giftest::WriteGif(Disposing(disposal));
    gif::Decoder d;
    ASSERT_TRUE(d.Open(bytes));
    std::vector<gif::Token> tokens;
    std::vector<uint32_t> at42;  // (4, 2) per image
    const uint8_t* canvas = nullptr;
    while (d.HasMore()) {
      tokens.push_back(d.Next());
      if (tokens.back() != gif::Token::Image) continue;
      if (!canvas) canvas = d.Canvas().data();
      EXPECT_EQ(d.Canvas().data(), canvas) << "the canvas is composed in place";
      // Read at once, because the next image is composed over the same buffer.
      at42.push_back(Pixel(d.Canvas(), d.Width(), 4, 2));
      // Index 1 is the middle frame, the one that carries the disposal, transparency and offset
      // being tested.
      if (d.Frame().index == 1) {
        EXPECT_EQ(Pixel(d.Canvas(), d.Width(), 3, 2), red) << "transparent index 0 shows the frame below";
        // The frame starts at column 3 and is 9 wide, so column 12 is the first one to its right.
        EXPECT_EQ(Pixel(d.Canvas(), d.Width(), 12, 2), red) << "outside the frame";
        EXPECT_EQ(d.Frame().disposal, static_cast<gif::Disposal>(disposal));
        EXPECT_EQ(d.Frame().left, 3);
        EXPECT_EQ(d.Frame().width, 9);
      }
    }
    ASSERT_EQ(at42.size(), 3u);
    EXPECT_EQ(at42[0], red);
    // Still blue whatever the disposal: it takes effect after the frame has been shown, so its
    // result is first seen in the third image.
    EXPECT_EQ(at42[1], blue);
    EXPECT_EQ(at42[2], want);
    // The end is delivered as a token of its own before HasMore() turns false.
    EXPECT_EQ(tokens.back(), gif::Token::End);
    EXPECT_TRUE(d.Error().empty());
  }
}

TEST(GifDecoder, TokensDelaysCommentsAndLoopCount) {
  GifDesc s{4, 3, kPalette, 0, -1, {}};
  s.loopCount = 0;
  FrameDesc a = Frame(0, 0, 4, 3, [](int, int) { return 1; });
  a.delay = 7;
  a.commentsBefore = {"made in a test"};
  FrameDesc b = Frame(1, 1, 2, 2, [](int, int) { return 2; });
  b.delay = 250;
  b.commentsBefore = {"second", "third"};
  FrameDesc c = Frame(0, 0, 1, 1, [](int, int) { return 3; });
  // Without a control block the frame has no delay of its own. The expected 0 below shows that the
  // 250 of the frame before must not carry over.
  c.controlBlock = false;
  s.frames = {a, b, c};

  gif::Decoder d;
  ASSERT_TRUE(d.Open(giftest::WriteGif(s)));
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(d.Height(), 3);
  std::vector<std::string> seen;
  std::vector<int> delays;
  while (d.HasMore()) {
    switch (d.Next()) {
      case gif::Token::Image:
        seen.push_back("image");
        delays.push_back(d.Frame().delayCentiseconds);
        break;
      case gif::Token::Comment: seen.push_back(d.Comment()); break;
      // FAIL returns from the test, so a decoding error also ends the loop.
      case gif::Token::Error: FAIL() << d.Error();
      default: break;
    }
  }
  // Each comment is a token of its own, delivered in file order, so both comments of the second
  // frame come before its image.
  EXPECT_EQ(seen, (std::vector<std::string>{"made in a test", "image", "second", "third", "image", "image"}));
  EXPECT_EQ(delays, (std::vector<int>{7, 250, 0}));
  EXPECT_EQ(d.LoopCount(), 0);
  EXPECT_EQ(d.ImageCount(), 3);

  auto all = gif::DecodeAll(giftest::WriteGif(s));
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_DOUBLE_EQ(all.frames[1].info.DelaySeconds(), 2.5);
  EXPECT_EQ(all.comments.size(), 3u);
  EXPECT_EQ(all.loopCount, 0);
  s.loopCount = 3;
  EXPECT_EQ(gif::DecodeAll(giftest::WriteGif(s)).loopCount, 3);
  // At -1 the writer leaves the loop extension out, and the decoder must report that apart from 0,
  // which is written to the file as a count.
  s.loopCount = -1;
  EXPECT_EQ(gif::DecodeAll(giftest::WriteGif(s)).loopCount, -1);
}

TEST(GifDecoder, AFrameReachingPastTheCanvasIsClipped) {
  GifDesc s{6, 5, kPalette, 0, -1, {}};
  s.frames.push_back(Frame(0, 0, 6, 5, [](int, int) { return 1; }));
  // Spans columns 4 to 8 and rows 3 to 6 of a 6 x 5 canvas, so only the four pixels in columns 4
  // and 5 of rows 3 and 4 are visible. (5, 4) is the last of them, and (3, 4) lies just left of
  // the frame and must keep the first frame's red.
  s.frames.push_back(Frame(4, 3, 5, 4, [](int, int) { return 3; }));
  auto a = gif::DecodeAll(giftest::WriteGif(s));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(Pixel(a.frames[1].rgba, 6, 5, 4), 0x0000ffffu);
  EXPECT_EQ(Pixel(a.frames[1].rgba, 6, 3, 4), 0xff0000ffu);
}

TEST(GifDecoder, AMissingTrailerAfterTheLastImageIsAccepted) {
  GifDesc s = Disposing(0);
  // Only the final ';' is dropped; the last image's data stays whole, unlike in the truncation
  // cases of the next test.
  s.trailer = false;
  auto a = gif::DecodeAll(giftest::WriteGif(s));
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.frames.size(), 3u);
}

TEST(GifDecoder, TruncatedCorruptAndHostileInputsAreErrors) {
  const auto good = giftest::WriteGif(Disposing(3));
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  std::vector<uint8_t> bigCanvas = good;
  // The six signature bytes are followed by width and height, two bytes each with the low byte
  // first, so bytes 6 to 9 hold the canvas size.
  bigCanvas[6] = bigCanvas[7] = bigCanvas[8] = bigCanvas[9] = 0xff;  // 65535 x 65535
  std::vector<uint8_t> zeroCanvas = good;
  zeroCanvas[6] = zeroCanvas[7] = 0;
  std::vector<uint8_t> badRecord = good;
  // The header takes 13 bytes, 6 of signature and 7 of screen description, and the table 3 * 8, so
  // the first record starts at byte 37. Records begin with ',', '!' or ';', and 0x55 is none of
  // them.
  badRecord[13 + 3 * 8] = 0x55;  // the first record after the global colour table
  // A 1 x 1 image without any colour table (giflib's encoder refuses to write one).
  std::vector<uint8_t> noTable = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0,
                                  1,   0,   1,   0,   0,   2,   2, 0x44, 0x01, 0, ';'};
  std::string text = "GIF89a but not really an image at all";
  // The needle is a part of the expected message, so the rest of the wording may change freely.
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* needle;
  } table[] = {
      {"empty", {}, "not a GIF"},
      {"garbage", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, "not a GIF"},
      {"header only", cut(10), "header"},
      {"cut in the first image", cut(good.size() / 3), "ends early"},
      {"cut in the last image", cut(good.size() - 6), "ends early"},
      {"text with a GIF signature", std::vector<uint8_t>(text.begin(), text.end()), "GIF"},
      {"unknown record", badRecord, "corrupt"},
      {"huge canvas", bigCanvas, "larger than the decoder accepts"},
      {"empty canvas", zeroCanvas, "canvas is empty"},
      {"no colour table", noTable, "no colour table"},
      {"no image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, "the file has no image"},
  };
  for (auto& b : table) {
    SCOPED_TRACE(b.name);
    auto a = gif::DecodeAll(b.bytes);
    EXPECT_FALSE(a.ok);
    // DecodeAll gives all frames or none: even the file cut in its last image, where two images
    // are intact, must return an empty list.
    EXPECT_TRUE(a.frames.empty());
    EXPECT_NE(a.error.find(b.needle), std::string::npos) << a.error;
  }

  // Step by step, the images before the cut arrive, then the error; the
  // decoder stays failed.
  gif::Decoder d;
  // Six bytes less removes the trailer, the terminator of the last image's data and four bytes of
  // that data, so the first two images stay whole.
  ASSERT_TRUE(d.Open(cut(good.size() - 6)));
  int images = 0;
  gif::Token t;
  while ((t = d.Next()) == gif::Token::Image || t == gif::Token::Other) images += t == gif::Token::Image;
  EXPECT_EQ(t, gif::Token::Error);
  EXPECT_EQ(images, 2);
  EXPECT_FALSE(d.HasMore());
  // Called although HasMore() is false, to show that a failed decoder repeats the error instead of
  // resuming.
  EXPECT_EQ(d.Next(), gif::Token::Error);
}

TEST(GifDecoder, HostileSizesAreRefusedAtOpenBeforeAnyPixel) {
  // Frames of 1 x 1 that would each be kept as a whole canvas.
  auto tinyFrames = [](int side, int count) {
    GifDesc s{side, side, kPalette, 0, -1, {}};
    // The remainder keeps every pixel on the canvas, so size and count alone are the reason for
    // refusal. One 2048 x 2048 canvas takes 16777216 bytes, and 200 of them are far beyond the
    // 268435456 allowed; on 8192 x 8192 a single canvas already takes that much.
    for (int i = 0; i < count; ++i) s.frames.push_back(Frame(i % side, 0, 1, 1, [](int, int) { return 1; }));
    return giftest::WriteGif(s);
  };
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* needle;
  } table[] = {
      {"200 frames on 2048 x 2048", tinyFrames(2048, 200), "200 frames of 2048 x 2048 need"},
      {"100 frames on 8192 x 8192", tinyFrames(8192, 100), "more than the 268435456 allowed"},
      {"65535 x 65535 on 16 x 16", giftest::ClaimingGif(16, 16, 65535, 65535), "larger than the canvas of 16 x 16"},
      {"17 x 16 on 16 x 16", giftest::ClaimingGif(16, 16, 17, 16), "image 0 of 17 x 16 pixels"},
      {"65535 x 1 on 256 x 255", giftest::ClaimingGif(256, 255, 65535, 1), "larger than the canvas"},
  };
  for (auto& b : table) {
    SCOPED_TRACE(b.name);
    // The files themselves are tiny; what is refused is the memory their claims would need.
    EXPECT_LT(b.bytes.size(), 6000u);
    gif::Decoder d;
    EXPECT_FALSE(d.Open(b.bytes));
    EXPECT_NE(d.Error().find(b.needle), std::string::npos) << d.Error();
    EXPECT_EQ(d.Canvas().size(), 0u) << "refused before the canvas is made";
    EXPECT_FALSE(d.HasMore());
  }
  // The budget counts each frame's canvas and its bookkeeping, and the
  // decoder's canvas.
  auto bytes = giftest::WriteGif(Disposing(0));  // 3 frames of 20 x 16
  gif::Limits limits;
  // Four canvases of 20 * 16 * 4 = 1280 bytes, three for the kept frames and one for the decoder,
  // make 5120 bytes, plus three times the bookkeeping. The limit is inclusive: this exact sum
  // passes, and one byte less is refused.
  limits.maxTotalBytes = 4 * 20 * 16 * 4 + 3 * gif::kFrameBookkeeping;
  EXPECT_TRUE(gif::DecodeAll(bytes, limits).ok);
  --limits.maxTotalBytes;
  EXPECT_NE(gif::DecodeAll(bytes, limits).error.find("3 frames of 20 x 16"), std::string::npos);
  limits.maxCanvasPixels = 20 * 16 - 1;
  EXPECT_FALSE(gif::DecodeAll(bytes, limits).ok);
  // A frame no larger than the canvas may lie partly or wholly off it.
  GifDesc off{8, 8, kPalette, 0, -1, {}};
  off.frames.push_back(Frame(0, 0, 8, 8, [](int, int) { return 1; }));
  // Lies wholly off the canvas, so it draws nothing and its image must equal the one before. The
  // next frame overlaps the canvas in the 2 x 2 corner from (6, 6).
  off.frames.push_back(Frame(60000, 60000, 8, 8, [](int, int) { return 2; }));
  off.frames.push_back(Frame(6, 6, 8, 8, [](int, int) { return 3; }));
  auto a = gif::DecodeAll(giftest::WriteGif(off));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.frames[1].rgba, a.frames[0].rgba);
  EXPECT_EQ(Pixel(a.frames[2].rgba, 8, 7, 7), 0x0000ffffu);
}

TEST(GifDecoder, SlicedDecodingGivesTheSameFramesWithinItsBudget) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto bytes = giftest::WriteGif(c.desc);
    gif::Animation whole = gif::DecodeAll(bytes);
    ASSERT_TRUE(whole.ok) << whole.error;
    gif::Decoder d;
    ASSERT_TRUE(d.Open(bytes));
    EXPECT_EQ(d.TotalImages(), static_cast<int>(c.desc.frames.size()));
    std::vector<std::vector<uint8_t>> frames;
    int pendings = 0;
    int64_t spent = 0;
    for (;;) {
      // Each call goes on for one row past a spent budget at most, besides
      // the record and the disposal it starts with.
      int64_t budget = 9;
      // The call lowers the budget by the work it did and may take it below zero, so 9 minus the
      // remainder is the cost of this call.
      gif::Token t = d.Next(budget);
      spent += 9 - budget;
      EXPECT_GE(budget, -(c.desc.width + gif::kRecordWork + 2 * c.desc.width * c.desc.height));
      if (t == gif::Token::Pending) ++pendings;
      // Copied out, because the decoder goes on composing in the same canvas.
      if (t == gif::Token::Image) frames.emplace_back(d.Canvas().begin(), d.Canvas().end());
      if (t == gif::Token::End || t == gif::Token::Error) break;
    }
    EXPECT_TRUE(d.Error().empty()) << d.Error();
    // The first frame of each case has far more than 9 pixels, so decoding has to pause at least
    // once.
    EXPECT_GT(pendings, 0);
    ASSERT_EQ(frames.size(), whole.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], whole.frames[i].rgba) << "frame " << i;
    int64_t pixels = 0;
    for (auto& f : c.desc.frames) pixels += int64_t{f.width} * f.height;
    // Every frame pixel must be charged, at least once. For the three-frame cases that is 320 + 63
    // + 90 = 473.
    EXPECT_GE(spent, pixels);
    // The upper bound grows with the pixels, not with the number of pauses, so resuming must not
    // start an image over.
    EXPECT_LE(spent, 3 * pixels + 64 * gif::kRecordWork);
  }
}

}  // namespace
