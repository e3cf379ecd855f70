// GIF decoding: the file's tokens one by one, each image composed onto the
// whole canvas (logical screen) as 8-bit RGBA with the previous frame's
// disposal and this frame's transparency applied, as a viewer shows it.
//
//   gif::Decoder d;
//   if (!d.Open(std::move(bytes))) return fail(d.Error());
//   while (d.HasMore()) {
//     switch (d.Next()) {
//       case gif::Token::Image: show(d.Canvas(), d.Width(), d.Height()); break;
//       case gif::Token::Comment: log(d.Comment()); break;
//       case gif::Token::Error: return fail(d.Error());
//       default: break;
//     }
//   }
//
// Nothing throws; every failure is Token::Error (or false from Open) with a
// message. Memory is bounded by the canvas: one canvas, one saved rectangle
// for "restore to previous", one row of indices, all reused frame to frame.
//
// Open walks the file's records once without decoding a pixel, so a file is
// refused before any work when a frame holds more pixels than the canvas or
// its frames would together need more than Limits::maxTotalBytes. The work of
// every token is bounded by the canvas: Next(budget) decodes in slices of
// about `budget` work units (a player decodes a little each frame).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct GifImageDesc;  // giflib's

namespace gif {

// What happens to a frame's rectangle before the next frame is drawn.
enum class Disposal : uint8_t {
  Unspecified = 0,        // left in place, like DoNotDispose
  DoNotDispose = 1,
  RestoreBackground = 2,  // cleared to transparent
  RestorePrevious = 3,    // back to the canvas as it was before the frame
};

enum class Token : uint8_t {
  Image,    // Canvas() holds the composed frame, Frame() describes it
  Comment,  // Comment() holds the text
  Other,    // any other extension, skipped
  Pending,  // Next(budget) only: the budget ran out inside an image; call again
  End,      // the trailer (or the end of the data after the last image)
  Error,    // Error() says what went wrong; the decoder stays failed
};

struct FrameInfo {
  int index = 0;                 // 0-based among the images
  int left = 0, top = 0;         // the frame's rectangle on the canvas, as stored
  int width = 0, height = 0;
  Disposal disposal = Disposal::Unspecified;
  int delayCentiseconds = 0;     // as stored
  int transparentIndex = -1;     // -1 for none
  bool interlaced = false;
  bool localColorTable = false;
  double DelaySeconds() const { return delayCentiseconds / 100.0; }
};

struct Limits {
  // Canvases larger than this many pixels are refused at Open.
  int64_t maxCanvasPixels = int64_t{8192} * 8192;
  // Open refuses a file whose images, each kept as a canvas-size RGBA frame
  // plus kFrameBookkeeping bytes, would with the decoder's own canvas need
  // more than this: a budget a phone can hold.
  int64_t maxTotalBytes = int64_t{256} << 20;
};

// What each kept frame is charged beyond its pixels (the texture and list
// entry that hold it), so that a huge count of tiny frames is bounded too.
inline constexpr int64_t kFrameBookkeeping = 1024;
// The work of reading one record (besides its pixels and bytes).
inline constexpr int64_t kRecordWork = 64;

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Takes the file's bytes (move them in to spare a copy), reads the header
  // and walks the records. False (with Error()) for anything that is not a
  // GIF, a refused canvas, a frame with more pixels than the canvas, or
  // frames over Limits::maxTotalBytes. Damage further on is left to Next,
  // which reports it after the images before it.
  bool Open(std::vector<uint8_t> data, Limits limits = {});
  // Tokens remain: open, not at the end and not failed.
  bool HasMore() const;
  // Reads the next token whole; never Pending.
  Token Next();
  // Reads on until the next token or until `budget` is spent, taking what
  // it spends off `budget`: one unit a pixel decoded, drawn, cleared or
  // saved, a byte of extension data or of skipped pixel data, kRecordWork a
  // record. Pending when the budget ran out inside an image: the next call
  // goes on from there. At least one row of pixels or one record a call.
  Token Next(int64_t& budget);
  void Close();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Netscape loop count: -1 when the file has none (play once), 0 for forever.
  // Known once its extension was read, normally before the first image.
  int LoopCount() const { return loopCount_; }
  // Images read so far, and images the file holds (as far as Open could
  // walk it: up to the damage, if any).
  int ImageCount() const { return imageCount_; }
  int TotalImages() const { return totalImages_; }
  // The composed canvas, Width() * Height() * 4 bytes R G B A, rows from the
  // top; complete at Token::Image and valid until the next call of Next().
  std::span<const uint8_t> Canvas() const { return canvas_; }
  const FrameInfo& Frame() const { return frame_; }
  const std::string& Comment() const { return comment_; }
  const std::string& Error() const { return error_; }

 private:
  struct Impl;
  Token Fail(std::string message);
  bool Scan();
  // False (failed) for an image with more pixels than the canvas.
  bool FitsCanvas(const ::GifImageDesc& d, int index);
  Token BeginImage(int64_t& budget);
  Token ReadRows(int64_t& budget);
  Token ReadExtension(int64_t& budget);
  int64_t Dispose();

  std::unique_ptr<Impl> impl_;
  Limits limits_;
  int width_ = 0, height_ = 0, loopCount_ = -1, imageCount_ = 0, totalImages_ = 0;
  bool done_ = true;
  bool inImage_ = false;          // between an image's descriptor and its last row
  std::vector<uint8_t> canvas_;
  std::vector<uint8_t> saved_;    // the rectangle under a RestorePrevious frame
  std::vector<uint8_t> row_;      // one row of colour indices
  FrameInfo frame_;
  bool havePending_ = false;      // frame_ still has to be disposed
  int pendingTransparent_ = -1;   // from the graphic control extension
  int pendingDelay_ = 0;
  Disposal pendingDisposal_ = Disposal::Unspecified;
  std::string comment_;
  std::string error_;
};

// A whole GIF decoded at once.
struct Animation {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, loopCount = -1;
  struct Image {
    FrameInfo info;
    std::vector<uint8_t> rgba;  // width * height * 4
  };
  std::vector<Image> frames;
  std::vector<std::string> comments;
};
Animation DecodeAll(std::span<const uint8_t> data, Limits limits = {});

}  // namespace gif
