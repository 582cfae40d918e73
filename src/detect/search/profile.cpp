// Condensing a sample into its distinct high bytes, their counts and its word beginnings.
#include "detect/search/profile.h"

#include <algorithm>
#include <bit>

#include "detect/search/score_tables.h"

namespace ruskod::search {

void condense_sample(const std::uint8_t* text, SampleProfile& profile) {
  // Byte counts; how often each byte stands alone between two spaces is found with the words,
  // at the spaces (position 0 never does: no space stands before it).
  // Counted into two tables, the bytes at even and at odd places, so that a byte that comes
  // again soon does not wait for its own count to be stored.
  std::array<int, 256> count{};
  std::array<int, 256> odd_count{};
  std::array<int, 256> alone{};
  std::size_t length = 0;
  for (; text[length] != 0 && text[length + 1] != 0; length += 2) {
    ++count[text[length]];
    ++odd_count[text[length + 1]];
  }
  if (text[length] != 0) ++count[text[length++]];
  for (int b = 0; b < 256; ++b) count[b] += odd_count[b];

  profile.size = 0;
  profile.high_index.fill(NOT_IN_SAMPLE);
  for (int b = 0x80; b < 0x100; ++b) {
    if (count[b] == 0) continue;
    const int h = profile.size++;
    profile.high_index[b] = h;
    profile.high_bytes[h] = static_cast<std::uint8_t>(b);
    profile.high_counts[h] = count[b];
  }

  // The rows of the sample's bytes start clear but for the column of a group of several bytes;
  // the stand-ins' rows are set once.
  StartGrid& grid = profile.word_starts;
  if (!profile.grid_ready) {
    grid.fill(0);
    for (int h = 0; h < START_GRID_SIDE; ++h)
      grid[static_cast<std::size_t>(grid_place(MERGED_BYTE, h))] = h != ABSENT_BYTE;
    profile.grid_ready = true;
  }
  for (int h = 0; h < profile.size; ++h) {
    std::uint8_t* const row = &grid[static_cast<std::size_t>(grid_place(h, 0))];
    std::fill(row, row + MERGED_BYTE, std::uint8_t{0});
    row[MERGED_BYTE] = 1;
  }
  profile.beginnings.clear();
  const std::uint8_t* const end = text + length;
  for (const std::uint8_t* p = text; p < end; ++p) {
    if (*p != ' ') continue;
    // The byte after a space, when a space follows it too (the byte after a non-NUL byte is still
    // in the text).
    if (p + 1 < end) alone[p[1]] += p[2] == ' ';
    if (p[1] < 0x80) continue;
    const std::uint8_t* const word = p + 1;
    if (word[1] >= 0x80)
      grid[static_cast<std::size_t>(grid_place(profile.high_index[word[0]], profile.high_index[word[1]]))] = 1;
    // The run of high bytes after the space, as far as a pattern reaches; the key of each
    // shorter beginning is the low part of its key.
    WordKey key = 0;
    int run = 0;
    for (; run < MAX_PATTERN_LETTERS && word[run] >= 0x80; ++run)
      key = extend_key(key, run, profile.high_index[word[run]]);
    const bool whole = word[run] == ' ';  // the word is the run and ends there
    unsigned lengths = KEY_LENGTHS.prefix & ((2U << run) - 1);
    if (whole) lengths |= KEY_LENGTHS.word & (1U << run);
    for (; lengths != 0; lengths &= lengths - 1) {
      const int letters = std::countr_zero(lengths);
      const WordKey low = 8 * letters < 64 ? (WordKey{1} << (8 * letters)) - 1 : ~WordKey{0};
      profile.beginnings.emplace_back(key & low, whole && letters == run);
    }
    p = word + run - 1;  // on to the byte after the run
  }
  // The table has room for every beginning four times over, so it stays at most a quarter full
  // (few keys meet another on the way to their slot), and is no larger: a small table is looked
  // up in cache.
  std::size_t capacity = 16;
  while (capacity < 4 * profile.beginnings.size() + 2) capacity *= 2;
  profile.words.reset(capacity);
  for (const auto& [key, whole] : profile.beginnings) profile.words.add(key, whole);

  profile.ascii_max = 1;
  profile.ascii_one_letter = 0;
  for (int b = 0; b < 0x80; ++b) {
    profile.ascii_max = std::max(profile.ascii_max, count[b]);
    profile.ascii_one_letter += alone[b] * ONE_LETTER_VALUE[b];
  }
  for (int h = 0; h < profile.size; ++h) profile.alone_counts[h] = alone[profile.high_bytes[h]];
}

}  // namespace ruskod::search
