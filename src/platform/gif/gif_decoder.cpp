/*
 * Decodes a GIF held in memory into a full RGBA canvas, one record at a time, with giflib parsing
 * the records and unpacking the pixels. Open checks the size, lets Scan walk the whole file once
 * against the limits, and only then allocates the canvas. Next then reads records: extensions
 * store settings for the image that follows, and an image is drawn row by row, possibly over
 * several calls when the caller's work budget runs out. A frame's disposal waits until the next
 * image begins, so the canvas shows the finished frame in between. Failures go through Fail, which
 * keeps the message and closes the file. DecodeAll drives all this and copies the canvas after
 * each image.
 */
#include "platform/gif/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace gif {

// The part of a frame's rectangle that lies on the canvas.
struct Clip {
  // The ranges are half open: x1 and y1 lie one past the last column and row.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
};

// The reader holds pointers to data and pos in this same object, and giflib holds a pointer to the
// reader, so an Impl must stay at one address while its file is open.
struct Decoder::Impl {
  GifFileType* file = nullptr;
  std::vector<uint8_t> data;
  size_t pos = 0;
  std::array<uint32_t, 256> palette{};  // R G B A in memory order
  // The image being read: its part on the canvas, the pass (3 when not
  // interlaced) and the next row.
  Clip clip;
  int pass = 3, y = 0;

  // giflib's reader over data from *pos.
  struct Reader {
    const std::vector<uint8_t>* data;
    size_t* pos;
  };
  // Hands out at most what is left, so pos cannot pass the end of the data. A short count is how
  // giflib learns that the data has ended.
  static int Read(GifFileType* g, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(g->UserData);
    size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), r->data->size() - *r->pos);
    std::memcpy(out, r->data->data() + *r->pos, k);
    *r->pos += k;
    return static_cast<int>(k);
  }
  Reader reader{&data, &pos};
};

namespace {

// Truncated data gets its own wording, apart from corrupt data. GifErrorString returns null for
// codes it does not know.
std::string Describe(int code, const std::string& while_) {
  if (code == D_GIF_ERR_READ_FAILED) return std::string("GIF: the data ends early, while reading ") + while_;
  const char* text = GifErrorString(code);
  return std::string("GIF: corrupt data while reading ") + while_ + " (" + (text ? text : "unknown error") + ")";
}

// Copying the bytes, rather than shifting them into place, keeps the order R G B A in memory on
// any byte order.
uint32_t Rgba(const GifColorType& c) {
  const uint8_t px[4] = {c.Red, c.Green, c.Blue, 255};
  uint32_t v;
  std::memcpy(&v, px, 4);
  return v;
}

// Both edges are clamped on their own. On a canvas 100 wide, left 90 and width 20 give columns 90
// to 100; left 120 gives 100 to 100, which is empty.
Clip ClipTo(const FrameInfo& f, int w, int h) {
  return {std::clamp(f.left, 0, w), std::clamp(f.top, 0, h), std::clamp(f.left + f.width, 0, w),
          std::clamp(f.top + f.height, 0, h)};
}

}  // namespace

Decoder::Decoder() = default;
Decoder::~Decoder() { Close(); }

bool Decoder::Open(std::vector<uint8_t> data, Limits limits) {
  // Must come before impl_ is replaced, because an open giflib file still refers to the old
  // reader. It also sets done_, which is cleared again below.
  Close();
  impl_ = std::make_unique<Impl>();
  impl_->data = std::move(data);
  limits_ = limits;
  width_ = height_ = imageCount_ = totalImages_ = 0;
  loopCount_ = -1;
  havePending_ = false;
  pendingTransparent_ = -1;
  pendingDelay_ = 0;
  pendingDisposal_ = Disposal::Unspecified;
  error_.clear();
  comment_.clear();
  frame_ = {};
  done_ = false;
  if (impl_->data.size() < 6 || std::memcmp(impl_->data.data(), "GIF", 3) != 0) {
    Fail("GIF: not a GIF file");
    return false;
  }
  int err = 0;
  impl_->file = DGifOpen(&impl_->reader, &Impl::Read, &err);
  if (!impl_->file) {
    Fail(err == D_GIF_ERR_NOT_GIF_FILE ? "GIF: not a GIF file" : Describe(err, "the header"));
    return false;
  }
  width_ = impl_->file->SWidth;
  height_ = impl_->file->SHeight;
  if (width_ <= 0 || height_ <= 0) {
    Fail("GIF: the canvas is empty (" + std::to_string(width_) + " x " + std::to_string(height_) + ")");
    return false;
  }
  // The product is taken in 64 bits: 65535 x 65535 is 4294836225, too large for a 32-bit int.
  if (int64_t{width_} * height_ > limits_.maxCanvasPixels) {
    Fail("GIF: the canvas of " + std::to_string(width_) + " x " + std::to_string(height_) +
         " pixels is larger than the decoder accepts");
    return false;
  }
  // Runs before the canvas is allocated, so a refused file costs no canvas memory. Scan has its
  // own position, and impl_->pos stays just behind the header. On false it has already recorded
  // the error.
  if (!Scan()) return false;
  try {
    // The canvas starts as zeros, which is fully transparent.
    canvas_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
  } catch (const std::bad_alloc&) {
    Fail("GIF: out of memory for the canvas");
    return false;
  }
  return true;
}

// Walks the records with a reader of its own, skipping the pixel data
// undecoded: counts the images and refuses what the limits do not allow.
// It stops quietly at damage, which Next reports in its turn.
bool Decoder::Scan() {
  size_t pos = 0;
  Impl::Reader reader{&impl_->data, &pos};
  int err = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> g(DGifOpen(&reader, &Impl::Read, &err), [](GifFileType* f) {
    int e = 0;
    DGifCloseFile(f, &e);
  });
  if (!g) return true;
  const int64_t canvasPixels = int64_t{width_} * height_;
  int64_t images = 0;
  // Follows a chain of data sub-blocks to its end, which giflib marks with a null block; false
  // means the chain is damaged. The same loop serves extensions and image data, which differ in
  // the function that fetches the next block.
  auto skipBlocks = [&](GifByteType* block, auto next) {
    while (block)
      if (next(g.get(), &block) == GIF_ERROR) return false;
    return true;
  };
  for (;;) {
    if (pos == impl_->data.size() && images > 0) break;
    GifRecordType type;
    if (DGifGetRecordType(g.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
    int code = 0;
    GifByteType* block = nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      if (DGifGetExtension(g.get(), &code, &block) == GIF_ERROR || !skipBlocks(block, DGifGetExtensionNext)) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g.get()) == GIF_ERROR) break;
    GifFreeSavedImages(g.get());
    g->ImageCount = 0;
    if (!FitsCanvas(g->Image, static_cast<int>(images))) return false;
    // The image counts before its data is skipped. One with damaged data is thus still in the
    // total, and BeginImage lets it through so that the reading itself reports the damage.
    ++images;
    if (DGifGetCode(g.get(), &code, &block) == GIF_ERROR || !skipBlocks(block, DGifGetCodeNext)) break;
  }
  // The decoder's own canvas besides the frames kept.
  const int64_t need = (images + 1) * canvasPixels * 4 + images * kFrameBookkeeping;
  // Ten images on a 100 x 100 canvas need 11 * 10000 * 4 = 440000 bytes plus ten times
  // kFrameBookkeeping. A need equal to the limit passes.
  if (need > limits_.maxTotalBytes) {
    Fail("GIF: " + std::to_string(images) + (images == 1 ? " frame of " : " frames of ") + std::to_string(width_) + " x " + std::to_string(height_) +
         " need " + std::to_string(need) + " bytes, more than the " + std::to_string(limits_.maxTotalBytes) +
         " allowed");
    return false;
  }
  totalImages_ = static_cast<int>(images);
  return true;
}

// Compares areas, not edges: on a 100 x 100 canvas a 200 x 50 image passes, and ClipTo later cuts
// off what hangs over. On false the error is already recorded, so callers just return.
bool Decoder::FitsCanvas(const GifImageDesc& d, int index) {
  if (int64_t{d.Width} * d.Height <= int64_t{width_} * height_) return true;
  Fail("GIF: image " + std::to_string(index) + " of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
       " pixels is larger than the canvas of " + std::to_string(width_) + " x " + std::to_string(height_));
  return false;
}

// May be called repeatedly, since the file pointer is cleared after the first time. Only the
// giflib file is released; the canvas, the counts and the error message stay readable.
void Decoder::Close() {
  if (impl_ && impl_->file) {
    int err = 0;
    DGifCloseFile(impl_->file, &err);
    impl_->file = nullptr;
  }
  done_ = true;
  inImage_ = false;
}

bool Decoder::HasMore() const { return impl_ && impl_->file && !done_; }

// The message is built before the call, so callers can still use the file's error code in it;
// Close then frees that file. Because error_ stays set, later calls to Next return Error again
// instead of End.
Token Decoder::Fail(std::string message) {
  error_ = std::move(message);
  Close();
  return Token::Error;
}

Token Decoder::Next() {
  for (;;) {
    // Renewed for each round, and halved so that the subtractions below stay far from overflow.
    int64_t budget = INT64_MAX / 2;
    Token t = Next(budget);
    if (t != Token::Pending) return t;
  }
}

// Handles one record, or goes on with an image left unfinished. The budget is reduced by the work
// done and may end below zero, as it is tested only between rows. Pending comes from ReadRows
// alone, and the next call resumes at the stored row.
Token Decoder::Next(int64_t& budget) {
  if (!HasMore()) return error_.empty() ? Token::End : Token::Error;
  try {
    if (inImage_) return ReadRows(budget);
    // Files that stop right after an image, without the trailer, are common
    // and complete.
    if (impl_->pos == impl_->data.size() && imageCount_ > 0) {
      Close();
      return Token::End;
    }
    // Each record has a fixed cost, so a long run of tiny records uses up the budget too.
    budget -= kRecordWork;
    GifRecordType type;
    if (DGifGetRecordType(impl_->file, &type) == GIF_ERROR) return Fail(Describe(impl_->file->Error, "a record"));
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        return BeginImage(budget);
      case EXTENSION_RECORD_TYPE:
        return ReadExtension(budget);
      case TERMINATE_RECORD_TYPE:
        Close();
        return Token::End;
      default:
        return Fail("GIF: corrupt data (unknown record)");
    }
  } catch (const std::bad_alloc&) {
    return Fail("GIF: out of memory");
  }
}

// Applies the last frame's disposal and returns the number of canvas pixels touched, which the
// caller charges to the budget. It works from frame_ and saved_, so BeginImage must call it before
// it overwrites either. Clearing havePending_ first makes a second call do nothing.
int64_t Decoder::Dispose() {
  if (!havePending_) return 0;
  havePending_ = false;
  Clip c = ClipTo(frame_, width_, height_);
  if (c.Empty() || frame_.disposal == Disposal::Unspecified || frame_.disposal == Disposal::DoNotDispose) return 0;
  size_t span = static_cast<size_t>(c.x1 - c.x0) * 4;
  // The background here means transparent pixels, not the file's background colour.
  if (frame_.disposal == Disposal::RestoreBackground) {
    for (int y = c.y0; y < c.y1; ++y)
      std::memset(&canvas_[(static_cast<size_t>(y) * width_ + c.x0) * 4], 0, span);
  } else {
    // saved_ holds the clipped rows packed without gaps, as BeginImage stored them, so the source
    // moves on by span while the canvas moves on by its full width.
    const uint8_t* src = saved_.data();
    for (int y = c.y0; y < c.y1; ++y, src += span)
      std::memcpy(&canvas_[(static_cast<size_t>(y) * width_ + c.x0) * 4], src, span);
  }
  return c.Area();
}

Token Decoder::BeginImage(int64_t& budget) {
  GifFileType* g = impl_->file;
  if (DGifGetImageDesc(g) == GIF_ERROR) return Fail(Describe(g->Error, "an image descriptor"));
  // giflib keeps a record of every image descriptor read; drop it so memory
  // stays flat however many frames there are.
  GifFreeSavedImages(g);
  g->ImageCount = 0;
  // Open walked the same records and saw this image; nothing below rests on
  // that, though.
  if (imageCount_ >= totalImages_) return Fail("GIF: corrupt data (an image the file's records did not show)");
  if (!FitsCanvas(g->Image, imageCount_)) return Token::Error;

  budget -= Dispose();  // the previous frame's, now that a next frame follows
  FrameInfo f;
  f.index = imageCount_;
  f.left = g->Image.Left;
  f.top = g->Image.Top;
  f.width = g->Image.Width;
  f.height = g->Image.Height;
  f.interlaced = g->Image.Interlace;
  f.localColorTable = g->Image.ColorMap != nullptr;
  f.disposal = pendingDisposal_;
  f.delayCentiseconds = pendingDelay_;
  f.transparentIndex = pendingTransparent_;
  // The settings from a graphics control extension serve one image. Without this reset, a
  // following image that has no such extension would inherit its delay, disposal and transparency.
  pendingDisposal_ = Disposal::Unspecified;
  pendingDelay_ = 0;
  pendingTransparent_ = -1;
  frame_ = f;

  // An image's own colour table takes precedence over the file's global one.
  const ColorMapObject* map = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
  if (!map) return Fail("GIF: image " + std::to_string(f.index) + " has no colour table");
  // Indices past the table read as opaque black.
  impl_->palette.fill(Rgba(GifColorType{0, 0, 0}));
  for (int i = 0; i < map->ColorCount && i < 256; ++i) impl_->palette[i] = Rgba(map->Colors[i]);

  const Clip c = ClipTo(f, width_, height_);
  impl_->clip = c;
  // The copy is taken after the previous frame's disposal and before the first row is drawn, so it
  // holds exactly what this frame covers. A visible part of 30 x 20 pixels takes 20 rows of 120
  // bytes, 2400 in all.
  if (f.disposal == Disposal::RestorePrevious && !c.Empty()) {
    size_t span = static_cast<size_t>(c.x1 - c.x0) * 4;
    saved_.resize(span * (c.y1 - c.y0));
    uint8_t* dst = saved_.data();
    for (int y = c.y0; y < c.y1; ++y, dst += span)
      std::memcpy(dst, &canvas_[(static_cast<size_t>(y) * width_ + c.x0) * 4], span);
    budget -= c.Area();
  }

  if (c.Empty()) {
    // Nothing of it shows: its pixel data is read past undecoded.
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(g, &codeSize, &block) == GIF_ERROR) return Fail(Describe(g->Error, "image data"));
    // The sub-blocks must still be consumed, or the next record would be read from the middle of
    // this image's data. The frame counts as an image like any other, with the canvas unchanged by
    // it.
    while (block) {
      budget -= block[0];
      if (DGifGetCodeNext(g, &block) == GIF_ERROR) return Fail(Describe(g->Error, "image data"));
    }
    havePending_ = true;
    ++imageCount_;
    return Token::Image;
  }
  row_.resize(static_cast<size_t>(f.width));
  // Starting at pass 3 makes a plain image finish on its first step past the last row.
  impl_->pass = f.interlaced ? 0 : 3;
  impl_->y = 0;
  inImage_ = true;
  return ReadRows(budget);
}

Token Decoder::ReadRows(int64_t& budget) {
  // Start row and step of the four interlace passes. An image 10 rows high arrives as 0, 8, then
  // 4, then 2, 6, then 1, 3, 5, 7, 9.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  GifFileType* g = impl_->file;
  const FrameInfo& f = frame_;
  const Clip& c = impl_->clip;
  const int transparent = f.transparentIndex;
  const uint32_t* pal = impl_->palette.data();
  const int skip = c.x0 - f.left, n = c.x1 - c.x0;
  // References into impl_, so the position survives a return with Pending.
  int& pass = impl_->pass;
  int& y = impl_->y;
  // The budget is tested after a row, so every call makes progress even when it starts with
  // nothing left.
  do {
    if (DGifGetLine(g, row_.data(), f.width) == GIF_ERROR)
      return Fail(Describe(g->Error, "the pixels of image " + std::to_string(f.index)));
    budget -= f.width;
    // Rows outside the canvas are decoded but not drawn, because the compressed data runs on
    // through them.
    if (const int cy = f.top + y; cy >= c.y0 && cy < c.y1) {
      const uint8_t* src = row_.data() + skip;
      uint8_t* dst = &canvas_[(static_cast<size_t>(cy) * width_ + c.x0) * 4];
      if (transparent < 0) {
        for (int i = 0; i < n; ++i) std::memcpy(dst + 4 * i, &pal[src[i]], 4);
      } else {
        // A pixel with the transparent index is skipped, so what earlier frames left on the canvas
        // shows through.
        for (int i = 0; i < n; ++i)
          if (src[i] != transparent) std::memcpy(dst + 4 * i, &pal[src[i]], 4);
      }
    }
    y += f.interlaced ? kStep[pass] : 1;
    // A loop, since a low image can have empty passes. With height 1, row 0 moves y to 8; the
    // starts 4, 2 and 1 all lie past the end too, and the image is complete.
    while (y >= f.height) {
      if (++pass == 4) {
        inImage_ = false;
        havePending_ = true;
        ++imageCount_;
        return Token::Image;
      }
      y = kStart[pass];
    }
  } while (budget > 0);
  return Token::Pending;
}

Token Decoder::ReadExtension(int64_t& budget) {
  GifFileType* g = impl_->file;
  int code = 0;
  GifByteType* ext = nullptr;
  // In each sub-block ext[0] is the length and the data starts at ext + 1; a null ext ends the
  // extension.
  if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return Fail(Describe(g->Error, "an extension"));
  Token kind = Token::Other;
  bool loopBlock = false;
  if (code == COMMENT_EXT_FUNC_CODE) {
    kind = Token::Comment;
    comment_.clear();
  } else if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) {
    GraphicsControlBlock gcb;
    DGifExtensionToGCB(ext[0], ext + 1, &gcb);
    // The field has three bits, but only 0 to 3 name a disposal; 4 to 7 count as unspecified.
    pendingDisposal_ = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3 ? static_cast<Disposal>(gcb.DisposalMode)
                                                                       : Disposal::Unspecified;
    pendingDelay_ = gcb.DelayTime;
    // giflib gives -1 when the block declares no transparent colour, which ReadRows takes as none.
    pendingTransparent_ = gcb.TransparentColor;
  } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11) {
    // The first sub-block holds only this 11-byte name; the loop count follows in a later one.
    loopBlock = !std::memcmp(ext + 1, "NETSCAPE2.0", 11) || !std::memcmp(ext + 1, "ANIMEXTS1.0", 11);
  }
  for (bool first = true; ext; first = false) {
    budget -= ext[0];
    if (kind == Token::Comment) comment_.append(reinterpret_cast<const char*>(ext + 1), ext[0]);
    // The count is stored low byte first: bytes 44 and 1 give 44 + 256 = 300. The first sub-block
    // is passed over because it is the name.
    if (loopBlock && !first && ext[0] >= 3 && (ext[1] & 7) == 1) loopCount_ = ext[2] | (ext[3] << 8);
    if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return Fail(Describe(g->Error, "an extension"));
  }
  return kind;
}

// Gives all frames or none: a failure part way drops those already decoded and leaves the message
// in error. Comments met before the failure stay.
Animation DecodeAll(std::span<const uint8_t> data, Limits limits) {
  Animation out;
  Decoder d;
  if (!d.Open(std::vector<uint8_t>(data.begin(), data.end()), limits)) {
    out.error = d.Error();
    return out;
  }
  out.width = d.Width();
  out.height = d.Height();
  try {
    for (;;) {
      Token t = d.Next();
      if (t == Token::Error) {
        out.error = d.Error();
        out.frames.clear();
        return out;
      }
      if (t == Token::End) break;
      if (t == Token::Comment) out.comments.push_back(d.Comment());
      if (t != Token::Image) continue;
      // With the total known from Open, the list gets its room once instead of growing as frames
      // are added.
      if (out.frames.empty()) out.frames.reserve(static_cast<size_t>(d.TotalImages()));
      auto px = d.Canvas();
      // Each frame takes its own copy of the whole canvas, because the decoder goes on drawing
      // into the same one.
      out.frames.push_back({d.Frame(), std::vector<uint8_t>(px.begin(), px.end())});
    }
  } catch (const std::bad_alloc&) {
    out.error = "GIF: out of memory";
    out.frames.clear();
    return out;
  }
  if (out.frames.empty()) {
    out.error = "GIF: the file has no image";
    return out;
  }
  // Read after the last record, since the loop extension may stand anywhere in the file.
  out.loopCount = d.LoopCount();
  out.ok = true;
  return out;
}

}  // namespace gif
