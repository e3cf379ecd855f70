// The records of one manifest by listed name: a flat, read-only table built
// once from the manifest.
//
// Each entry keeps the record and its name side by side in one arena, in
// manifest order; the probe array holds, per slot, the upper half of the
// name's hash and the entry's place in the arena. A lookup hashes the name
// once, probes 8-byte slots (the tag rules out nearly every other name), and
// compares the name once, in the entry that also holds the record it
// answers: one probe line and one entry line per hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "res/referenced_resource.h"

namespace Core {

class NameTable {
 public:
  NameTable() = default;
  // Each name once (a manifest lists no name twice; a repeat is left out).
  explicit NameTable(const std::vector<std::pair<std::string_view, ResRef>>& entries);
  ~NameTable() { Release(); }
  NameTable(NameTable&& o) noexcept { Take(o); }
  NameTable& operator=(NameTable&& o) noexcept {
    if (this != &o) {
      Release();
      Take(o);
    }
    return *this;
  }
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The record listed under `name`, or null; valid until the table changes.
  const ResRef* Find(std::string_view name) const {
    if (count_ == 0) return nullptr;
    const uint64_t h = std::hash<std::string_view>{}(name);
    const uint64_t tag = h >> 32;
    for (uint64_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint64_t s = slots_[i];
      if (s == 0) return nullptr;
      if ((s >> 32) != tag) continue;
      const ResRef* e = RefAt((s & 0xffffffffu) - 1);
      if (LengthOf(e) == name.size() && std::memcmp(NameOf(e), name.data(), name.size()) == 0) return e;
    }
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { Release(); }

 private:
  // An entry: the record (at word 0), the name's length as a u32, the
  // name's bytes, padded to 8 bytes. Places and sizes count 8-byte words.
  static constexpr size_t kHeadBytes = sizeof(ResRef) + sizeof(uint32_t);
  static size_t EntryWords(size_t nameLength) { return (kHeadBytes + nameLength + 7) / 8; }
  ResRef* RefAt(uint64_t word) const { return reinterpret_cast<ResRef*>(arena_.get() + word); }
  static uint32_t LengthOf(const ResRef* e) {
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(e) + sizeof(ResRef), sizeof n);
    return n;
  }
  static const char* NameOf(const ResRef* e) { return reinterpret_cast<const char*>(e) + kHeadBytes; }
  void Release();
  void Take(NameTable& o);

  std::unique_ptr<uint64_t[]> arena_;
  std::vector<uint64_t> slots_;  // 0 empty, else tag << 32 | (word + 1)
  uint64_t mask_ = 0;
  size_t count_ = 0;
  size_t words_ = 0;  // of the arena in use
};

}  // namespace Core
