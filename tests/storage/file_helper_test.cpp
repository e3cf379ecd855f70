// FileHelper: folder operations, listings, encodings, texts, textures, MD5.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <filesystem>

#include "storage/file_helper.h"
#include "support/test_env.h"

using Core::FileHelper;
using Core::TextEncoding;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Gives each test a directory from EngineTest; P turns a relative name into a full path below it.
// Checks that need no disk use plain TEST suites instead.
class FileHelperTest : public testenv::EngineTest {
 protected:
  std::string P(const std::string& rel) { return dir_ / rel; }
};

// Extensions are compared whole and with case, so "xt" and "TXT" do not match "txt". No list at
// all accepts the file, while an empty list refuses "a/b.txt" and accepts "a/b", which has no
// extension.
TEST(FileHelperNames, ExtensionsAndNames) {
  EXPECT_TRUE(FileHelper::ExpandFilter("a/b.txt", Strings{"txt", "lua"}));
  EXPECT_FALSE(FileHelper::ExpandFilter("a/b.txt", Strings{"xt"}));
  EXPECT_FALSE(FileHelper::ExpandFilter("a/b.txt", Strings{}));
  EXPECT_TRUE(FileHelper::ExpandFilter("a/b", Strings{}));
  EXPECT_TRUE(FileHelper::ExpandFilter("a/b.txt", std::nullopt));
  EXPECT_FALSE(FileHelper::ExpandFilter("a/b.TXT", Strings{"txt"}));

  struct Case {
    // The split is at the last dot of the last path part: "x.tar.gz" loses just ".gz", and the dot
    // in the folder of "a.b/c" does not count. Joined again, the two parts give the name.
    const char *name, *without, *ext;
  } cases[] = {{"a/b.txt", "a/b", ".txt"}, {"a.b/c", "a.b/c", ""}, {"x.tar.gz", "x.tar", ".gz"}, {"noext", "noext", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileHelper::RemoveExpandName(c.name), c.without) << c.name;
    EXPECT_EQ(FileHelper::GetExpandName(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(FileHelper::GetFileNameBySring(std::string("a/b/c.txt")), "c.txt");
  EXPECT_EQ(FileHelper::GetFileNameBySring(std::string("c.txt")), "c.txt");
  EXPECT_EQ(FileHelper::GetFileNameBySring(std::nullopt), "");
  EXPECT_EQ(FileHelper::GetFileNameByPath("/x/y/z.bin"), "z.bin");
  EXPECT_EQ(FileHelper::GetFoldName("/x/y/"), "y");
}

TEST(FileHelperEncoding, IsUTF8Bytes) {
  using B = std::vector<uint8_t>;
  EXPECT_TRUE(FileHelper::IsUTF8Bytes(B{0xC3, 0xA9}));
  EXPECT_TRUE(FileHelper::IsUTF8Bytes(B{'a', 'b', 'c'}));
  EXPECT_TRUE(FileHelper::IsUTF8Bytes(B{}));
  // 0x80 is a continuation byte without a lead byte, and 0xFE cannot occur in UTF-8.
  EXPECT_FALSE(FileHelper::IsUTF8Bytes(B{0x80}));
  EXPECT_FALSE(FileHelper::IsUTF8Bytes(B{0xFE}));
  // 0xC3 announces one continuation byte, but 0x41 is plain ASCII.
  EXPECT_FALSE(FileHelper::IsUTF8Bytes(B{0xC3, 0x41}));
  try {
    // A sequence cut off by the end of the data throws instead of answering false, so callers need
    // to handle both outcomes.
    FileHelper::IsUTF8Bytes(B{0xC3});
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "非预期的byte格式");
  }
}

TEST_F(FileHelperTest, EncodingDetectionAndConversion) {
  // The length 6 is passed because the text holds NUL bytes, which would otherwise end it early.
  testenv::WriteFile(P("le.txt"), std::string("\xFF\xFE\x41\x00\x42\x00", 6));
  testenv::WriteFile(P("ffe.txt"), "\xFF\xFE");
  testenv::WriteFile(P("be.txt"), std::string("\xFE\xFF\x00\x41", 4));
  testenv::WriteFile(P("plain.txt"), "héllo");
  EXPECT_EQ(FileHelper::GetEncodingType(P("le.txt")), TextEncoding::Unicode);
  // With FF FE alone there is no third byte to compare, so the answer falls back to UTF8.
  EXPECT_EQ(FileHelper::GetEncodingType(P("ffe.txt")), TextEncoding::UTF8);
  EXPECT_EQ(FileHelper::GetEncodingType(P("be.txt")), TextEncoding::BigEndianUnicode);
  EXPECT_EQ(FileHelper::GetEncodingType(P("plain.txt")), TextEncoding::UTF8);
  EXPECT_THROW(FileHelper::GetEncodingType(P("missing.txt")), std::exception);

  FileHelper::ConvertFileEncoding(P("le.txt"), P("le8.txt"), TextEncoding::UTF8);
  EXPECT_EQ(testenv::ReadFile(P("le8.txt")), "AB");
  // Little-endian UTF-16 is recognised by FF FE 41: a text starting with "A".
  testenv::WriteFile(P("a.txt"), "Aé");
  // Without a target path the file is converted in place.
  FileHelper::ConvertFileEncoding(P("a.txt"), std::nullopt, TextEncoding::Unicode);
  // The result is the mark FF FE, then "A" as 41 00 and "é" (U+00E9) as E9 00. It starts with FF
  // FE 41, so the way back recognises it.
  EXPECT_EQ(testenv::ReadFile(P("a.txt")), std::string("\xFF\xFE\x41\x00\xE9\x00", 6));
  FileHelper::ConvertFileEncoding(P("a.txt"), std::string(), TextEncoding::UTF8);
  EXPECT_EQ(testenv::ReadFile(P("a.txt")), "Aé");
  FileHelper::ConvertFileEncoding(P("plain.txt"), P("be16.txt"), TextEncoding::BigEndianUnicode);
  // Two bytes of mark and five characters of two bytes each, high byte first, make 12.
  EXPECT_EQ(testenv::ReadFile(P("be16.txt")), std::string("\xFE\xFF\x00h\x00\xE9\x00l\x00l\x00o", 12));
}

TEST_F(FileHelperTest, CopyDirectoryFiltersTheTopLevelOnlyAndWipesTheTarget) {
  testenv::WriteFile(P("src/skip.me"), "s");
  testenv::WriteFile(P("src/keep.txt"), "k");
  testenv::WriteFile(P("src/sub/skip.me"), "deep");
  testenv::WriteFile(P("dst/old.txt"), "old");
  // The filter drops skip.me beside keep.txt but not the one in sub, and old.txt is gone because
  // the target is emptied before copying.
  EXPECT_TRUE(FileHelper::CopyDirectory(P("src"), P("dst"), Strings{"skip.me"}));
  EXPECT_FALSE(fs::exists(P("dst/skip.me")));
  EXPECT_FALSE(fs::exists(P("dst/old.txt")));
  EXPECT_EQ(testenv::ReadFile(P("dst/keep.txt")), "k");
  EXPECT_EQ(testenv::ReadFile(P("dst/sub/skip.me")), "deep");

  // A missing source answers false, yet the target is removed all the same: false does not mean
  // that nothing changed.
  EXPECT_FALSE(FileHelper::CopyDirectory(P("nothere"), P("dst"), std::nullopt));
  EXPECT_FALSE(fs::exists(P("dst")));

  testenv::WriteFile(P("safe/keep.txt"), "mine");
  // This variant keeps a file that the target already has and adds the ones it lacks.
  FileHelper::SafeCopyDirectory(P("src"), P("safe"));
  EXPECT_EQ(testenv::ReadFile(P("safe/keep.txt")), "mine");
  EXPECT_EQ(testenv::ReadFile(P("safe/sub/skip.me")), "deep");
}

TEST_F(FileHelperTest, MoveFolderToKeepsABackup) {
  testenv::WriteFile(P("from/a.txt"), "new");
  testenv::WriteFile(P("from/sub/b.txt"), "b");
  testenv::WriteFile(P("to/a.txt"), "old");
  testenv::WriteFile(P("to/a.txt.bak"), "older");
  // The present a.txt becomes a.txt.bak and replaces the older backup, so one earlier generation
  // survives. Files leave the source, but its folders stay behind.
  FileHelper::MoveFolderTo(P("from"), P("to"));
  EXPECT_EQ(testenv::ReadFile(P("to/a.txt")), "new");
  EXPECT_EQ(testenv::ReadFile(P("to/a.txt.bak")), "old");
  EXPECT_EQ(testenv::ReadFile(P("to/sub/b.txt")), "b");
  EXPECT_TRUE(fs::is_directory(P("from/sub")));
  EXPECT_FALSE(fs::exists(P("from/a.txt")));
}

TEST_F(FileHelperTest, ListingsWalksAndDeletion) {
  testenv::WriteFile(P("t/a.lua"), "");
  testenv::WriteFile(P("t/b.txt"), "");
  testenv::WriteFile(P("t/s1/c.lua"), "");
  testenv::WriteFile(P("t/s1/s2/d.lua"), "");
  testenv::WriteFile(P("t/s0/e.lua"), "");
  EXPECT_EQ(FileHelper::GetFileNamesByPath(P("t"), Strings{"lua"}), Strings{P("t/a.lua")});
  // The vectors are compared in order, so the listing must be sorted: s0 comes before s1 although
  // it was created later.
  EXPECT_EQ(FileHelper::GetAllFileNamesByPath(P("t"), Strings{"lua"}),
            (Strings{P("t/a.lua"), P("t/s0/e.lua"), P("t/s1/c.lua"), P("t/s1/s2/d.lua")}));
  EXPECT_EQ(FileHelper::GetAllSubDirectory(P("t")), (Strings{P("t/s0"), P("t/s1")}));
  EXPECT_EQ(FileHelper::GetFoldAllFiled(P("t")), (Strings{P("t/a.lua"), P("t/b.txt")}));
  // True means that the folder has subfolders: s1 holds s2, while s2 holds just a file.
  EXPECT_TRUE(FileHelper::IsSubDirectoryEmpty(P("t/s1")));
  EXPECT_FALSE(FileHelper::IsSubDirectoryEmpty(P("t/s1/s2")));

  Strings seen;
  FileHelper::RecursionFileExecute(P("t"), std::string("lua"), [&](const std::string& f) {
    // The name is stored before the throw, so the failing file is in the list too. The exception
    // does not stop the walk, and the other three files follow.
    seen.push_back(f);
    if (f == P("t/a.lua")) throw std::runtime_error("boom");
  });
  EXPECT_EQ(seen, (Strings{P("t/a.lua"), P("t/s0/e.lua"), P("t/s1/c.lua"), P("t/s1/s2/d.lua")}));

  // Both delete calls empty the folder and leave the folder itself in place.
  FileHelper::SafeDeleteDirectory(P("t"));
  EXPECT_TRUE(fs::is_directory(P("t")));
  EXPECT_TRUE(fs::is_empty(P("t")));
  testenv::WriteFile(P("u/x/y.txt"), "");
  testenv::WriteFile(P("u/z.txt"), "");
  FileHelper::DeleteDirectory(P("u"));
  EXPECT_TRUE(fs::is_empty(P("u")));
  EXPECT_THROW(FileHelper::DeleteDirectory(P("nothere")), fs::filesystem_error);
}

TEST_F(FileHelperTest, TextsBytesAndMD5) {
  // The missing parent folders w and w/deep are created on the way.
  FileHelper::WriteStringByFile(P("w/deep/t.txt"), "héllo");
  EXPECT_EQ(testenv::ReadFile(P("w/deep/t.txt")), "héllo");  // no byte-order mark
  EXPECT_EQ(FileHelper::ReadStringByFile(P("w/deep/t.txt")), "héllo");
  // Reading a missing text gives an empty string, whereas size and MD5 of a missing file throw.
  EXPECT_EQ(FileHelper::ReadStringByFile(P("w/none.txt")), "");
  FileHelper::WriteByteByFele(P("w/b.bin"), std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(FileHelper::AuthGetFileData(P("w/b.bin")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileHelper::GetFileSize(P("w/b.bin")), 3);
  EXPECT_TRUE(FileHelper::FileExists(P("w/b.bin")));
  EXPECT_FALSE(FileHelper::FileExists(P("w")));
  EXPECT_THROW(FileHelper::GetFileSize(P("w/none")), std::exception);
  // A folder cannot be made below a file: logged, not thrown.
  EXPECT_NO_THROW(FileHelper::CreateFile(P("w/b.bin/x.txt"), std::vector<uint8_t>{1}));

  FileHelper::ChangeFileName(P("w/b.bin"), P("w/c.bin"));
  EXPECT_TRUE(FileHelper::FileExists(P("w/c.bin")));
  // Renaming a missing file does nothing and does not throw.
  FileHelper::ChangeFileName(P("w/none"), P("w/d.bin"));
  EXPECT_FALSE(FileHelper::FileExists(P("w/d.bin")));

  testenv::WriteFile(P("empty"), "");
  testenv::WriteFile(P("abc"), "abc");
  // These are the well-known MD5 values of empty input and of "abc", in lower-case hex.
  EXPECT_EQ(FileHelper::MD5File(P("empty")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(FileHelper::MD5File(P("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW(FileHelper::MD5File(P("none")), std::exception);
}

// Encodes a picture of one colour in memory with libjpeg, so the texture test needs no image file
// on disk.
std::vector<uint8_t> MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be set before the compressor is created, because creation can already
  // report errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself and may replace it as it grows; it belongs
  // to the caller, hence the free below.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that field is set first.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  // Writing a row advances next_scanline, which ends the loop after h rows; the same row buffer
  // serves for each.
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Finishing flushes the last data and settles mem and size, so the copy comes after it.
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

TEST_F(FileHelperTest, TexturesDecodePngAndJpegAndEncodePng) {
  auto tex = engine::Texture2D::Create(3, 2);
  std::vector<uint8_t> px(3 * 2 * 4);
  // 24 bytes run from 0 to 230, so no value wraps and the alpha bytes differ too.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 10);
  ASSERT_TRUE(tex->SetPixels(3, 2, px));
  FileHelper::WriteTexture2DByFile(P("img/t.png"), *tex);
  // The size comes from the file, not from the 64 by 64 passed in.
  auto back = FileHelper::ReadTextureByFile(P("img/t.png"), 64, 64);
  EXPECT_EQ(back->Width(), 3);
  EXPECT_EQ(back->Height(), 2);
  EXPECT_EQ(back->Pixels(), px);

  auto jpg = FileHelper::ReadTextureByByte(MakeJpeg(5, 4, 200, 100, 50));
  EXPECT_EQ(jpg->Width(), 5);
  EXPECT_EQ(jpg->Height(), 4);
  engine::Color c = jpg->GetPixel(2, 2);
  // JPEG is lossy, so about 7 steps of 255 are tolerated; it has no alpha, which therefore reads
  // as 1.
  EXPECT_NEAR(c.r, 200 / 255.0, 0.03);
  EXPECT_NEAR(c.g, 100 / 255.0, 0.03);
  EXPECT_NEAR(c.b, 50 / 255.0, 0.03);
  EXPECT_EQ(c.a, 1.0f);

  // Damaged images leave the texture as created.
  std::vector<uint8_t> cut = MakeJpeg(5, 4, 1, 2, 3);
  cut.resize(cut.size() / 3);
  std::vector<uint8_t> png = tex->EncodeToPNG();
  png.resize(png.size() / 2);
  // Tries a JPEG cut to a third, half a PNG, an unknown signature and no bytes. None may throw,
  // and each leaves a texture of 1 by 1.
  for (const auto& bytes : {cut, png, std::vector<uint8_t>{'G', 'I', 'F'}, std::vector<uint8_t>{}}) {
    auto t = FileHelper::ReadTextureByByte(bytes);
    EXPECT_EQ(t->Width(), 1);
    EXPECT_EQ(t->Height(), 1);
  }
}

}  // namespace
