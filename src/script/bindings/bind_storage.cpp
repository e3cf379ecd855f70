// Storage: package files through the native library, the asset stream, file
// utilities and the archive format.
#include <string_view>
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

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.PathCheckType -- what GamePathExists asks for: a file or a folder
Core.SearchOpt -- GetFiles and GetDirectories: this folder only, or the whole tree
Core.TextEncoding -- a text file's encoding as FileHelper detects it
Core.AssetStream -- a read-only stream over a file of the content packages, as bundles are read
Core.AssetStream(path, useAsync) -- a stream over a package path (useAsync is kept, not used)
Core.AssetStream.HEADER_SIZE -- bytes read at a time while the bundle's header is read
Core.AssetStream.UserAsync -- the useAsync given
Core.FileHelper -- files and folders of the file system
Core.FileHelper.AuthGetFileData(fileUrl) -- the bytes of a local file
Core.FileHelper.ChangeFileName(path, newName) -- moves a file to the path newName, when it exists
Core.FileHelper.ConvertFileEncoding(sourceFile, destFile, targetEncoding) -- writes a text file in another Core.TextEncoding
  (back to sourceFile when destFile is nil)
Core.FileHelper.CopyDirectory(sourcePath, destinationPath, filters) -- copies a folder's tree, leaving out files whose
  extensions the filters name; false on a failure
Core.FileHelper.CreatFilePath(filepath) -- creates the folder a file path lies in
Core.FileHelper.CreatPath(path) -- creates a folder with its parents
Core.FileHelper.CreateFile(path, data) -- writes bytes to a file, creating its folder
Core.FileHelper.Decompress(oriPath, outPath, packName) -- unpacks the archive oriPath/packName into outPath
Core.FileHelper.DeleteDirectory(path) -- deletes everything in a folder; the folder stays
Core.FileHelper.FileExists(path) -- whether a file exists
Core.FileHelper.GetAllFileNamesByPath(path, expandNames) -- the files of a folder's tree with those extensions (nil: all)
Core.FileHelper.GetAllSubDirectory(rootPath) -- the folders directly in a folder
Core.FileHelper.GetEncodingType(file) -- the Core.TextEncoding of a file (by path) or of a stream
Core.FileHelper.GetExpandName(name) -- the extension with its ".", or ""
Core.FileHelper.GetFileNameByPath(path) -- the last part of a path
Core.FileHelper.GetFileNameBySring(path) -- the text after the last "/" ("" for nil)
Core.FileHelper.GetFileNamesByPath(path, expandNames) -- the files directly in a folder with those extensions (nil: all)
Core.FileHelper.GetFileSize(path) -- a file's length
Core.FileHelper.GetFoldAllFiled(path) -- the files directly in a folder
Core.FileHelper.GetFoldName(path) -- a folder's own name
Core.FileHelper.IsSubDirectoryEmpty(subPath) -- true when the folder has a subfolder (the name says otherwise)
Core.FileHelper.MD5File(file) -- the MD5 of a file in lowercase hexadecimal
Core.FileHelper.MoveFolderTo(directorySource, directoryTarget) -- moves a folder's contents into another
Core.FileHelper.ReadStringByFile(path) -- a file's text ("" when missing)
Core.FileHelper.ReadTextureByByte(data) -- a texture decoded from PNG or JPEG bytes
Core.FileHelper.ReadTextureByFile(path, width, height) -- a texture decoded from a PNG or JPEG file
Core.FileHelper.RecursionFileExecute(path, expandName, handle) -- calls function(path) for each file of a tree with that extension
Core.FileHelper.RemoveExpandName(name) -- a name without its extension
Core.FileHelper.SafeCopyDirectory(sourcePath, destinationPath) -- copies a folder's tree, skipping what fails or is there
Core.FileHelper.SafeDeleteDirectory(path) -- deletes what it can in a folder, ignoring failures
Core.FileHelper.WriteByteByFele(path, data) -- writes bytes to a file
Core.FileHelper.WriteStringByFile(path, content) -- writes a text to a file
Core.FileHelper.WriteTexture2DByFile(path, texture) -- writes a texture as a PNG file
Core.FileStreamNative -- files of the content packages (and ordinary files) through the native library, handles and random numbers
Core.FileStreamNative.CloseFile(handle) -- closes a handle
Core.FileStreamNative.DeleteDir(path, recursive) -- deletes a folder (with its contents when recursive)
Core.FileStreamNative.DeleteFile(path) -- deletes a file
Core.FileStreamNative.Destroy() -- shuts the native layer down
Core.FileStreamNative.DirExist(path) -- whether a folder exists
Core.FileStreamNative.FileExist(path) -- whether a file opens, package content included
Core.FileStreamNative.GameCleanup() -- closes every handle of the native layer
Core.FileStreamNative.GameCloseFile(handle) -- closes a handle
Core.FileStreamNative.GameCrc32(seed, data, length) -- the CRC-32 of bytes continued from seed
Core.FileStreamNative.GameCrc32(data, length) -- the CRC-32 of bytes
Core.FileStreamNative.GameDecrypt(src, dest, size, keyIndex, startKeyIndex) -- undoes GameEncrypt
Core.FileStreamNative.GameEncrypt(src, dest, size, keyIndex, startKeyIndex) -- obscures bytes with a key stream (no secret)
Core.FileStreamNative.GameExtractZip(sourceFile, destPath) -- unpacks a ZIP archive; true on success
Core.FileStreamNative.GameGetFileSize(handle) -- the size of an open file
Core.FileStreamNative.GameInitialize() -- starts the native layer
Core.FileStreamNative.GameInitializeObb(path) -- opens an expansion archive, readable under ObbResource/
Core.FileStreamNative.GameOpenFile(path, mode) -- a handle (0 on failure); mode 0 reads
Core.FileStreamNative.GamePathExists(path, flags) -- whether a path is a file or folder (Core.PathCheckType)
Core.FileStreamNative.GameRand() -- a random 32-bit number
Core.FileStreamNative.GameReadFile(handle, buffer, offset, length) -- reads into a buffer at offset: the count and the buffer
Core.FileStreamNative.GameSeekFile(handle, offset, origin) -- moves in a file (origin 0 start, 1 here, 2 end); the new position
Core.FileStreamNative.GameSrand(seed, ignoreSeed) -- seeds the random numbers (from the system with ignoreSeed)
Core.FileStreamNative.GameWriteFile(handle, data, size) -- writes bytes to a file opened for writing
Core.FileStreamNative.GetDirectories(dir, pattern, opt) -- the folders in a folder matching a wildcard pattern, nil when it is missing
Core.FileStreamNative.GetFileSize(handle) -- the size of an open file
Core.FileStreamNative.GetFiles(dir, pattern, opt) -- the files in a folder matching a wildcard pattern, nil when it is missing
Core.FileStreamNative.Init() -- starts the native layer
Core.FileStreamNative.MakeDir(path) -- creates a folder with its parents
Core.FileStreamNative.OpenFile(fileName) -- a handle for reading (0 on failure)
Core.FileStreamNative.Rand() -- a random number from 0 to 0.999999
Core.FileStreamNative.Rand(m) -- a random whole number from 1 to m
Core.FileStreamNative.Rand(m, n) -- a random whole number from m to n
Core.FileStreamNative.ReadFileData(fileName) -- a whole file's bytes, nil when missing or empty
Core.FileStreamNative.ReadFileData(fileName, buffer) -- a whole file into a buffer: the count and the buffer
Core.FileStreamNative.ReadFileData(handle, buffer, offset, size) -- reads from a handle into a buffer: the count and the buffer
Core.FileStreamNative.ReadFileDataAsString(fileName) -- a whole file's text ("" when missing)
Core.FileStreamNative.RenameDir(oldName, newName, deleteExist) -- moves a folder; false when newName exists and not deleteExist
Core.FileStreamNative.RenameFile(oldName, newName, deleteExist) -- moves a file; false when newName exists and not deleteExist
Core.FileStreamNative.SeekFile(handle, offset, origin) -- moves in a file; the new position
Core.FileStreamNative.Srand() -- seeds the random numbers from the system
Core.FileStreamNative.Srand(seed) -- seeds the random numbers
Core.FileStreamNative.LIBNAME -- the native library's name
Core.GZip -- the archive format: files packed into one gzip stream, and unpacked
Core.GZip.Compress(files, baseFolder, destFolder, zipFileName) -- packs files (paths kept below baseFolder) into
  destFolder/zipFileName
Core.GZip.Compress(files, baseFolder, destFolder, zipFileName, deleteTempFile) -- the same, keeping the temporary container
  unless deleteTempFile
Core.GZip.Decompress(srcFolder, destFolder, zipFileName) -- unpacks srcFolder/zipFileName into destFolder
Core.GZip.Decompress(srcFolder, destFolder, zipFileName, writeFiles, addExtension) -- the same, writing the files only with
  writeFiles, their names given an extension
Core.GZip.Decompress(srcFolder, destFolder, zipFileName, deleteTempFile, writeFiles, addExtension, htFiles, bufferSize) -- the
  same, only the entries htFiles names (nil: all)
Core.GZipFileInfo -- one entry of an archive
Core.GZipFileInfo() -- an empty entry
Core.GZipFileInfo.ParseFileInfo(line) -- reads an entry's header line "index,path,modified,length"; false when it is not one
Core.GZipFileInfo.AddedToTempFile -- packing: it was written into the container
Core.GZipFileInfo.Folder -- not filled
Core.GZipFileInfo.Index -- its position in the archive
Core.GZipFileInfo.Length -- its data's length
Core.GZipFileInfo.LocalPath -- the source file (packing) or the file written (unpacking)
Core.GZipFileInfo.ModifiedDate -- its last-write time, seconds since 1970 UTC
Core.GZipFileInfo.RelativePath -- its path below the base folder
Core.GZipFileInfo.RestoreRequested -- unpacking: it was selected
Core.GZipFileInfo.Restored -- unpacking: its file was written
Core.GZipResult -- what packing or unpacking did
Core.GZipResult() -- an empty result
Core.GZipResult.CompressionPercent -- how much smaller the archive is than its container, in percent
Core.GZipResult.Errors -- whether anything failed
Core.GZipResult.FileCount -- the files packed or entries read
Core.GZipResult.Files -- the entries
Core.GZipResult.TempFile -- the temporary container file
Core.GZipResult.TempFileDeleted -- whether the container was deleted
Core.GZipResult.TempFileSize -- the container's length
Core.GZipResult.ZipFile -- the archive file
Core.GZipResult.ZipFileSize -- the archive's length
)doc";

}  // namespace

void BindStorage(luabind::State& s) {
  s.Document(kApiDocs);
  BindFileStreamNative(s);
  BindAssetStream(s);
  BindFileHelper(s);
  BindGZip(s);
}

}  // namespace Core::Bindings
