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

namespace ruskod {
namespace {

constexpr std::size_t BLOCK = 64;

// One bit a byte of a block: bit k for its byte k; bytes past the text have none.
struct ByteMasks {
  std::uint64_t high = 0;
  std::uint64_t letter = 0;
  std::uint64_t upper = 0;
  std::uint64_t lower = 0;
  std::uint64_t ascii_letter = 0;
  std::uint64_t same = 0;     // the byte equals the one before it (for the first, a NUL before it)
  std::uint64_t split = 0;    // the no-break space, which ends a run
  std::uint64_t sign = 0;     // a sign a run is trimmed of at either end
  std::uint64_t leading = 0;  // a sign, or the low opening quote, a run is trimmed of at its start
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
    if (is_letter(b) && !is_upper(b)) m.lower |= bit;
    if (is_ascii_letter(b)) m.ascii_letter |= bit;
    if (b == (k == 0 ? before : text[k - 1])) m.same |= bit;
    if (b == NO_BREAK_SPACE) m.split |= bit;
    if (is_sign(b)) m.sign |= bit;
    if (is_sign(b) || b == LOW_QUOTE) m.leading |= bit;
  }
  return m;
}

#if defined(__SSE2__)
// The masks of the BLOCK bytes at `block`, sixteen at a time; `before` is the byte before them. As
// signed bytes the letters are -128..-81 and -32..-15, the capitals -128..-97 and -16; the
// no-break space -56, the signs -71..-65, -45, -11, -7 and -5, the low quote -15.
inline ByteMasks masks_by_sse2(const std::uint8_t* block, std::uint8_t before) {
  ByteMasks m;
  for (std::size_t part = 0; part < 4; ++part) {
    const std::uint8_t* const at = block + 16 * part;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i previous = part == 0 ? _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before))
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i letter = _mm_or_si128(
        _mm_cmplt_epi8(v, _mm_set1_epi8(-80)),
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)), _mm_cmplt_epi8(v, _mm_set1_epi8(-14))));
    const __m128i upper =
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(-96)), _mm_cmpeq_epi8(v, _mm_set1_epi8(-16)));
    // (b | 0x20) - 'a' is below 26 exactly for the ASCII letters.
    const __m128i folded = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i ascii_letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
    // b | 2 is -5 exactly for -7 and -5.
    const __m128i sign = _mm_or_si128(
        _mm_or_si128(
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-72)), _mm_cmplt_epi8(v, _mm_set1_epi8(-64))),
            _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(-5))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-45)), _mm_cmpeq_epi8(v, _mm_set1_epi8(-11))));
    const auto bits = [part](__m128i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(mask))) << (16 * part);
    };
    m.high |= bits(v);
    m.letter |= bits(letter);
    m.upper |= bits(upper);
    m.lower |= bits(_mm_andnot_si128(upper, letter));
    m.ascii_letter |= bits(ascii_letter);
    m.same |= bits(_mm_cmpeq_epi8(v, previous));
    m.split |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(-56)));
    m.sign |= bits(sign);
    m.leading |= bits(_mm_or_si128(sign, _mm_cmpeq_epi8(v, _mm_set1_epi8(-15))));
  }
  return m;
}
#endif

// `a` + `b` + `carry`, with the carry out left in `carry`.
std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  const std::uint64_t sum = a + b;
  const std::uint64_t total = sum + carry;
  carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(total < sum);
  return total;
}

// The counts, block after block.
struct Counter {
  TextSurvey survey;
  std::size_t runs_with_pair = 0;  // runs with a bad pair or a pair of different letters
  // The carries of the additions, each from one block into the next.
  std::uint64_t leading_carry = 0;
  std::uint64_t spread_carry = 0;
  std::uint64_t trimmed_long_carry = 0;
  std::uint64_t trimmed_bad_carry = 0;
  std::uint64_t trimmed_pair_carry = 0;
  std::uint64_t bad_carry = 0;
  std::uint64_t pair_carry = 0;
  // The bits of the last byte of the block before, moved to bit 0.
  std::uint64_t high_before = 0;
  std::uint64_t run_before = 0;
  std::uint64_t letter_before = 0;
  std::uint64_t lower_before = 0;
  std::uint64_t ascii_before = 0;
  std::uint64_t skipped_before = 0;

  // Inlined into each kernel, so that it counts with that kernel's instructions.
  [[gnu::always_inline]] inline void add(const ByteMasks& m) {
    // The bytes of runs; letters, capitals and signs are all among them.
    const std::uint64_t run = m.high & ~m.split;
    const std::uint64_t other = run & ~m.letter;
    // Each mask moved one byte on: bit k tells of byte k - 1.
    const std::uint64_t high_1 = m.high << 1 | high_before;
    const std::uint64_t run_1 = run << 1 | run_before;
    const std::uint64_t letter_1 = m.letter << 1 | letter_before;
    const std::uint64_t other_1 = other << 1 | (run_before & ~letter_before);
    const std::uint64_t lower_1 = m.lower << 1 | lower_before;
    const std::uint64_t ascii_1 = m.ascii_letter << 1 | ascii_before;
    survey.pairs.with_high += static_cast<std::size_t>(std::popcount(m.high & high_1));
    survey.pairs.with_ascii_letter +=
        static_cast<std::size_t>(std::popcount((m.high & ascii_1) | (m.ascii_letter & high_1)));
    // The second bytes of the pairs that make a run bad, or good when it is not bad.
    const std::uint64_t bad = (m.letter & other_1) | (other & letter_1) | (m.upper & lower_1);
    const std::uint64_t different_letters = m.letter & letter_1 & ~m.same;
    // The bytes a run is trimmed of at its start, and the pairs whose first byte is not one of them.
    const std::uint64_t skipped = m.leading & ~add_with_carry(m.leading, m.leading & ~run_1, leading_carry);
    const std::uint64_t after_trimmed_start = run & run_1 & ~(skipped << 1 | skipped_before);
    // Bytes a trimmed run can end on; a bad pair from its second byte to the end of its run.
    const std::uint64_t kept = run & ~m.sign;
    const std::uint64_t bad_after_trimmed_start = bad & after_trimmed_start;
    const std::uint64_t bad_onwards =
        run & (~add_with_carry(run, bad_after_trimmed_start, spread_carry) | bad_after_trimmed_start);
    const std::uint64_t trimmed_bad = bad_onwards & kept;
    // One bit just past each run with such a pair: trimmed, the run keeps two bytes, is bad, has a
    // pair; whole, it is bad, has a pair.
    const auto ends = [run](std::uint64_t pairs, std::uint64_t& carry) {
      return add_with_carry(run, pairs, carry) & ~run;
    };
    const std::uint64_t trimmed_long = ends(kept & after_trimmed_start, trimmed_long_carry);
    const std::uint64_t trimmed_bad_end = ends(trimmed_bad, trimmed_bad_carry);
    const std::uint64_t trimmed_pair_end =
        ends(trimmed_bad | (different_letters & after_trimmed_start), trimmed_pair_carry);
    const std::uint64_t bad_end = ends(bad, bad_carry);
    const std::uint64_t pair_end = ends(bad | different_letters, pair_carry);
    survey.runs.bad +=
        static_cast<std::size_t>(std::popcount((trimmed_long & trimmed_bad_end) | (~trimmed_long & bad_end)));
    runs_with_pair += static_cast<std::size_t>(
        std::popcount((trimmed_long & trimmed_pair_end) | (~trimmed_long & pair_end)));
    survey.has_high = survey.has_high || m.high != 0;
    high_before = m.high >> 63;
    run_before = run >> 63;
    letter_before = m.letter >> 63;
    lower_before = m.lower >> 63;
    ascii_before = m.ascii_letter >> 63;
    skipped_before = skipped >> 63;
  }

  TextSurvey finish() {
    // A run that ends with the text carries out of its last block.
    survey.runs.bad += trimmed_long_carry != 0 ? trimmed_bad_carry : bad_carry;
    runs_with_pair += trimmed_long_carry != 0 ? trimmed_pair_carry : pair_carry;
    survey.runs.good = runs_with_pair - survey.runs.bad;
    return survey;
  }
};

// The survey byte by byte.
TextSurvey survey_by_bytes(const std::uint8_t* text, std::size_t length) {
  Counter counter;
  for (std::size_t at = 0; at < length; at += BLOCK) {
    const std::size_t count = length - at < BLOCK ? length - at : BLOCK;
    counter.add(masks_by_bytes(text + at, count, at == 0 ? 0 : text[at - 1]));
  }
  return counter.finish();
}

#if defined(__SSE2__)
// The survey sixteen bytes a comparison, with the population counts of the processor (x86-64
// processors have had them for years, but the baseline does not promise them); the last part of
// the text is read from a copy padded with NULs, which add no bit.
__attribute__((target("popcnt"))) TextSurvey survey_by_sse2(const std::uint8_t* text, std::size_t length) {
  Counter counter;
  std::size_t at = 0;
  for (; at + BLOCK <= length; at += BLOCK) counter.add(masks_by_sse2(text + at, at == 0 ? 0 : text[at - 1]));
  if (at < length) {
    std::uint8_t last[BLOCK] = {};
    std::memcpy(last, text + at, length - at);
    counter.add(masks_by_sse2(last, at == 0 ? 0 : text[at - 1]));
  }
  return counter.finish();
}
#endif

}  // namespace

SurveyKernel fastest_survey_kernel() {
  return survey_kernel_available(SurveyKernel::SSE2) ? SurveyKernel::SSE2 : SurveyKernel::BYTES;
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
  }
  return false;
}

TextSurvey survey_text(const std::uint8_t* text, std::size_t length, SurveyKernel kernel) {
#if defined(__SSE2__)
  if (kernel == SurveyKernel::SSE2) return survey_by_sse2(text, length);
#endif
  (void)kernel;
  return survey_by_bytes(text, length);
}

bool is_pdf_start(const std::uint8_t* text, std::size_t length) {
  constexpr std::string_view PDF_START = "%PDF-";
  return length >= PDF_START.size() && std::memcmp(text, PDF_START.data(), PDF_START.size()) == 0;
}

}  // namespace ruskod
