// Little-endian reads and writes of the resource files (manifests, sprite
// indexes): 32-bit signed counts and lengths, length-prefixed UTF-8 names.
// Reads never go past the data; an early end or a negative length throws.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Core {

class BinaryReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BinaryReader {
 public:
  BinaryReader(std::span<const uint8_t> data, const char* what) : d_(data), what_(what) {}
  uint8_t U8() {
    Need(1);
    return d_[i_++];
  }
  int32_t I32() {
    Need(4);
    uint32_t v = uint32_t(d_[i_]) | uint32_t(d_[i_ + 1]) << 8 | uint32_t(d_[i_ + 2]) << 16 | uint32_t(d_[i_ + 3]) << 24;
    i_ += 4;
    return static_cast<int32_t>(v);
  }
  std::string String() {
    int32_t n = I32();
    if (n < 0) Fail("negative length " + std::to_string(n));
    Need(static_cast<size_t>(n));
    std::string s(reinterpret_cast<const char*>(d_.data() + i_), static_cast<size_t>(n));
    i_ += static_cast<size_t>(n);
    return s;
  }
  size_t Position() const { return i_; }
  size_t Remaining() const { return d_.size() - i_; }
  [[noreturn]] void Fail(const std::string& why) const {
    throw BinaryReadError(std::string(what_) + ": " + why + " at byte " + std::to_string(i_));
  }

 private:
  void Need(size_t n) {
    if (n > d_.size() - i_) Fail("unexpected end of data");
  }
  std::span<const uint8_t> d_;
  const char* what_;
  size_t i_ = 0;
};

struct BinaryWriter {
  void U8(uint8_t v) { bytes.push_back(v); }
  void I32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  void String(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> bytes;
};

}  // namespace Core
