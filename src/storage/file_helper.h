// FileHelper: file and folder operations on ordinary file-system paths (never
// package content): folders, listings by extension, text, bytes and images,
// the text encoding of a file, MD5 of a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/stream.h"
#include "platform/engine/texture.h"

namespace Core {

using FileExecuteHandle = std::function<void(const std::string& filePath)>;
using NullableStringList = std::optional<std::vector<std::string>>;

// Text encodings that GetEncodingType answers and ConvertFileEncoding writes.
// UTF8 is written without, the UTF-16 forms with their byte-order mark.
enum class TextEncoding : int32_t { UTF8 = 0, BigEndianUnicode = 1, Unicode = 2 };

class FileHelper {
 public:
  FileHelper() = delete;

  static void CreatFilePath(const std::string& filepath);
  static void CreatPath(const std::string& path);
  static void DeleteDirectory(const std::string& path);
  static void SafeDeleteDirectory(const std::string& path);
  static bool CopyDirectory(const std::string& sourcePath, const std::string& destinationPath,
                            const NullableStringList& filters);
  static void SafeCopyDirectory(const std::string& sourcePath, const std::string& destinationPath);
  static void MoveFolderTo(const std::string& directorySource, const std::string& directoryTarget);

  static std::string RemoveExpandName(const std::string& name);
  static std::string GetExpandName(const std::string& name);
  static std::string GetFileNameByPath(const std::string& path);
  static std::string GetFileNameBySring(const std::optional<std::string>& path);
  static void ChangeFileName(const std::string& path, const std::string& newName);

  static void ConvertFileEncoding(const std::string& sourceFile, const std::optional<std::string>& destFile,
                                  TextEncoding targetEncoding);
  static TextEncoding GetEncodingType(const std::string& FILE_NAME);
  // Reads `fs` from its position to its end and closes it.
  static TextEncoding GetEncodingType(engine::Stream& fs);
  // Throws "非预期的byte格式" when the data ends inside a character.
  static bool IsUTF8Bytes(std::span<const uint8_t> data);

  static void RecursionFileExecute(const std::string& path, const std::optional<std::string>& expandName,
                                   const FileExecuteHandle& handle);
  static std::vector<std::string> GetFileNamesByPath(const std::string& path, const NullableStringList& expandNames);
  static std::vector<std::string> GetAllFileNamesByPath(const std::string& path,
                                                        const NullableStringList& expandNames);
  static void RecursionFind(std::vector<std::string>& out, const std::string& path,
                            const NullableStringList& expandNames);
  static bool ExpandFilter(const std::string& name, const NullableStringList& expandNames);
  static bool IsSubDirectoryEmpty(const std::string& subPath);
  static std::vector<std::string> GetAllSubDirectory(const std::string& rootPath);
  static std::vector<std::string> GetFoldAllFiled(const std::string& Path);
  static std::string GetFoldName(const std::string& path);

  static std::string ReadStringByFile(const std::string& path);
  static std::shared_ptr<engine::Texture2D> ReadTextureByFile(const std::string& path, int width, int height);
  static std::shared_ptr<engine::Texture2D> ReadTextureByByte(std::span<const uint8_t> data);
  static std::vector<uint8_t> AuthGetFileData(const std::string& fileUrl);
  static void WriteStringByFile(const std::string& path, const std::string& content);
  // The writes log their own failure; false tells the caller it happened.
  static bool WriteByteByFele(const std::string& path, std::span<const uint8_t> datas);
  static void WriteTexture2DByFile(const std::string& path, const engine::Texture2D& texture);
  static bool CreateFile(const std::string& path, std::span<const uint8_t> byt);
  static std::string MD5File(const std::string& file);
  static void Decompress(const std::string& oriPath, const std::string& outPath, const std::string& packName);
  static bool FileExists(const std::string& path);
  static int64_t GetFileSize(const std::string& path);
};

}  // namespace Core
