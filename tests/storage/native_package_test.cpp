// The native package-file library through FileStreamNative: content roots
// (folder and ZIP), the expansion archive, ordinary files, handles, and the
// library's extraction, checksum, generator and transform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <filesystem>
#include <thread>

#include "storage/file_stream_native.h"
#include "storage_fixture.h"

using Core::FileStreamNative;
using Core::NullableBytes;
using storagetest::MakeZip;
using storagetest::Pattern;
namespace fs = std::filesystem;

namespace {

// The same tests run once for each kind, so a folder and both ZIP methods must behave alike.
enum class RootKind { Folder, ZipStored, ZipDeflated };

// Builds the same tree as a folder or as a ZIP and makes it the content root; the tests below see
// just relative names. big_ holds the expected bytes of the large file.
class ContentRootTest : public storagetest::NativeTest, public ::testing::WithParamInterface<RootKind> {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    big_ = Pattern(100000);
    // This file lies beside the root, so the climbing paths in the tests name something that
    // exists: a refusal cannot be explained by a missing file.
    testenv::WriteFile(dir_ / "outside.txt", "secret");
    std::vector<storagetest::ZipEntry> entries = {
        {"Resources/a.txt", "hello", true}, {"Resources/big.bin", big_, true}, {"Resources/empty.txt", "", true},
        {"Resources/sub/", "", true},       {"Resources/sub/c.txt", "c", true}};
    if (GetParam() == RootKind::Folder) {
      for (auto& e : entries) {
        // A name ending in "/" stands for a directory, as in a ZIP.
        if (e.name.back() == '/') fs::create_directories(dir_ / ("pkg/" + e.name));
        else testenv::WriteFile(dir_ / ("pkg/" + e.name), e.data);
      }
      UseRoot(dir_ / "pkg");
    } else {
      // The flags in the list above are overwritten here, so one run stores every entry and the
      // other deflates every entry.
      for (auto& e : entries) e.deflate = GetParam() == RootKind::ZipDeflated;
      MakeZip(dir_ / "pkg.zip", entries);
      UseRoot(dir_ / "pkg.zip");
    }
  }
  std::string big_;
};

TEST_P(ContentRootTest, ReadsWholeFilesAndRefusesPathsOutOfTheRoot) {
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("Resources/a.txt"), "hello");
  // ".", the doubled slash and "sub/.." are resolved within the path, leaving Resources/a.txt.
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("./Resources//sub/../a.txt"), "hello");
  NullableBytes big = FileStreamNative::ReadFileData("Resources/big.bin");
  // The next line dereferences the result, so the test must stop here if it is null.
  ASSERT_TRUE(big);
  EXPECT_EQ(std::string(big->begin(), big->end()), big_);
  EXPECT_TRUE(FileStreamNative::FileExist("Resources/sub/c.txt"));

  EXPECT_FALSE(FileStreamNative::FileExist("Resources/missing.txt"));
  EXPECT_FALSE(FileStreamNative::FileExist("Resources/sub"));  // a directory is no file
  EXPECT_FALSE(FileStreamNative::FileExist(""));
  // Climbing out of the root names no file, even when one exists there.
  EXPECT_FALSE(FileStreamNative::FileExist("../outside.txt"));
  EXPECT_FALSE(FileStreamNative::FileExist("Resources/../../outside.txt"));
  EXPECT_FALSE(FileStreamNative::GamePathExists("../outside.txt", 1));

  EXPECT_TRUE(FileStreamNative::GamePathExists("Resources/a.txt", static_cast<int>(Core::PathCheckType::File)));
  EXPECT_FALSE(FileStreamNative::GamePathExists("Resources/a.txt", static_cast<int>(Core::PathCheckType::Dir)));
  // A directory is found only when asked for as one; FileExist above denies the same path.
  EXPECT_TRUE(FileStreamNative::GamePathExists("Resources/sub", static_cast<int>(Core::PathCheckType::Dir)));

  // Empty: null array, empty text; the reusable-buffer form answers 0.
  EXPECT_FALSE(FileStreamNative::ReadFileData("Resources/empty.txt"));
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("Resources/empty.txt"), "");
  NullableBytes keep;
  // 0 tells an empty file from a missing one, which gives -1 in this form. The form returning an
  // array gives null for both.
  EXPECT_EQ(FileStreamNative::ReadFileData("Resources/empty.txt", keep), 0);
  EXPECT_FALSE(keep);
}

TEST_P(ContentRootTest, SeeksFromEveryOriginAndReadsFromThere) {
  auto f = FileStreamNative::OpenFile("Resources/big.bin");
  ASSERT_NE(f, 0);
  EXPECT_EQ(FileStreamNative::GetFileSize(f), 100000);
  Core::ByteArray buf(10);
  // Seeks, checks the position, then reads 10 bytes and compares them with big_. The read moves
  // the position by 10, and the calls below build on that.
  auto readAt = [&](int32_t off, int32_t origin, int32_t expectPos) {
    EXPECT_EQ(FileStreamNative::SeekFile(f, off, origin), expectPos);
    EXPECT_EQ(FileStreamNative::ReadFileData(f, buf, 0, 10), 10);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), big_.substr(static_cast<size_t>(expectPos), 10));
  };
  readAt(50000, 0, 50000);
  // Origin 1 counts from the current position: 50000 + 10 + 100 = 50110.
  readAt(100, 1, 50110);  // after the 10 bytes just read
  // Origin 2 counts from the end: 100000 - 20 = 99980.
  readAt(-20, 2, 99980);
  // Deflated data can be decoded only in order, so going back in that kind of ZIP is more than a
  // jump to an offset.
  readAt(5, 0, 5);  // backward
  // The last read ended at 15, so -15 leads exactly to 0, which is still allowed.
  readAt(-15, 1, 0);
  // The read from 0 left the position at 10; a refused seek answers that position instead of an
  // error code.
  EXPECT_EQ(FileStreamNative::SeekFile(f, -1, 0), 10);  // before the start: stays
  EXPECT_EQ(FileStreamNative::SeekFile(f, 0, 2), 100000);
  EXPECT_EQ(FileStreamNative::ReadFileData(f, buf, 0, 10), 0);
  FileStreamNative::CloseFile(f);
}

// Up to 8 x 40 = 320 handles on one file can be open together, each with its own position. A
// shared position or buffer would show up as wrong bytes.
TEST_P(ContentRootTest, ManyHandlesAtOnceFromSeveralThreads) {
  constexpr int kThreads = 8, kRounds = 40;
  // Atomic because the threads count failures at the same time.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Core::NativeFileHandle> open;
      // All handles of a thread are opened before the first read, so they really overlap.
      for (int r = 0; r < kRounds; ++r) open.push_back(FileStreamNative::OpenFile("Resources/big.bin"));
      Core::ByteArray buf(997);
      for (int r = 0; r < kRounds; ++r) {
        auto h = open[static_cast<size_t>(r)];
        // The primes scatter the positions. The highest is 98999, and 98999 + 997 = 99996 still
        // lies within the file, so a full read is expected each time.
        int32_t pos = (t * 7919 + r * 104729) % 99000;
        // The tests are joined by "or" from left to right, so a handle of 0 counts as bad without
        // being used.
        if (h == 0 || FileStreamNative::SeekFile(h, pos, 0) != pos ||
            FileStreamNative::ReadFileData(h, buf, 0, 997) != 997 ||
            std::string(buf.begin(), buf.end()) != big_.substr(static_cast<size_t>(pos), 997))
          ++bad;
      }
      for (auto h : open) FileStreamNative::CloseFile(h);
    });
  }
  // The threads use locals of this function by reference, so they must end before it does and
  // before bad is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roots, ContentRootTest,
                         ::testing::Values(RootKind::Folder, RootKind::ZipStored, RootKind::ZipDeflated),
                         [](const auto& info) {
                           // Names the test runs after the root kind instead of a bare number.
                           return std::string(info.param == RootKind::Folder      ? "Folder"
                                              : info.param == RootKind::ZipStored ? "ZipStored"
                                                                                  : "ZipDeflated");
                         });

using NativeTest = storagetest::NativeTest;

TEST_F(NativeTest, ExpansionArchiveAndAbsolutePaths) {
  MakeZip(dir_ / "main.obb", {{"bundles/x.ab", "obb-data", false}});
  // The prefix ObbResource leads nowhere until an expansion archive is set.
  EXPECT_FALSE(FileStreamNative::FileExist("ObbResource/bundles/x.ab"));
  FileStreamNative::GameInitializeObb(dir_ / "main.obb");
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("ObbResource/bundles/x.ab"), "obb-data");
  // The ".." steps cancel both the folder and the prefix and leave "x.ab", which is outside the
  // archive's name space.
  EXPECT_FALSE(FileStreamNative::FileExist("ObbResource/../ObbResource/bundles/../../x.ab"));

  testenv::WriteFile(dir_ / "hot/v1/a.lua", "print(1)");
  // An absolute path goes to the file system directly and needs no content root.
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString(dir_ / "hot/v1/a.lua"), "print(1)");
  EXPECT_FALSE(FileStreamNative::FileExist(dir_ / "hot/v1"));

  // Writing: absolute paths only.
  auto w = FileStreamNative::GameOpenFile(dir_ / "out.bin", 1);
  ASSERT_NE(w, 0);
  EXPECT_EQ(FileStreamNative::GameWriteFile(w, Core::ByteArray{'a', 'b', 'c'}, 100), 3);  // limited to the array
  FileStreamNative::CloseFile(w);
  EXPECT_EQ(testenv::ReadFile(dir_ / "out.bin"), "abc");
  UseRoot(dir_.path());
  // The root is now dir_ and out.bin exists in it, yet a relative path opened for writing gives 0:
  // package content is read-only.
  EXPECT_EQ(FileStreamNative::GameOpenFile("out.bin", 1), 0);
}

TEST_F(NativeTest, HandlesAreCheckedNotTrusted) {
  testenv::WriteFile(dir_ / "f.txt", "0123456789");
  auto f = FileStreamNative::OpenFile(dir_ / "f.txt");
  ASSERT_NE(f, 0);
  // The array holds 4 bytes, so of 100 asked for 4 are read. An offset of 4 or -1 leaves no valid
  // place and gives 0.
  Core::ByteArray small(4, 'x');
  EXPECT_EQ(FileStreamNative::ReadFileData(f, small, 0, 100), 4);  // never past the array
  EXPECT_EQ(FileStreamNative::ReadFileData(f, small, 4, 1), 0);
  EXPECT_EQ(FileStreamNative::ReadFileData(f, small, -1, 1), 0);
  FileStreamNative::CloseFile(f);
  // Closing a handle twice, or closing 0, is allowed and has no effect.
  FileStreamNative::CloseFile(f);
  FileStreamNative::CloseFile(0);
  // Tries a closed handle, zero and a number that no open returned. Each answers 0, so a caller
  // cannot tell a bad handle from an empty file by these calls.
  for (Core::NativeFileHandle h : {f, Core::NativeFileHandle{0}, Core::NativeFileHandle{0x7fff1234}}) {
    EXPECT_EQ(FileStreamNative::ReadFileData(h, small, 0, 4), 0);
    EXPECT_EQ(FileStreamNative::GetFileSize(h), 0);
    EXPECT_EQ(FileStreamNative::SeekFile(h, 3, 0), 0);
  }
}

TEST_F(NativeTest, ReusableBufferReadRoundsUpAndIsReused) {
  testenv::WriteFile(dir_ / "13.bin", "ABCDEFGHIJKLM");
  testenv::WriteFile(dir_ / "10.bin", "0123456789");
  NullableBytes data;
  EXPECT_EQ(FileStreamNative::ReadFileData(dir_ / "13.bin", data), 13);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 16u);
  // 13 bytes get an array of 16, and the 3 spare bytes are zero.
  EXPECT_EQ(std::string(data->begin(), data->end()), std::string("ABCDEFGHIJKLM\0\0\0", 16));
  // The address is kept to prove that the next read uses the same memory and does not allocate
  // anew.
  const uint8_t* same = data->data();
  // 10 bytes fit in the 16 already there. Use the returned length, not size(), to know which bytes
  // belong to the file.
  EXPECT_EQ(FileStreamNative::ReadFileData(dir_ / "10.bin", data), 10);
  EXPECT_EQ(data->data(), same);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 10), "0123456789");
  // -1 reports the missing file, and the caller's array stays where it was.
  EXPECT_EQ(FileStreamNative::ReadFileData(dir_ / "missing.bin", data), -1);
  EXPECT_EQ(data->data(), same);
  EXPECT_FALSE(FileStreamNative::ReadFileData(dir_ / "missing.bin"));
}

TEST_F(NativeTest, OrdinaryFileSystemOperations) {
  const std::string d = dir_ / "fsops";
  // A missing folder gives null, not an empty list, so check before dereferencing.
  EXPECT_FALSE(FileStreamNative::GetFiles(d, "*", Core::SearchOpt::AllDirectories));
  testenv::WriteFile(d + "/a.txt", "a");
  testenv::WriteFile(d + "/b.lua", "b");
  testenv::WriteFile(d + "/sub/c.txt", "c");
  testenv::WriteFile(d + "/sub/deep/ab.txt", "d");
  using V = std::vector<std::string>;
  EXPECT_EQ(*FileStreamNative::GetFiles(d, "*.txt", Core::SearchOpt::TopDirectoryOnly), V{d + "/a.txt"});
  // "?" stands for exactly one character, so ab.txt in sub/deep is left out.
  EXPECT_EQ(*FileStreamNative::GetFiles(d, "?.txt", Core::SearchOpt::AllDirectories),
            (V{d + "/a.txt", d + "/sub/c.txt"}));
  EXPECT_EQ(*FileStreamNative::GetDirectories(d, "*", Core::SearchOpt::AllDirectories),
            (V{d + "/sub", d + "/sub/deep"}));

  // The last argument allows replacing the target; without it an existing target makes the call
  // answer false.
  EXPECT_FALSE(FileStreamNative::RenameFile(d + "/a.txt", d + "/b.lua", false));
  EXPECT_TRUE(FileStreamNative::RenameFile(d + "/a.txt", d + "/b.lua", true));
  EXPECT_EQ(testenv::ReadFile(d + "/b.lua"), "a");

  testenv::WriteFile(d + "/other/x.txt", "x");
  EXPECT_FALSE(FileStreamNative::RenameDir(d + "/sub", d + "/other", false));
  EXPECT_TRUE(fs::exists(d + "/sub/c.txt"));
  // The target folder is replaced, not merged: x.txt is gone afterwards.
  EXPECT_TRUE(FileStreamNative::RenameDir(d + "/sub", d + "/other", true));
  EXPECT_FALSE(fs::exists(d + "/other/x.txt"));
  EXPECT_TRUE(fs::exists(d + "/other/deep/ab.txt"));

  FileStreamNative::MakeDir(d + "/m/n");
  // Making a folder that exists is no error.
  FileStreamNative::MakeDir(d + "/m/n");
  EXPECT_TRUE(FileStreamNative::DirExist(d + "/m/n"));
  // A folder with contents is deleted only with the recursive flag; otherwise the call throws and
  // the folder stays.
  EXPECT_THROW(FileStreamNative::DeleteDir(d + "/other", false), fs::filesystem_error);
  FileStreamNative::DeleteDir(d + "/other", true);
  EXPECT_FALSE(FileStreamNative::DirExist(d + "/other"));
  FileStreamNative::DeleteFile(d + "/b.lua");
  FileStreamNative::DeleteFile(d + "/b.lua");
  EXPECT_FALSE(fs::exists(d + "/b.lua"));
}

TEST(Wildcard, Matches) {
  // The pattern must cover the whole name and respects case. "*" may stand for nothing, and "*a*b"
  // fails on "xxaxxbxxc" because the name goes on after the last "b".
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {{"*", "", true},          {"*.txt", "a.txt", true}, {"*.txt", "a.txt.bak", false},
               {"a?c", "abc", true},      {"a?c", "ac", false},     {"*a*b*", "xxaxxbxx", true},
               {"*a*b", "xxaxxbxxc", false}, {"abc", "ABC", false}};
  for (const auto& c : cases) EXPECT_EQ(Core::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(NativeTest, RandomNumbers) {
  EXPECT_EQ(FileStreamNative::Rand(1), 1);
  // Rand(n) draws from 1 to n; a limit below 1 is answered with 1.
  EXPECT_EQ(FileStreamNative::Rand(0), 1);
  EXPECT_EQ(FileStreamNative::Rand(-5), 1);
  EXPECT_EQ(FileStreamNative::Rand(5, 5), 5);
  // When the lower limit is above the upper one, the lower limit comes back.
  EXPECT_EQ(FileStreamNative::Rand(7, 3), 7);

  FileStreamNative::Srand(-42);
  std::vector<uint32_t> first;
  for (int i = 0; i < 8; ++i) first.push_back(FileStreamNative::GameRand());
  // Both calls get the same 32 bits, since -42 as an unsigned value is 4294967254, so the eight
  // numbers must repeat.
  FileStreamNative::GameSrand(static_cast<uint32_t>(-42), false);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FileStreamNative::GameRand(), first[static_cast<size_t>(i)]);

  // Both ends belong to the range. With five possible values, 2000 draws miss an end with a chance
  // that is practically nil.
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    float f = FileStreamNative::Rand();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    int32_t r = FileStreamNative::Rand(3);
    ASSERT_GE(r, 1);
    ASSERT_LE(r, 3);
    int32_t s = FileStreamNative::Rand(-2, 2);
    ASSERT_GE(s, -2);
    ASSERT_LE(s, 2);
    sawLow |= s == -2;
    sawHigh |= s == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
}

TEST_F(NativeTest, Crc32IsZlibsWithTheSeedAsRunningValue) {
  Core::ByteArray check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0xCBF43926 is the published check value of this CRC for the digits 1 to 9.
  EXPECT_EQ(FileStreamNative::GameCrc32(0, check, 9), 0xCBF43926u);
  // The checksum of the first 4 bytes is handed on as the start for the other 5, so data can be
  // summed in pieces.
  uint32_t part = FileStreamNative::GameCrc32(0, check, 4);
  Core::ByteArray rest(check.begin() + 4, check.end());
  EXPECT_EQ(FileStreamNative::GameCrc32(part, rest, 5), 0xCBF43926u);
  // The form without a seed starts from 0xFFFFFFFF, so its result is not the usual zlib value that
  // starts from 0.
  EXPECT_EQ(FileStreamNative::GameCrc32(check, 9), FileStreamNative::GameCrc32(0xFFFFFFFFu, check, 9));
  EXPECT_EQ(FileStreamNative::GameCrc32(0, check, 1000), 0xCBF43926u);  // limited to the array
}

TEST_F(NativeTest, EncryptDecryptRoundTrip) {
  std::string text = Pattern(1000, 7);
  Core::ByteArray src(text.begin(), text.end());
  // Zero and negative numbers are among the keys and start indexes, and every pair must work both
  // ways.
  for (auto [key, start] : {std::pair{0, 0}, {1, 0}, {3, 5}, {-7, 13}, {12345, -3}}) {
    // Both arrays start empty; the calls give them their size.
    Core::ByteArray enc, dec;
    FileStreamNative::GameEncrypt(src, enc, 1000, key, start);
    // Holds for key 0 with start 0 as well, so no pair in the list leaves the data as it was.
    EXPECT_NE(enc, src);
    FileStreamNative::GameDecrypt(enc, dec, 1000, key, start);
    EXPECT_EQ(dec, src) << key << "/" << start;
    // In pieces, the start index advancing, gives the same bytes.
    Core::ByteArray piece(src.begin() + 300, src.end()), tail;
    // Byte 300 is transformed with index start + 300, just as in the full run. Passing the plain
    // start again would give other bytes.
    FileStreamNative::GameEncrypt(piece, tail, 700, key, start + 300);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), enc.begin() + 300));
  }
  Core::ByteArray a, b;
  FileStreamNative::GameEncrypt(src, a, 1000, 1, 0);
  FileStreamNative::GameEncrypt(src, b, 1000, 2, 0);
  EXPECT_NE(a, b);
  Core::ByteArray inPlace = src;
  // Source and target may be the same memory in the pointer form.
  FileStreamNative::GameEncrypt(inPlace.data(), inPlace.data(), 1000, 9, 4);
  FileStreamNative::GameDecrypt(inPlace.data(), inPlace.data(), 1000, 9, 4);
  EXPECT_EQ(inPlace, src);
}

TEST_F(NativeTest, ExtractZipWritesOnlyInsideTheDestination) {
  MakeZip(dir_ / "good.zip", {{"a.txt", "A"}, {"d/", ""}, {"d/e/b.txt", Pattern(5000)}, {"s.bin", "S", false}});
  EXPECT_TRUE(FileStreamNative::GameExtractZip(dir_ / "good.zip", dir_ / "out"));
  EXPECT_EQ(testenv::ReadFile(dir_ / "out/a.txt"), "A");
  EXPECT_EQ(testenv::ReadFile(dir_ / "out/d/e/b.txt"), Pattern(5000));
  EXPECT_EQ(testenv::ReadFile(dir_ / "out/s.bin"), "S");

  // The names climb with "..", start at the file system root, or climb with backslashes, which
  // must count as separators too.
  for (const char* evil : {"../evil.txt", "x/../../evil.txt", "/tmp/gc-evil-absolute.txt", "x\\..\\..\\evil.txt"}) {
    // A harmless entry comes first, so its absence afterwards shows that one bad name refuses the
    // whole archive and not just that entry.
    MakeZip(dir_ / "bad.zip", {{"first.txt", "1"}, {evil, "E"}});
    EXPECT_FALSE(FileStreamNative::GameExtractZip(dir_ / "bad.zip", dir_ / "bad/inner")) << evil;
    EXPECT_FALSE(fs::exists(dir_ / "bad/inner/first.txt")) << evil;
    // From bad/inner the climbing names would land here.
    EXPECT_FALSE(fs::exists(dir_ / "bad/evil.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  }
  EXPECT_FALSE(fs::exists("/tmp/gc-evil-absolute.txt"));

  // The first 60 bytes lack the central directory, which stands at the end of a ZIP.
  testenv::WriteFile(dir_ / "damaged.zip", testenv::ReadFile(dir_ / "good.zip").substr(0, 60));
  EXPECT_FALSE(FileStreamNative::GameExtractZip(dir_ / "damaged.zip", dir_ / "out2"));
  EXPECT_FALSE(FileStreamNative::GameExtractZip(dir_ / "missing.zip", dir_ / "out3"));
}

TEST_F(NativeTest, DamagedZipRootGivesNoContent) {
  MakeZip(dir_ / "pkg.zip", {{"Resources/a.txt", Pattern(3000)}});
  std::string bytes = testenv::ReadFile(dir_ / "pkg.zip");
  // Cut off the central directory; then flip bytes in the compressed data.
  testenv::WriteFile(dir_ / "cut.zip", bytes.substr(0, bytes.size() - 30));
  // The end record of a ZIP takes at least 22 bytes, so cutting 30 removes it, and the library
  // then finds no entries.
  UseRoot(dir_ / "cut.zip");
  EXPECT_FALSE(FileStreamNative::FileExist("Resources/a.txt"));
  std::string flipped = bytes;
  for (size_t i = 60; i < 200; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  testenv::WriteFile(dir_ / "flip.zip", flipped);
  UseRoot(dir_ / "flip.zip");
  NullableBytes d = FileStreamNative::ReadFileData("Resources/a.txt");
  // Null and wrong bytes are both accepted here; what matters is that reading damaged data ends
  // normally.
  if (d) {
    EXPECT_NE(std::string(d->begin(), d->end()), Pattern(3000));
  }
}

}  // namespace

namespace {

// A path holding a NUL would name the file before the NUL to the system: it
// names nothing instead, and nothing is opened, moved or deleted through it.
TEST_F(NativeTest, PathsWithANulNameNothing) {
  testenv::WriteFile(dir_ / "pkg/Resources/a.txt", "a");
  UseRoot(dir_ / "pkg");
  const std::string file = dir_ / "pkg/Resources/a.txt", folder = dir_ / "pkg/Resources";
  // The length must be given: from "\0" alone the string would be empty and the paths below would
  // hold no NUL.
  const std::string nul("\0", 1);
  EXPECT_EQ(FileStreamNative::GameOpenFile(file + nul + "../../x", 0), 0);
  EXPECT_EQ(FileStreamNative::GameOpenFile("Resources/a.txt" + nul + "x", 0), 0);
  EXPECT_FALSE(FileStreamNative::GamePathExists("Resources" + nul + "/nothing", 2));
  EXPECT_FALSE(FileStreamNative::FileExist(file + nul));
  EXPECT_FALSE(FileStreamNative::DirExist(folder + nul + "x"));
  EXPECT_FALSE(FileStreamNative::GetFiles(folder + nul + "x", "*", Core::SearchOpt::TopDirectoryOnly));
  EXPECT_FALSE(FileStreamNative::RenameFile(file + nul + "x", dir_ / "moved.txt", true));
  EXPECT_FALSE(FileStreamNative::RenameFile(dir_ / "pkg/Resources/b.txt", file + nul + "x", true));
  EXPECT_FALSE(FileStreamNative::RenameDir(folder + nul + "x", dir_ / "moved", true));
  // MakeDir throws for such a path, while the calls around it answer false or do nothing.
  EXPECT_THROW(FileStreamNative::MakeDir(dir_ / ("new" + nul + "x")), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  FileStreamNative::DeleteFile(file + nul + "x");
  FileStreamNative::DeleteDir(folder + nul + "x", true);
  // The file is still there, so neither delete call above acted on the part before the NUL.
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("Resources/a.txt"), "a");
  EXPECT_FALSE(FileStreamNative::GameExtractZip(dir_ / ("pkg.zip" + nul), dir_ / "out"));
  // The earlier root is dropped as well: the file read two lines above is no longer found.
  FileStreamNative::GameSetContentRoot(folder + nul + "x");  // names no root
  EXPECT_FALSE(FileStreamNative::FileExist("Resources/a.txt"));
}

// A FIFO where a package file or archive should be is refused at once: opening
// it for reading would wait for a writer for ever.
TEST_F(NativeTest, NonRegularFilesAreRefusedWithoutBlocking) {
  fs::create_directories(dir_ / "pkg/Resources");
  ASSERT_EQ(::mkfifo((dir_ / "pkg/Resources/main.lua").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.obb").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.zip").c_str(), 0644), 0);
  auto unblock = [](const std::string& fifo) {  // lets a blocked open return so the test can fail
    // With O_NONBLOCK this open fails at once when no reader waits, so the helper cannot hang
    // itself.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };
  // Each case pairs the path to unblock with a check that is true when the open was refused.
  // /dev/null shows that other non-regular files are refused too.
  std::vector<std::pair<std::string, std::function<bool()>>> cases = {
      {dir_ / "pkg/Resources/main.lua",
       [&] {
         UseRoot(dir_ / "pkg");
         return !FileStreamNative::ReadFileData("Resources/main.lua") &&
                FileStreamNative::GameOpenFile("Resources/main.lua", 0) == 0;
       }},
      {dir_ / "pkg/Resources/main.lua",
       [&] { return FileStreamNative::GameOpenFile(dir_ / "pkg/Resources/main.lua", 3) == 0; }},
      {dir_ / "fifo.obb",
       [&] {
         FileStreamNative::GameInitializeObb(dir_ / "fifo.obb");
         return !FileStreamNative::FileExist("ObbResource/x");
       }},
      {dir_ / "fifo.zip",
       [&] {
         UseRoot(dir_ / "fifo.zip");
         return !FileStreamNative::FileExist("Resources/a.txt");
       }},
      {"/dev/null", [&] { return FileStreamNative::GameOpenFile("/dev/null", 0) == 0; }},
  };
  for (auto& [fifo, run] : cases) {
    SCOPED_TRACE(fifo);
    // The check runs in its own thread, so that the test can give up waiting after 5 seconds.
    auto done = std::async(std::launch::async, run);
    // The destructor of this future waits for the thread. A blocked open must therefore be
    // released before the test can go on, even after the failure is recorded.
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on a FIFO";
      while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) unblock(fifo);
    }
    EXPECT_TRUE(done.get());
  }
}

TEST_F(NativeTest, InitTakesTheContentRootFromTheRuntime) {
  testenv::WriteFile(dir_ / "content/Resources/main.lua", "return 1");
  // The old runtime is destroyed before the new one is built, so the two never exist side by side.
  rt_.reset();
  engine::RuntimeConfig cfg;
  cfg.persistentDataPath = dir_ / "data";
  cfg.temporaryCachePath = dir_ / "cache";
  cfg.contentRoot = dir_ / "content";
  rt_ = std::make_unique<engine::Runtime>(cfg);
  // Init reads the content root from the current runtime, so the library is shut down and started
  // again after the change.
  FileStreamNative::Destroy();
  FileStreamNative::Init();
  EXPECT_EQ(FileStreamNative::ReadFileDataAsString("Resources/main.lua"), "return 1");
  FileStreamNative::Destroy();
  EXPECT_FALSE(FileStreamNative::FileExist("Resources/main.lua"));  // nothing opens after clean-up
  // Leaves the library started again, so what runs after this test does not meet the cleaned-up
  // state.
  FileStreamNative::Init();
}

}  // namespace
