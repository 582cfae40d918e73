// Fuzz target: the recognition of UTF-8 text and binary data (detect/text_kind.h)
// against a plain decoder written here from RFC 3629: code points decoded
// one by one and checked against the ranges of their lengths, a sequence cut
// off by the end accepted when some ending of it would be well formed.
//
// Input: the chunk itself. Besides the whole chunk, its first n - 1, n - 2
// and n - 3 bytes are judged too, so that every way the end can cut the last
// sequence is tried; detect_chain must give the same kind, without a search,
// for whatever is no single-byte text, and every kernel of the survey by which it tells a text
// with no high byte must find the same.
//
// detect_chain tells binary data and UTF-8 text after one survey of the chunk, before any sample
// is taken, so this target reaches the text-kind rules and the survey alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "detect/detect.h"
#include "detect/guard.h"
#include "detect/text_kind.h"
#include "fuzz_check.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "utf8_fuzz", what); }

constexpr std::uint32_t LARGEST_CODE_POINT = 0x10FFFF;
constexpr std::uint32_t FIRST_SURROGATE = 0xD800;
constexpr std::uint32_t LAST_SURROGATE = 0xDFFF;

// True when the `length` bytes at `text` are well-formed UTF-8, the last
// sequence possibly cut off by the end, with at least one whole sequence of
// two or more bytes.
bool reference_is_utf8(const std::uint8_t* text, std::size_t length) {
  bool whole_sequence = false;
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t bytes;
    std::uint32_t code_point;
    std::uint32_t smallest;  // below it, the code point takes fewer bytes
    if ((lead & 0xE0) == 0xC0) {
      bytes = 2;
      code_point = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      bytes = 3;
      code_point = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      bytes = 4;
      code_point = lead & 0x07;
      smallest = 0x10000;
    } else {
      return false;  // a continuation byte, or F8-FF
    }
    // The code points that the sequence can stand for: all of them when it is
    // whole, or every ending of it when the end cuts it off.
    const std::size_t present = std::min(bytes, length - i);
    std::uint32_t low = code_point;
    std::uint32_t high = code_point;
    for (std::size_t k = 1; k < bytes; ++k) {
      std::uint32_t low_bits = 0x00;
      std::uint32_t high_bits = 0x3F;
      if (k < present) {
        if ((text[i + k] & 0xC0) != 0x80) return false;
        low_bits = high_bits = text[i + k] & 0x3FU;
      }
      low = low << 6 | low_bits;
      high = high << 6 | high_bits;
    }
    const std::uint32_t from = std::max(low, smallest);
    const std::uint32_t to = std::min(high, LARGEST_CODE_POINT);
    if (from > to || (from >= FIRST_SURROGATE && to <= LAST_SURROGATE)) return false;
    whole_sequence = whole_sequence || present == bytes;
    i += present;
  }
  return whole_sequence;
}

void judge(const std::uint8_t* chunk, std::size_t length) {
  const std::uint8_t* const nul = std::find(chunk, chunk + length, 0);
  const std::size_t text_length = static_cast<std::size_t>(nul - chunk);
  const bool binary = std::any_of(nul, chunk + length, [](std::uint8_t b) { return b != 0; });
  const bool utf8 = reference_is_utf8(chunk, text_length);
  check(length_before_nul(chunk, length) == text_length, "length_before_nul missed the first NUL");
  check((classify_text(chunk, length) == TextKind::BINARY_DATA) == binary,
        "classify_text's binary data differs from a byte-by-byte look past the NUL");
  check(is_utf8_text(chunk, text_length) == utf8, "is_utf8_text differs from the reference decoder");
  const TextKind expected = binary ? TextKind::BINARY_DATA
                            : utf8 ? TextKind::UTF8_TEXT
                                   : TextKind::SINGLE_BYTE;
  check(classify_text(chunk, length) == expected, "classify_text differs from the reference");

  // detect_chain's first rule, no high byte before the NUL and so no Russian text, is told by
  // one survey of the text: each kernel of it is held to a plain look, and to the others (which
  // stop counting the runs at the same block when they cannot read).
  const bool high_before_nul = std::any_of(chunk, nul, [](std::uint8_t b) { return b >= 0x80; });
  const TextSurvey survey = survey_text(chunk, text_length, SurveyKernel::BYTES);
  check(survey.has_high == high_before_nul, "the survey's high byte differs from a byte-by-byte look");
  if (survey_kernel_available(SurveyKernel::SSE2)) {
    check(survey_text(chunk, text_length, SurveyKernel::SSE2) == survey, "the survey's kernels differ");
  }

  // detect_chain applies the same rules first; for text it would search, which
  // the detection target covers.
  if (length > CHUNK_SIZE) return;
  if (high_before_nul && expected == TextKind::SINGLE_BYTE) return;
  const Verdict verdict = detect_chain(chunk, length, DEFAULT_DEPTH).verdict;
  const Verdict wanted = !high_before_nul ? Verdict::NO_RUSSIAN_TEXT
                         : binary         ? Verdict::BINARY_DATA
                                          : Verdict::UTF8_TEXT;
  check(verdict == wanted,
        "detect_chain does not apply the binary and UTF-8 rules as text_kind.h states them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t cut = 0; cut <= std::min<std::size_t>(size, 3); ++cut) judge(data, size - cut);
  return 0;
}
