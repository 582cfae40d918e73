// Condensing a short text's sample in one walk of the text.
#include "detect/search/condense_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "detect/search/word_rules.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RUSKOD_X86_CONDENSE 1
#include <immintrin.h>
#endif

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
  for (; at + 16 <= length; at += 16) {
    for (std::size_t k = 0; k < 16; k += 2) {
      ++counts.even[text[at + k]];
      ++counts.odd[text[at + k + 1]];
    }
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
      words.add(key_of_word(word, run, end), pure && run <= MAX_PATTERN_LETTERS);
    }
  }
  words.finish();
}

#if defined(RUSKOD_X86_CONDENSE)
constexpr std::size_t BLOCK = 64;

// One bit a byte of 64: the high bytes, and the bytes that end a word.
struct BlockBits {
  std::uint64_t high = 0;
  std::uint64_t ends = 0;
};

// The top bits of the bytes of `mask`, as bits 32 * `half` to 32 * `half` + 31.
__attribute__((target("avx2"))) inline std::uint64_t bits_of_avx2(__m256i mask, std::size_t half) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))) << (32 * half);
}

// The bits of the BLOCK bytes at `block`, thirty-two at a time. As signed bytes the high bytes are
// negative, and the bytes that end a word are those below 0x23 that are not, and "(" or ")", ","
// or ".", ":" or ";", each pair one value once a bit is set (b | 1, b | 2).
__attribute__((target("avx2"))) inline BlockBits bits_by_avx2(const std::uint8_t* block) {
  BlockBits bits;
  for (std::size_t half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
    const __m256i below = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x23), v);
    const __m256i odd = _mm256_or_si256(v, _mm256_set1_epi8(1));
    const __m256i punctuation =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(odd, _mm256_set1_epi8(')')),
                                        _mm256_cmpeq_epi8(odd, _mm256_set1_epi8(';'))),
                        _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8('.')));
    bits.high |= bits_of_avx2(v, half);
    bits.ends |= bits_of_avx2(_mm256_or_si256(below, punctuation), half);
  }
  bits.ends &= ~bits.high;
  return bits;
}

// What the walk of the words by blocks carries from one block to the next.
struct BlockWalk {
  unsigned char carry = 0;        // out of the addition that finds the words' starts
  std::uint64_t high_before = 0;  // bit 0: the last byte of the block before is high
};

// Walks the words that start in the block at `base` of the text, whose bits are `bits` and whose
// bytes from `in_text` on are past its end; with NEAR_END, a word's bytes are read from `padded`,
// which holds the text's bytes from `padded_from` on and NULs after them, where nine of them would
// reach past the end.
template <bool NEAR_END>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) inline void walk_block(
    const std::uint8_t* text, std::size_t length, std::size_t base, const BlockBits& bits,
    std::uint64_t in_text, const std::uint8_t* padded, std::size_t padded_from, BlockWalk& block,
    WordTable::Adder& words, WordWalk& walk) {
  unsigned long long sum = 0;
  block.carry = _addcarry_u64(block.carry, ~bits.ends, bits.high, &sum);
  walk.spaces += static_cast<int>(_mm_popcnt_u64(sum & bits.ends & in_text));
  // The bytes below 0x80 that follow a high byte inside a word, which the sample keeps.
  for (std::uint64_t kept = ~bits.high & ~bits.ends & (bits.high << 1 | block.high_before); kept != 0;
       kept = _blsr_u64(kept))
    ++walk.ascii[text[base + _tzcnt_u64(kept)]];
  block.high_before = bits.high >> 63;
  for (std::uint64_t starts = bits.high & ~sum; starts != 0; starts = _blsr_u64(starts)) {
    const std::size_t at = base + _tzcnt_u64(starts);
    const std::uint8_t* word = text + at;
    if (NEAR_END && at + 9 > length) word = padded + (at - padded_from);
    const std::uint64_t key = load_eight(word);
    const std::uint64_t low = ~key & HIGH_BITS;  // the bytes below 0x80 among the first eight
    if (low == 0) {
      // A run of eight bytes is the whole word when a byte that ends one follows it.
      words.add(key, ENDS_A_WORD[word[8]]);
      continue;
    }
    const auto run = static_cast<unsigned>(_tzcnt_u64(low) >> 3);
    const bool pure = ENDS_A_WORD[word[run]];
    if (run == 1) {
      walk.alone[word[0] - 0x80] += pure;
    } else {
      words.add(_bzhi_u64(key, 8ULL * run), pure);
    }
  }
}

// The words of the text as walk_words finds them, a block of 64 bytes at a time. A word starts at
// the first high byte after a byte that ends one (or the text's start): among the bytes that end
// none, the high bytes added to them carry from the first high byte of each stretch to its end,
// and leave only that first one as it was. The carry comes out at the byte that ends the stretch,
// which becomes a space. Each word's first nine bytes are read as a number and its run of high
// bytes found in it; the last few words of the text are read from a copy padded with NULs, which
// end a word, as do the NULs that pad the last block.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) void walk_words_by_avx2(const std::uint8_t* text,
                                                                        std::size_t length,
                                                                        CondensedSample& condensed,
                                                                        WordWalk& walk) {
  condensed.words.reset(length / 2 + 1);
  WordTable::Adder words(condensed.words);
  BlockWalk block;
  // The blocks whose words' first nine bytes all lie in the text.
  std::size_t base = 0;
  for (; base + BLOCK + 8 <= length; base += BLOCK)
    walk_block<false>(text, length, base, bits_by_avx2(text + base), ~std::uint64_t{0}, nullptr, 0, block,
                      words, walk);
  // The last 16 bytes, padded: a word that starts within nine bytes of the end is read from here.
  constexpr std::size_t PADDED = 16;
  std::uint8_t padded[PADDED + 16] = {};
  const std::size_t padded_from = length < PADDED ? 0 : length - PADDED;
  if (length > 0) std::memcpy(padded, text + padded_from, length - padded_from);
  for (; base < length; base += BLOCK) {
    std::uint8_t last[BLOCK] = {};
    const bool whole_block = length - base >= BLOCK;
    if (!whole_block) std::memcpy(last, text + base, length - base);
    const std::uint64_t in_text = whole_block ? ~std::uint64_t{0} : (std::uint64_t{1} << (length - base)) - 1;
    walk_block<true>(text, length, base, bits_by_avx2(whole_block ? text + base : last), in_text, padded,
                     padded_from, block, words, walk);
  }
  words.finish();
}
#endif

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

#if defined(RUSKOD_X86_CONDENSE)
// list_high_bytes with the bytes the sample has found eight counts a comparison, and then only
// those bytes listed.
__attribute__((target("avx2,bmi"))) std::size_t list_high_bytes_by_avx2(const ByteCounts& counts,
                                                                        const WordWalk& walk,
                                                                        CondensedSample& condensed) {
  std::array<std::uint32_t, HIGH_BYTE_COUNT / 32> present{};  // [k]: bit j for the byte h = 32k + j
  alignas(32) std::array<int, HIGH_BYTE_COUNT> times;
  __m256i sum = _mm256_setzero_si256();
  for (int h = 0; h < HIGH_BYTE_COUNT; h += 8) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&counts.even[0x80 + h]));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&counts.odd[0x80 + h]));
    const __m256i both = _mm256_add_epi32(even, odd);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&times[h]), both);
    sum = _mm256_add_epi32(sum, both);
    const auto none = static_cast<std::uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(both, _mm256_setzero_si256()))));
    present[h / 32] |= (~none & 0xFFU) << (h % 32);
  }
  int size = 0;
  for (std::size_t k = 0; k < present.size(); ++k) {
    for (std::uint32_t bits = present[k]; bits != 0; bits = _blsr_u32(bits)) {
      const int h = static_cast<int>(32 * k + _tzcnt_u32(bits));
      condensed.high_bytes[size] = static_cast<std::uint8_t>(0x80 + h);
      condensed.high_counts[size] = times[h];
      condensed.alone_counts[size] = walk.alone[h];
      ++size;
    }
  }
  condensed.size = size;
  alignas(32) std::array<int, 8> lanes;
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), sum);
  int highs = 0;
  for (const int lane : lanes) highs += lane;
  return static_cast<std::size_t>(highs);
}
#endif

}  // namespace

CondenseKernel fastest_condense_kernel() {
  // Asked of the processor once.
  static const CondenseKernel fastest =
      condense_kernel_available(CondenseKernel::AVX2) ? CondenseKernel::AVX2 : CondenseKernel::BYTES;
  return fastest;
}

bool condense_kernel_available(CondenseKernel kernel) {
  switch (kernel) {
    case CondenseKernel::BYTES:
      return true;
    case CondenseKernel::AVX2:
#if defined(RUSKOD_X86_CONDENSE)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

std::size_t condense_text(const std::uint8_t* text, std::size_t length, CondensedSample& condensed,
                          CondenseKernel kernel) {
  assert(length <= SAMPLE_LIMIT && (length == 0 || std::memchr(text, 0, length) == nullptr));
  assert(condense_kernel_available(kernel));
  // The limit cuts nothing, so the sample holds every high byte of the text: their counts are
  // those of the text.
  ByteCounts counts;
  count_bytes(text, length, counts);
  WordWalk walk;
  std::size_t highs = 0;
#if defined(RUSKOD_X86_CONDENSE)
  if (kernel == CondenseKernel::AVX2) {
    walk_words_by_avx2(text, length, condensed, walk);
    highs = list_high_bytes_by_avx2(counts, walk, condensed);
  } else {
    walk_words(text, length, condensed, walk);
    highs = list_high_bytes(counts, walk, condensed);
  }
#else
  static_cast<void>(kernel);
  walk_words(text, length, condensed, walk);
  highs = list_high_bytes(counts, walk, condensed);
#endif
  if (highs == 0) return 0;
  walk.ascii[' '] += walk.spaces;
  // Every word of the sample starts with a high byte: no byte below 0x80 stands alone in it.
  condensed.ascii_one_letter = 0;
  // Summed as plain ints, which the compiler does in vector registers: at most SAMPLE_LIMIT.
  int most = 1;
  int kept = 0;
  for (const int times : walk.ascii) {
    most = std::max(most, times);
    kept += times;
  }
  condensed.ascii_max = most;
  return highs + static_cast<std::size_t>(kept);
}

}  // namespace search
}  // namespace ruskod
