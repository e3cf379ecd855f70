// AssetStream: header mode, rewinds, bounds of the caller's buffer, closing.
#include <gtest/gtest.h>

#include "base/log.h"
#include "storage/asset_stream.h"
#include "storage_fixture.h"

using Core::AssetStream;
using engine::SeekOrigin;
using storagetest::Pattern;

namespace {

// One deflated entry of 10000 bytes sits in a ZIP that becomes the content root, so the streams
// under test read through the package library. Expected bytes are slices of data_, the same string
// that was packed.
class AssetStreamTest : public storagetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    data_ = Pattern(10000);
    storagetest::MakeZip(dir_ / "pkg.zip", {{"Resources/f.ab", data_, true}});
    UseRoot(dir_ / "pkg.zip");
    Core::Log::InitLog();
  }
  void TearDown() override {
    // The log was started last in SetUp, so it is closed first here, before the base class tears
    // down.
    Core::Log::UninitLog();
    NativeTest::TearDown();
  }
  // Closes the log so that buffered lines reach the file, counts the rewind message in the text,
  // and reopens the log so the test can go on. The search restarts one character after each hit,
  // which lets it end.
  int ErrorLines() {
    Core::Log::UninitLog();  // flushes
    std::string log = testenv::ReadFile(Core::Log::FilePath());
    Core::Log::InitLog();
    int n = 0;
    for (size_t p = log.find("Have set ReadHeader to false before"); p != std::string::npos;
         p = log.find("Have set ReadHeader to false before", p + 1))
      ++n;
    return n;
  }
  std::string data_;
};

TEST_F(AssetStreamTest, HeaderModeUntilTheFirstRewindFromElsewhere) {
  AssetStream s("Resources/f.ab", true);
  EXPECT_EQ(s.Length(), 10000);
  EXPECT_TRUE(s.CanRead() && s.CanSeek() && !s.CanWrite());
  std::vector<uint8_t> buf(8192);
  // A rewind at position 0 leaves header mode on.
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(s.Read(buf, 0, 8192), 256);
  EXPECT_EQ(s.Position(), 256);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 256), data_.substr(0, 256));
  EXPECT_EQ(s.Read(buf, 0, 8192), 256);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 256), data_.substr(256, 256));

  // The position is 512 here, so this is a real rewind: it ends header mode, and the next read
  // gets the full 8192 bytes.
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(s.Read(buf, 0, 8192), 8192);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), data_.substr(0, 8192));
  // 10000 - 8192 leaves 1808 bytes; the read after that is at the end and gives 0.
  EXPECT_EQ(s.Read(buf, 0, 8192), 1808);
  EXPECT_EQ(s.Read(buf, 0, 8192), 0);
  EXPECT_EQ(ErrorLines(), 0);

  // A second rewind logs once and still rewinds.
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(ErrorLines(), 1);
  EXPECT_EQ(s.Read(buf, 0, 100), 100);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 100), data_.substr(0, 100));
}

TEST_F(AssetStreamTest, SeeksAndTheSamePositionShortcut) {
  AssetStream s("Resources/f.ab", false);
  std::vector<uint8_t> buf(300);
  EXPECT_EQ(s.Seek(500, SeekOrigin::Begin), 500);
  {
    // At the same position no native call is made: a closed stream still
    // answers 500 (the native layer would answer 0 for a zero handle).
    AssetStream closed("Resources/f.ab", false);
    closed.Seek(500, SeekOrigin::Begin);
    closed.Close();
    EXPECT_EQ(closed.Seek(500, SeekOrigin::Begin), 500);
    EXPECT_EQ(closed.Seek(501, SeekOrigin::Begin), 0);
  }
  // A move from the start waits for the next read; moves from elsewhere
  // and refused ones start from it all the same.
  EXPECT_EQ(s.Seek(-100, SeekOrigin::Current), 400);
  EXPECT_EQ(s.Seek(-5, SeekOrigin::Begin), 400);
  EXPECT_EQ(s.Seek(-100, SeekOrigin::End), 9900);
  EXPECT_EQ(s.Seek(-900, SeekOrigin::Current), 9000);
  s.SetPosition(1234);
  EXPECT_EQ(s.Position(), 1234);
  EXPECT_EQ(s.Read(buf, 0, 300), 256);  // still header mode
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 256), data_.substr(1234, 256));
}

TEST_F(AssetStreamTest, NeverWritesPastTheCallersBuffer) {
  AssetStream s("Resources/f.ab", false);
  // The filler 0xEE shows whether a byte before the offset was touched.
  std::vector<uint8_t> small(100, 0xEE);
  // Header mode asks for 256, but only 60 fit after offset 40.
  EXPECT_EQ(s.Read(small, 40, 8192), 60);
  EXPECT_EQ(std::string(small.begin() + 40, small.end()), data_.substr(0, 60));
  EXPECT_EQ(small[39], 0xEE);
  // Offset 100 leaves no room in the buffer and -1 lies before it; both answer 0 and do not throw.
  EXPECT_EQ(s.Read(small, 100, 10), 0);
  EXPECT_EQ(s.Read(small, -1, 10), 0);
  s.Seek(0, SeekOrigin::Begin);
  EXPECT_EQ(s.Read(small, 0, 1000), 100);
}

// Small reads come out of a read-ahead; reads that start in it and go past
// it, and reads after moves in and out of it, give the file's bytes all the
// same; a closed stream keeps none of them.
TEST_F(AssetStreamTest, ReadAheadGivesTheFilesBytesAcrossItsEdges) {
  AssetStream s("Resources/f.ab", true);
  std::vector<uint8_t> buf(8192);
  ASSERT_EQ(s.Read(buf, 0, 8192), 256);  // header mode
  s.Seek(0, SeekOrigin::Begin);
  struct Step {
    int32_t at, count, expect;
  };
  const Step steps[] = {
      {0, 100, 100},     {100, 5000, 5000}, {4000, 300, 300}, {4300, 50, 50},
      {8390, 20, 20},    {8300, 1, 1},      {9990, 100, 10},  {10000, 10, 0},
      {4096, 4096, 4096}, {2, 3, 3},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.at);
    ASSERT_EQ(s.Seek(k.at, SeekOrigin::Begin), k.at);
    ASSERT_EQ(s.Read(buf, 0, k.count), k.expect);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + k.expect), data_.substr(static_cast<size_t>(k.at), k.expect));
    EXPECT_EQ(s.Position(), k.at + k.expect);
  }
  s.Seek(10, SeekOrigin::Begin);
  s.Close();
  EXPECT_EQ(s.Read(buf, 0, 10), 0);
}

// A second Close is allowed, and Write or SetLength on a closed stream leaves the length alone. A
// missing file gives a stream that behaves as an empty one.
TEST_F(AssetStreamTest, ClosingAndMissingFiles) {
  {
    AssetStream s("Resources/f.ab", false);
    s.Close();
    s.Close();
    std::vector<uint8_t> buf(10);
    EXPECT_EQ(s.Length(), 10000);  // kept after closing
    s.Write(buf, 0, 10);
    s.Flush();
    s.SetLength(5);
    EXPECT_EQ(s.Length(), 10000);
  }
  AssetStream missing("Resources/none.ab", false);
  std::vector<uint8_t> buf(512);
  EXPECT_EQ(missing.Length(), 0);
  EXPECT_EQ(missing.Read(buf, 0, 512), 0);
}

TEST_F(AssetStreamTest, LengthIsTakenOnce) {
  testenv::WriteFile(dir_ / "grow.bin", "12345");
  AssetStream s(dir_ / "grow.bin", false);
  testenv::WriteFile(dir_ / "grow.bin", "1234567890");
  EXPECT_EQ(s.Length(), 5);
}

}  // namespace
