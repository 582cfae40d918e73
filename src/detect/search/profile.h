// The sample's profile: the sample condensed once per search.
//
// Its distinct high bytes with their counts and how often each stands alone between spaces, and
// the word beginnings of it that a pattern can match.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "detect/search/high_bytes.h"
#include "detect/search/patterns.h"
#include "detect/search/score_data.h"

namespace ruskod::search {

// h, the index of a distinct high byte of the sample, is its place among them in order of value
// (0..127). A byte that the sample lacks has no index:
inline constexpr int NOT_IN_SAMPLE = -1;

// A word beginning, keyed by its run of high bytes: each byte is stored as its index h plus one,
// eight bits a byte, so a key of up to MAX_PATTERN_LETTERS bytes is exact in 64 bits and 0 is
// no key at all.
using WordKey = std::uint64_t;
static_assert(MAX_PATTERN_LETTERS * 8 <= 64 && HIGH_BYTE_COUNT + 1 <= 255,
              "a key holds a byte of h + 1 per letter");

// The key of a beginning one byte longer: `key` with h at letter `position` (0-based).
constexpr WordKey extend_key(WordKey key, int position, int h) {
  assert(position >= 0 && position < MAX_PATTERN_LETTERS && h >= 0 && h < HIGH_BYTE_COUNT);
  return key | (static_cast<WordKey>(h + 1) << (8 * position));
}

// The pairs of bytes h that start a word, as a grid of one byte a pair with a row and a column
// more for each of two stand-ins: a byte that no group has become, which starts nothing, and one
// that a group of several bytes has become, which may start anything (the candidate then traces
// its letters one by one). A level looks up the pair of any two bytes it has without a test of
// what they are.
inline constexpr int ABSENT_BYTE = HIGH_BYTE_COUNT;
inline constexpr int MERGED_BYTE = HIGH_BYTE_COUNT + 1;
inline constexpr int START_GRID_SIDE = HIGH_BYTE_COUNT + 2;
using StartGrid = std::array<std::uint8_t, START_GRID_SIDE * START_GRID_SIDE>;

// The place of the pair (h0, h1) in a StartGrid, stand-ins included.
constexpr int grid_place(int h0, int h1) {
  assert(h0 >= 0 && h0 < START_GRID_SIDE && h1 >= 0 && h1 < START_GRID_SIDE);
  return h0 * START_GRID_SIDE + h1;
}

// Plain data, so that a table of them is cleared in one sweep.
struct WordCounts {
  WordKey key;       // 0 marks a free slot
  int prefix_count;  // spaces followed by this run of high bytes
  int word_count;    // ... and then by a space
};

// An open-addressing table of word beginnings, kept at most half full. Its slots are kept from one
// sample to the next: `reset` clears only those the last sample filled, so that a run of small
// files neither allocates nor clears a fresh table for each.
struct WordTable {
  std::vector<WordCounts> slots;      // at least mask + 1 of them
  std::vector<std::uint32_t> filled;  // [0, filled_size): the slots holding a key, in the order filled
  std::size_t filled_size = 0;
  std::size_t mask = 0;  // the number of slots in use less one, a power of two less one

  static std::size_t slot_of(WordKey key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40);
  }

  // Empties the table and makes room for `capacity` slots (a power of two), at most half of
  // which are ever filled.
  void reset(std::size_t capacity) {
    assert(capacity > 0 && (capacity & (capacity - 1)) == 0);
    for (std::size_t at = 0; at < filled_size; ++at) slots[filled[at]] = WordCounts{};
    filled_size = 0;
    if (slots.size() < capacity) {
      slots.resize(capacity, WordCounts{});
      filled.resize(capacity / 2);
    }
    mask = capacity - 1;
  }

  // Counts one more beginning `key`, and one more whole word when `whole`. Whether the key is new
  // is as likely as not, so it is not branched on: the slot is written either way.
  void add(WordKey key, bool whole) {
    assert(key != 0);
    std::size_t i = slot_of(key) & mask;
    while (slots[i].key != key && slots[i].key != 0) i = (i + 1) & mask;
    WordCounts& counts = slots[i];
    assert(counts.key != 0 || filled_size < filled.size());
    filled[filled_size] = static_cast<std::uint32_t>(i);
    filled_size += counts.key == 0;
    counts.key = key;
    ++counts.prefix_count;
    counts.word_count += whole;
  }

  // The counts of `key`, nullptr when no word of the sample begins so.
  const WordCounts* find(WordKey key) const {
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return &slots[i];
      if (slots[i].key == 0) return nullptr;
    }
  }
};

// What every candidate's score is computed from, besides the groups of its level. Filled anew for
// each sample by condense_sample; its buffers are kept from one sample to the next.
struct SampleProfile {
  int size = 0;                                     // distinct high bytes of the sample
  std::array<std::uint8_t, HIGH_BYTE_COUNT> high_bytes;  // [h]: the distinct high bytes, in order of value
  std::array<int, HIGH_BYTE_COUNT> high_counts;     // [h]: occurrences
  std::array<int, HIGH_BYTE_COUNT> alone_counts;    // [h]: times it stands alone between two spaces
  std::array<int, 256> high_index;                  // [byte]: its h, NOT_IN_SAMPLE when absent
  int ascii_max = 1;                                // largest count of a byte below 0x80, at least 1
  Score ascii_one_letter = 0;                       // one-letter term of the bytes below 0x80
  WordTable words;                                  // beginnings of the lengths in KEY_LENGTHS
  // The beginnings found, before they go into `words`: the key, and whether it is a whole word.
  std::vector<std::pair<WordKey, bool>> beginnings;
  // [grid_place(h0, h1)]: 1 when some space is followed by h0 and then h1, else 0: a quick test
  // that rejects most patterns before their word is looked up. Only the rows of the sample's
  // bytes and of the stand-ins are kept up to date, which are all that are read.
  StartGrid word_starts;
  bool grid_ready = false;  // the stand-ins' rows are set
};

// Condenses the NUL-terminated `text` into `profile`, whatever it held before.
void condense_sample(const std::uint8_t* text, SampleProfile& profile);

// Whether some word of the sample starts with the distinct high bytes h0 and then h1.
inline bool starts_a_word(const SampleProfile& profile, int h0, int h1) {
  return profile.word_starts[static_cast<std::size_t>(grid_place(h0, h1))] != 0;
}

// Occurrences in the sample of `pattern` as the run of high bytes that `key` holds.
inline int matches_of(const SampleProfile& profile, const Pattern& pattern, WordKey key) {
  const WordCounts* counts = profile.words.find(key);
  if (counts == nullptr) return 0;
  return pattern.ends_with_space ? counts->word_count : counts->prefix_count;
}

}  // namespace ruskod::search
