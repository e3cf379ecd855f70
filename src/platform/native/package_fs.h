// The inside of the native plug-in library: open files of the content
// package (a folder or a ZIP archive), of the expansion archive and of the
// ordinary file system behind one small file interface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace gamenative {

// One open file. A file is used by one reader at a time; files of the same
// archive may be used from different threads at once.
class NativeFile {
 public:
  virtual ~NativeFile() = default;
  // Copies up to `len` bytes from the current position; 0 at the end.
  virtual int32_t Read(uint8_t* dst, int32_t len) = 0;
  virtual int32_t Write(const uint8_t*, int32_t) { return 0; }
  // origin 0 start, 1 current, 2 end. Answers the new absolute position; a
  // target before the start leaves the position where it was.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual int64_t Size() = 0;
};

// A read-only ZIP archive shared by the files opened in it.
class ZipArchive : public std::enable_shared_from_this<ZipArchive> {
 public:
  ~ZipArchive();
  // Null when the file is missing or not a readable ZIP archive.
  static std::shared_ptr<ZipArchive> OpenFile(const std::string& path);
  // The archive held in memory (copied).
  static std::shared_ptr<ZipArchive> OpenBuffer(const void* data, size_t size);

  // The entry named exactly `name` (no directory entries); null when missing.
  std::unique_ptr<NativeFile> Open(const std::string& name);
  bool HasFile(const std::string& name);
  bool HasDir(const std::string& name);
  std::vector<std::string> Names();

 private:
  friend class ZipEntryFile;
  ZipArchive() = default;
  std::mutex mu_;  // libzip is not thread-safe within one archive
  struct zip* za_ = nullptr;
  std::vector<uint8_t> memory_;
};

// Resolves a relative package path: "." steps and empty steps dropped, ".."
// steps applied. Null when a ".." climbs above the root or nothing is left.
std::optional<std::string> NormalizeRelative(std::string_view path);

// An ordinary file opened with `mode` (0 read, 1 write and truncate,
// 2 append, 3 read and write); null unless it is a regular file.
std::unique_ptr<NativeFile> OpenPlainFile(const std::string& path, int mode);

class PackageFs {
 public:
  static constexpr const char* kObbPrefix = "ObbResource";

  void SetContentRoot(const std::string& path);
  void SetContentArchive(std::shared_ptr<ZipArchive> archive);
  void InitializeObb(const std::string& path);
  void Reset();

  std::unique_ptr<NativeFile> Open(const std::string& path, int mode);
  // flags: 1 a file, 2 a directory (either when both bits are set).
  bool Exists(const std::string& path, int flags);

 private:
  struct Where {
    std::string plain;                 // a file-system path, or
    std::shared_ptr<ZipArchive> zip;   // an archive and
    std::string entry;                 // the entry name in it
    bool valid = false;
  };
  Where Resolve(const std::string& path);

  std::mutex mu_;
  std::string rootDir_;
  std::shared_ptr<ZipArchive> rootZip_, obb_;
};

}  // namespace gamenative
