/*
 * Converts a BundleDesc to the bytes of a bundle and back. EncodeBundle builds the body first,
 * with each object's payload made by EncodePayload, and then puts a 32-byte preamble in front of
 * it. DecodeBundle checks the preamble, rewinds the stream and reads the body through StreamIn;
 * each object's payload is copied out whole and parsed by DecodePayload through SpanIn. The data
 * has no field tags, so the encoding and decoding halves must handle the same fields in the same
 * order and widths. Malformed input ends in a BundleFormatError, raised through Bad.
 */
#include "platform/content/bundle_format.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace content {

namespace {

// ------------------------------------------------------------------ encoding

class Out {
 public:
  void U8(uint8_t v) { b.push_back(v); }
  void U32(uint32_t v) {
    // Low byte first whatever the host's byte order, as LoadU32 expects: 0x01020304 is stored as
    // 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Stores the bit pattern rather than a converted number, so a value comes back exactly as it
  // was.
  void F32(float f) { U32(std::bit_cast<uint32_t>(f)); }
  void Str(const std::string& s) {
    Len(s.size());
    b.insert(b.end(), s.begin(), s.end());
  }
  void Bytes(const std::vector<uint8_t>& v) {
    Len(v.size());
    b.insert(b.end(), v.begin(), v.end());
  }
  void Len(size_t n) {
    // The decoders refuse a length with the top bit set as negative, so such a length must not be
    // written in the first place.
    if (n > std::numeric_limits<int32_t>::max()) throw BundleFormatError("bundle part too large");
    U32(static_cast<uint32_t>(n));
  }
  std::vector<uint8_t> b;
};

// Writes only the parts that belong to the object's kind; whatever the other members of ObjectDesc
// hold is left out. A change to the order here needs the same change in DecodePayload.
std::vector<uint8_t> EncodePayload(const ObjectDesc& o) {
  Out p;
  switch (o.kind) {
    case ObjectKind::Template:
      p.Len(o.nodes.size());
      for (const NodeDesc& n : o.nodes) {
        p.Str(n.name);
        p.I32(n.parent);
        p.U8(n.active ? 1 : 0);
        for (float f : n.position) p.F32(f);
        for (float f : n.rotation) p.F32(f);
        for (float f : n.scale) p.F32(f);
        p.Len(n.components.size());
        for (const ComponentDesc& c : n.components) {
          p.Str(c.type);
          p.U8(c.enabled ? 1 : 0);
          p.Str(c.fieldsJson);
        }
      }
      break;
    case ObjectKind::Sprite:
      p.Str(o.sprite.texture);
      for (float f : o.sprite.rect) p.F32(f);
      for (float f : o.sprite.pivot) p.F32(f);
      p.F32(o.sprite.pixelsPerUnit);
      break;
    case ObjectKind::Texture:
      p.U8(static_cast<uint8_t>(o.texture.encoding));
      p.U32(o.texture.width);
      p.U32(o.texture.height);
      p.Bytes(o.texture.data);
      break;
    case ObjectKind::Material:
      p.Str(o.material.shader);
      p.Len(o.material.properties.size());
      for (const MaterialProperty& m : o.material.properties) {
        p.Str(m.name);
        p.U8(static_cast<uint8_t>(m.kind));
        // The kind byte just written tells the decoder which form follows: a string for a texture,
        // otherwise four floats. A Float property also takes all 16 bytes, although it uses only
        // value[0].
        if (m.kind == MaterialProperty::Kind::Texture)
          p.Str(m.texture);
        else
          for (float f : m.value) p.F32(f);
      }
      break;
    case ObjectKind::Text:
    case ObjectKind::Font:
      p.Bytes(o.bytes);
      break;
    case ObjectKind::Audio:
      p.U32(o.audio.channels);
      p.U32(o.audio.frequency);
      p.U32(o.audio.samples);
      p.Bytes(o.audio.data);
      break;
  }
  // The move is needed because p.b is a member, not a local variable, and a plain return would
  // copy it.
  return std::move(p.b);
}

// ------------------------------------------------------------------ decoding

[[noreturn]] void Bad(const std::string& what) { throw BundleFormatError("damaged bundle: " + what); }

uint32_t LoadU32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sequential reads from the stream through a fixed buffer, never past `limit`.
class StreamIn {
 public:
  // The buffer is no larger than the data and is not cleared: every byte
  // handed out was read into it first. `first` holds the bytes from 0 that
  // were read already (at most 256 and at most `limit`); the stream stands
  // after them.
  StreamIn(engine::Stream& s, int64_t limit, int bufSize, std::span<const uint8_t> first)
      : s_(s),
        limit_(limit),
        size_(static_cast<size_t>(std::clamp<int64_t>(limit, 1, std::max(bufSize, 256)))),
        buf_(std::make_unique_for_overwrite<uint8_t[]>(size_)) {
    // This always fits: size_ is the limit itself or at least 256, and `first` is no longer than
    // either.
    std::memcpy(buf_.get(), first.data(), first.size());
    // Counts bytes fetched from the stream, not bytes handed out, so the preloaded ones are
    // included.
    consumed_ = static_cast<int64_t>(first.size());
    end_ = first.size();
  }

  void Take(uint8_t* dst, size_t n) {
    while (n > 0) {
      // Refills only once the buffer is used up, so a request may span several fills. With 8192
      // bytes buffered, a request for 10000 copies 8192, refills, and copies the other 1808.
      if (pos_ == end_) Fill();
      size_t k = std::min(n, end_ - pos_);
      std::memcpy(dst, buf_.get() + pos_, k);
      pos_ += k;
      dst += k;
      n -= k;
    }
  }
  uint8_t U8() {
    uint8_t v;
    Take(&v, 1);
    return v;
  }
  uint32_t U32() {
    uint8_t v[4];
    Take(v, 4);
    return LoadU32(v);
  }
  // A length or count: must fit in what is left.
  size_t Len(const char* what) {
    uint32_t v = U32();
    if (v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Bad(std::string("negative ") + what);
    // Checked before the caller allocates anything, so a damaged length cannot ask for more bytes
    // than the data still holds.
    if (static_cast<int64_t>(v) > Remaining()) Bad(std::string(what) + " past the end of the data");
    return v;
  }
  std::string Str(const char* what) {
    std::string s(Len(what), '\0');
    Take(reinterpret_cast<uint8_t*>(s.data()), s.size());
    return s;
  }
  // Adds what is still in the stream to what is buffered but not yet taken. With a limit of 1000,
  // 256 bytes fetched and 32 of them taken, that is 744 + 224 = 968.
  int64_t Remaining() const { return limit_ - consumed_ + static_cast<int64_t>(end_ - pos_); }

 private:
  void Fill() {
    if (consumed_ >= limit_) Bad("truncated");
    // The minimum is taken in 64 bits before narrowing, so a limit beyond the int32 range does not
    // wrap.
    int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(size_), limit_ - consumed_));
    // A stream may answer with more than asked only in its header mode,
    // which has ended by now; still, never trust more than the room offered.
    int32_t n = s_.Read(std::span<uint8_t>(buf_.get(), static_cast<size_t>(want)), 0, want);
    // The limit has not been reached here, so a read that brings nothing means the stream ended
    // early.
    if (n <= 0) Bad("truncated");
    if (n > want) n = want;
    consumed_ += n;
    pos_ = 0;
    end_ = static_cast<size_t>(n);
  }

  engine::Stream& s_;
  int64_t limit_;
  int64_t consumed_ = 0;
  size_t size_;
  std::unique_ptr<uint8_t[]> buf_;
  // The bytes from pos_ up to end_ are fetched but not yet taken; equal values mean the buffer is
  // empty.
  size_t pos_ = 0, end_ = 0;
};

// Bounds-checked reads inside one object's payload.
class SpanIn {
 public:
  // Keeps a pointer into the vector without copying it, so the vector must outlive the reader and
  // stay unchanged.
  SpanIn(const std::vector<uint8_t>& b) : p_(b.data()), n_(b.size()) {}
  uint8_t U8() {
    Need(1);
    return p_[i_++];
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = LoadU32(p_ + i_);
    i_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() { return std::bit_cast<float>(U32()); }
  size_t Len(const char* what) {
    uint32_t v = U32();
    if (v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Bad(std::string("negative ") + what);
    // i_ never passes n_, so the subtraction cannot wrap, whereas adding v to i_ could on a
    // platform with a 32-bit size_t.
    if (v > n_ - i_) Bad(std::string(what) + " past the end of its object");
    return v;
  }
  std::string Str(const char* what) {
    size_t k = Len(what);
    std::string s(reinterpret_cast<const char*>(p_ + i_), k);
    i_ += k;
    return s;
  }
  std::vector<uint8_t> Bytes(const char* what) {
    size_t k = Len(what);
    std::vector<uint8_t> v(p_ + i_, p_ + i_ + k);
    i_ += k;
    return v;
  }
  bool AtEnd() const { return i_ == n_; }

 private:
  void Need(size_t k) {
    if (k > n_ - i_) Bad("object data truncated");
  }
  const uint8_t* p_;
  size_t n_, i_ = 0;
};

// Fills the members of `o` that match o.kind, which the caller must have set already. The bounds
// are those of the payload, so a damaged object cannot read into the next one.
void DecodePayload(ObjectDesc& o, const std::vector<uint8_t>& payload) {
  SpanIn in(payload);
  switch (o.kind) {
    case ObjectKind::Template: {
      size_t count = in.Len("node count");
      if (count == 0) Bad("template without nodes");
      o.nodes.resize(count);
      for (size_t i = 0; i < count; ++i) {
        NodeDesc& n = o.nodes[i];
        n.name = in.Str("node name");
        n.parent = in.I32();
        // Node 0 is the single root, and a later node must name one before it. Node 3 may have
        // parent 0, 1 or 2, but not 3 or -1. This rules out cycles and lets a reader create
        // parents before children in one pass.
        if (i == 0 ? n.parent != -1 : (n.parent < 0 || static_cast<size_t>(n.parent) >= i)) Bad("bad node parent");
        n.active = in.U8() != 0;
        for (float& f : n.position) f = in.F32();
        for (float& f : n.rotation) f = in.F32();
        for (float& f : n.scale) f = in.F32();
        size_t comps = in.Len("component count");
        n.components.resize(comps);
        for (ComponentDesc& c : n.components) {
          c.type = in.Str("component type");
          c.enabled = in.U8() != 0;
          c.fieldsJson = in.Str("component fields");
          // The last argument turns off the parser's exceptions; a syntax error gives a discarded
          // value instead, which is then reported as a BundleFormatError like other damage.
          auto j = nlohmann::json::parse(c.fieldsJson, nullptr, false);
          if (j.is_discarded() || !j.is_object()) Bad("component fields of " + c.type + " are not a JSON object");
        }
      }
      break;
    }
    case ObjectKind::Sprite:
      o.sprite.texture = in.Str("sprite texture");
      for (float& f : o.sprite.rect) f = in.F32();
      for (float& f : o.sprite.pivot) f = in.F32();
      o.sprite.pixelsPerUnit = in.F32();
      break;
    case ObjectKind::Texture: {
      uint8_t e = in.U8();
      // The range is checked on the raw byte, so the cast below yields only declared enum values.
      // A new encoding has to be admitted here too.
      if (e != 1 && e != 2) Bad("unknown image encoding");
      o.texture.encoding = static_cast<ImageEncoding>(e);
      o.texture.width = in.U32();
      o.texture.height = in.U32();
      o.texture.data = in.Bytes("image data");
      break;
    }
    case ObjectKind::Material: {
      o.material.shader = in.Str("shader name");
      size_t count = in.Len("property count");
      o.material.properties.resize(count);
      for (MaterialProperty& m : o.material.properties) {
        m.name = in.Str("property name");
        uint8_t k = in.U8();
        if (k < 1 || k > 3) Bad("unknown material property kind");
        m.kind = static_cast<MaterialProperty::Kind>(k);
        if (m.kind == MaterialProperty::Kind::Texture)
          m.texture = in.Str("texture reference");
        else
          for (float& f : m.value) f = in.F32();
      }
      break;
    }
    case ObjectKind::Text:
      o.bytes = in.Bytes("text");
      break;
    case ObjectKind::Font:
      o.bytes = in.Bytes("font data");
      break;
    case ObjectKind::Audio:
      o.audio.channels = in.U32();
      o.audio.frequency = in.U32();
      o.audio.samples = in.U32();
      o.audio.data = in.Bytes("audio data");
      break;
  }
  // Leftover bytes mean that the recorded payload length and the contents disagree, so the object
  // is refused rather than partly ignored.
  if (!in.AtEnd()) Bad("object data longer than its parts");
}

}  // namespace

// The names are string literals, so the caller must not free them. A value outside the enum gives
// "unknown".
const char* ObjectKindName(ObjectKind k) {
  switch (k) {
    case ObjectKind::Template: return "template";
    case ObjectKind::Sprite: return "sprite";
    case ObjectKind::Texture: return "texture";
    case ObjectKind::Material: return "material";
    case ObjectKind::Text: return "text";
    case ObjectKind::Audio: return "audio";
    case ObjectKind::Font: return "font";
  }
  return "unknown";
}

std::vector<uint8_t> EncodeBundle(const BundleDesc& b) {
  // The body is built first because the preamble records the total size.
  Out body;
  body.Str(b.name);
  body.Len(b.dependencies.size());
  for (const auto& d : b.dependencies) body.Str(d);
  for (const ObjectDesc& o : b.objects) {
    body.U8(static_cast<uint8_t>(o.kind));
    body.Str(o.name);
    body.Bytes(EncodePayload(o));
  }
  Out all;
  all.b.reserve(kPreambleSize + body.b.size());
  all.b.insert(all.b.end(), kBundleMagic, kBundleMagic + 4);
  all.U32(kBundleVersion);
  all.U32(b.flags);
  all.Len(b.objects.size());
  // The size counts the preamble as well: a body of 100 bytes is recorded as 132. DecodeBundle
  // compares it with the stream's length.
  all.U64(static_cast<uint64_t>(kPreambleSize + body.b.size()));
  // Completes the 32 bytes of kPreambleSize: four 4-byte fields and two 8-byte ones.
  all.U64(0);  // reserved
  all.b.insert(all.b.end(), body.b.begin(), body.b.end());
  return std::move(all.b);
}

BundleDesc DecodeBundle(engine::Stream& s, int readBufferSize) {
  // The preamble. A stream in header mode hands out at most 256 bytes per
  // read whatever is asked, so the read buffer has that much room.
  uint8_t head[256];
  int got = 0;
  // One read may bring fewer than 32 bytes, so this loops until the preamble is complete; it may
  // also end with more, up to 256, which are kept for the body.
  while (got < kPreambleSize) {
    int32_t n = s.Read(std::span<uint8_t>(head, sizeof head), got, static_cast<int32_t>(sizeof head) - got);
    if (n <= 0) Bad("shorter than its preamble");
    got += std::min<int32_t>(n, static_cast<int32_t>(sizeof head) - got);
  }
  if (std::memcmp(head, kBundleMagic, 4) != 0) Bad("not a bundle");
  if (LoadU32(head + 4) != kBundleVersion) Bad("unsupported bundle version");
  uint32_t flags = LoadU32(head + 8);
  uint32_t objectCount = LoadU32(head + 12);
  uint64_t total = uint64_t(LoadU32(head + 16)) | uint64_t(LoadU32(head + 20)) << 32;
  int64_t length = s.Length();
  // Once this passes, the length is known to be at least 32, so the preamble can be taken again
  // below without running out.
  if (total < static_cast<uint64_t>(kPreambleSize) || static_cast<int64_t>(total) != length)
    Bad("recorded size does not match the file");
  if (objectCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Bad("negative object count");

  // The rewind ends a package stream's header mode; the bytes the first
  // reads brought are not read again: the stream steps forward past them.
  if (s.Seek(0, engine::SeekOrigin::Begin) != 0) Bad("stream cannot rewind");
  // Capped at the length so that StreamIn never starts with more bytes than its limit.
  const int kept = static_cast<int>(std::min<int64_t>(got, length));
  if (s.Seek(kept, engine::SeekOrigin::Begin) != kept) Bad("stream cannot seek");
  StreamIn in(s, length, readBufferSize, std::span<const uint8_t>(head, static_cast<size_t>(kept)));
  uint8_t skip[kPreambleSize];
  // These bytes were parsed from `head` already; taking them moves the reader on to the bundle
  // name.
  in.Take(skip, sizeof skip);

  BundleDesc b;
  b.flags = flags;
  b.name = in.Str("bundle name");
  size_t deps = in.Len("dependency count");
  for (size_t i = 0; i < deps; ++i) b.dependencies.push_back(in.Str("dependency name"));
  // Every object takes at least 9 bytes (kind and two lengths).
  if (static_cast<int64_t>(objectCount) * 9 > in.Remaining()) Bad("object count past the end of the data");
  b.objects.resize(objectCount);
  for (ObjectDesc& o : b.objects) {
    uint8_t k = in.U8();
    // The range must follow the ObjectKind values; a kind added there is refused until this bound
    // is raised.
    if (k < 1 || k > 7) Bad("unknown object kind");
    o.kind = static_cast<ObjectKind>(k);
    o.name = in.Str("object name");
    std::vector<uint8_t> payload(in.Len("object data"));
    in.Take(payload.data(), payload.size());
    DecodePayload(o, payload);
  }
  // With the size already matched to the stream, this makes the objects account for every byte of
  // the file.
  if (in.Remaining() != 0) Bad("data after the last object");
  return b;
}

}  // namespace content
