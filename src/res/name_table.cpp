/*
 * Builds the arena and probe array that lookups read, and frees or moves them. The constructor
 * sums the entry sizes first, so the arena is allocated once and records never move while it
 * fills. Records are constructed by hand in raw words, so Release must destroy them before
 * dropping the arena.
 */
#include "res/name_table.h"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

namespace Core {

NameTable::NameTable(const std::vector<std::pair<std::string_view, ResRef>>& entries) {
  size_t words = 0;
  for (const auto& [name, ref] : entries) words += EntryWords(name.size());
  if (words >= 0xffffffffu) throw std::length_error("manifest names too long for the name table");
  // At most half full: probes stay short.
  const size_t slots = std::bit_ceil(std::max<size_t>(8, entries.size() * 2));
  arena_ = std::make_unique_for_overwrite<uint64_t[]>(words);
  slots_.assign(slots, 0);
  mask_ = slots - 1;
  for (const auto& [name, ref] : entries) {
    // Works during the build because slots_ and count_ are updated after each entry; the first of
    // two equal names stays.
    if (Find(name)) continue;
    const uint64_t word = words_;
    char* at = reinterpret_cast<char*>(arena_.get() + word);
    const size_t n = EntryWords(name.size());
    std::memset(at, 0, n * 8);
    new (at) ResRef(ref);
    const auto length = static_cast<uint32_t>(name.size());
    std::memcpy(at + sizeof(ResRef), &length, sizeof length);
    if (!name.empty()) std::memcpy(at + kHeadBytes, name.data(), name.size());
    words_ += n;
    ++count_;
    const uint64_t h = std::hash<std::string_view>{}(name);
    uint64_t i = h & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    // Storing word + 1 keeps the entry at word 0 distinct from an empty slot.
    slots_[i] = (h >> 32) << 32 | (word + 1);
  }
}

void NameTable::Release() {
  for (uint64_t s : slots_)
    if (s != 0) RefAt((s & 0xffffffffu) - 1)->~ResRef();
  arena_.reset();
  slots_.clear();
  mask_ = 0;
  count_ = 0;
  words_ = 0;
}

void NameTable::Take(NameTable& o) {
  arena_ = std::move(o.arena_);
  slots_ = std::move(o.slots_);
  mask_ = std::exchange(o.mask_, 0);
  count_ = std::exchange(o.count_, 0);
  words_ = std::exchange(o.words_, 0);
  o.slots_.clear();
}

}  // namespace Core
