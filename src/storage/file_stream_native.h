// FileStreamNative: the one gateway to files of the content packages, bound
// at run time to the native plug-in library named LIBNAME, plus a few
// ordinary file-system operations and the library's random numbers.
//
// Paths given to the package readers are either relative (built-in content,
// or the expansion archive under "ObbResource/") or absolute (ordinary
// files). Handles are opaque; 0 means no file. A path holding a NUL names
// nothing: it opens no file, exists nowhere and is neither moved nor deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Core {

enum class PathCheckType : int32_t { File = 1, Dir = 2 };
enum class SearchOpt : int32_t { TopDirectoryOnly = 0, AllDirectories = 1 };

using NativeFileHandle = intptr_t;
using ByteArray = std::vector<uint8_t>;
using NullableBytes = std::optional<ByteArray>;

class FileStreamNative {
 public:
  FileStreamNative() = delete;

  static constexpr const char* LIBNAME = "libgamenative.so";

  // --- native entry points, as exported by the library ---
  // The library is loaded at the first call; failing to load it throws.
  static void GameInitialize();
  static void GameCleanup();
  static void GameInitializeObb(const std::string& path);
  static NativeFileHandle GameOpenFile(const std::string& path, int32_t mode);
  // Reads into buf[offset..]; never past the end of `buf`.
  static int32_t GameReadFile(NativeFileHandle fp, ByteArray& buf, int32_t offset, int32_t len);
  // Raw form for callers that own a buffer of at least offset + len bytes.
  static int32_t GameReadFile(NativeFileHandle fp, uint8_t* buf, int32_t offset, int32_t len);
  // Writes the first `size` bytes of `buf` (at most all of it).
  static int32_t GameWriteFile(NativeFileHandle fp, const ByteArray& buf, int32_t size);
  static int32_t GameSeekFile(NativeFileHandle fp, int32_t offset, int32_t origin);
  static void GameCloseFile(NativeFileHandle fp);
  static int32_t GameGetFileSize(NativeFileHandle fp);
  static bool GamePathExists(const std::string& path, int32_t flags);
  static void GameSrand(uint32_t seed, bool ignoreSeed);
  static uint32_t GameRand();
  static bool GameExtractZip(const std::string& sourceFile, const std::string& destPath);
  // zlib CRC-32 over the first `len` bytes of `buf` (at most all of it),
  // continuing from `seed`; the two-argument form starts from 0xFFFFFFFF.
  static uint32_t GameCrc32(uint32_t seed, const ByteArray& buf, uint32_t len);
  static uint32_t GameCrc32(const ByteArray& buf, uint32_t len);
  // Transform `size` bytes of `src` into `dest` (grown to `size` when
  // shorter); `size` is limited to the length of `src`.
  static void GameEncrypt(const ByteArray& src, ByteArray& dest, int32_t size, int32_t keyIndex,
                          int32_t startKeyIndex);
  static void GameDecrypt(const ByteArray& src, ByteArray& dest, int32_t size, int32_t keyIndex,
                          int32_t startKeyIndex);
  // Raw memory forms for native callers.
  static void GameEncrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex);
  static void GameDecrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex);
  // Host configuration of the library: the content package root (folder or ZIP).
  static void GameSetContentRoot(const std::string& path);
  // The loaded library (dlopen handle), for the other services it carries;
  // throws when it cannot be loaded.
  static void* LibraryHandle();

  // --- managed operations ---
  // Init also hands the library the runtime's content package root.
  static void Init();
  static void Destroy();
  static NativeFileHandle OpenFile(const std::string& fileName);
  static void CloseFile(NativeFileHandle f);
  static int32_t GetFileSize(NativeFileHandle f);
  static int32_t SeekFile(NativeFileHandle f, int32_t offset, int32_t origin);
  static int32_t ReadFileData(NativeFileHandle f, ByteArray& buff, int32_t offset, int32_t size);
  // Whole file into a reusable buffer: -1 when it cannot be opened, else its
  // size; a buffer that is null or too short is replaced by one of the size
  // rounded up to a multiple of 8.
  static int32_t ReadFileData(const std::string& fileName, NullableBytes& data);
  // Whole file into an array of exactly its size; null when it cannot be
  // opened or is empty.
  static NullableBytes ReadFileData(const std::string& fileName);
  static std::string ReadFileDataAsString(const std::string& fileName);
  static bool FileExist(const std::string& path);

  // Ordinary file-system paths only; failures throw.
  static void DeleteFile(const std::string& path);
  static bool RenameFile(const std::string& oldName, const std::string& newName, bool deleteExist);
  static std::optional<std::vector<std::string>> GetFiles(const std::string& dir, const std::string& pattern,
                                                          SearchOpt opt);
  static std::optional<std::vector<std::string>> GetDirectories(const std::string& dir, const std::string& pattern,
                                                                SearchOpt opt);
  static bool DirExist(const std::string& path);
  static void MakeDir(const std::string& path);
  static void DeleteDir(const std::string& path, bool recursive);
  static bool RenameDir(const std::string& oldName, const std::string& newName, bool deleteExist);

  static void Srand();
  static void Srand(int32_t seed);
  static float Rand();
  static int32_t Rand(int32_t m);
  static int32_t Rand(int32_t m, int32_t n);
};

// Wildcard match of a whole name: "*" any run of characters, "?" one.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace Core
