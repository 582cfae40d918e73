// High bytes, the only bytes a recoding changes, and sets of ordered pairs of them as bitmaps.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace ruskod::search {

// Bytes 0x80-0xFF; a high byte is often held as its offset from 0x80 (0..127).
inline constexpr int HIGH_BYTE_COUNT = 128;

// A bit for each ordered pair (a, b) of offsets of high bytes.
using PairBits = std::array<std::uint64_t, HIGH_BYTE_COUNT * HIGH_BYTE_COUNT / 64>;

// The bit of the pair (a, b).
constexpr int pair_bit(int a, int b) {
  assert(a >= 0 && a < HIGH_BYTE_COUNT && b >= 0 && b < HIGH_BYTE_COUNT);
  return a * HIGH_BYTE_COUNT + b;
}

inline void set_pair(PairBits& bits, int bit) { bits[bit >> 6] |= std::uint64_t{1} << (bit & 63); }

inline bool has_pair(const PairBits& bits, int bit) { return (bits[bit >> 6] >> (bit & 63)) & 1U; }

}  // namespace ruskod::search
