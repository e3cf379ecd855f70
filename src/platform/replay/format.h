// The recording file: a header block, then one block per frame, written as
// the run goes, and an end block when the run closed normally. Each block
// carries its length and a CRC-32, so a file cut short (a crash, kill -9)
// is read up to its last whole block. docs/formats.md has the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

inline constexpr std::string_view kMagic{"GCREPLAY", 8};
inline constexpr uint32_t kFormatVersion = 1;
// No block, and no decompressed body, is larger than this.
inline constexpr uint32_t kMaxBlock = 1u << 30;

// Where an entry comes from. The numbers are part of the file format.
enum class Door : uint8_t {
  None = 0,
  Command = 1,     // a host command as it was applied: its line
  Device = 2,      // the device description
  RealTime = 3,    // the engine's real time since start-up
  WallClock = 4,   // milliseconds since the epoch (LuaUtil.GetTimeStampMS)
  OsTime = 5,      // Lua os.time()
  OsClock = 6,     // Lua os.clock()
  OsDate = 7,      // Lua os.date(...)'s result
  OsGetenv = 8,    // Lua os.getenv(name)'s result
  LuaSeed = 9,     // the seed of Lua's math.random
  NativeSeed = 10, // the seed of the native library's random numbers
  Guid = 11,       // LuaUtil.GetGuid's random bits
  Platform = 12,   // an answer of the platform layer (free disk space, ids)
  CrashClock = 13, // the crash reporter's time
  PurgeClock = 14, // the resource manager's purge time budget
  Drain = 15,      // the main-thread queue ran this many tasks
  Task = 16,       // one of them: its door and id
  NetEvent = 17,   // a socket-service event handed to the channel manager
  NetEnd = 18,     // the end of one dispatch call
  NetRtt = 19,     // a round-trip time reading
  NetCall = 20,    // an outgoing socket-service call (open, close, option): compared
  NetFrame = 21,   // outgoing channel bytes: compared
  WebRequest = 22, // an outgoing HTTP request: compared
  WebEvents = 23,  // what one delivery of a response handed to the core
  WebFinal = 24,   // a response's final state
  WebRead = 25,    // a reading of a response before it completed
  LoadBatch = 26,  // which background reads one delivery handed over
  LoadProgress = 27, // a reading of a background operation's progress
  Background = 28, // a task posted from another thread without a door of its own
  LoadDone = 30,   // a background bundle open finished
  Digest = 31,     // what the frame produced
  TimeTag = 32,    // the log's time tag, read by a script
  NetPrint = 33,   // a line the socket service printed on the main thread
  NetClock = 34,   // the socket service's clock
  Last = 34,
};
// Words for messages ("wall clock", "outgoing channel frame").
const char* DoorName(Door d);

struct Entry {
  Door door = Door::None;
  std::string bytes;
};

// What a frame produced, stream by stream: the number of lines or changes
// and a hash over them; files by name.
struct StreamDigest {
  uint64_t count = 0;
  uint64_t hash = 0;
  bool operator==(const StreamDigest&) const = default;
};
struct FileChange {
  std::string path;  // relative to the data folder
  uint64_t hash = 0; // 0: removed
  bool operator==(const FileChange&) const = default;
};
struct Digest {
  StreamDigest prints, log, platform;
  std::vector<FileChange> files;
};
std::string EncodeDigest(const Digest& d);
bool DecodeDigest(std::string_view bytes, Digest& out);

struct DataFile {
  std::string path;  // relative to the data folder, '/'-separated
  std::string bytes;
};

struct Header {
  uint32_t version = kFormatVersion;
  std::string program;        // what wrote it ("gamehost")
  std::string contentId;      // the content package's identity (hex)
  std::string contentLabel;   // the --content path as given
  int32_t screenWidth = 0, screenHeight = 0;
  double fixedDt = -1;        // --dt of the recorded run; -1 for real time
  int64_t startedUnixMs = 0;
  // The recorded run's folders, so that lines naming them compare equal
  // under other folders.
  std::string dataPath, cachePath, contentRoot;
  // The data folder as the run found it.
  std::vector<DataFile> dataFiles;
};

struct Frame {
  int64_t number = 0;
  double dt = 0;
  int32_t screenWidth = 0, screenHeight = 0;
  std::vector<Entry> entries;
};

struct Recording {
  Header header;
  std::vector<Frame> frames;
  // The tear-down after the last frame, when the run closed normally.
  std::optional<Frame> end;
};

enum class BlockType : uint8_t { Header = 1, Frame = 2, End = 3 };

// The file's first bytes: magic and format version.
std::string EncodePreamble();
// One block, compressed when that makes it smaller and it is not tiny.
std::string EncodeBlock(BlockType type, std::string_view body);
std::string EncodeHeader(const Header& h);
std::string EncodeFrame(const Frame& f);

// Reads a whole recording. False with the reason when it is not one, is of
// a newer format, is damaged, or holds no whole frame; a file that only
// lacks its end (cut short after a whole frame) is read to its last whole
// frame, with `cut` set.
bool ParseRecording(std::string_view file, Recording& out, std::string& why, bool* cut = nullptr);

// Varints and fixed-width values, for the doors' payloads.
void PutVarint(std::string& out, uint64_t v);
void PutU64(std::string& out, uint64_t v);
void PutF64(std::string& out, double v);
void PutBytes(std::string& out, std::string_view b);
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool Varint(uint64_t& v);
  bool U64(uint64_t& v);
  bool F64(double& v);
  bool Bytes(std::string& b);
  bool Bytes(std::string_view& b);
  bool U8(uint8_t& v);
  bool AtEnd() const { return s_.empty(); }

 private:
  std::string_view s_;
};

// FNV-1a over bytes, continuing from `h` (start with kHashStart).
inline constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
uint64_t Hash64(std::string_view bytes, uint64_t h = kHashStart);

}  // namespace replay
