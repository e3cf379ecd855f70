// Storage: package files through the native library, the asset stream, file
// utilities and the archive format.
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "script/bindings/bindings.h"
#include "script/lua_delegate.h"
#include "storage/asset_stream.h"
#include "storage/file_helper.h"
#include "storage/file_stream_native.h"
#include "storage/gzip.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Byte buffers passed by reference come back after the result, changed:
//   local n, buf = FileStreamNative.GameReadFile(fp, buf, 0, 16)
void BindFileStreamNative(luabind::State& s) {
  // PathCheckType starts at 1 and SearchOpt at 0, so 0 names an option in the second enum but
  // nothing in the first.
  luabind::Enum(s, "Core.PathCheckType", {{"File", 1}, {"Dir", 2}});
  luabind::Enum(s, "Core.SearchOpt", {{"TopDirectoryOnly", 0}, {"AllDirectories", 1}});

  using F = FileStreamNative;
  // Everything here is static, so scripts call it on the class without an instance. Plain function
  // pointers are used where the C++ signature suits Lua as it is; lambdas pick one overload or
  // hand a filled buffer back. Overloads share one script name and differ in their arguments:
  // Rand() takes none, Rand(m) one and Rand(m, n) two, while GameCrc32 takes a seed first in its
  // three-argument form and starts with the buffer in the other.
  Class<F>(s, "Core.FileStreamNative")
      .Constant("LIBNAME", std::string(F::LIBNAME))
      .Static("GameInitialize", &F::GameInitialize)
      .Static("GameCleanup", &F::GameCleanup)
      .Static("GameInitializeObb", &F::GameInitializeObb)
      .Static("GameOpenFile", &F::GameOpenFile)
      .Static("GameReadFile",
              [](NativeFileHandle fp, ByteArray buf, int32_t offset, int32_t len) {
                // The buffer is a by-value parameter, so the read fills this lambda's own copy.
                // Moving it into the tuple hands it to the script without another copy; a script
                // that ignores the second result does not get the bytes from there.
                int32_t n = F::GameReadFile(fp, buf, offset, len);
                return std::make_tuple(n, std::move(buf));
              })
      .Static("GameWriteFile", [](NativeFileHandle fp, const ByteArray& buf,
                                  int32_t size) { return F::GameWriteFile(fp, buf, size); })
      .Static("GameSeekFile", &F::GameSeekFile)
      .Static("GameCloseFile", &F::GameCloseFile)
      .Static("GameGetFileSize", &F::GameGetFileSize)
      .Static("GamePathExists", &F::GamePathExists)
      .Static("GameSrand", &F::GameSrand)
      .Static("GameRand", &F::GameRand)
      .Static("GameExtractZip", &F::GameExtractZip)
      .Static("GameCrc32", [](uint32_t seed, const ByteArray& buf, uint32_t len) { return F::GameCrc32(seed, buf, len); })
      .Static("GameCrc32", [](const ByteArray& buf, uint32_t len) { return F::GameCrc32(buf, len); })
      .Static("GameEncrypt",
              [](const ByteArray& src, ByteArray dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex) {
                // The destination is the lambda's own copy and is the single result, with no
                // status beside it. The script has to assign it: buf =
                // FileStreamNative.GameEncrypt(src, buf, size, k, s).
                F::GameEncrypt(src, dest, size, keyIndex, startKeyIndex);
                return dest;
              })
      .Static("GameDecrypt",
              [](const ByteArray& src, ByteArray dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex) {
                // Same argument order and same convention as GameEncrypt: src is left unchanged
                // and the filled dest is the return value.
                F::GameDecrypt(src, dest, size, keyIndex, startKeyIndex);
                return dest;
              })
      .Static("Init", &F::Init)
      .Static("Destroy", &F::Destroy)
      .Static("OpenFile", &F::OpenFile)
      .Static("CloseFile", &F::CloseFile)
      .Static("GetFileSize", &F::GetFileSize)
      .Static("SeekFile", &F::SeekFile)
      .Static("ReadFileData", [](const std::string& fileName) { return F::ReadFileData(fileName); })
      .Static("ReadFileData",
              [](const std::string& fileName, NullableBytes data) {
                // Unlike the one-argument overload, which returns what the C++ function returns,
                // this one gives a number first and the buffer second. The buffer type is
                // nullable, so nil may be passed in and the script should take the buffer from the
                // second result.
                int32_t n = F::ReadFileData(fileName, data);
                return std::make_tuple(n, std::move(data));
              })
      .Static("ReadFileData",
              [](NativeFileHandle f, ByteArray buff, int32_t offset, int32_t size) {
                // This overload works on an open handle instead of a file name and follows the
                // GameReadFile convention: number first, then the changed buffer. It is told apart
                // by its four arguments.
                int32_t n = F::ReadFileData(f, buff, offset, size);
                return std::make_tuple(n, std::move(buff));
              })
      .Static("ReadFileDataAsString", &F::ReadFileDataAsString)
      .Static("FileExist", &F::FileExist)
      .Static("DeleteFile", &F::DeleteFile)
      .Static("RenameFile", &F::RenameFile)
      .Static("GetFiles", &F::GetFiles)
      .Static("GetDirectories", &F::GetDirectories)
      .Static("DirExist", &F::DirExist)
      .Static("MakeDir", &F::MakeDir)
      .Static("DeleteDir", &F::DeleteDir)
      .Static("RenameDir", &F::RenameDir)
      .Static("Srand", [] { F::Srand(); })
      .Static("Srand", [](int32_t seed) { F::Srand(seed); })
      .Static("Rand", [] { return F::Rand(); })
      .Static("Rand", [](int32_t m) { return F::Rand(m); })
      .Static("Rand", [](int32_t m, int32_t n) { return F::Rand(m, n); });
}

// Naming engine::Stream as the base lets a script pass an AssetStream where a stream is expected,
// such as the stream overload of FileHelper.GetEncodingType. UserAsync has no setter here, so
// scripts can read it but not assign it.
void BindAssetStream(luabind::State& s) {
  Class<AssetStream>(s, "Core.AssetStream")
      .Base<engine::Stream>()
      .Constant("HEADER_SIZE", AssetStream::HEADER_SIZE)
      .Ctor<std::string, bool>()
      .Property("UserAsync", &AssetStream::UserAsync);
}

void BindFileHelper(luabind::State& s) {
  // Scripts pass and receive these as numbers, so they must stay equal to the values that the C++
  // side uses for the encodings.
  luabind::Enum(s, "Core.TextEncoding", {{"UTF8", 0}, {"BigEndianUnicode", 1}, {"Unicode", 2}});

  using H = FileHelper;
  using FileDelegate = LuaDelegate<std::string>;
  // The quoted names are what scripts call, so their spelling is part of the interface: correcting
  // one here breaks each script that uses it. Lambdas stand where a name has several C++
  // overloads, as with GetEncodingType for a file name or a stream, or where the parameter types
  // are fixed for Lua, as in WriteByteByFele.
  Class<H>(s, "Core.FileHelper")
      .Static("CreatFilePath", &H::CreatFilePath)
      .Static("CreatPath", &H::CreatPath)
      .Static("DeleteDirectory", &H::DeleteDirectory)
      .Static("SafeDeleteDirectory", &H::SafeDeleteDirectory)
      .Static("CopyDirectory", &H::CopyDirectory)
      .Static("SafeCopyDirectory", &H::SafeCopyDirectory)
      .Static("MoveFolderTo", &H::MoveFolderTo)
      .Static("RemoveExpandName", &H::RemoveExpandName)
      .Static("GetExpandName", &H::GetExpandName)
      .Static("GetFileNameByPath", &H::GetFileNameByPath)
      .Static("GetFileNameBySring", &H::GetFileNameBySring)
      .Static("ChangeFileName", &H::ChangeFileName)
      .Static("ConvertFileEncoding", &H::ConvertFileEncoding)
      .Static("GetEncodingType", [](const std::string& fileName) { return H::GetEncodingType(fileName); })
      .Static("GetEncodingType", [](engine::Stream& fs) { return H::GetEncodingType(fs); })
      .Static("RecursionFileExecute",
              [](const std::string& path, const std::optional<std::string>& expandName, const FileDelegate& handle) {
                // The wrapper turns the Lua delegate into a plain callback that gets one file name
                // per call. It captures handle by reference, so it is valid just while this call
                // runs; RecursionFileExecute must not store it for later. A nil expandName arrives
                // as an empty optional, not as an empty string.
                H::RecursionFileExecute(path, expandName, [&handle](const std::string& file) { handle(file); });
              })
      .Static("GetFileNamesByPath", &H::GetFileNamesByPath)
      .Static("GetAllFileNamesByPath", &H::GetAllFileNamesByPath)
      .Static("IsSubDirectoryEmpty", &H::IsSubDirectoryEmpty)
      .Static("GetAllSubDirectory", &H::GetAllSubDirectory)
      .Static("GetFoldAllFiled", &H::GetFoldAllFiled)
      .Static("GetFoldName", &H::GetFoldName)
      .Static("ReadStringByFile", &H::ReadStringByFile)
      .Static("ReadTextureByFile", &H::ReadTextureByFile)
      .Static("ReadTextureByByte", [](const std::vector<uint8_t>& data) { return H::ReadTextureByByte(data); })
      .Static("AuthGetFileData", &H::AuthGetFileData)
      .Static("WriteStringByFile", &H::WriteStringByFile)
      .Static("WriteByteByFele",
              [](const std::string& path, const std::vector<uint8_t>& datas) { H::WriteByteByFele(path, datas); })
      .Static("WriteTexture2DByFile", &H::WriteTexture2DByFile)
      .Static("CreateFile", [](const std::string& path, const std::vector<uint8_t>& byt) { H::CreateFile(path, byt); })
      .Static("MD5File", &H::MD5File)
      .Static("Decompress", &H::Decompress)
      .Static("FileExists", &H::FileExists)
      .Static("GetFileSize", &H::GetFileSize);
}

// Dates reach the scripts as seconds since 1970-01-01 UTC (a number).
double ToSeconds(DateTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
// Inverse of ToSeconds, used by the ModifiedDate setter. For example, 86400 becomes 1970-01-02
// 00:00:00 UTC, and a negative number gives a time before 1970.
DateTime FromSeconds(double s) {
  // NaN and infinity match no point in time, and converting them to whole clock ticks would be
  // undefined, so they are refused before the cast.
  if (!std::isfinite(s)) throw std::invalid_argument("ModifiedDate must be a finite number of seconds");
  // The number is first taken as seconds in floating point and then cast to the clock's own tick.
  // With whole-number ticks, the part finer than one tick is cut off toward zero, so a date read
  // back may differ slightly from the one assigned.
  return DateTime(std::chrono::duration_cast<DateTime::duration>(std::chrono::duration<double>(s)));
}

// Binds the per-file record, the result record and then the functions of the archive format.
void BindGZip(luabind::State& s) {
  using I = GZipFileInfo;
  // ModifiedDate is a property because a time point has to be converted in both directions; the
  // other members are bound directly as fields. Assigning a date that is not finite raises an
  // error and leaves the old one in place, since FromSeconds throws before the assignment.
  Class<I>(s, "Core.GZipFileInfo")
      .Ctor<>()
      .Field("Index", &I::Index)
      .Field("RelativePath", &I::RelativePath)
      .Property("ModifiedDate", [](const I& i) { return ToSeconds(i.ModifiedDate); },
                [](I& i, double seconds) { i.ModifiedDate = FromSeconds(seconds); })
      .Field("Length", &I::Length)
      .Field("AddedToTempFile", &I::AddedToTempFile)
      .Field("RestoreRequested", &I::RestoreRequested)
      .Field("Restored", &I::Restored)
      .Field("LocalPath", &I::LocalPath)
      .Field("Folder", &I::Folder)
      .Method("ParseFileInfo", &I::ParseFileInfo);

  using R = GZipResult;
  Class<R>(s, "Core.GZipResult")
      .Ctor<>()
      .Field("Files", &R::Files)
      .Field("FileCount", &R::FileCount)
      .Field("TempFileSize", &R::TempFileSize)
      .Field("ZipFileSize", &R::ZipFileSize)
      .Field("CompressionPercent", &R::CompressionPercent)
      .Field("TempFile", &R::TempFile)
      .Field("ZipFile", &R::ZipFile)
      .Field("TempFileDeleted", &R::TempFileDeleted)
      .Field("Errors", &R::Errors);

  using Paths = std::vector<std::string>;
  // The overloads differ in argument count: Compress takes four or five, Decompress three, five or
  // eight. Mind the fourth argument of Decompress: in the five-argument form it is writeFiles, but
  // in the eight-argument form it is deleteTempFile and writeFiles moves to fifth place. Adding an
  // overload with a count already in use would leave just the argument types to tell the two
  // apart.
  Class<GZip>(s, "Core.GZip")
      .Static("Compress",
              [](const Paths& files, const std::string& base, const std::string& dest, const std::string& zip) {
                return GZip::Compress(files, base, dest, zip);
              })
      .Static("Compress",
              [](const Paths& files, const std::string& base, const std::string& dest, const std::string& zip,
                 bool deleteTempFile) { return GZip::Compress(files, base, dest, zip, deleteTempFile); })
      .Static("Decompress",
              [](const std::string& src, const std::string& dest, const std::string& zip) {
                return GZip::Decompress(src, dest, zip);
              })
      .Static("Decompress",
              [](const std::string& src, const std::string& dest, const std::string& zip, bool writeFiles,
                 const std::optional<std::string>& addExtension) {
                return GZip::Decompress(src, dest, zip, writeFiles, addExtension);
              })
      // htFiles: a sequence of the relative paths to restore, or nil for all.
      .Static("Decompress", [](const std::string& src, const std::string& dest, const std::string& zip,
                               bool deleteTempFile, bool writeFiles, const std::optional<std::string>& addExtension,
                               const std::optional<Paths>& htFiles, int32_t bufferSize) {
        // Starts without a value, which is how nil from the script is passed on.
        std::optional<std::unordered_set<std::string>> set;
        // A given list becomes a set, so order is lost and repeats collapse: {"a", "b", "a"} gives
        // two entries. An empty list still creates a set, an empty one, which is different from
        // passing nil.
        if (htFiles) set.emplace(htFiles->begin(), htFiles->end());
        return GZip::Decompress(src, dest, zip, deleteTempFile, writeFiles, addExtension, set, bufferSize);
      });
}

}  // namespace

// Runs the four helpers on the same Lua state. They share nothing else, and each registers its
// enums, if it has some, before the class that goes with them.
void BindStorage(luabind::State& s) {
  BindFileStreamNative(s);
  BindAssetStream(s);
  BindFileHelper(s);
  BindGZip(s);
}

}  // namespace Core::Bindings
