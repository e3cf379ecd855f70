// The library's services besides file access: ZIP extraction, the checksum,
// the random-number generator and the byte transform. Formats and constants
// are documented in docs/formats.md.
#pragma once

#include <cstdint>
#include <string>

namespace gamenative {

// Unpacks every entry of the ZIP archive `source` under `dest` (created when
// missing). Refuses, before writing anything, an archive holding an entry
// whose name is absolute or has a ".." step; false on any failure.
bool ExtractZip(const std::string& source, const std::string& dest);

// PCG32 (XSH-RR, 64-bit state). One generator per process, guarded.
void Srand(uint32_t seed, bool ignoreSeed);
uint32_t Rand();

// The key stream byte for (keyIndex, position).
uint8_t KeyByte(int32_t keyIndex, int64_t position);
// dest[i] = src[i] XOR KeyByte(keyIndex, startKeyIndex + i); its own inverse.
void Transform(const uint8_t* src, uint8_t* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex);

}  // namespace gamenative
