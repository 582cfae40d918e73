// Converting a buffer 32 bytes at a time with AVX2, or 64 at a time with AVX-512 VBMI, chosen
// when the program runs, so that the program itself still runs on any x86-64 processor.
#include "recode/vector_recode.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RUSKOD_AVX2_RECODING 1
#include <immintrin.h>
#endif

namespace ruskod {

#ifdef RUSKOD_AVX2_RECODING

namespace {

// A byte shuffle looks up one of sixteen entries, so the 128 high entries are
// taken as eight rows of sixteen. Row k is kept as the XOR of rows k and k - 1
// (row 0 as it is). A high byte of row j, less 0x80 and then less 16 once for
// each row, stays below 0x80 for rows 0 to j and is at or above 0x80 past
// them, where a shuffle gives 0; so the XOR of the eight shuffles leaves row
// j's own entry. The low nibble picks the entry in every row. The subtractions
// saturate, as signed bytes: a byte below 0x80, which the first step takes to
// 0x80 or above (a negative signed byte), stays there, and so gives 0 in every
// row. Each entry is kept XORed with its own byte 0x80 + k, so that the XOR of
// the shuffles with the input byte is the entry for a high byte and the input
// byte itself for a low one: no mask and no blend.
struct Rows {
  __m256i row[8];
};

__attribute__((target("avx2"))) Rows make_rows(const CompositeTable& composite) {
  Rows rows;
  __m128i before = _mm_setzero_si128();
  const __m128i first_row = _mm_setr_epi8(
      static_cast<char>(0x80), static_cast<char>(0x81), static_cast<char>(0x82), static_cast<char>(0x83),
      static_cast<char>(0x84), static_cast<char>(0x85), static_cast<char>(0x86), static_cast<char>(0x87),
      static_cast<char>(0x88), static_cast<char>(0x89), static_cast<char>(0x8A), static_cast<char>(0x8B),
      static_cast<char>(0x8C), static_cast<char>(0x8D), static_cast<char>(0x8E), static_cast<char>(0x8F));
  for (std::size_t k = 0; k < 8; ++k) {
    // The bytes of row k, 0x80 + 16k to 0x8F + 16k: the first row's with 16k added (no carry).
    const __m128i own = _mm_add_epi8(first_row, _mm_set1_epi8(static_cast<char>(16 * k)));
    const __m128i entries =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(composite.bytes.data() + 16 * k));
    const __m128i row = _mm_xor_si128(entries, own);
    // A shuffle of 32 bytes looks up each half of them in its own half of the row.
    rows.row[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, before));
    before = row;
  }
  return rows;
}

__attribute__((target("avx2"))) inline __m256i convert(const Rows& rows, __m256i bytes) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  __m256i index = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i converted = _mm256_xor_si256(bytes, _mm256_shuffle_epi8(rows.row[0], index));
  for (int k = 1; k < 8; ++k) {
    index = _mm256_subs_epi8(index, sixteen);
    converted = _mm256_xor_si256(converted, _mm256_shuffle_epi8(rows.row[k], index));
  }
  return converted;
}

__attribute__((target("avx2"))) void convert_avx2(std::uint8_t* data, std::size_t length,
                                                  const CompositeTable& composite) {
  const Rows rows = make_rows(composite);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), convert(rows, bytes));
  }
  if (i < length) {
    // The last bytes, fewer than 32, through a buffer of 32.
    std::uint8_t last[32] = {};
    std::memcpy(last, data + i, length - i);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), convert(rows, bytes));
    std::memcpy(data + i, last, length - i);
  }
}

// AVX-512 VBMI looks up all 128 high entries at once: vpermt2b (permutex2var on bytes) takes
// bits 0-5 of each index byte as the place within a table of 64 bytes and bit 6 as which of the
// two, so a byte's low seven bits pick its entry k of the composite table, and bit 7 is not
// read. The converted byte is taken where the input byte's top bit is set and the input kept
// elsewhere: vpermi2b with the mask of top bits writes over the index register, here the input
// bytes themselves, only where the mask is set.
#define RUSKOD_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

struct HighTables {
  __m512i low;   // entries 0-63, for the bytes 0x80-0xBF
  __m512i high;  // entries 64-127, for the bytes 0xC0-0xFF
};

RUSKOD_VBMI_TARGET inline __m512i convert_64(const HighTables& tables, __m512i bytes) {
  // The top bits are tested bit by bit (vptestmb), as no signed comparison of chars is then left
  // to the compiler (see convert above).
  const __mmask64 high = _mm512_test_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0x80)));
  return _mm512_mask2_permutex2var_epi8(tables.low, bytes, high, tables.high);
}

RUSKOD_VBMI_TARGET void convert_vbmi(std::uint8_t* data, std::size_t length,
                                     const CompositeTable& composite) {
  const HighTables tables{_mm512_loadu_si512(composite.bytes.data()),
                          _mm512_loadu_si512(composite.bytes.data() + 64)};
  std::size_t i = 0;
  // Four loads at a time, so that the lookups of one overlap the loads and stores of the others.
  for (; i + 256 <= length; i += 256) {
    const __m512i a = _mm512_loadu_si512(data + i);
    const __m512i b = _mm512_loadu_si512(data + i + 64);
    const __m512i c = _mm512_loadu_si512(data + i + 128);
    const __m512i d = _mm512_loadu_si512(data + i + 192);
    _mm512_storeu_si512(data + i, convert_64(tables, a));
    _mm512_storeu_si512(data + i + 64, convert_64(tables, b));
    _mm512_storeu_si512(data + i + 128, convert_64(tables, c));
    _mm512_storeu_si512(data + i + 192, convert_64(tables, d));
  }
  for (; i + 64 <= length; i += 64)
    _mm512_storeu_si512(data + i, convert_64(tables, _mm512_loadu_si512(data + i)));
  if (i < length) {
    // The last bytes, fewer than 64, by a masked load and store: the bytes past the buffer are
    // neither read nor written (a masked access does not fault on the bytes it leaves out).
    const __mmask64 tail = (__mmask64{1} << (length - i)) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(tail, data + i);
    _mm512_mask_storeu_epi8(data + i, tail, convert_64(tables, bytes));
  }
}

}  // namespace

bool avx2_recoding_available() {
  // Asked of the processor once.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

bool vbmi_recoding_available() {
  // Asked of the processor once; the run-time check of each feature also finds whether the
  // system saves the 512-bit registers.
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return available;
}

void recode_avx2(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  convert_avx2(data, length, composite);
}

void recode_vbmi(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  convert_vbmi(data, length, composite);
}

#else

bool avx2_recoding_available() { return false; }
bool vbmi_recoding_available() { return false; }

void recode_avx2(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  // Never called where AVX2 is not available; the byte kernel converts the same.
  recode_bytes(data, length, composite);
}

void recode_vbmi(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  // Never called where AVX-512 VBMI is not available; the byte kernel converts the same.
  recode_bytes(data, length, composite);
}

#endif

}  // namespace ruskod
