/*
 * Reads a package file through the FileStreamNative calls, keeping its own position and a size
 * taken once at opening. Both limit how much Read asks for, and a rewind to 0 through Seek is what
 * ends header mode.
 */
#include "storage/asset_stream.h"

#include <algorithm>

#include "base/log.h"

namespace Core {

AssetStream::AssetStream(const std::string& path, bool useAsync) : _ReadHeader(true), _UserAsync(useAsync) {
  _FileHandle = FileStreamNative::GameOpenFile(path, 0);
  _FileSize = FileStreamNative::GameGetFileSize(_FileHandle);
}

AssetStream::~AssetStream() { Close(); }

int32_t AssetStream::Read(std::span<uint8_t> array, int32_t offset, int32_t count) {
  if (_CurPosition >= _FileSize) return 0;
  // Never past the end: a read that stops there needs no further call to
  // learn that the file is over.
  int32_t asked = std::min(_ReadHeader ? HEADER_SIZE : count, _FileSize - _CurPosition);
  if (offset < 0 || static_cast<size_t>(offset) >= array.size()) return 0;
  // With 100 bytes of array and offset 90, a request for 256 becomes 10.
  asked = static_cast<int32_t>(std::min<int64_t>(asked, static_cast<int64_t>(array.size()) - offset));
  if (asked <= 0) return 0;
  int32_t n = FileStreamNative::GameReadFile(_FileHandle, array.data(), offset, asked);
  _CurPosition += n;
  return n;
}

int64_t AssetStream::Seek(int64_t offset, engine::SeekOrigin origin) {
  if (origin == engine::SeekOrigin::Begin) {
    // Returns before the rewind test, so seeking to 0 while still at 0 leaves header mode on.
    if (offset == _CurPosition) return _CurPosition;
    if (offset == 0) {
      if (!_ReadHeader) Log::ErrorLog("Have set ReadHeader to false before");
      _ReadHeader = false;
    }
  }
  _CurPosition = FileStreamNative::GameSeekFile(_FileHandle, static_cast<int32_t>(static_cast<uint64_t>(offset)),
                                                static_cast<int32_t>(origin));
  return _CurPosition;
}

void AssetStream::Close() {
  if (_FileHandle != 0) {
    FileStreamNative::GameCloseFile(_FileHandle);
    // Zero marks the handle as closed, so the destructor does nothing after an explicit Close.
    _FileHandle = 0;
  }
}

}  // namespace Core
