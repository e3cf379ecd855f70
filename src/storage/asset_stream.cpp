#include "storage/asset_stream.h"

#include <algorithm>
#include <cstring>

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
  asked = static_cast<int32_t>(std::min<int64_t>(asked, static_cast<int64_t>(array.size()) - offset));
  if (asked <= 0) return 0;
  int32_t kept = 0;  // handed out of the read-ahead
  if (_CurPosition >= _AheadStart && _CurPosition < _AheadEnd) {
    kept = std::min(asked, _AheadEnd - _CurPosition);
    std::memcpy(array.data() + offset, _Ahead.get() + (_CurPosition - _AheadStart), static_cast<size_t>(kept));
    _CurPosition += kept;
    if (kept == asked) return kept;
    offset += kept;  // the rest of a read that goes past what was read ahead
    asked -= kept;
  } else if (const int32_t ahead = std::min(READ_AHEAD, _FileSize - _CurPosition);
             asked < ahead && _FileHandle != 0) {
    if (!_Ahead) _Ahead = std::make_unique_for_overwrite<uint8_t[]>(READ_AHEAD);
    Sync();
    const int32_t got = FileStreamNative::GameReadFile(_FileHandle, _Ahead.get(), 0, ahead);
    if (got > 0) {
      _NativePosition += got;
      _AheadStart = _CurPosition;
      _AheadEnd = _CurPosition + got;
      return Read(array, offset, count);  // now served from the read-ahead
    }
  }
  Sync();
  int32_t n = FileStreamNative::GameReadFile(_FileHandle, array.data(), offset, asked);
  if (kept > 0 && n <= 0) return kept;
  _CurPosition += n;
  _NativePosition += n;
  return kept + n;
}

void AssetStream::Sync() {
  if (_NativePosition != _CurPosition)
    _NativePosition = FileStreamNative::GameSeekFile(_FileHandle, _CurPosition, static_cast<int32_t>(engine::SeekOrigin::Begin));
}

int64_t AssetStream::Seek(int64_t offset, engine::SeekOrigin origin) {
  if (origin == engine::SeekOrigin::Begin) {
    if (offset == _CurPosition) return _CurPosition;
    if (offset == 0) {
      if (!_ReadHeader) Log::ErrorLog("Have set ReadHeader to false before");
      _ReadHeader = false;
    }
  }
  const auto target = static_cast<int32_t>(static_cast<uint64_t>(offset));
  // A move to a place from the start that the open file can take (any
  // place from 0 on) is only noted; the next read makes it. The rewind that
  // ends header mode, and the step forward again, cost no call.
  if (origin == engine::SeekOrigin::Begin && target >= 0 && _FileHandle != 0) {
    _CurPosition = target;
    return _CurPosition;
  }
  Sync();
  _CurPosition = FileStreamNative::GameSeekFile(_FileHandle, target, static_cast<int32_t>(origin));
  _NativePosition = _CurPosition;
  return _CurPosition;
}

void AssetStream::Close() {
  _AheadStart = _AheadEnd = 0;
  if (_FileHandle != 0) {
    FileStreamNative::GameCloseFile(_FileHandle);
    _FileHandle = 0;
  }
}

}  // namespace Core
