// A boolean stored in one byte. Boolean arrays shared between the core and
// scripts hold these: std::vector<bool> packs bits and has no storage to hand
// out, and scripts see the elements as booleans.
#pragma once

#include <cstdint>

namespace engine {

enum class Bool8 : uint8_t { False = 0, True = 1 };

constexpr Bool8 ToBool8(bool b) { return b ? Bool8::True : Bool8::False; }
constexpr bool IsTrue(Bool8 b) { return b != Bool8::False; }

}  // namespace engine
