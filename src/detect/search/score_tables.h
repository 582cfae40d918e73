// The score's reference data as lookup tables: the frequency cost and the one-letter values.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "detect/search/high_bytes.h"
#include "detect/search/score_data.h"

namespace ruskod {
namespace search {

constexpr int expected_total() {
  int total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += EXPECTED_FREQUENCY[b];
  return total;
}

// FREQUENCY_COST[s * 128 + y - 0x80] = |s - expected(y)| - expected(y): what the high byte y
// with the scaled count s (0..FREQ_SCALE) costs beyond the base of the frequency term, which
// subtracts every expected value once. A row per scaled count, an entry per high byte.
inline constexpr int FREQUENCY_ROWS = FREQ_SCALE + 1;

// Where the row of scaled count `scaled` would hold the byte 0: its first entry, for 0x80, less
// 0x80, so that adding a high byte itself gives the byte's entry.
constexpr int frequency_row(int scaled) { return scaled * HIGH_BYTE_COUNT - 0x80; }

// The scaled count whose row frequency_row gave.
constexpr int scaled_of_row(int row) { return (row + 0x80) / HIGH_BYTE_COUNT; }

inline constexpr std::size_t FREQUENCY_COST_SIZE = std::size_t{FREQUENCY_ROWS} * HIGH_BYTE_COUNT;

constexpr std::array<std::int16_t, FREQUENCY_COST_SIZE> make_frequency_cost() {
  std::array<std::int16_t, FREQUENCY_COST_SIZE> cost{};
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0x80; y < 0x100; ++y) {
      const int expected = EXPECTED_FREQUENCY[y];
      const int distance = scaled > expected ? scaled - expected : expected - scaled;
      cost[static_cast<std::size_t>(scaled * HIGH_BYTE_COUNT + y - 0x80)] =
          static_cast<std::int16_t>(distance - expected);
    }
  }
  return cost;
}

inline constexpr std::array<std::int16_t, FREQUENCY_COST_SIZE> FREQUENCY_COST = make_frequency_cost();

// |s - e| - e >= -s: no byte costs less than minus its scaled count, whatever it has become. The
// search's bound on a candidate's frequency term relies on this.
constexpr bool cost_at_least_minus_scaled() {
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0x80; y < 0x100; ++y) {
      const int entry = frequency_row(scaled) + y;
      if (FREQUENCY_COST[static_cast<std::size_t>(entry)] < -scaled) return false;
    }
  }
  return true;
}
static_assert(cost_at_least_minus_scaled(), "a byte with scaled count s costs at least -s");

// What the high byte `y` costs in the row that frequency_row gave for its scaled count.
inline int frequency_cost(int row, std::uint8_t y) {
  assert((row + 0x80) % HIGH_BYTE_COUNT == 0 && row >= frequency_row(0) && row <= frequency_row(FREQ_SCALE));
  assert(y >= 0x80);
  return FREQUENCY_COST[row + y];
}

// What a byte standing alone between two spaces adds to the one-letter term.
constexpr std::array<std::int8_t, 256> make_one_letter_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(ONE_LETTER_PENALTY);
  for (char c : ONE_LETTER_WORDS) values[static_cast<std::uint8_t>(c)] = ONE_LETTER_BONUS;
  return values;
}

inline constexpr std::array<std::int8_t, 256> ONE_LETTER_VALUE = make_one_letter_values();

}  // namespace search
}  // namespace ruskod
