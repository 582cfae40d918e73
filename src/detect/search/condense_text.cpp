// Condensing a short text's sample in one walk of the text.
#include "detect/search/condense_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "detect/search/word_rules.h"

namespace ruskod::search {
namespace {

// Where eight bytes read as one number hold the first lowest, the walk looks at eight at a time
// for the end of a run; elsewhere it looks byte by byte.
constexpr bool READS_EIGHT = std::endian::native == std::endian::little;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

// The eight bytes at `p` as one number.
std::uint64_t load_eight(const std::uint8_t* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// The first byte from `p` on that is high (`HIGH`) or below 0x80 (not `HIGH`), `end` when none is;
// eight bytes can be read from any place before `eight_end`.
template <bool HIGH>
const std::uint8_t* find_byte(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t* eight_end) {
  if constexpr (READS_EIGHT) {
    for (; p < eight_end; p += 8) {
      const std::uint64_t bits = (HIGH ? load_eight(p) : ~load_eight(p)) & HIGH_BITS;
      if (bits != 0) return p + (static_cast<unsigned>(std::countr_zero(bits)) >> 3);
    }
  }
  while (p != end && (*p >= 0x80) != HIGH) ++p;
  return p;
}

// The key of the word at `word`, whose run of high bytes is `run` long (2 or more), with the
// text's `end`.
WordKey key_of_word(const std::uint8_t* word, std::size_t run, const std::uint8_t* end) {
  const int letters = static_cast<int>(std::min<std::size_t>(run, MAX_PATTERN_LETTERS));
  // The first eight bytes as they are are a key's layout; those past the run are cut off.
  if (READS_EIGHT && end - word >= 8) return key_prefix(load_eight(word), letters);
  WordKey key = 0;
  for (int at = 0; at < letters; ++at) key = extend_key(key, at, word[at] - 0x80);
  return key;
}

}  // namespace

std::size_t condense_text(const std::uint8_t* text, std::size_t length, CondensedSample& condensed) {
  assert(length <= SAMPLE_LIMIT && (length == 0 || std::memchr(text, 0, length) == nullptr));
  // The limit cuts nothing, so the sample holds every high byte of the text: their counts are
  // those of the text. Counted into two tables, the bytes at even and at odd places, so that a
  // byte that comes again soon does not wait for its own count to be stored.
  std::array<int, 256> count{};
  std::array<int, 256> odd_count{};
  std::size_t at = 0;
  for (; at + 4 <= length; at += 4) {
    ++count[text[at]];
    ++odd_count[text[at + 1]];
    ++count[text[at + 2]];
    ++odd_count[text[at + 3]];
  }
  for (; at < length; ++at) ++count[text[at]];

  // The bytes below 0x80 that the sample keeps: the spaces, both its own among them, and each
  // other byte that follows a high byte.
  std::array<int, 0x80> ascii{};
  int spaces = 2;
  std::array<int, HIGH_BYTE_COUNT> alone{};  // [h]
  // A word of two high bytes takes two bytes of the text at least.
  condensed.words.reset(length / 2 + 1);
  WordTable::Adder words(condensed.words);
  const std::uint8_t* p = text;
  const std::uint8_t* const end = text + length;
  const std::uint8_t* const eight_end = text + (length >= 8 ? length - 7 : 0);
  for (;;) {
    // Up to a word's first high byte nothing is kept: a byte below 0x80 is kept only after a
    // high byte, and a byte that ends a word only after a word with one. Most words follow one
    // space.
    if (p == end) break;
    if (*p < 0x80) {
      p = find_byte<true>(p + 1, end, eight_end);
      if (p == end) break;
    }
    const std::uint8_t* const word = p;
    p = find_byte<false>(p + 1, end, eight_end);
    const auto run = static_cast<std::size_t>(p - word);
    // Past the run, the rest of the word: its high bytes, and each byte that follows one.
    bool pure = true;  // the word is its run alone
    if (p != end && !ENDS_A_WORD[*p]) {
      pure = false;
      bool after_high = true;
      for (; p != end && !ENDS_A_WORD[*p]; ++p) {
        const std::uint8_t c = *p;
        const bool high = c >= 0x80;
        if (!high && after_high) ++ascii[c];
        after_high = high;
      }
    }
    // The byte that ends the word becomes its space; at the end of the text the closing space
    // follows instead.
    if (p != end) {
      ++spaces;
      ++p;
    }
    if (run == 1) {
      alone[word[0] - 0x80] += pure;
    } else {
      words.add(word[0] - 0x80, word[1] - 0x80, key_of_word(word, run, end),
                pure && run <= MAX_PATTERN_LETTERS);
    }
  }
  words.finish();

  condensed.size = 0;
  std::size_t highs = 0;
  for (int h = 0; h < HIGH_BYTE_COUNT; ++h) {
    // Each entry is written, and kept only for a byte the sample has.
    const int times = count[0x80 + h] + odd_count[0x80 + h];
    const int i = condensed.size;
    condensed.high_bytes[i] = static_cast<std::uint8_t>(0x80 + h);
    condensed.high_counts[i] = times;
    condensed.alone_counts[i] = alone[h];
    condensed.size += times != 0;
    highs += static_cast<std::size_t>(times);
  }
  if (highs == 0) return 0;
  ascii[' '] += spaces;
  condensed.ascii_max = std::max(1, *std::max_element(ascii.begin(), ascii.end()));
  // Every word of the sample starts with a high byte: no byte below 0x80 stands alone in it.
  condensed.ascii_one_letter = 0;
  std::size_t kept = 0;
  for (const int times : ascii) kept += static_cast<std::size_t>(times);
  return highs + kept;
}

}  // namespace ruskod::search
