// The recording file: what is written is read back, a file cut short after
// a whole frame reads to that frame, and every other damage is refused with
// a reason.
#include <gtest/gtest.h>

#include <string>

#include "platform/replay/format.h"

namespace {

using namespace replay;

// Builds a frame with three entries in a fixed order: Command at index 0, OsTime at 1, Digest at
// 2. The tests read entries by these positions, so a new entry belongs at the end. A payload
// replaces the OsTime bytes; an empty one leaves the two default bytes.
Frame MakeFrame(int64_t n, std::string payload = "") {
  Frame f;
  f.number = n;
  f.dt = 1.0 / 30;
  f.screenWidth = 1280;
  f.screenHeight = 720;
  f.entries.push_back({Door::Command, "tap 10 20"});
  f.entries.push_back({Door::OsTime, payload.empty() ? std::string("\x01\x02", 2) : payload});
  Digest d;
  d.prints = {3, 0x1234};
  d.files = {{"VDXFiles/a.txt", 99}};
  f.entries.push_back({Door::Digest, EncodeDigest(d)});
  return f;
}

// blockEnds[0] is the end of the header and blockEnds[n] the end of frame n, so a test can aim a
// cut or a flipped bit at a chosen block. The End block adds no entry.
struct File {
  std::string bytes;
  std::vector<size_t> blockEnds;  // where the header and each frame end
};

// With closed false the bytes stop after the last frame, as a run that never finished would leave
// them.
File MakeFile(int frames, bool closed, std::string payload = "") {
  Header h;
  h.program = "gamehost";
  h.contentId = "0123456789abcdef0123456789abcdef";
  h.contentLabel = "pkg";
  h.screenWidth = 1280;
  h.screenHeight = 720;
  h.dataPath = "/tmp/data";
  h.dataFiles = {{"VDXFiles/versions/UserDefault.json", "{}"}};
  File f;
  f.bytes = EncodePreamble() + EncodeBlock(BlockType::Header, EncodeHeader(h));
  f.blockEnds.push_back(f.bytes.size());
  for (int i = 1; i <= frames; ++i) {
    f.bytes += EncodeBlock(BlockType::Frame, EncodeFrame(MakeFrame(i, payload)));
    f.blockEnds.push_back(f.bytes.size());
  }
  // The End block carries an encoded frame numbered one past the last, so three frames give an end
  // numbered 4. It does not get the payload.
  if (closed) f.bytes += EncodeBlock(BlockType::End, EncodeFrame(MakeFrame(frames + 1)));
  return f;
}

TEST(ReplayFormat, WhatIsWrittenReadsBack) {
  File f = MakeFile(3, true);
  Recording r;
  std::string why;
  // Starts as true so that the check below passes only if the parser clears it.
  bool cut = true;
  ASSERT_TRUE(ParseRecording(f.bytes, r, why, &cut)) << why;
  EXPECT_FALSE(cut);
  EXPECT_EQ(r.header.contentId, "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(r.header.dataFiles.size(), 1u);
  EXPECT_EQ(r.header.dataFiles[0].path, "VDXFiles/versions/UserDefault.json");
  ASSERT_EQ(r.frames.size(), 3u);
  ASSERT_TRUE(r.end.has_value());
  EXPECT_EQ(r.end->number, 4);
  const Frame& f2 = r.frames[1];
  EXPECT_EQ(f2.number, 2);
  EXPECT_DOUBLE_EQ(f2.dt, 1.0 / 30);
  ASSERT_EQ(f2.entries.size(), 3u);
  EXPECT_EQ(f2.entries[0].door, Door::Command);
  EXPECT_EQ(f2.entries[0].bytes, "tap 10 20");
  Digest d;
  ASSERT_TRUE(DecodeDigest(f2.entries[2].bytes, d));
  EXPECT_EQ(d.prints.count, 3u);
  EXPECT_EQ(d.files, (std::vector<FileChange>{{"VDXFiles/a.txt", 99}}));
}

TEST(ReplayFormat, LargeBodiesAreCompressed) {
  std::string body;
  // Rows repeat every 50, which makes the body highly compressible. Two frames carry it, so about
  // 400000 bytes of payload must fit in under about 50000.
  for (int i = 0; body.size() < 200000; ++i) body += "row " + std::to_string(i % 50) + " of a web response\n";
  File f = MakeFile(2, true, body);
  EXPECT_LT(f.bytes.size(), body.size() / 4);
  Recording r;
  std::string why;
  ASSERT_TRUE(ParseRecording(f.bytes, r, why)) << why;
  EXPECT_EQ(r.frames[1].entries[1].bytes, body);
}

// A run killed after its second frame: the file ends at a block boundary,
// or inside the third frame's block while it was being written.
TEST(ReplayFormat, AFileCutAfterAWholeFrameReadsToThatFrame) {
  File f = MakeFile(3, false);
  // The three ends are exactly after frame 2, three bytes into frame 3's block, and one byte short
  // of its end. Each must give two frames.
  for (size_t end : {f.blockEnds[2], f.blockEnds[2] + 3, f.blockEnds[3] - 1}) {
    Recording r;
    std::string why;
    bool cut = false;
    ASSERT_TRUE(ParseRecording(std::string_view(f.bytes).substr(0, end), r, why, &cut)) << end << ": " << why;
    EXPECT_TRUE(cut);
    EXPECT_FALSE(r.end.has_value());
    EXPECT_EQ(r.frames.size(), 2u) << end;
  }
}

TEST(ReplayFormat, DamageIsRefusedWithItsReason) {
  const File good = MakeFile(3, true);
  // Works on a copy, so each damaged case differs from the good file in one bit only.
  auto flip = [&](size_t at) {
    std::string b = good.bytes;
    b[at] = static_cast<char>(b[at] ^ 0x40);
    return b;
  };
  std::string newer = good.bytes;
  // The "magic only" case keeps bytes 0 to 7; byte 8 is the next one, and the reader reports its
  // value as the format version.
  newer[8] = 2;
  std::string afterEnd = good.bytes + "x";
  // The explicit 8 keeps the four zero bytes, which would otherwise end the string early. Read low
  // byte first, the leading four are 0x7fffffff.
  std::string hugeLength = good.bytes.substr(0, good.blockEnds[0]) + std::string("\xff\xff\xff\x7f\0\0\0\0", 8);
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a replay recording"},
      {"foreign", "PK\x03\x04 a zip archive, not a recording", "not a replay recording"},
      {"magic only", good.bytes.substr(0, 8), "truncated"},
      {"newer format", newer, "format version 2"},
      {"cut in the header", good.bytes.substr(0, good.blockEnds[0] - 5), "truncated: the file ends inside its header"},
      {"header bit flipped", flip(good.blockEnds[0] - 3), "corrupted header"},
      {"cut in the first frame", good.bytes.substr(0, good.blockEnds[1] - 2), "no whole frame"},
      {"second frame bit flipped", flip(good.blockEnds[2] - 4), "corrupted after frame 1"},
      {"bytes after the end", afterEnd, "bytes after the end"},
      {"impossible block length", hugeLength, "impossible length"},
  };
  for (const Case& c : cases) {
    Recording r;
    std::string why;
    EXPECT_FALSE(ParseRecording(c.bytes, r, why)) << c.what;
    // The reason needs only to appear somewhere in the message, so the text around it may change.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

// The encoder writes these paths as given and the parser must refuse them. The rest of the file is
// a header and one whole frame, which is enough to read without an End block, so the path alone
// causes the refusal.
TEST(ReplayFormat, ADataFilePathThatWouldLeaveTheFolderIsRefused) {
  for (const char* path : {"/etc/passwd", "../x", "a/../../x", "a//b", ""}) {
    Header h;
    h.dataFiles = {{path, "x"}};
    std::string bytes = EncodePreamble() + EncodeBlock(BlockType::Header, EncodeHeader(h)) +
                        EncodeBlock(BlockType::Frame, EncodeFrame(MakeFrame(1)));
    Recording r;
    std::string why;
    EXPECT_FALSE(ParseRecording(bytes, r, why)) << path;
  }
}

}  // namespace
