// Converting a buffer 32 bytes at a time with AVX2, chosen when the program runs,
// so that the program itself still runs on any x86-64 processor.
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
// j's own entry. The low nibble picks the entry in every row.
struct Rows {
  __m256i row[8];
};

__attribute__((target("avx2"))) Rows make_rows(const CompositeTable& composite) {
  Rows rows;
  __m128i before = _mm_setzero_si128();
  for (std::size_t k = 0; k < 8; ++k) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(composite.bytes.data() + 16 * k));
    // A shuffle of 32 bytes looks up each half of them in its own half of the row.
    rows.row[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, before));
    before = row;
  }
  return rows;
}

__attribute__((target("avx2"))) inline __m256i convert(const Rows& rows, __m256i bytes) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  __m256i index = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i converted = _mm256_shuffle_epi8(rows.row[0], index);
  for (int k = 1; k < 8; ++k) {
    index = _mm256_sub_epi8(index, sixteen);
    converted = _mm256_xor_si256(converted, _mm256_shuffle_epi8(rows.row[k], index));
  }
  // Bytes below 0x80 are kept: the converted byte is taken where the input
  // byte's top bit is set. The mask comes from a signed comparison and is
  // applied bit by bit, since GCC 12 reads the mask of a blend as plain chars
  // and so finds no byte negative when chars are unsigned.
  const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), bytes);
  return _mm256_or_si256(_mm256_and_si256(high, converted), _mm256_andnot_si256(high, bytes));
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

}  // namespace

bool avx2_recoding_available() {
  // Asked of the processor once.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void recode_avx2(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  convert_avx2(data, length, composite);
}

#else

bool avx2_recoding_available() { return false; }

void recode_avx2(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  // Never called where AVX2 is not available; the byte kernel converts the same.
  recode_bytes(data, length, composite);
}

#endif

}  // namespace ruskod
