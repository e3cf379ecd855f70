// The archive format: container layout, packing and unpacking options, the
// real gzip tool on both sides, and damaged input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "storage/file_helper.h"
#include "storage/gzip.h"
#include "storage_fixture.h"

using Core::GZip;
using Core::GZipResult;
namespace fs = std::filesystem;

namespace {

// Packs bytes into one gzip member in memory, so tests can feed Decompress containers that
// Compress would not write. Window bits of 31 mean a 32 KB window (15) plus 16, zlib's switch for
// a gzip header and trailer instead of its own.
std::string Gzip(const std::string& bytes) {
  // compressBound is sized for zlib's shorter wrapper; the extra 64 bytes leave room for the gzip
  // one. With that much space a single deflate call with Z_FINISH completes the stream, so no
  // output loop is needed.
  std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer to the bytes really produced; the zero filler left behind would otherwise
  // follow the gzip trailer.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The command goes through the shell, so callers put paths in single quotes. A result of 0 means
// that the command ran and succeeded.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Each test gets its own scratch tree: sources lie in F, Compress writes to out, hand-made
// archives go to src and Decompress restores into dst.
class GZipTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The trailing slash lets F serve both as a prefix for file names and as the base folder that
    // Compress takes off the paths.
    F = dir_ / "F/";
    testenv::WriteFile(F + "a.txt", "abc");
    // An empty file: it is packed with length 0, and unpacking passes over it.
    testenv::WriteFile(F + "sub/b.bin", "");
    testenv::WriteFile(F + "sub/c.txt", "see");
    // WriteFile makes parent folders itself, but nothing is written to out beforehand, so this
    // folder has to be made here.
    fs::create_directories(dir_ / "out");
  }
  // Writes a container (gzip-compressed) as archive "pack.gz" in dir_/src.
  void WriteArchive(const std::string& container) { testenv::WriteFile(dir_ / "src/pack.gz", Gzip(container)); }
  // Restores with the default options. The fixture does not create dst, and tests that remove it
  // between runs count on the restore to make it again.
  GZipResult Unpack() { return GZip::Decompress(dir_ / "src", dir_ / "dst", "pack.gz"); }
  // Lists the paths actually written, in the order of r.Files. The null test is needed because a
  // result can hold empty slots, as PackingFailuresAreRecorded shows for Compress.
  std::vector<std::string> Restored(const GZipResult& r) {
    std::vector<std::string> out;
    for (auto& f : r.Files)
      if (f && f->Restored) out.push_back(f->RelativePath);
    return out;
  }
  std::string F;
};

TEST_F(GZipTest, ContainerLayoutAndTheGzipTool) {
  // The last argument keeps the temporary container on disk, which lets the test read it
  // uncompressed below.
  GZipResult r = GZip::Compress({F + "a.txt", F + "sub/b.bin"}, F, dir_ / "out", "pack.gz", false);
  EXPECT_FALSE(r.Errors);
  EXPECT_EQ(r.FileCount, 2);
  EXPECT_EQ(r.ZipFile, dir_ / "out/pack.gz");
  EXPECT_EQ(r.TempFile, dir_ / "out/pack.gz.tmp");
  EXPECT_FALSE(r.TempFileDeleted);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[1]->RelativePath, "sub/b.bin");
  EXPECT_EQ(r.Files[1]->Index, 1);
  EXPECT_TRUE(r.Files[1]->AddedToTempFile);

  std::string container = testenv::ReadFile(r.TempFile);
  EXPECT_EQ(r.TempFileSize, static_cast<int64_t>(container.size()));
  // An entry is a line "index,path,date,length", then exactly that many data bytes, then a line
  // feed. For the empty b.bin the header's line feed is followed directly by the closing one,
  // hence the two at the end.
  std::regex layout("0,a\\.txt,(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d),3\nabc\n1,sub/b\\.bin,([^,\n]+),0\n\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(container, m, layout)) << container;
  Core::DateTime parsed;
  // Parsing the written date and formatting it again must give the same text, so a date survives a
  // round trip to the second.
  ASSERT_TRUE(GZip::ParseDate(m[1].str(), parsed));
  EXPECT_EQ(GZip::FormatDate(parsed), m[1].str());
  for (const char* far : {"5417-01-02 03:04:05", "1200-01-01 00:00:00"})
    EXPECT_FALSE(GZip::ParseDate(far, parsed)) << far << ": beyond the clock's range";

  // The archive is exactly the container, for the real tool.
  ASSERT_EQ(Shell("gzip -dc '" + r.ZipFile + "' > '" + (dir_ / "tool.out") + "'"), 0);
  EXPECT_EQ(testenv::ReadFile(dir_ / "tool.out"), container);

  // Unpacking skips the zero-length entry: not listed, not written.
  GZipResult u = GZip::Decompress(dir_ / "out", dir_ / "dst", "pack.gz");
  EXPECT_FALSE(u.Errors);
  EXPECT_TRUE(u.TempFileDeleted);
  EXPECT_FALSE(fs::exists(u.TempFile));
  ASSERT_EQ(u.FileCount, 1);
  EXPECT_EQ(u.Files[0]->LocalPath, dir_ / "dst/a.txt");
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/a.txt"), "abc");
  EXPECT_FALSE(fs::exists(dir_ / "dst/sub/b.bin"));
}

TEST_F(GZipTest, RoundTripOfAFolderAndBaseFolderTexts) {
  std::string big = storagetest::Pattern(300000);
  testenv::WriteFile(F + "sub/F/big.bin", big);
  // Without the trailing "/": paths start with "/", still land below dst.
  GZipResult r = GZip::Compress({F + "a.txt", F + "sub/c.txt", F + "sub/F/big.bin"}, dir_ / "F", dir_ / "out", "p.gz");
  EXPECT_TRUE(r.TempFileDeleted);
  EXPECT_FALSE(fs::exists(r.TempFile));
  ASSERT_EQ(r.FileCount, 3);
  EXPECT_EQ(r.Files[0]->RelativePath, "/a.txt");
  EXPECT_EQ(r.Files[0]->LocalPath, F + "a.txt");
  EXPECT_EQ(r.Files[2]->RelativePath, "/sub/F/big.bin");
  // The container holds the 300000 bytes of big.bin plus two small files, the header lines and the
  // closing line feeds, so it must be larger than the big file alone.
  EXPECT_GT(r.TempFileSize, 300000);
  // The pattern is pseudo-random and hardly shrinks, yet the percentage has to stay within 0 to
  // 100.
  EXPECT_GE(r.CompressionPercent, 0);
  EXPECT_LE(r.CompressionPercent, 100);

  GZipResult u = GZip::Decompress(dir_ / "out", dir_ / "dst", "p.gz");
  EXPECT_FALSE(u.Errors);
  EXPECT_EQ(u.FileCount, 3);
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/a.txt"), "abc");
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/sub/c.txt"), "see");
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 300000-byte strings.
  EXPECT_TRUE(testenv::ReadFile(dir_ / "dst/sub/F/big.bin") == big);
}

// With the relative base "F/", the text occurs twice in "F/sub/F/d.txt" and both are cut, giving
// "sub/d.txt". In the round trip above the base is a full path, so the inner "F" folder stays.
TEST_F(GZipTest, BaseFolderTextIsRemovedWhereverItOccurs) {
  testenv::WriteFile(F + "sub/F/d.txt", "d");
  auto cwd = fs::current_path();
  fs::current_path(dir_.path());
  GZipResult r = GZip::Compress({"F/a.txt", "F/sub/F/d.txt"}, "F/", "out", "p.gz");
  // The working directory belongs to the whole process. It is put back before the ASSERT below,
  // which could leave the test early with the process still inside a folder about to be deleted.
  fs::current_path(cwd);
  ASSERT_EQ(r.FileCount, 2);
  EXPECT_EQ(r.Files[0]->RelativePath, "a.txt");
  EXPECT_EQ(r.Files[1]->RelativePath, "sub/d.txt");
}

TEST_F(GZipTest, SelectionExtensionAndListingOnly) {
  WriteArchive("0,a.txt,2024-01-02 03:04:05,3\nabc\n1,b.txt,2024-01-02 03:04:05,2\nbb\n2,c.txt,2024-01-02 03:04:05,1\nc\n");
  std::unordered_set<std::string> only{"a.txt", "c.txt"};
  // Passes a set of wanted paths. Entries outside it are still listed and counted, so FileCount
  // stays 3, but RestoreRequested is false for them.
  GZipResult r = GZip::Decompress(dir_ / "src", dir_ / "dst", "pack.gz", true, true, std::nullopt, only, 4096);
  EXPECT_FALSE(r.Errors);
  ASSERT_EQ(r.FileCount, 3);
  EXPECT_FALSE(r.Files[1]->RestoreRequested);
  EXPECT_EQ(Restored(r), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_FALSE(fs::exists(dir_ / "dst/b.txt"));
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/c.txt"), "c");  // b's data was skipped exactly

  // The extension is appended to the full name, and a leading dot makes no difference: both
  // spellings give a.txt.bak.
  for (const char* ext : {"bak", ".bak"}) {
    fs::remove_all(dir_ / "dst");
    GZipResult e = GZip::Decompress(dir_ / "src", dir_ / "dst", "pack.gz", true, std::string(ext));
    EXPECT_EQ(testenv::ReadFile(dir_ / "dst/a.txt.bak"), "abc") << ext;
    EXPECT_FALSE(fs::exists(dir_ / "dst/a.txt"));
  }

  fs::remove_all(dir_ / "dst");
  // With restoring switched off the entries are still read and listed. RestoreRequested stays true
  // because no selection excluded them, while Restored stays false.
  GZipResult l = GZip::Decompress(dir_ / "src", dir_ / "dst", "pack.gz", false, std::nullopt);
  EXPECT_EQ(l.FileCount, 3);
  for (auto& f : l.Files) EXPECT_TRUE(f->RestoreRequested && !f->Restored);
  EXPECT_FALSE(fs::exists(dir_ / "dst/a.txt"));

  // Small restore buffers give the same bytes.
  fs::remove_all(dir_ / "dst");
  GZip::Decompress(dir_ / "src", dir_ / "dst", "pack.gz", true, true, std::nullopt, std::nullopt, 1);
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/a.txt"), "abc");
}

TEST_F(GZipTest, HandMadeContainerCompressedWithTheGzipTool) {
  // The length field, not a line feed, ends the data: the first entry's 4 bytes are "1", a space
  // and two line feeds, and the next header follows at once. The blank first line is passed over.
  // The two good entries also show that a US-style date with PM and an ISO date with T and Z are
  // accepted.
  std::string container =
      "\n0,x/one.txt,5/17/2023 1:02:03 PM,4\n1 \n\n"
      "1,bad,five,parts,9\n"  // five parts: ignored, and no data skipped
      "2,two.txt,2023-05-17T13:02:03Z,3\n2\n2\n";
  testenv::WriteFile(dir_ / "src/hand", container);
  // The tool replaces the file "hand" with "hand.gz", the name unpacked next; -n leaves the name
  // and time out of the gzip header.
  ASSERT_EQ(Shell("gzip -6 -n '" + (dir_ / "src/hand") + "'"), 0);
  GZipResult r = GZip::Decompress(dir_ / "src", dir_ / "dst", "hand.gz");
  EXPECT_FALSE(r.Errors);
  EXPECT_EQ(Restored(r), (std::vector<std::string>{"x/one.txt", "two.txt"}));
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/x/one.txt"), "1 \n\n");
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/two.txt"), "2\n2");
}

TEST_F(GZipTest, DamagedInputNeverCrashesNorWritesOutside) {
  const std::string ok = "0,a.txt,2024-01-02 03:04:05,3\nabc\n";
  // Errors is set when the stream or a header line breaks off or runs too long; entries restored
  // before that stay. An entry refused for its length, date or path does not set it, and reading
  // goes on: after length -5 no data is skipped, "abc" is read as a header and ignored, and the
  // following good entry is restored.
  struct Case {
    const char* name;
    std::string archive;  // the bytes of the archive file
    bool errors;
    std::vector<std::string> restored;
  } cases[] = {
      {"truncated gzip", Gzip(ok + "1,b.txt,2024-01-02 03:04:05,5000\n" + storagetest::Pattern(5000) + "\n")
                             .substr(0, 20),
       true, {}},
      {"not gzip", "plain text, not an archive", true, {}},
      {"long header line", Gzip(ok + std::string(5000, 'x') + "\n"), true, {"a.txt"}},
      {"header without line feed", Gzip(ok + "1,b.txt,2024-01-02 03:04:05,1"), true, {"a.txt"}},
      {"negative length", Gzip("0,a.txt,2024-01-02 03:04:05,-5\nabc\n" + ok), false, {"a.txt"}},
      {"length past the end", Gzip(ok + "1,b.txt,2024-01-02 03:04:05,2147483647\nbbb\n"), true, {"a.txt"}},
      {"length over 32 bits", Gzip("0,a.txt,2024-01-02 03:04:05,99999999999\nabc\n" + ok), false, {"a.txt"}},
      {"climbing path", Gzip("0,../evil.txt,2024-01-02 03:04:05,1\nE\n1,x/../../evil2.txt,2024-01-02 03:04:05,1\nE\n" + ok),
       false, {"a.txt"}},
      {"bad date", Gzip("0,a.txt,yesterday,3\nabc\n"), false, {}},
      {"rooted path stays inside", Gzip("0,/r.txt,2024-01-02 03:04:05,1\nR\n"), false, {"/r.txt"}},
  };
  for (const auto& c : cases) {
    // Both folders are cleared so that no archive or restored file of the previous case can
    // satisfy the checks of this one.
    fs::remove_all(dir_ / "src");
    fs::remove_all(dir_ / "dst");
    testenv::WriteFile(dir_ / "src/pack.gz", c.archive);
    GZipResult r = Unpack();
    EXPECT_EQ(r.Errors, c.errors) << c.name;
    EXPECT_EQ(Restored(r), c.restored) << c.name;
    EXPECT_TRUE(r.TempFileDeleted) << c.name;
    // Seen from dst, "../evil.txt" and "x/../../evil2.txt" both resolve to the scratch folder
    // itself, so that is where a stray file would appear.
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "evil2.txt")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "src/evil.txt")) << c.name;
  }
  // Reads what the last case left behind. Every round deletes dst first, so the rooted-path case
  // must stay at the end of the table.
  EXPECT_EQ(testenv::ReadFile(dir_ / "dst/r.txt"), "R");

  fs::remove_all(dir_ / "src");
  GZipResult missing = Unpack();
  EXPECT_TRUE(missing.Errors);
  EXPECT_EQ(missing.FileCount, 0);
}

TEST_F(GZipTest, PackingFailuresAreRecorded) {
  testenv::WriteFile(F + "with,comma.txt", "x");
  // Two of the four inputs cannot be packed: one does not exist, and the other has a comma in its
  // name, which is the header's field separator.
  GZipResult r = GZip::Compress({F + "a.txt", F + "missing.txt", F + "with,comma.txt", F + "sub/c.txt"}, F,
                                dir_ / "out", "p.gz");
  EXPECT_TRUE(r.Errors);
  EXPECT_EQ(r.FileCount, 2);
  // Files keeps one slot per input, but packed entries fill it from the front and take consecutive
  // indexes. So sub/c.txt, the fourth input, lands in slot 1 with index 1, and slots 2 and 3 stay
  // null.
  ASSERT_EQ(r.Files.size(), 4u);
  EXPECT_EQ(r.Files[1]->RelativePath, "sub/c.txt");
  EXPECT_EQ(r.Files[1]->Index, 1);
  EXPECT_FALSE(r.Files[2]);
  EXPECT_FALSE(r.Files[3]);
  GZipResult u = GZip::Decompress(dir_ / "out", dir_ / "dst", "p.gz");
  EXPECT_EQ(u.FileCount, 2);

  // An empty list is not an error, and not even the output folder is created.
  GZipResult none = GZip::Compress({}, F, dir_ / "none", "p.gz");
  EXPECT_FALSE(none.Errors);
  EXPECT_FALSE(fs::exists(dir_ / "none"));
  fs::create_directories(dir_ / "out2");
  // When no input could be packed, neither an archive nor a temporary file may remain.
  GZipResult allBad = GZip::Compress({F + "missing.txt"}, F, dir_ / "out2/", "p.gz");
  EXPECT_TRUE(allBad.Errors);
  EXPECT_FALSE(fs::exists(dir_ / "out2/p.gz"));
  EXPECT_TRUE(allBad.TempFileDeleted);
  EXPECT_FALSE(fs::exists(dir_ / "out2/p.gz.tmp"));
}

// Fields are taken in order, and a failure keeps what was already read: a bad index or a missing
// field leaves the path empty, while a bad date or length comes after the path was stored as "a".
// Backslashes become slashes, a date without a time is accepted, and 2147483648 is one more than a
// 32-bit length can hold.
TEST(GZipFileInfo, ParseFileInfo) {
  struct Case {
    const char* line;
    bool ok;
    int32_t index, length;
    const char* path;
  } cases[] = {{"3,a\\b.txt,2024-01-02 03:04:05,10", true, 3, 10, "a/b.txt"},
               {"0,a,2024-01-02,1", true, 0, 1, "a"},
               {"", false, 0, 0, ""},
               {"0,a,2024-01-02 03:04:05", false, 0, 0, ""},
               {"x,a,2024-01-02 03:04:05,1", false, 0, 0, ""},
               {"0,a,2024-13-02 03:04:05,1", false, 0, 0, "a"},
               {"0,a,2024-01-02 03:04:05,2147483648", false, 0, 0, "a"}};
  for (const auto& c : cases) {
    Core::GZipFileInfo info;
    EXPECT_EQ(info.ParseFileInfo(c.line), c.ok) << c.line;
    EXPECT_EQ(info.RelativePath, c.path) << c.line;
    // After a failed parse the index and length are not compared, so only the path is pinned down
    // for such lines.
    if (c.ok) {
      EXPECT_EQ(info.Index, c.index);
      EXPECT_EQ(info.Length, c.length);
    }
  }
}

TEST_F(GZipTest, FileHelperDecompressCreatesTheFolder) {
  WriteArchive("0,a.txt,2024-01-02 03:04:05,3\nabc\n");
  // Neither new nor new/out exists yet, so both levels have to be made.
  Core::FileHelper::Decompress(dir_ / "src", dir_ / "new/out", "pack.gz");
  EXPECT_EQ(testenv::ReadFile(dir_ / "new/out/a.txt"), "abc");
}

}  // namespace
