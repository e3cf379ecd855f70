/*
 * Turns a recording into bytes and back. On the way out, the Put functions build a header or frame
 * body, and EncodeBlock wraps it with a length, a checksum, a type and a flag byte. On the way in,
 * ParseRecording checks the preamble, has ReadBlock verify and unpack one block after another, and
 * passes each body to DecodeHeader or DecodeFrame, which read it through a Cursor. Each decoder
 * takes its fields in the order its encoder wrote them, so the two must change together. Cursor
 * reads fail instead of running past the end, and the decoders pass that failure up as false.
 */
#include "platform/replay/format.h"

#include <zlib.h>

#include <cstring>

namespace replay {

namespace {

// A body at least this long is offered to zlib.
constexpr size_t kCompressFrom = 256;
// A bit in the block's flag byte; ReadBlock refuses a block with any other bit set.
constexpr uint8_t kCompressed = 1;
// zlib's deflate never shrinks data by more than about this ratio.
constexpr uint64_t kMaxInflateRatio = 1100;

// Lowest byte first, whatever the machine's own order: 258 is written as 02 01 00 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Checks no bounds, so the caller must know four bytes are there. The step through uint8_t keeps a
// byte above 127 from being sign-extended over the higher ones.
uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

uint32_t Crc(std::string_view b) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

// Going through uint32_t keeps a negative value to five bytes: -1 is written as 0xFFFFFFFF, where
// a 64-bit -1 would take ten. GetI32 reverses the cast and refuses anything wider than 32 bits.
void PutI32(std::string& out, int32_t v) { PutVarint(out, static_cast<uint32_t>(v)); }
bool GetI32(Cursor& c, int32_t& v) {
  uint64_t u = 0;
  if (!c.Varint(u) || u > 0xFFFFFFFFull) return false;
  v = static_cast<int32_t>(static_cast<uint32_t>(u));
  return true;
}

// An entry takes at least two bytes (door and length), so a count above the body's size cannot be
// true. Checking it before the resize keeps a damaged count from asking for huge memory. On false,
// `f` may be partly filled.
bool DecodeFrame(std::string_view body, Frame& f) {
  Cursor c(body);
  uint64_t number = 0, count = 0;
  if (!c.Varint(number) || number > (1ull << 53) || !c.F64(f.dt) || !GetI32(c, f.screenWidth) ||
      !GetI32(c, f.screenHeight) || !c.Varint(count) || count > body.size())
    return false;
  f.number = static_cast<int64_t>(number);
  f.entries.resize(count);
  for (Entry& e : f.entries) {
    uint8_t door = 0;
    if (!c.U8(door) || door == 0 || door > static_cast<uint8_t>(Door::Last) || !c.Bytes(e.bytes)) return false;
    e.door = static_cast<Door>(door);
  }
  // Leftover bytes mean the body is not what EncodeFrame writes, so they fail the decode too.
  return c.AtEnd();
}

bool DecodeHeader(std::string_view body, Header& h) {
  Cursor c(body);
  uint64_t started = 0, files = 0;
  if (!c.Bytes(h.program) || !c.Bytes(h.contentId) || !c.Bytes(h.contentLabel) || !GetI32(c, h.screenWidth) ||
      !GetI32(c, h.screenHeight) || !c.F64(h.fixedDt) || !c.U64(started) || !c.Bytes(h.dataPath) ||
      !c.Bytes(h.cachePath) || !c.Bytes(h.contentRoot) || !c.Varint(files) || files > body.size())
    return false;
  h.startedUnixMs = static_cast<int64_t>(started);
  h.dataFiles.resize(files);
  for (DataFile& f : h.dataFiles) {
    if (!c.Bytes(f.path) || !c.Bytes(f.bytes)) return false;
    // Relative, no climbing out, no empty steps: the replay writes these.
    if (f.path.empty() || f.path.front() == '/' || f.path.find('\0') != std::string::npos) return false;
    // The bound is `<=` so that a trailing slash yields one last empty step, which is refused:
    // "a/" gives "a", then an empty step at 2. For "a/b" the steps start at 0 and 2, and the loop
    // ends with b at 4.
    for (size_t b = 0; b <= f.path.size();) {
      size_t e = f.path.find('/', b);
      if (e == std::string::npos) e = f.path.size();
      std::string_view step(f.path.data() + b, e - b);
      if (step.empty() || step == "." || step == "..") return false;
      b = e + 1;
    }
  }
  return c.AtEnd();
}

// End is a file that stops exactly between blocks, Cut one that stops inside a block, and Bad a
// block whose contents are wrong, with the reason in `why`.
enum class Read { Ok, End, Cut, Bad };

// The block at `pos`: its type and body (inflated).
Read ReadBlock(std::string_view file, size_t& pos, BlockType& type, std::string& body, std::string& why) {
  if (pos == file.size()) return Read::End;
  if (file.size() - pos < 8) return Read::Cut;
  const uint32_t len = GetU32(file.data() + pos), crc = GetU32(file.data() + pos + 4);
  // The length covers the type and flag bytes, hence at least 2. This comes before the size check
  // below, so a nonsense length is reported as damage and not taken for a file cut short.
  if (len < 2 || len > kMaxBlock) {
    why = "a block of impossible length " + std::to_string(len);
    return Read::Bad;
  }
  if (file.size() - pos - 8 < len) return Read::Cut;
  std::string_view raw = file.substr(pos + 8, len);
  if (Crc(raw) != crc) {
    why = "a block fails its checksum";
    return Read::Bad;
  }
  // The position moves on before the type and the packing are checked, so after Bad it may already
  // be past the block; the caller stops there.
  pos += 8 + len;
  const uint8_t t = static_cast<uint8_t>(raw[0]), flags = static_cast<uint8_t>(raw[1]);
  if (t < 1 || t > 3 || (flags & ~kCompressed)) {
    why = "a block of unknown type " + std::to_string(t);
    return Read::Bad;
  }
  type = static_cast<BlockType>(t);
  raw.remove_prefix(2);
  if (!(flags & kCompressed)) {
    body.assign(raw);
    return Read::Ok;
  }
  // A packed body is its inflated size, then the zlib data with its own length. The claimed size
  // is held against the packed bytes before memory is reserved: 10 packed bytes may claim at most
  // 11064.
  Cursor c(raw);
  uint64_t size = 0;
  std::string_view packed;
  if (!c.Varint(size) || !c.Bytes(packed) || !c.AtEnd() || size > kMaxBlock ||
      size > packed.size() * kMaxInflateRatio + 64) {
    why = "a compressed block is malformed";
    return Read::Bad;
  }
  body.resize(size);
  // Goes in as the room available and comes out as the bytes written, so a result shorter than
  // claimed is caught as well.
  uLongf outLen = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(body.data()), &outLen, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      outLen != size) {
    why = "a compressed block does not inflate";
    return Read::Bad;
  }
  return Read::Ok;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new door without words. A number without an enumerator, such as 29, reaches the return at the
// end.
const char* DoorName(Door d) {
  switch (d) {
    case Door::None: return "nothing";
    case Door::Command: return "host command";
    case Door::Device: return "device description";
    case Door::RealTime: return "real-time clock";
    case Door::WallClock: return "wall clock";
    case Door::OsTime: return "os.time";
    case Door::OsClock: return "os.clock";
    case Door::OsDate: return "os.date";
    case Door::OsGetenv: return "os.getenv";
    case Door::LuaSeed: return "Lua random seed";
    case Door::NativeSeed: return "native random seed";
    case Door::Guid: return "GUID";
    case Door::Platform: return "platform answer";
    case Door::CrashClock: return "crash-report clock";
    case Door::PurgeClock: return "purge time budget";
    case Door::Drain: return "main-thread queue";
    case Door::Task: return "main-thread task";
    case Door::NetEvent: return "channel event";
    case Door::NetEnd: return "end of a channel dispatch";
    case Door::NetRtt: return "channel round-trip time";
    case Door::NetCall: return "outgoing channel call";
    case Door::NetFrame: return "outgoing channel frame";
    case Door::WebRequest: return "HTTP request";
    case Door::WebEvents: return "HTTP response data";
    case Door::WebFinal: return "HTTP response";
    case Door::WebRead: return "HTTP response reading";
    case Door::LoadBatch: return "background read delivery";
    case Door::LoadProgress: return "background load progress";
    case Door::Background: return "background task";
    case Door::LoadDone: return "background bundle open";
    case Door::Digest: return "end of the frame";
    case Door::TimeTag: return "log time tag";
    case Door::NetPrint: return "socket service line";
    case Door::NetClock: return "socket service clock";
  }
  return "unknown door";
}

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
// Zero still takes one byte.
void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Stores the bit pattern, so negative zero, infinities and NaNs come back as they were.
void PutF64(std::string& out, double v) {
  uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  PutU64(out, u);
}

void PutBytes(std::string& out, std::string_view b) {
  PutVarint(out, b.size());
  out.append(b);
}

bool Cursor::Varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (s_.empty()) return false;
    const uint8_t b = static_cast<uint8_t>(s_.front());
    s_.remove_prefix(1);
    // The tenth byte has room for bit 63 alone; a larger value would overflow 64 bits or ask for
    // an eleventh byte.
    if (shift == 63 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

bool Cursor::U64(uint64_t& v) {
  if (s_.size() < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s_[i])) << (8 * i);
  s_.remove_prefix(8);
  return true;
}

bool Cursor::F64(double& v) {
  uint64_t u = 0;
  if (!U64(u)) return false;
  std::memcpy(&v, &u, sizeof v);
  return true;
}

// The view points into the cursor's own bytes, so it holds only as long as they do. The overload
// below copies instead, for results that outlive the block.
bool Cursor::Bytes(std::string_view& b) {
  uint64_t n = 0;
  if (!Varint(n) || n > s_.size()) return false;
  b = s_.substr(0, n);
  s_.remove_prefix(n);
  return true;
}

bool Cursor::Bytes(std::string& b) {
  std::string_view v;
  if (!Bytes(v)) return false;
  b.assign(v);
  return true;
}

bool Cursor::U8(uint8_t& v) {
  if (s_.empty()) return false;
  v = static_cast<uint8_t>(s_.front());
  s_.remove_prefix(1);
  return true;
}

// Feeding a result back in as `h` continues the hash: "ab" in one call equals "a" and then "b".
// Empty input returns `h` unchanged.
uint64_t Hash64(std::string_view bytes, uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string EncodeDigest(const Digest& d) {
  std::string out;
  for (const StreamDigest* s : {&d.prints, &d.log, &d.platform}) {
    PutVarint(out, s->count);
    PutU64(out, s->hash);
  }
  PutVarint(out, d.files.size());
  for (const FileChange& f : d.files) {
    PutBytes(out, f.path);
    PutU64(out, f.hash);
  }
  return out;
}

bool DecodeDigest(std::string_view bytes, Digest& d) {
  Cursor c(bytes);
  for (StreamDigest* s : {&d.prints, &d.log, &d.platform})
    if (!c.Varint(s->count) || !c.U64(s->hash)) return false;
  uint64_t n = 0;
  // The same guard as for frame entries: each file takes more than one byte, so a larger count is
  // false.
  if (!c.Varint(n) || n > bytes.size()) return false;
  d.files.resize(n);
  for (FileChange& f : d.files)
    if (!c.Bytes(f.path) || !c.U64(f.hash)) return false;
  return c.AtEnd();
}

std::string EncodePreamble() {
  std::string out(kMagic);
  PutU32(out, kFormatVersion);
  return out;
}

// The length counts type, flags and content, but not itself or the checksum: a 3-byte body gives
// length 5 and a block of 13 bytes. The checksum is taken over the packed form, so ReadBlock can
// test it before inflating.
std::string EncodeBlock(BlockType type, std::string_view body) {
  std::string raw;
  raw += static_cast<char>(type);
  bool packed = false;
  if (body.size() >= kCompressFrom) {
    // Holds the buffer's room before compress2 and the packed size after it. The margin of 16
    // covers the two lengths stored with packed data: a 300-byte body is kept packed at 283 bytes,
    // but plain at 284.
    uLongf bound = compressBound(static_cast<uLong>(body.size()));
    std::string z(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &bound, reinterpret_cast<const Bytef*>(body.data()),
                  static_cast<uLong>(body.size()), Z_BEST_SPEED) == Z_OK &&
        bound + 16 < body.size()) {
      z.resize(bound);
      raw += static_cast<char>(kCompressed);
      PutVarint(raw, body.size());
      PutBytes(raw, z);
      packed = true;
    }
  }
  if (!packed) {
    raw += '\0';
    raw.append(body);
  }
  std::string out;
  out.reserve(raw.size() + 8);
  PutU32(out, static_cast<uint32_t>(raw.size()));
  PutU32(out, Crc(raw));
  out += raw;
  return out;
}

// The version is not part of this body; it stands in the preamble, and ParseRecording copies it
// into the header it returns.
std::string EncodeHeader(const Header& h) {
  std::string b;
  PutBytes(b, h.program);
  PutBytes(b, h.contentId);
  PutBytes(b, h.contentLabel);
  PutI32(b, h.screenWidth);
  PutI32(b, h.screenHeight);
  PutF64(b, h.fixedDt);
  PutU64(b, static_cast<uint64_t>(h.startedUnixMs));
  PutBytes(b, h.dataPath);
  PutBytes(b, h.cachePath);
  PutBytes(b, h.contentRoot);
  PutVarint(b, h.dataFiles.size());
  for (const DataFile& f : h.dataFiles) {
    PutBytes(b, f.path);
    PutBytes(b, f.bytes);
  }
  return b;
}

std::string EncodeFrame(const Frame& f) {
  std::string b;
  PutVarint(b, static_cast<uint64_t>(f.number));
  PutF64(b, f.dt);
  PutI32(b, f.screenWidth);
  PutI32(b, f.screenHeight);
  PutVarint(b, f.entries.size());
  for (const Entry& e : f.entries) {
    b += static_cast<char>(e.door);
    PutBytes(b, e.bytes);
  }
  return b;
}

// `out` is emptied first, but on false it may hold the header and frames read up to the fault.
bool ParseRecording(std::string_view file, Recording& out, std::string& why, bool* cut) {
  out = Recording{};
  if (cut) *cut = false;
  if (file.size() < kMagic.size() || file.substr(0, kMagic.size()) != kMagic) {
    why = "not a replay recording (no GCREPLAY magic)";
    return false;
  }
  if (file.size() < kMagic.size() + 4) {
    why = "truncated: the file ends inside its preamble";
    return false;
  }
  const uint32_t version = GetU32(file.data() + kMagic.size());
  if (version == 0 || version > kFormatVersion) {
    why = "format version " + std::to_string(version) + " is not one this host reads (it reads up to " +
          std::to_string(kFormatVersion) + ")";
    return false;
  }
  size_t pos = kMagic.size() + 4;
  BlockType type{};
  std::string body;
  switch (ReadBlock(file, pos, type, body, why)) {
    case Read::Ok: break;
    case Read::End:
    case Read::Cut: why = "truncated: the file ends inside its header"; return false;
    case Read::Bad: why = "corrupted header: " + why; return false;
  }
  if (type != BlockType::Header || !DecodeHeader(body, out.header)) {
    why = "corrupted header: it does not decode";
    return false;
  }
  out.header.version = version;
  // Blocks must be numbered 1, 2, 3 and so on without gaps. The end block is a frame as well and
  // takes the next number: after three frames it must carry 4.
  for (int64_t expect = 1;; ++expect) {
    const Read r = ReadBlock(file, pos, type, body, why);
    if (r == Read::Bad) {
      why = "corrupted after frame " + std::to_string(expect - 1) + ": " + why;
      return false;
    }
    // Running out of blocks here means no end block was met, even if the file stops exactly
    // between two blocks, so both cases count as cut.
    if (r == Read::End || r == Read::Cut) {
      if (out.frames.empty()) {
        why = "truncated: the file holds no whole frame";
        return false;
      }
      if (cut) *cut = true;
      return true;
    }
    Frame f;
    if (type == BlockType::Header || !DecodeFrame(body, f) || f.number != expect) {
      why = "corrupted after frame " + std::to_string(expect - 1) + ": a block out of place";
      return false;
    }
    if (type == BlockType::End) {
      if (pos != file.size()) {
        why = "corrupted: bytes after the end of the recording";
        return false;
      }
      out.end = std::move(f);
      return true;
    }
    out.frames.push_back(std::move(f));
  }
}

}  // namespace replay
