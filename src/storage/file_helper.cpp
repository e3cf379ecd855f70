/*
 * Creates, copies, moves, lists, reads, writes, re-encodes and hashes files and folders. Walks
 * that need a fixed order start from Entries, a sorted snapshot of one folder. The write methods
 * for strings, bytes and textures end in CreateFile, which logs a failure and returns false, while
 * many other methods let exceptions reach the caller. Encoding detection reads through an
 * engine::Stream and asks IsUTF8Bytes first; conversion then passes through UTF-8 text in memory.
 * No state is kept between calls.
 */
#include "storage/file_helper.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/engine/debug.h"
#include "storage/file_stream_native.h"
#include "storage/gzip.h"

namespace Core {

namespace {

namespace fs = std::filesystem;

// Lists one level only, either the folders or everything else; a link to a folder counts as a
// folder. The list is complete before the caller starts, so entries can be deleted or moved while
// it is walked. Throws if `dir` cannot be opened.
std::vector<fs::path> Entries(const std::string& dir, bool dirs) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (dirs ? e.is_directory() : !e.is_directory()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void MoveEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // A rename cannot cross file systems, so the file is copied and then removed. The copy comes
  // first and throws on failure, which leaves the source in place. An existing target is replaced
  // on both paths.
  if (ec == std::errc::cross_device_link) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::remove(from);
  } else if (ec) {
    throw fs::filesystem_error("move", from, to, ec);
  }
}

// A read-only stream over an ordinary file.
class PlainFileStream final : public engine::Stream {
 public:
  explicit PlainFileStream(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  ~PlainFileStream() override { Close(); }
  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  // Asks the system each time, so the length follows a file that grows or shrinks while open.
  int64_t Length() const override {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  int64_t Position() const override { return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : 0; }
  void SetPosition(int64_t v) override { Seek(v, engine::SeekOrigin::Begin); }
  int32_t Read(std::span<uint8_t> a, int32_t offset, int32_t count) override {
    if (fd_ < 0 || offset < 0 || count <= 0 || static_cast<size_t>(offset) >= a.size()) return 0;
    // Limited to the room after `offset`, so a read may return less than `count`.
    size_t want = std::min<size_t>(static_cast<size_t>(count), a.size() - static_cast<size_t>(offset));
    ssize_t n;
    // A signal can interrupt the read before any byte arrives, so that case is tried again. Other
    // errors return 0, which a caller sees as the end of the file.
    do n = ::read(fd_, a.data() + offset, want);
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<int32_t>(n);
  }
  int64_t Seek(int64_t offset, engine::SeekOrigin o) override {
    // The origin's number goes to lseek unchanged, so the SeekOrigin values have to match
    // SEEK_SET, SEEK_CUR and SEEK_END.
    return fd_ >= 0 ? ::lseek(fd_, offset, static_cast<int>(o)) : 0;
  }
  void Write(std::span<const uint8_t>, int32_t, int32_t) override {}
  void SetLength(int64_t) override {}
  void Flush() override {}
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second Close do nothing, which matters because GetEncodingType closes the
    // stream before the destructor does. Length, Position, Read and Seek return 0 from here on.
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string ReadAllBytesText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only the input stream is tested: inserting an empty file sets the fail bit on `ss`, and that
  // must still give an empty string rather than an error.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return ss.str();
}

// Appends one code point in 1 to 4 bytes: the first byte tells the length and the others carry 6
// bits each. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  size_t i = 0;
  if (bytes.size() >= 2) {
    auto b0 = static_cast<uint8_t>(bytes[0]), b1 = static_cast<uint8_t>(bytes[1]);
    // A byte order mark is skipped only when it fits the byte order asked for.
    if ((bigEndian && b0 == 0xFE && b1 == 0xFF) || (!bigEndian && b0 == 0xFF && b1 == 0xFE)) i = 2;
  }
  auto unit = [&](size_t k) {
    auto a = static_cast<uint8_t>(bytes[k]), b = static_cast<uint8_t>(bytes[k + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  // Stops before a lone last byte, so an odd length drops it.
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t l = unit(i + 2);
      if (l >= 0xDC00 && l < 0xE000) {
        // A high and a low surrogate join into one code point: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The extra step of 2 passes over the low half.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character U+FFFD.
    AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

std::string Utf8ToUtf16(const std::string& text, bool bigEndian) {
  std::string out;
  auto put = [&](uint32_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) out += hi, out += lo;
    else out += lo, out += hi;
  };
  // The output starts with a byte order mark even for empty text, so callers must pass text that
  // has had its own mark removed.
  put(0xFEFF);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    // These defaults stand when the lead byte is not valid or the sequence is cut off by the end
    // of the text: one U+FFFD is written and the scan moves on by a single byte, so the loop
    // always advances.
    uint32_t cp = 0xFFFD;
    int len = 1;
    uint8_t c = s[i];
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < n) cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F), len = 2;
    else if ((c >> 4) == 14 && i + 2 < n) cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), len = 3;
    else if ((c >> 3) == 30 && i + 3 < n)
      cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F), len = 4;
    i += static_cast<size_t>(len);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // Splits what lies above 0xFFFF into two units: 0x1F600 leaves 0xF600, whose upper bits give
      // D83D and whose lower ten give DE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

}  // namespace

void FileHelper::CreatFilePath(const std::string& filepath) {
  fs::path parent = fs::path(filepath).parent_path();
  // A bare file name has an empty parent, and there is nothing to create for it.
  if (!parent.empty()) fs::create_directories(parent);
}

void FileHelper::CreatPath(const std::string& path) { fs::create_directories(path); }

// Empties the folder but keeps `path` itself. The first failure throws and leaves the rest
// undeleted.
void FileHelper::DeleteDirectory(const std::string& path) {
  for (const auto& d : Entries(path, true)) fs::remove_all(d);
  for (const auto& f : Entries(path, false)) fs::remove(f);
}

void FileHelper::SafeDeleteDirectory(const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path, ec)) {
    std::error_code ec2;
    // A link to a folder is removed as a link and not followed, so files outside the tree stay
    // untouched.
    if (e.is_directory(ec2) && !e.is_symlink(ec2)) {
      SafeDeleteDirectory(e.path().string());
      // A subfolder in which something could not be deleted is not empty and stays. The folder
      // first passed in is kept in any case.
      if (fs::is_empty(e.path(), ec2)) fs::remove(e.path(), ec2);
    } else {
      fs::remove(e.path(), ec2);
    }
  }
}

bool FileHelper::CopyDirectory(const std::string& sourcePath, const std::string& destinationPath,
                               const NullableStringList& filters) {
  // The old destination goes first so that no file from an earlier copy stays among the new ones.
  // This happens before the source is checked.
  FileStreamNative::DeleteDir(destinationPath, true);
  if (!fs::is_directory(sourcePath)) return false;
  fs::create_directories(destinationPath);
  for (const auto& e : fs::directory_iterator(sourcePath)) {
    fs::path target = fs::path(destinationPath) / e.path().filename();
    if (e.is_directory()) {
      fs::create_directories(target);
      // Passes no filters, so the names in `filters` are left out at the top level only.
      CopyDirectory(e.path().string(), target.string(), std::nullopt);
    } else {
      std::string name = e.path().filename().string();
      if (filters && std::find(filters->begin(), filters->end(), name) != filters->end()) continue;
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
    }
  }
  return true;
}

void FileHelper::SafeCopyDirectory(const std::string& sourcePath, const std::string& destinationPath) {
  std::error_code ec;
  fs::create_directories(destinationPath, ec);
  for (const auto& e : fs::directory_iterator(sourcePath, ec)) {
    std::error_code ec2;
    fs::path target = fs::path(destinationPath) / e.path().filename();
    if (e.is_directory(ec2)) {
      // Folders are merged and a file already in the target is kept, so a repeated run only fills
      // in what is absent. Errors on single entries are dropped and the walk goes on.
      SafeCopyDirectory(e.path().string(), target.string());
    } else if (!fs::exists(target, ec2)) {
      fs::copy_file(e.path(), target, ec2);
    }
  }
}

void FileHelper::MoveFolderTo(const std::string& directorySource, const std::string& directoryTarget) {
  fs::create_directories(directoryTarget);
  for (const auto& f : Entries(directorySource, false)) {
    fs::path target = fs::path(directoryTarget) / f.filename();
    // A file in the way is kept under its full name plus ".bak", as in a.txt.bak. Only one such
    // backup is held: the earlier one is removed first.
    if (fs::exists(target)) {
      fs::path bak = target;
      bak += ".bak";
      if (fs::exists(bak)) fs::remove(bak);
      MoveEntry(target, bak);
    }
    MoveEntry(f, target);
  }
  // Files go before subfolders. The source folders themselves are not removed and stay behind
  // without their files.
  for (const auto& d : Entries(directorySource, true))
    MoveFolderTo(d.string(), (fs::path(directoryTarget) / d.filename()).string());
}

std::string FileHelper::RemoveExpandName(const std::string& name) {
  std::string ext = GetExpandName(name);
  return ext.empty() ? name : name.substr(0, name.size() - ext.size());
}

// The result includes the dot: "a/b.tar.gz" gives ".gz", which RemoveExpandName cuts to leave
// "a/b.tar". A dot in a folder name, as in "v1.2/readme", or at the very end gives an empty
// result.
std::string FileHelper::GetExpandName(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

// A path that ends in a slash gives an empty string, which is why GetFoldName strips slashes
// before it calls this.
std::string FileHelper::GetFileNameByPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileHelper::GetFileNameBySring(const std::optional<std::string>& path) {
  if (!path) return {};
  return GetFileNameByPath(*path);
}

// `newName` is used as a path of its own and not joined to the old folder: "a/x" with "y" lands in
// the working directory. Anything but a regular file is passed over in silence.
void FileHelper::ChangeFileName(const std::string& path, const std::string& newName) {
  if (fs::is_regular_file(path)) MoveEntry(path, newName);
}

void FileHelper::ConvertFileEncoding(const std::string& sourceFile, const std::optional<std::string>& destFile,
                                     TextEncoding targetEncoding) {
  TextEncoding from = GetEncodingType(sourceFile);
  // The whole source is in memory before the target is opened for truncation, which is what lets
  // both be the same file.
  std::string bytes = ReadAllBytesText(sourceFile);
  std::string text;
  if (from == TextEncoding::UTF8) {
    // Drops the mark EF BB BF, so UTF-8 output has none and UTF-16 output gets just the one that
    // Utf8ToUtf16 writes.
    text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  } else {
    text = Utf16ToUtf8(bytes, from == TextEncoding::BigEndianUnicode);
  }
  std::string out = targetEncoding == TextEncoding::UTF8 ? text
                                                         : Utf8ToUtf16(text, targetEncoding == TextEncoding::BigEndianUnicode);
  // A null or empty destination means converting in place.
  const std::string& target = destFile && !destFile->empty() ? *destFile : sourceFile;
  std::ofstream o(target, std::ios::binary | std::ios::trunc);
  if (!o) throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
  o.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!o) throw std::runtime_error("cannot write " + target);
}

TextEncoding FileHelper::GetEncodingType(const std::string& FILE_NAME) {
  PlainFileStream fs(FILE_NAME);
  return GetEncodingType(fs);
}

TextEncoding FileHelper::GetEncodingType(engine::Stream& fs) {
  // Closes the caller's stream on each way out, including the exception that IsUTF8Bytes can
  // throw.
  struct CloseAtEnd {
    engine::Stream& s;
    ~CloseAtEnd() { s.Close(); }
  } closer{fs};
  TextEncoding result = TextEncoding::UTF8;
  // Only the part after the current position is examined. With nothing left, or more than
  // INT32_MAX bytes, the data stays empty and the answer is UTF8.
  int64_t len = fs.Length() - fs.Position();
  std::vector<uint8_t> data;
  if (len > 0 && len <= INT32_MAX) {
    data.resize(static_cast<size_t>(len));
    size_t got = 0;
    // One Read may deliver only part of the data, so it is repeated until the buffer is full or no
    // more comes.
    while (got < data.size()) {
      int32_t n = fs.Read(data, static_cast<int32_t>(got), static_cast<int32_t>(data.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
  }
  // Settles plain ASCII and valid UTF-8 with or without a mark; the marks below are looked at only
  // for other data.
  if (IsUTF8Bytes(data)) return TextEncoding::UTF8;
  if (data.size() >= 3) {
    if (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) result = TextEncoding::UTF8;
    else if (data[0] == 0xFE && data[1] == 0xFF && data[2] == 0x00) result = TextEncoding::BigEndianUnicode;
    else if (data[0] == 0xFF && data[1] == 0xFE && data[2] == 0x41) result = TextEncoding::Unicode;
  }
  return result;
}

bool FileHelper::IsUTF8Bytes(std::span<const uint8_t> data) {
  // Counts the bytes left in the current character, itself included; 1 means that the next byte
  // starts a new one.
  int charByteCounter = 1;
  for (uint8_t b : data) {
    if (charByteCounter == 1) {
      if (b >= 0x80) {
        if ((b & 0xC0) == 0x80) return false;
        int ones = 0;
        // The leading one bits of a first byte give the length: E2 is 11100010, so 3, and two
        // bytes of the form 10xxxxxx must follow. FE and FF reach 7 or more and are refused.
        for (uint8_t v = b; v & 0x80; v = static_cast<uint8_t>(v << 1)) ++ones;
        if (ones >= 7) return false;
        charByteCounter = ones;
      }
    } else {
      if ((b & 0xC0) != 0x80) return false;
      --charByteCounter;
    }
  }
  // Data that stops in the middle of a character throws instead of returning false, so callers of
  // GetEncodingType can see this exception too.
  if (charByteCounter > 1) throw std::runtime_error("非预期的byte格式");
  return true;
}

void FileHelper::RecursionFileExecute(const std::string& path, const std::optional<std::string>& expandName,
                                      const FileExecuteHandle& handle) {
  for (const auto& f : Entries(path, false)) {
    std::string file = f.string();
    // `expandName` comes without its dot; null lets every file through.
    if (expandName && !file.ends_with("." + *expandName)) continue;
    // Each file has its own handler, so one that fails is logged and the rest still run.
    try {
      handle(file);
    } catch (const std::exception& e) {
      engine::Debug::LogError("RecursionFileExecute Error :" + file + " Exception:" + e.what());
    } catch (...) {
      engine::Debug::LogError("RecursionFileExecute Error :" + file + " Exception:unknown failure");
    }
  }
  // Subfolders are listed after this folder's files are handled, so a folder made by `handle` is
  // visited as well.
  for (const auto& d : Entries(path, true)) RecursionFileExecute(d.string(), expandName, handle);
}

// Returns paths that begin with `path`, not bare names, and does not enter subfolders.
std::vector<std::string> FileHelper::GetFileNamesByPath(const std::string& path,
                                                        const NullableStringList& expandNames) {
  std::vector<std::string> out;
  for (const auto& f : Entries(path, false))
    if (ExpandFilter(f.string(), expandNames)) out.push_back(f.string());
  return out;
}

std::vector<std::string> FileHelper::GetAllFileNamesByPath(const std::string& path,
                                                           const NullableStringList& expandNames) {
  std::vector<std::string> out;
  RecursionFind(out, path, expandNames);
  return out;
}

// Appends to the one shared list, a folder's own files before those of its subfolders.
void FileHelper::RecursionFind(std::vector<std::string>& out, const std::string& path,
                               const NullableStringList& expandNames) {
  for (const auto& f : Entries(path, false))
    if (ExpandFilter(f.string(), expandNames)) out.push_back(f.string());
  for (const auto& d : Entries(path, true)) RecursionFind(out, d.string(), expandNames);
}

// Null keeps everything, an empty list keeps only strings without a dot, and otherwise one ending
// has to match. The dot is part of the test: "txt" matches "a.txt" but not "atxt".
bool FileHelper::ExpandFilter(const std::string& name, const NullableStringList& expandNames) {
  if (!expandNames) return true;
  if (expandNames->empty()) return name.find('.') == std::string::npos;
  for (const auto& ext : *expandNames)
    if (name.ends_with("." + ext)) return true;
  return false;
}

bool FileHelper::IsSubDirectoryEmpty(const std::string& subPath) { return !Entries(subPath, true).empty(); }

std::vector<std::string> FileHelper::GetAllSubDirectory(const std::string& rootPath) {
  std::vector<std::string> out;
  for (const auto& d : Entries(rootPath, true)) out.push_back(d.string());
  return out;
}

std::vector<std::string> FileHelper::GetFoldAllFiled(const std::string& Path) {
  std::vector<std::string> out;
  for (const auto& f : Entries(Path, false)) out.push_back(f.string());
  return out;
}

std::string FileHelper::GetFoldName(const std::string& path) {
  // "a/b/" becomes "a/b" and gives "b".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return GetFileNameByPath(p);
}

// A missing file, a failed read and an empty file all return an empty string; only the log tells
// them apart.
std::string FileHelper::ReadStringByFile(const std::string& path) {
  if (!fs::is_regular_file(path)) {
    engine::Debug::Log("path dont exists ! : " + path);
    return {};
  }
  try {
    return ReadAllBytesText(path);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("Load text fail ! message:") + e.what());
    return {};
  }
}

std::shared_ptr<engine::Texture2D> FileHelper::ReadTextureByFile(const std::string& path, int width, int height) {
  // A file that cannot be read throws here, before a texture is created.
  std::vector<uint8_t> bytes = AuthGetFileData(path);
  auto tex = engine::Texture2D::Create(width, height);
  tex->LoadImage(bytes);
  return tex;
}

std::shared_ptr<engine::Texture2D> FileHelper::ReadTextureByByte(std::span<const uint8_t> data) {
  auto tex = engine::Texture2D::Create(1, 1);
  tex->LoadImage(data);
  return tex;
}

std::vector<uint8_t> FileHelper::AuthGetFileData(const std::string& fileUrl) {
  // Opened at the end so that tellg gives the size, which allows one allocation and one read.
  std::ifstream in(fileUrl, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + fileUrl + ": " + std::strerror(errno));
  std::streamoff size = in.tellg();
  if (size < 0 || size >= INT32_MAX) throw std::runtime_error("file too large (2 GiB or more): " + fileUrl);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), size);
  // Catches a file that became shorter after its size was taken.
  if (in.gcount() != size) throw std::runtime_error("cannot read " + fileUrl);
  return out;
}

void FileHelper::WriteStringByFile(const std::string& path, const std::string& content) {
  // The result is dropped, so a failed write shows only in the log.
  CreateFile(path, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

bool FileHelper::WriteByteByFele(const std::string& path, std::span<const uint8_t> datas) {
  return CreateFile(path, datas);
}

void FileHelper::WriteTexture2DByFile(const std::string& path, const engine::Texture2D& texture) {
  CreateFile(path, texture.EncodeToPNG());
}

bool FileHelper::CreateFile(const std::string& path, std::span<const uint8_t> byt) {
  try {
    CreatFilePath(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(byt.data()), static_cast<std::streamsize>(byt.size()));
    // Closing flushes the buffer, so the check below also catches data that could not reach the
    // disk, such as on a full one.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return true;
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("File Create Fail! \n") + e.what());
    return false;
  }
}

std::string FileHelper::MD5File(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
  // Owns the descriptor and the digest context together, so the throws below leak neither.
  // EVP_MD_CTX_free accepts null, which covers a failed allocation.
  struct Closer {
    int fd;
    EVP_MD_CTX* ctx;
    ~Closer() {
      ::close(fd);
      EVP_MD_CTX_free(ctx);
    }
  } c{fd, EVP_MD_CTX_new()};
  if (!c.ctx || EVP_DigestInit_ex(c.ctx, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Hashes in pieces of 1 MiB, so memory use does not grow with the file.
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    if (n == 0) break;
    EVP_DigestUpdate(c.ctx, buf.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(c.ctx, digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0x3A becomes "3a", and the 16 bytes of an MD5 make 32 digits.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void FileHelper::Decompress(const std::string& oriPath, const std::string& outPath, const std::string& packName) {
  fs::create_directories(outPath);
  GZip::Decompress(oriPath, outPath, packName);
}

// A folder gives false.
bool FileHelper::FileExists(const std::string& path) { return fs::is_regular_file(path); }

// Throws when the file does not exist, so it cannot serve as an existence test.
int64_t FileHelper::GetFileSize(const std::string& path) { return static_cast<int64_t>(fs::file_size(path)); }

}  // namespace Core
