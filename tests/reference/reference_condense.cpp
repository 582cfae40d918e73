// The plain condenser of a NUL-terminated sample into its distinct high bytes, their counts and its
// word beginnings: the oracle of condense_text, which condenses the same straight from a text.
#include "reference/reference_condense.h"

#include <algorithm>

#include "detect/search/score_tables.h"

namespace ruskod::search {

void reference_condense_sample(const std::uint8_t* text, CondensedSample& condensed) {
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

  // A word takes two bytes at least, its space and a high byte.
  condensed.words.reset(length / 2 + 1);
  WordTable::Adder words(condensed.words);
  const std::uint8_t* const end = text + length;
  for (const std::uint8_t* p = text; p < end; ++p) {
    if (*p != ' ') continue;
    // The byte after a space, when a space follows it too (the byte after a non-NUL byte is still
    // in the text).
    if (p + 1 < end) alone[p[1]] += p[2] == ' ';
    if (p[1] < 0x80) continue;
    const std::uint8_t* const word = p + 1;
    // The run of high bytes after the space, as far as a pattern reaches; the key of each
    // shorter beginning is the low part of its key.
    WordKey key = 0;
    int run = 0;
    for (; run < MAX_PATTERN_LETTERS && word[run] >= 0x80; ++run)
      key = extend_key(key, run, word[run] - 0x80);
    const bool whole = word[run] == ' ';  // the word is the run and ends there
    if (run >= 2) words.add(key, whole);
    p = word + run - 1;  // on to the byte after the run
  }
  words.finish();

  condensed.size = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    if (count[b] == 0) continue;
    const int i = condensed.size++;
    condensed.high_bytes[i] = static_cast<std::uint8_t>(b);
    condensed.high_counts[i] = count[b];
    condensed.alone_counts[i] = alone[b];
  }
  condensed.ascii_max = 1;
  condensed.ascii_one_letter = 0;
  for (int b = 0; b < 0x80; ++b) {
    condensed.ascii_max = std::max(condensed.ascii_max, count[b]);
    condensed.ascii_one_letter += alone[b] * ONE_LETTER_VALUE[b];
  }
}

}  // namespace ruskod::search
