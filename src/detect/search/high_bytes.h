// High bytes, the only bytes a recoding changes, and the numbering of ordered pairs of them.
#pragma once

#include <cassert>
#include <cstdint>

namespace ruskod::search {

// Bytes 0x80-0xFF; a high byte is often held as its offset from 0x80 (0..127).
inline constexpr int HIGH_BYTE_COUNT = 128;

// The number of the ordered pair (a, b) of offsets of high bytes.
constexpr int pair_bit(int a, int b) {
  assert(a >= 0 && a < HIGH_BYTE_COUNT && b >= 0 && b < HIGH_BYTE_COUNT);
  return a * HIGH_BYTE_COUNT + b;
}

}  // namespace ruskod::search
