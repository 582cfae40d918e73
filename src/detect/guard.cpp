// The guard's survey: one pass over a text, 64 bytes at a time as bit masks.
//
// Every count the guard needs comes from pairs of neighbouring bytes. A run is bad exactly when
// two neighbours inside it are a letter and another high byte, or a small letter and a capital;
// it is good exactly when it is not bad and two neighbours inside it are different letters. So
// each 64 bytes become masks, one bit a byte (high, letter, capital, small, ASCII letter, equal to
// the byte before, and the signs of Windows-1251 typography), the neighbours are the masks shifted
// by one, and a run is counted as having such a pair by adding the mask of its pairs to the mask
// of its bytes: the carry runs through the rest of the run and comes out just past its end, where
// no byte of a run is, once a run.
//
// A run is judged without the signs at its ends while two bytes remain. The signs it begins with
// are found by the same addition: the run's first byte added to the mask of such signs carries
// through them and stops at the first other byte. The signs it ends with cannot be seen until the
// run has ended, so a pair counts for the trimmed run when a byte other than a sign comes at or
// after the pair's second byte: the pairs are spread to the end of their run by one more addition
// and met with the mask of those bytes. Past the run both answers, trimmed and whole, are at hand
// as bits at its end, and whether the trimmed run kept two bytes picks one.
#include "detect/guard.h"

#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RUSKOD_X86_SURVEY 1
#include <immintrin.h>
#endif

namespace ruskod {
namespace {

constexpr std::size_t BLOCK = 64;

// One bit a byte of a block: bit k for its byte k; bytes past the text have none.
struct ByteMasks {
  std::uint64_t high = 0;
  std::uint64_t letter = 0;
  std::uint64_t upper = 0;
  std::uint64_t ascii_letter = 0;
  std::uint64_t same = 0;       // the byte equals the one before it (for the first, a NUL before it)
  std::uint64_t split = 0;      // the no-break space, which ends a run
  std::uint64_t sign = 0;       // a sign a run is trimmed of at either end
  std::uint64_t low_quote = 0;  // the low opening quote, which a run is trimmed of at its start
};

constexpr bool is_letter(int b) { return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1); }
constexpr bool is_upper(int b) { return (b >= 0x80 && b <= 0x9F) || b == 0xF0; }
constexpr bool is_ascii_letter(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// What win->alt makes of Windows-1251 typography. The no-break space (A0) becomes C8. The quotes
// ‘ ’ “ ” « », the bullet, the dashes, the ellipsis and № become B9-BF, D3, F5, F9 and FB, signs
// that stand beside letters as punctuation does. The low opening quote „ becomes F1, the letter ё,
// and so counts as a sign only where a run begins.
constexpr int NO_BREAK_SPACE = 0xC8;
constexpr int LOW_QUOTE = 0xF1;
constexpr bool is_sign(int b) {
  return (b >= 0xB9 && b <= 0xBF) || b == 0xD3 || b == 0xF5 || b == 0xF9 || b == 0xFB;
}

// The masks of the `count` (at most BLOCK) bytes at `text`, byte by byte; `before` is the byte
// before them.
ByteMasks masks_by_bytes(const std::uint8_t* text, std::size_t count, std::uint8_t before) {
  ByteMasks m;
  for (std::size_t k = 0; k < count; ++k) {
    const int b = text[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (b >= 0x80) m.high |= bit;
    if (is_letter(b)) m.letter |= bit;
    if (is_upper(b)) m.upper |= bit;
    if (is_ascii_letter(b)) m.ascii_letter |= bit;
    if (b == (k == 0 ? before : text[k - 1])) m.same |= bit;
    if (b == NO_BREAK_SPACE) m.split |= bit;
    if (is_sign(b)) m.sign |= bit;
    if (b == LOW_QUOTE) m.low_quote |= bit;
  }
  return m;
}

#if defined(__SSE2__)
// The masks of the BLOCK bytes at `block`, sixteen at a time; `before` is the byte before them. As
// signed bytes the letters are -128..-81 and -32..-15, the capitals -128..-97 and -16, the low
// quote -15; the no-break space -56 and the signs -71..-65, -45, -11, -7 and -5, which are looked
// for only in a block with high bytes other than letters, as Russian text in CP866 has few.
template <bool PAIRS>
inline ByteMasks masks_by_sse2(const std::uint8_t* block, std::uint8_t before) {
  ByteMasks m;
  __m128i parts[4];
  for (std::size_t part = 0; part < 4; ++part) {
    const std::uint8_t* const at = block + 16 * part;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    parts[part] = v;
    const __m128i previous = part == 0 ? _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before))
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    // A byte in a range of n values from x is less than -128 + n once x - 128 is taken from it: b - 0x60
    // for the 18 letters from -32, (b | 0x20) - 'a' - 128 for the 26 ASCII letters, small or capital.
    const __m128i letter =
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(-80)),
                     _mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(0x60)), _mm_set1_epi8(-128 + 18)));
    const __m128i upper =
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(-96)), _mm_cmpeq_epi8(v, _mm_set1_epi8(-16)));

    const int shift = static_cast<int>(16 * part);
    const auto bits = [shift](__m128i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(mask))) << shift;
    };
    m.high |= bits(v);
    m.letter |= bits(letter);
    m.upper |= bits(upper);
    if constexpr (PAIRS) {
      m.ascii_letter |=
          bits(_mm_cmplt_epi8(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a' - 128)),
                              _mm_set1_epi8(-128 + 26)));
    }
    m.same |= bits(_mm_cmpeq_epi8(v, previous));
    m.low_quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(-15)));
  }
  if ((m.high & ~m.letter) == 0) return m;
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i v = parts[part];
    // b - 0x39 for the 7 signs from -71; b | 2 is -5 exactly for -7 and -5.
    const __m128i sign = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(0x39)), _mm_set1_epi8(-128 + 7)),
                     _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(-5))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-45)), _mm_cmpeq_epi8(v, _mm_set1_epi8(-11))));
    const int shift = static_cast<int>(16 * part);
    const auto bits = [shift](__m128i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(mask))) << shift;
    };
    m.split |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(-56)));
    m.sign |= bits(sign);
  }
  return m;
}
#endif

#if defined(RUSKOD_X86_SURVEY)
// The top bits of the bytes of `mask`, as bits 32 * `part` to 32 * `part` + 31.
__attribute__((target("avx2"))) inline std::uint64_t bits_of_avx2(__m256i mask, std::size_t part) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))) << (32 * part);
}

// The masks of the BLOCK bytes at `block`, thirty-two at a time, as masks_by_sse2 makes them;
// `previous` is `block` - 1, where the byte before them is.
template <bool PAIRS>
__attribute__((target("avx2"))) inline ByteMasks masks_by_avx2(const std::uint8_t* block,
                                                               const std::uint8_t* previous) {
  ByteMasks m;
  __m256i parts[2];
  for (std::size_t part = 0; part < 2; ++part) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
    parts[part] = v;
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + 32 * part));
    const __m256i letter = _mm256_or_si256(
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-80), v),
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 18), _mm256_sub_epi8(v, _mm256_set1_epi8(0x60))));
    const __m256i upper = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(-96), v),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(-16)));
    m.high |= bits_of_avx2(v, part);
    m.letter |= bits_of_avx2(letter, part);
    m.upper |= bits_of_avx2(upper, part);
    if constexpr (PAIRS) {
      m.ascii_letter |= bits_of_avx2(
          _mm256_cmpgt_epi8(
              _mm256_set1_epi8(-128 + 26),
              _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a' - 128))),
          part);
    }
    m.same |= bits_of_avx2(_mm256_cmpeq_epi8(v, before), part);
    m.low_quote |= bits_of_avx2(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-15)), part);
  }
  if ((m.high & ~m.letter) == 0) return m;
  for (std::size_t part = 0; part < 2; ++part) {
    const __m256i v = parts[part];
    const __m256i sign = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 7), _mm256_sub_epi8(v, _mm256_set1_epi8(0x39))),
            _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(-5))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-45)),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(-11))));
    m.split |= bits_of_avx2(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-56)), part);
    m.sign |= bits_of_avx2(sign, part);
  }
  return m;
}
#endif

#if defined(RUSKOD_X86_SURVEY)
// The masks that the pairs need (high bytes and ASCII letters) of the BLOCK bytes at `block`, as
// masks_by_avx2 makes them, for the blocks after the runs are no longer counted.
__attribute__((target("avx2"))) inline ByteMasks pair_masks_by_avx2(const std::uint8_t* block) {
  ByteMasks m;
  for (std::size_t part = 0; part < 2; ++part) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
    m.high |= bits_of_avx2(v, part);
    m.ascii_letter |= bits_of_avx2(
        _mm256_cmpgt_epi8(
            _mm256_set1_epi8(-128 + 26),
            _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a' - 128))),
        part);
  }
  return m;
}
#endif

// `a` + `b` + `carry`, with the carry out left in `carry`.
std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if defined(RUSKOD_X86_SURVEY)
  unsigned long long total = 0;
  carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &total);
  return total;
#else
  const std::uint64_t sum = a + b;
  const std::uint64_t total = sum + carry;
  carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(total < sum);
  return total;
#endif
}

// One bit just past each of the runs `run` that holds a bit of `pairs`; `carry` from block to block.
std::uint64_t ends_of(std::uint64_t run, std::uint64_t pairs, std::uint64_t& carry) {
  return add_with_carry(run, pairs, carry) & ~run;
}

// The counts, block after block. A run with no sign beside a letter and no low quote at its
// start is judged the same trimmed or whole: its signs stand beside signs and box drawing alone,
// which make no pair that counts. A block with no such sign or quote, whose first run is
// `untrimmed` (what its trimmed counts carry in is what its whole ones would make them: nothing
// skipped at its start, the same pairs) and whose last run has no sign in it, so leaves every run
// untrimmed: only the whole counts are taken, and the trimmed carries are made from the whole ones
// when a block needs them again. Texts in the code pages other than CP866, read as CP866, have
// such signs beside letters in most blocks; Russian text in CP866 in almost none.
template <bool PAIRS>
struct Counter {
  TextSurvey survey;
  std::size_t runs_with_pair = 0;  // runs with a bad pair or a pair of different letters
  // The carries of the additions, each from one block into the next.
  std::uint64_t bad_carry = 0;
  std::uint64_t pair_carry = 0;
  std::uint64_t leading_carry = 0;
  std::uint64_t spread_carry = 0;
  std::uint64_t trimmed_long_carry = 0;
  std::uint64_t trimmed_bad_carry = 0;
  std::uint64_t trimmed_pair_carry = 0;
  bool untrimmed = true;
  // The bits of the last byte of the block before, moved to bit 0; of its last two in run_last.
  std::uint64_t high_before = 0;
  std::uint64_t run_last = 0;
  std::uint64_t letter_before = 0;
  std::uint64_t lower_before = 0;
  std::uint64_t ascii_before = 0;
  std::uint64_t skipped_before = 0;
  std::uint64_t sign_before = 0;

  // Inlined into each kernel, so that it counts with that kernel's instructions.
  [[gnu::always_inline]] inline void add(const ByteMasks& m) {
    // The bytes of runs; letters, capitals and signs are all among them.
    const std::uint64_t run = m.high & ~m.split;
    const std::uint64_t run_before = run_last >> 1;
    const std::uint64_t other = run & ~m.letter;
    const std::uint64_t lower = m.letter & ~m.upper;
    // Each mask moved one byte on: bit k tells of byte k - 1.
    const std::uint64_t run_1 = run << 1 | run_before;
    const std::uint64_t letter_1 = m.letter << 1 | letter_before;
    const std::uint64_t other_1 = other << 1 | (run_before & ~letter_before);
    const std::uint64_t lower_1 = lower << 1 | lower_before;
    if constexpr (PAIRS) add_pairs(m);
    // The second bytes of the pairs that make a run bad, or good when it is not bad.
    const std::uint64_t bad = (m.letter & other_1) | (other & letter_1) | (m.upper & lower_1);
    const std::uint64_t different_letters = m.letter & letter_1 & ~m.same;
    const std::uint64_t sign_1 = m.sign << 1 | sign_before;
    const std::uint64_t trims_beside_letter =
        (m.sign & letter_1) | (m.letter & sign_1) | (m.low_quote & ~run_1);
    // The run that goes on into the next block has no sign in this one when the highest sign
    // comes before the last byte outside runs.
    if (untrimmed && trims_beside_letter == 0 && (m.sign == 0 || m.sign < ~run)) {
      // One bit just past each run with such a pair.
      survey.runs.bad += static_cast<std::size_t>(std::popcount(ends_of(run, bad, bad_carry)));
      runs_with_pair +=
          static_cast<std::size_t>(std::popcount(ends_of(run, bad | different_letters, pair_carry)));
    } else {
      add_trimmed(m, run, run_1, bad, different_letters);
    }
    run_last = run >> 62;
    letter_before = m.letter >> 63;
    lower_before = lower >> 63;
    sign_before = m.sign >> 63;
  }

  // The counts of a block whose runs may be trimmed, from its masks, its runs and their pairs of
  // each kind (their second bytes).
  [[gnu::always_inline]] inline void add_trimmed(const ByteMasks& m, std::uint64_t run, std::uint64_t run_1,
                                                 std::uint64_t bad, std::uint64_t different_letters) {
    if (untrimmed) {
      // What the trimmed counts carry out of an untrimmed run: the whole run's, and whether it
      // has two bytes yet.
      leading_carry = 0;
      skipped_before = 0;
      spread_carry = bad_carry;
      trimmed_bad_carry = bad_carry;
      trimmed_pair_carry = pair_carry;
      trimmed_long_carry = static_cast<std::uint64_t>(run_last == 3);
    }
    const std::uint64_t bad_end = ends_of(run, bad, bad_carry);
    const std::uint64_t pair_end = ends_of(run, bad | different_letters, pair_carry);
    // The bytes a run is trimmed of at its start, and the pairs whose first byte is not one of them.
    const std::uint64_t leading = m.sign | m.low_quote;
    const std::uint64_t skipped = leading & ~add_with_carry(leading, leading & ~run_1, leading_carry);
    const std::uint64_t after_trimmed_start = run & run_1 & ~(skipped << 1 | skipped_before);
    // Bytes a trimmed run can end on; a bad pair from its second byte to the end of its run.
    const std::uint64_t kept = run & ~m.sign;
    const std::uint64_t bad_after_trimmed_start = bad & after_trimmed_start;
    const std::uint64_t bad_onwards =
        run & (~add_with_carry(run, bad_after_trimmed_start, spread_carry) | bad_after_trimmed_start);
    const std::uint64_t trimmed_bad = bad_onwards & kept;
    // One bit just past each run with such a pair: trimmed, the run keeps two bytes, is bad, has a
    // pair.
    const std::uint64_t trimmed_long = ends_of(run, kept & after_trimmed_start, trimmed_long_carry);
    const std::uint64_t trimmed_bad_end = ends_of(run, trimmed_bad, trimmed_bad_carry);
    const std::uint64_t trimmed_pair_end =
        ends_of(run, trimmed_bad | (different_letters & after_trimmed_start), trimmed_pair_carry);
    survey.runs.bad +=
        static_cast<std::size_t>(std::popcount((trimmed_long & trimmed_bad_end) | (~trimmed_long & bad_end)));
    runs_with_pair += static_cast<std::size_t>(
        std::popcount((trimmed_long & trimmed_pair_end) | (~trimmed_long & pair_end)));
    skipped_before = skipped >> 63;
    untrimmed = leading_carry == 0 && skipped_before == 0 && spread_carry == bad_carry &&
                trimmed_bad_carry == bad_carry && trimmed_pair_carry == pair_carry &&
                trimmed_long_carry == static_cast<std::uint64_t>(run >> 62 == 3);
  }

  // The pairs of a block alone, once the runs are no longer counted.
  [[gnu::always_inline]] inline void add_pairs(const ByteMasks& m) {
    const std::uint64_t high_1 = m.high << 1 | high_before;
    const std::uint64_t ascii_1 = m.ascii_letter << 1 | ascii_before;
    survey.pairs.with_high += static_cast<std::size_t>(std::popcount(m.high & high_1));
    survey.pairs.with_ascii_letter +=
        static_cast<std::size_t>(std::popcount((m.high & ascii_1) | (m.ascii_letter & high_1)));
    survey.has_high = survey.has_high || m.high != 0;
    high_before = m.high >> 63;
    ascii_before = m.ascii_letter >> 63;
  }

  // True when the runs cannot read whatever the `rest` bytes after the blocks so far hold: the
  // bad ones counted already outweigh the good ones, with the one that may go on and every one
  // the rest can hold (a run and the byte that ends it take two bytes) counted good.
  [[nodiscard]] bool cannot_read(std::size_t rest) const {
    const std::size_t good = runs_with_pair - survey.runs.bad;
    return 16 * survey.runs.bad > good + 1 + rest / 2 + 1;
  }

  // What the runs counted so far make of the survey, once they cannot read.
  TextSurvey finish_unreadable() {
    survey.runs.good = runs_with_pair - survey.runs.bad;
    return survey;
  }

  TextSurvey finish() {
    // A run that ends with the text carries out of its last block.
    const bool trimmed_long = !untrimmed && trimmed_long_carry != 0;
    survey.runs.bad += trimmed_long ? trimmed_bad_carry : bad_carry;
    runs_with_pair += trimmed_long ? trimmed_pair_carry : pair_carry;
    survey.runs.good = runs_with_pair - survey.runs.bad;
    return survey;
  }
};

// The survey byte by byte; without PAIRS, of the runs alone; with UNTIL_UNREADABLE, of the runs
// only until they cannot read (survey_text).
template <bool PAIRS, bool UNTIL_UNREADABLE = false>
TextSurvey survey_by_bytes(const std::uint8_t* text, std::size_t length) {
  Counter<PAIRS> counter;
  for (std::size_t at = 0; at < length; at += BLOCK) {
    const std::size_t count = length - at < BLOCK ? length - at : BLOCK;
    counter.add(masks_by_bytes(text + at, count, at == 0 ? 0 : text[at - 1]));
    if (UNTIL_UNREADABLE && counter.cannot_read(length - at - count)) {
      for (at += BLOCK; PAIRS && at < length; at += BLOCK) {
        const std::size_t rest = length - at < BLOCK ? length - at : BLOCK;
        counter.add_pairs(masks_by_bytes(text + at, rest, text[at - 1]));
      }
      return counter.finish_unreadable();
    }
  }
  return counter.finish();
}

#if defined(__SSE2__)
// The survey sixteen bytes a comparison, with the population counts of the processor (x86-64
// processors have had them for years, but the baseline does not promise them); the last part of
// the text is read from a copy padded with NULs, which add no bit. Without PAIRS, of the runs alone.
template <bool PAIRS, bool UNTIL_UNREADABLE = false>
__attribute__((target("popcnt"))) TextSurvey survey_by_sse2(const std::uint8_t* text, std::size_t length) {
  Counter<PAIRS> counter;
  bool counting = true;  // the runs are counted still
  std::size_t at = 0;
  for (; at + BLOCK <= length; at += BLOCK) {
    const ByteMasks masks = masks_by_sse2<PAIRS>(text + at, at == 0 ? 0 : text[at - 1]);
    if (!counting) {
      counter.add_pairs(masks);
      continue;
    }
    counter.add(masks);
    if (UNTIL_UNREADABLE && counter.cannot_read(length - at - BLOCK)) {
      if (!PAIRS) return counter.finish_unreadable();
      counting = false;
    }
  }
  if (at < length) {
    std::uint8_t last[BLOCK] = {};
    std::memcpy(last, text + at, length - at);
    const ByteMasks masks = masks_by_sse2<PAIRS>(last, at == 0 ? 0 : text[at - 1]);
    if (!counting) {
      counter.add_pairs(masks);
    } else {
      counter.add(masks);
    }
  }
  if (!counting || (UNTIL_UNREADABLE && counter.cannot_read(0))) return counter.finish_unreadable();
  return counter.finish();
}
#endif

#if defined(RUSKOD_X86_SURVEY)
// The survey thirty-two bytes a comparison. The first block and the last part of the text are
// read from a copy with the byte before them in front and NULs after, which add no bit.
template <bool PAIRS, bool UNTIL_UNREADABLE = false>
__attribute__((target("avx2,popcnt"))) TextSurvey survey_by_avx2(const std::uint8_t* text,
                                                                 std::size_t length) {
  Counter<PAIRS> counter;
  bool counting = true;  // the runs are counted still
  for (std::size_t at = 0; at < length; at += BLOCK) {
    ByteMasks masks;
    if (!counting && at + BLOCK <= length) {
      counter.add_pairs(pair_masks_by_avx2(text + at));
      continue;
    }
    if (at > 0 && at + BLOCK <= length) {
      masks = masks_by_avx2<PAIRS>(text + at, text + at - 1);
    } else {
      std::uint8_t copy[BLOCK + 1] = {};
      copy[0] = at == 0 ? 0 : text[at - 1];
      std::memcpy(copy + 1, text + at, length - at < BLOCK ? length - at : BLOCK);
      masks = masks_by_avx2<PAIRS>(copy + 1, copy);
    }
    if (!counting) {
      counter.add_pairs(masks);
      continue;
    }
    counter.add(masks);
    if (UNTIL_UNREADABLE && counter.cannot_read(length - at < BLOCK ? 0 : length - at - BLOCK)) {
      if (!PAIRS) return counter.finish_unreadable();
      counting = false;
    }
  }
  return counting ? counter.finish() : counter.finish_unreadable();
}
#endif

// The survey by `kernel`, with the pairs or without, of every run or until they cannot read.
template <bool PAIRS, bool UNTIL_UNREADABLE = false>
TextSurvey survey_by(SurveyKernel kernel, const std::uint8_t* text, std::size_t length) {
#if defined(RUSKOD_X86_SURVEY)
  if (kernel == SurveyKernel::AVX2) return survey_by_avx2<PAIRS, UNTIL_UNREADABLE>(text, length);
#endif
#if defined(__SSE2__)
  if (kernel == SurveyKernel::SSE2) return survey_by_sse2<PAIRS, UNTIL_UNREADABLE>(text, length);
#endif
  (void)kernel;
  return survey_by_bytes<PAIRS, UNTIL_UNREADABLE>(text, length);
}

}  // namespace

SurveyKernel fastest_survey_kernel() {
  // Asked of the processor once.
  static const SurveyKernel fastest = survey_kernel_available(SurveyKernel::AVX2)   ? SurveyKernel::AVX2
                                      : survey_kernel_available(SurveyKernel::SSE2) ? SurveyKernel::SSE2
                                                                                    : SurveyKernel::BYTES;
  return fastest;
}

bool survey_kernel_available(SurveyKernel kernel) {
  switch (kernel) {
    case SurveyKernel::BYTES:
      return true;
    case SurveyKernel::SSE2:
#if defined(__SSE2__)
      return __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case SurveyKernel::AVX2:
#if defined(RUSKOD_X86_SURVEY)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

TextSurvey survey_text(const std::uint8_t* text, std::size_t length, SurveyKernel kernel) {
  return survey_by<true, true>(kernel, text, length);
}

Runs count_runs(const std::uint8_t* text, std::size_t length, SurveyKernel kernel) {
  return survey_by<false>(kernel, text, length).runs;
}

bool is_pdf_start(const std::uint8_t* text, std::size_t length) {
  constexpr std::string_view PDF_START = "%PDF-";
  return length >= PDF_START.size() && std::memcmp(text, PDF_START.data(), PDF_START.size()) == 0;
}

}  // namespace ruskod
