// GZip: packs files under a base folder into one archive (a plain container
// of the files, compressed as one gzip member) and unpacks it again.
//
// Container: per entry a header line "index,relative path,modified,length\n",
// `length` data bytes and one "\n". Nothing is thrown to the caller: every
// failure is logged on the engine console and recorded in `Errors`.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Core {

using DateTime = std::chrono::system_clock::time_point;

class GZipFileInfo {
 public:
  int32_t Index = 0;
  std::string RelativePath;
  DateTime ModifiedDate{};
  int32_t Length = 0;
  bool AddedToTempFile = false;
  bool RestoreRequested = false;
  bool Restored = false;
  std::string LocalPath;
  std::string Folder;

  // Reads one header line into the fields; false for anything but four
  // comma-separated parts that parse (fields set before a failure stay).
  bool ParseFileInfo(const std::string& fileInfo);
};

class GZipResult {
 public:
  // Packing: one slot per input file, null for files that were not added.
  std::vector<std::shared_ptr<GZipFileInfo>> Files;
  int32_t FileCount = 0;
  int64_t TempFileSize = 0;
  int64_t ZipFileSize = 0;
  int32_t CompressionPercent = 0;
  std::string TempFile;
  std::string ZipFile;
  bool TempFileDeleted = false;
  bool Errors = false;
};

class GZip {
 public:
  GZip() = delete;

  static GZipResult Compress(const std::vector<std::string>& files, const std::string& lpBaseFolder,
                             const std::string& lpDestFolder, const std::string& zipFileName);
  static GZipResult Compress(const std::vector<std::string>& files, const std::string& lpBaseFolder,
                             const std::string& lpDestFolder, const std::string& zipFileName, bool deleteTempFile);

  static GZipResult Decompress(const std::string& lpSourceFolder, const std::string& lpDestFolder,
                               const std::string& zipFileName);
  static GZipResult Decompress(const std::string& lpSourceFolder, const std::string& lpDestFolder,
                               const std::string& zipFileName, bool writeFiles,
                               const std::optional<std::string>& addExtension);
  static GZipResult Decompress(const std::string& lpSrcFolder, const std::string& lpDestFolder,
                               const std::string& zipFileName, bool deleteTempFile, bool writeFiles,
                               const std::optional<std::string>& addExtension,
                               const std::optional<std::unordered_set<std::string>>& htFiles, int32_t bufferSize);

  // The modification text written for `t` ("yyyy-MM-dd HH:mm:ss", UTC) and
  // its parser, which also takes "yyyy-MM-ddTHH:mm:ss[Z]", "yyyy-MM-dd" and
  // "M/d/yyyy h:mm:ss [AM|PM]".
  static std::string FormatDate(DateTime t);
  static bool ParseDate(const std::string& text, DateTime& out);
};

// The container reader behind Decompress, over an open container file
// positioned at its start. Exposed for the format's fuzz target.
struct GZipContainerOptions {
  std::string destFolder;  // ends with "/"
  std::string extension;   // "" or ".ext"
  bool writeFiles = true;
  const std::unordered_set<std::string>* htFiles = nullptr;
  int32_t bufferSize = 4096;
};
// Reads entries until the end or the first failure that stops the reading.
// Entries read so far are in `files`; `errors` is set for every failure,
// each of which is logged.
void ReadGZipContainer(std::FILE* container, const GZipContainerOptions& opt,
                       std::vector<std::shared_ptr<GZipFileInfo>>& files, bool& errors);

}  // namespace Core
