// The sample's profile: the sample condensed once per search.
//
// Its distinct high bytes with their counts and how often each stands alone between spaces, and
// the word beginnings of it that a pattern can match.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Plain data, so that a table of them is cleared in one sweep.
struct WordCounts {
  WordKey key;       // 0 marks a free slot
  int prefix_count;  // spaces followed by this run of high bytes
  int word_count;    // ... and then by a space
};

// An open-addressing table of word beginnings, kept at most half full.
struct WordTable {
  std::unique_ptr<WordCounts[]> slots;
  std::size_t mask = 0;  // the number of slots less one, a power of two less one
  std::size_t used = 0;  // slots holding a key

  static std::size_t slot_of(WordKey key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40);
  }

  // The counts of `key`, a fresh slot when it is new.
  WordCounts& insert(WordKey key) {
    assert(key != 0);
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return slots[i];
      if (slots[i].key == 0) {
        ++used;
        assert(2 * used <= mask + 1);
        slots[i].key = key;
        return slots[i];
      }
    }
  }

  // The counts of `key`, nullptr when no word of the sample begins so.
  const WordCounts* find(WordKey key) const {
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return &slots[i];
      if (slots[i].key == 0) return nullptr;
    }
  }
};

// What every candidate's score is computed from, besides the groups of its level.
struct SampleProfile {
  std::vector<std::uint8_t> high_bytes;  // [h]: the distinct high bytes, in order of value
  std::vector<int> high_counts;          // [h]: occurrences
  std::vector<int> alone_counts;         // [h]: times it stands alone between two spaces
  std::array<int, 256> high_index{};     // [byte]: its h, NOT_IN_SAMPLE when absent
  int ascii_max = 1;                     // largest count of a byte below 0x80, at least 1
  Score ascii_one_letter = 0;            // one-letter term of the bytes below 0x80
  WordTable words;                       // beginnings of the lengths in KEY_LENGTHS
  // Bit pair_bit(h0, h1) is set when some space is followed by h0 and then h1: a quick test
  // that rejects most patterns before their word is looked up.
  PairBits word_starts{};
  std::vector<std::uint16_t> start_pairs;  // the bits set in word_starts, in order
};

// Condenses the NUL-terminated `text`.
SampleProfile condense_sample(const std::uint8_t* text);

// Whether some word of the sample starts with the distinct high bytes h0 and then h1.
inline bool starts_a_word(const SampleProfile& profile, int h0, int h1) {
  return has_pair(profile.word_starts, pair_bit(h0, h1));
}

// Occurrences in the sample of `pattern` as the run of high bytes that `key` holds.
inline int matches_of(const SampleProfile& profile, const Pattern& pattern, WordKey key) {
  const WordCounts* counts = profile.words.find(key);
  if (counts == nullptr) return 0;
  return pattern.ends_with_space ? counts->word_count : counts->prefix_count;
}

}  // namespace ruskod::search
