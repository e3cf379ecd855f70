// A stream over bytes held in memory, for tools, tests and fuzzing; the
// loader itself reads any engine::Stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/engine/stream.h"

namespace content {

// Serves reads from its own byte vector through one cursor, pos_, which Read advances and Seek and
// SetPosition move. The length is fixed at construction; Write, SetLength and Flush do nothing.
// The cursor may stand past the end, where Read gives 0 bytes, just as it does at the end.
class MemoryStream final : public engine::Stream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryStream(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t value) override { Seek(value, engine::SeekOrigin::Begin); }
  int32_t Read(std::span<uint8_t> array, int32_t offset, int32_t count) override {
    if (count <= 0 || offset < 0 || static_cast<size_t>(offset) >= array.size() || pos_ >= Length()) return 0;
    // Takes the least of the request, the bytes left and the room after offset: count 10 with 6
    // bytes left and 4 free slots gives 4. A chunk limit of 3 then cuts that to 3.
    int64_t n = std::min<int64_t>({count, Length() - pos_, static_cast<int64_t>(array.size()) - offset});
    if (maxChunk_ > 0) n = std::min<int64_t>(n, maxChunk_);
    std::memcpy(array.data() + offset, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int64_t Seek(int64_t offset, engine::SeekOrigin origin) override {
    int64_t base = origin == engine::SeekOrigin::Begin ? 0 : origin == engine::SeekOrigin::Current ? pos_ : Length();
    // A target before the start is ignored and the old position returned, so pos_ stays at 0 or
    // above, which the memcpy in Read relies on.
    if (base + offset >= 0) pos_ = base + offset;
    return pos_;
  }
  void Write(std::span<const uint8_t>, int32_t, int32_t) override {}
  void SetLength(int64_t) override {}
  void Flush() override {}
  // Deliver at most n bytes per read (0: no limit), to exercise short reads.
  void SetMaxChunk(int32_t n) { maxChunk_ = n; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
  int32_t maxChunk_ = 0;
};

}  // namespace content
