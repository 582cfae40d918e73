// Condensing a sample into its distinct high bytes, their counts and its word beginnings.
#include "detect/search/profile.h"

#include <algorithm>
#include <bit>

#include "detect/search/score_tables.h"

namespace ruskod::search {

void condense_sample(const std::uint8_t* text, SampleProfile& profile) {
  // Byte counts, and how often each byte stands alone between two spaces
  // (position 0 never does; the byte after a non-NUL byte is still in the text).
  std::array<int, 256> count{};
  std::array<int, 256> alone{};
  std::size_t length = 0;
  for (; text[length] != 0; ++length) {
    ++count[text[length]];
    if (length > 0) alone[text[length]] += (text[length - 1] == ' ') & (text[length + 1] == ' ');
  }

  profile.size = 0;
  profile.ascii_max = 1;
  profile.ascii_one_letter = 0;
  profile.high_index.fill(NOT_IN_SAMPLE);
  for (int b = 0; b < 0x80; ++b) {
    profile.ascii_max = std::max(profile.ascii_max, count[b]);
    profile.ascii_one_letter += alone[b] * ONE_LETTER_VALUE[b];
  }
  for (int b = 0x80; b < 0x100; ++b) {
    if (count[b] == 0) continue;
    const int h = profile.size++;
    profile.high_index[b] = h;
    profile.high_bytes[h] = static_cast<std::uint8_t>(b);
    profile.high_counts[h] = count[b];
    profile.alone_counts[h] = alone[b];
  }

  // Each space starts at most one word, which adds at most MAX_KEYS_PER_WORD keys: this keeps
  // the table at most half full.
  std::size_t capacity = 16;
  while (capacity < std::size_t{2} * MAX_KEYS_PER_WORD * static_cast<std::size_t>(count[' ']) + 2) capacity *= 2;
  profile.words.reset(capacity);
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
  const std::uint8_t* const end = text + length;
  for (const std::uint8_t* p = text; p < end; ++p) {
    if (*p != ' ' || p[1] < 0x80) continue;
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
      WordCounts& counts = profile.words.insert(key & low);
      ++counts.prefix_count;
      if (whole && letters == run) ++counts.word_count;
    }
    p = word + run - 1;  // on to the byte after the run
  }
}

}  // namespace ruskod::search
