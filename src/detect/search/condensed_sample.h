// The condensed sample: what a sample is condensed into, once per search.
//
// Its distinct high bytes with their counts and how often each stands alone between spaces, and
// its words that a pattern can match, by their first two bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/search/high_bytes.h"
#include "detect/search/patterns.h"
#include "detect/search/score_data.h"

namespace ruskod {
namespace search {

// h, a high byte of the sample, is held as its offset from 0x80 (0..127) wherever the search
// names one of the sample's bytes; i, the index of a distinct high byte, is its place among them
// in order of value.

// A word beginning, keyed by its run of high bytes as they are, the first in the low eight bits:
// a key of up to MAX_PATTERN_LETTERS bytes is exact in 64 bits, and 0 is no key at all (no high
// byte is 0). So the key of a word is its first bytes read as one little-endian number.
using WordKey = std::uint64_t;
static_assert(MAX_PATTERN_LETTERS * 8 <= 64, "a key holds a byte per letter");

// The key of a beginning one byte longer: `key` with the byte 0x80 + h at letter `position`
// (0-based).
constexpr WordKey extend_key(WordKey key, int position, int h) {
  assert(position >= 0 && position < MAX_PATTERN_LETTERS && h >= 0 && h < HIGH_BYTE_COUNT);
  return key | (static_cast<WordKey>(h + 0x80) << (8 * position));
}

// The first `letters` bytes of `key` (all of them from MAX_PATTERN_LETTERS on).
constexpr WordKey key_prefix(WordKey key, int letters) {
  return letters < 8 ? key & ((WordKey{1} << (8 * letters)) - 1) : key;
}

// The pairs of bytes h that start a word, as a grid with a row and a column more for each of two
// stand-ins: a byte that no group has become, which starts nothing, and one that a group of
// several bytes has become, which may start anything (the candidate then traces its letters one
// by one). A level looks up the pair of any two bytes it has without a test of what they are.
inline constexpr int ABSENT_BYTE = HIGH_BYTE_COUNT;
inline constexpr int MERGED_BYTE = HIGH_BYTE_COUNT + 1;
inline constexpr int START_GRID_SIDE = HIGH_BYTE_COUNT + 2;

// The place of the pair (h0, h1) in the grid, stand-ins included.
constexpr int grid_place(int h0, int h1) {
  assert(h0 >= 0 && h0 < START_GRID_SIDE && h1 >= 0 && h1 < START_GRID_SIDE);
  return h0 * START_GRID_SIDE + h1;
}

// A place of the grid holds NO_WORD when no word starts with its pair, else 1 + the index of the
// last word added that does, whose `next` leads on to the one before it, and so on. The stand-ins'
// places that may start anything hold ANY_WORD, which is no index: no key has a stand-in's byte,
// so no word is added at them.
inline constexpr std::uint16_t NO_WORD = 0;
inline constexpr std::uint16_t ANY_WORD = 0xFFFF;
using StartGrid = std::array<std::uint16_t, std::size_t{START_GRID_SIDE} * START_GRID_SIDE>;
using WordStartCounts = std::array<std::uint16_t, std::size_t{START_GRID_SIDE} * START_GRID_SIDE>;

// A word of the sample, of two high bytes or more after its space: its first MAX_PATTERN_LETTERS
// high bytes as a key (no more than it has), whether a space ends it there, and 1 + the index of
// the word added before it with the same first two bytes (NO_WORD for none).
struct SampleWord {
  WordKey key;
  std::uint16_t next;
  bool whole;
};

// How often a sample has a beginning.
struct WordCounts {
  int prefix_count;  // spaces followed by this run of high bytes
  int word_count;    // ... and then by a space
};

// The words of a sample, chained by their first two bytes from the grid of word starts: counting
// a beginning follows the chain of its first two bytes. Adding a word is one entry and a few
// counts, with no test of whether its pair was met before, and the words need no ordering after.
// The grids are kept from one sample to the next, and `reset` clears only the places the last
// sample set, so that a run of small files clears little for each.
struct WordTable {
  StartGrid starts;
  // The same places, each with how many words start with its pair: at a stand-in's place, no fewer
  // than start with any pair it stands for (for a group of several bytes and then h1, the words
  // whose second byte is h1; for h0 and then such a group, those whose first byte is h0; for two
  // such groups, every word), and none at ABSENT_BYTE's. What a candidate's substrings can add at
  // most, looked up with no test of what its bytes are; 0 is the quick test that no word starts so.
  WordStartCounts words_at;
  bool ready = false;                 // the stand-ins' places of `starts` are set, the others clear
  std::vector<std::uint16_t> marked;  // [0, marked_size): the places set for this sample
  std::size_t marked_size = 0;
  std::vector<SampleWord> words;  // [0, size): in the order met
  std::size_t size = 0;

  // Empties the table, with room for `word_limit` words.
  void reset(std::size_t word_limit) {
    if (!ready) {
      starts.fill(NO_WORD);
      words_at.fill(0);
      for (int h = 0; h < START_GRID_SIDE; ++h) {
        if (h == ABSENT_BYTE) continue;
        for (const int place : {grid_place(MERGED_BYTE, h), grid_place(h, MERGED_BYTE)})
          starts[static_cast<std::size_t>(place)] = ANY_WORD;
      }
      ready = true;
    }
    for (std::size_t at = 0; at < marked_size; ++at) {
      starts[marked[at]] = NO_WORD;
      words_at[marked[at]] = 0;
    }
    // The stand-ins' counts: a row and a column of the grid.
    std::fill_n(&words_at[static_cast<std::size_t>(grid_place(MERGED_BYTE, 0))], START_GRID_SIDE,
                std::uint16_t{0});
    for (int h = 0; h < START_GRID_SIDE; ++h)
      words_at[static_cast<std::size_t>(grid_place(h, MERGED_BYTE))] = 0;
    marked_size = 0;
    size = 0;
    // Only ever grown, so that a run of files allocates for the first alone; every entry read
    // is written first.
    if (marked.size() < word_limit + 1) marked.resize(word_limit + 1);
    if (words.size() < word_limit) words.resize(word_limit);
  }

  // Adds the words of a sample to the table that reset emptied, holding its sizes and arrays in
  // locals until `finish`: a stored word would otherwise make them be read again from the table
  // after each, as its key and link may alias them.
  struct Adder {
    WordTable& table;
    std::uint16_t* marked;
    SampleWord* words;
    std::size_t marked_size;
    std::size_t size;
    std::size_t limit;

    explicit Adder(WordTable& into)
        : table(into),
          marked(into.marked.data()),
          words(into.words.data()),
          marked_size(into.marked_size),
          size(into.size),
          limit(into.words.size()) {}

    // Adds a word whose key is `key` (two to MAX_PATTERN_LETTERS bytes), its first two bytes in
    // the low sixteen bits, and that ends there when `whole`.
    void add(WordKey key, bool whole) {
      assert(size < limit && size + 1 < ANY_WORD);
      assert((key & 0x8080) == 0x8080);
      const int row = grid_place(static_cast<int>(key & 0xFF) - 0x80, 0);
      const int h1 = static_cast<int>(key >> 8 & 0xFF) - 0x80;
      const auto place = static_cast<std::size_t>(row + h1);
      const std::uint16_t last = table.starts[place];
      // The first word with this pair marks the place for clearing; the others write the entry
      // past the marks, which the next one overwrites.
      marked[marked_size] = static_cast<std::uint16_t>(place);
      marked_size += last == NO_WORD;
      words[size] = {key, last, whole};
      table.starts[place] = static_cast<std::uint16_t>(++size);
      ++table.words_at[place];
      ++table.words_at[static_cast<std::size_t>(grid_place(MERGED_BYTE, 0) + h1)];
      ++table.words_at[static_cast<std::size_t>(row + MERGED_BYTE)];
    }

    // Hands the sizes back to the table.
    void finish() {
      table.marked_size = marked_size;
      table.size = size;
      table.words_at[grid_place(MERGED_BYTE, MERGED_BYTE)] = static_cast<std::uint16_t>(size);
    }
  };

  // How often the sample has the beginning `key` of `letters` bytes (2 or more). A word's key
  // holds no byte past its run, so a key that matches the word's first `letters` bytes is a
  // prefix of its run, and one that matches its whole key is its whole run.
  WordCounts count(WordKey key, int letters) const {
    assert(letters >= 2 && letters <= MAX_PATTERN_LETTERS && key_prefix(key, letters) == key);
    WordCounts counts{0, 0};
    const auto place = static_cast<std::size_t>(
        grid_place(static_cast<int>(key & 0xFF) - 0x80, static_cast<int>(key >> 8 & 0xFF) - 0x80));
    assert(starts[place] != ANY_WORD);
    for (std::uint16_t at = starts[place]; at != NO_WORD;) {
      const SampleWord& word = words[at - 1u];
      counts.prefix_count += key_prefix(word.key, letters) == key;
      counts.word_count += word.key == key && word.whole;
      at = word.next;
    }
    return counts;
  }
};

// What every candidate's score is computed from, besides the groups of its level. Filled anew for
// each sample by condense_text; its buffers are kept from one sample to the next.
struct CondensedSample {
  int size = 0;                                          // distinct high bytes of the sample
  std::array<std::uint8_t, HIGH_BYTE_COUNT> high_bytes;  // [i]: the distinct high bytes, in order of value
  std::array<int, HIGH_BYTE_COUNT> high_counts;          // [i]: occurrences
  std::array<int, HIGH_BYTE_COUNT> alone_counts;         // [i]: times it stands alone between two spaces
  int ascii_max = 1;                                     // largest count of a byte below 0x80, at least 1
  Score ascii_one_letter = 0;                            // one-letter term of the bytes below 0x80
  // The words of two high bytes or more, and which pairs of bytes start one: a quick test that
  // rejects most patterns before their words are counted.
  WordTable words;
};

// How many words of the sample start with the high bytes h0 and then h1, either or both of which
// may be a stand-in (see WordTable::words_at).
inline int words_starting(const CondensedSample& condensed, int h0, int h1) {
  return condensed.words.words_at[static_cast<std::size_t>(grid_place(h0, h1))];
}

// Occurrences in the sample of `pattern` as the run of high bytes that `key` holds.
inline int matches_of(const CondensedSample& condensed, const Pattern& pattern, WordKey key) {
  const WordCounts counts = condensed.words.count(key, pattern.length);
  return pattern.ends_with_space ? counts.word_count : counts.prefix_count;
}

}  // namespace search
}  // namespace ruskod
