// Condensing a short text's sample in one walk of the text.
#include "detect/search/condense_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "detect/search/word_rules.h"

namespace ruskod {
namespace search {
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

// How often each byte occurs in the text: counted into two tables, the bytes at even and at odd
// places, so that a byte that comes again soon does not wait for its own count to be stored.
struct ByteCounts {
  std::array<int, 256> even{};
  std::array<int, 256> odd{};

  int of(int byte) const {
    return even[static_cast<std::size_t>(byte)] + odd[static_cast<std::size_t>(byte)];
  }
};

void count_bytes(const std::uint8_t* text, std::size_t length, ByteCounts& counts) {
  std::size_t at = 0;
  for (; at + 4 <= length; at += 4) {
    ++counts.even[text[at]];
    ++counts.odd[text[at + 1]];
    ++counts.even[text[at + 2]];
    ++counts.odd[text[at + 3]];
  }
  for (; at < length; ++at) ++counts.even[text[at]];
}

// What the walk of the words finds besides the words themselves: the bytes below 0x80 that the
// sample keeps (the spaces, both its own among them, and each other byte that follows a high
// byte), and how often each high byte h is a word of its own.
struct WordWalk {
  std::array<int, 0x80> ascii{};
  int spaces = 2;
  std::array<int, HIGH_BYTE_COUNT> alone{};  // [h]
};

// Walks the rest of a word past its run of high bytes, from `p`, which does not end it: its high
// bytes, and each byte below 0x80 that follows one, which the sample keeps. Returns where the word
// ends.
const std::uint8_t* walk_word_rest(const std::uint8_t* p, const std::uint8_t* end, WordWalk& walk) {
  bool after_high = true;
  for (; p != end && !ENDS_A_WORD[*p]; ++p) {
    const std::uint8_t c = *p;
    const bool high = c >= 0x80;
    if (!high && after_high) ++walk.ascii[c];
    after_high = high;
  }
  return p;
}

// Walks the words of the text, adding those of two high bytes or more to the condensed sample's
// word table.
void walk_words(const std::uint8_t* text, std::size_t length, CondensedSample& condensed, WordWalk& walk) {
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
    const bool pure = p == end || ENDS_A_WORD[*p];  // the word is its run alone
    if (!pure) p = walk_word_rest(p, end, walk);
    // The byte that ends the word becomes its space; at the end of the text the closing space
    // follows instead.
    if (p != end) {
      ++walk.spaces;
      ++p;
    }
    if (run == 1) {
      walk.alone[word[0] - 0x80] += pure;
    } else {
      words.add(word[0] - 0x80, word[1] - 0x80, key_of_word(word, run, end),
                pure && run <= MAX_PATTERN_LETTERS);
    }
  }
  words.finish();
}

// Lists the distinct high bytes of the sample with their counts and how often each stands alone,
// and returns how many high bytes it has.
std::size_t list_high_bytes(const ByteCounts& counts, const WordWalk& walk, CondensedSample& condensed) {
  condensed.size = 0;
  std::size_t highs = 0;
  for (int h = 0; h < HIGH_BYTE_COUNT; ++h) {
    // Each entry is written, and kept only for a byte the sample has.
    const int times = counts.of(0x80 + h);
    const int i = condensed.size;
    condensed.high_bytes[i] = static_cast<std::uint8_t>(0x80 + h);
    condensed.high_counts[i] = times;
    condensed.alone_counts[i] = walk.alone[h];
    condensed.size += times != 0;
    highs += static_cast<std::size_t>(times);
  }
  return highs;
}

}  // namespace

std::size_t condense_text(const std::uint8_t* text, std::size_t length, CondensedSample& condensed) {
  assert(length <= SAMPLE_LIMIT && (length == 0 || std::memchr(text, 0, length) == nullptr));
  // The limit cuts nothing, so the sample holds every high byte of the text: their counts are
  // those of the text.
  ByteCounts counts;
  count_bytes(text, length, counts);
  WordWalk walk;
  walk_words(text, length, condensed, walk);
  const std::size_t highs = list_high_bytes(counts, walk, condensed);
  if (highs == 0) return 0;
  walk.ascii[' '] += walk.spaces;
  condensed.ascii_max = std::max(1, *std::max_element(walk.ascii.begin(), walk.ascii.end()));
  // Every word of the sample starts with a high byte: no byte below 0x80 stands alone in it.
  condensed.ascii_one_letter = 0;
  std::size_t kept = 0;
  for (const int times : walk.ascii) kept += static_cast<std::size_t>(times);
  return highs + kept;
}

}  // namespace search
}  // namespace ruskod
