// AssetStream: one package file, opened through the native library, as a
// readable and seekable stream for the asset-bundle loader.
//
// Header mode: from creation until the first rewind to 0 from elsewhere,
// every read asks for at most HEADER_SIZE bytes whatever was asked for.
//
// A seek from the start to a place from 0 on is noted and made by the next
// read (when the file is not already there); other seeks are made at once.
//
// A read smaller than READ_AHEAD takes up to READ_AHEAD bytes from the file
// with one native read and keeps them: the reads that follow inside them
// (a small bundle's header and the rest of it) make no further call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/stream.h"
#include "storage/file_stream_native.h"

namespace Core {

class AssetStream : public engine::Stream {
 public:
  static constexpr int32_t HEADER_SIZE = 256;
  static constexpr int32_t READ_AHEAD = 4096;

  AssetStream(const std::string& path, bool useAsync);
  ~AssetStream() override;

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  int64_t Length() const override { return _FileSize; }
  int64_t Position() const override { return _CurPosition; }
  void SetPosition(int64_t value) override { Seek(value, engine::SeekOrigin::Begin); }

  // Never writes outside `array`: the length asked of the native layer is
  // limited to the room after `offset`.
  int32_t Read(std::span<uint8_t> array, int32_t offset, int32_t count) override;
  int64_t Seek(int64_t offset, engine::SeekOrigin origin) override;
  void Close() override;
  void Flush() override {}
  void SetLength(int64_t) override {}
  void Write(std::span<const uint8_t>, int32_t, int32_t) override {}

  bool UserAsync() const { return _UserAsync; }

 private:
  // Makes a noted move: brings the open file to _CurPosition.
  void Sync();

  NativeFileHandle _FileHandle = 0;
  int32_t _FileSize = 0;
  int32_t _CurPosition = 0;
  int32_t _NativePosition = 0;  // where the open file stands
  std::unique_ptr<uint8_t[]> _Ahead;  // the file's bytes [_AheadStart, _AheadEnd), once a small read came
  int32_t _AheadStart = 0;
  int32_t _AheadEnd = 0;
  bool _ReadHeader = true;
  bool _UserAsync = false;
};

}  // namespace Core
