// Condensing a chunk into the sample that the search recodes and scores.
#include "detect/sample.h"

#include <algorithm>
#include <array>

#include "detect/text_kind.h"

namespace ruskod {
namespace {

enum class ByteClass : std::uint8_t { SEPARATOR, HIGH, OTHER };

// NUL ends the text before it is classified; the bytes that end a word are separators.
constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (ENDS_A_WORD[b]) {
      classes[b] = ByteClass::SEPARATOR;
    } else if (b >= 0x80) {
      classes[b] = ByteClass::HIGH;
    } else {
      classes[b] = ByteClass::OTHER;
    }
  }
  return classes;
}

constexpr std::array<ByteClass, 256> BYTE_CLASSES = make_byte_classes();

// The rules of extracting as a state of three bits, kept in a register so that the loop waits on
// no memory from byte to byte: bit 0 always set, bit 1 "the last byte was high" (an other ASCII
// byte is written only then), bit 2 "a high byte came since the last separator" (a separator is
// written, as one space, only then, so that the sample never doubles a space). A high byte is
// always written. Other ASCII bytes leave bit 2 as it is.
constexpr std::uint32_t ALWAYS = 1;
constexpr std::uint32_t AFTER_HIGH = 2;
constexpr std::uint32_t HIGH_BEFORE = 4;

// For each byte c, one entry: the byte written (bits 0-7); the state bit that must be set for c
// to be written (bits 8-10); the state bits c sets (bits 11-13); the state bits it keeps (14-16).
constexpr std::array<std::uint32_t, 256> make_steps() {
  std::array<std::uint32_t, 256> steps{};
  for (int c = 0; c < 256; ++c) {
    std::uint32_t written = static_cast<std::uint32_t>(c);
    std::uint32_t needs = 0;
    std::uint32_t sets = ALWAYS;
    std::uint32_t keeps = 0;
    switch (BYTE_CLASSES[c]) {
      case ByteClass::SEPARATOR:
        written = ' ';
        needs = HIGH_BEFORE;
        break;
      case ByteClass::HIGH:
        needs = ALWAYS;
        sets = ALWAYS | AFTER_HIGH | HIGH_BEFORE;
        break;
      case ByteClass::OTHER:
        needs = AFTER_HIGH;
        keeps = HIGH_BEFORE;
        break;
    }
    steps[c] = written | needs << 8 | sets << 11 | keeps << 14;
  }
  return steps;
}

constexpr std::array<std::uint32_t, 256> STEPS = make_steps();

}  // namespace

bool extract_sample(const std::uint8_t* text, std::size_t length, TextSample& sample) {
  // The leading space, the characters taken, the closing space and the NUL. A buffer kept
  // from an earlier sample is as long already, and its bytes are written before they are read.
  sample.bytes.resize(SAMPLE_LIMIT + 3);
  std::uint8_t* out = sample.bytes.data();
  std::size_t size = 0;
  out[size++] = ' ';
  std::uint32_t state = ALWAYS;
  // Every byte is stored at `size`, which moves on only past the bytes kept; `size` stays within
  // the limit, so the store stays within the buffer. Each byte moves `size` on by one at most, so
  // the limit needs looking at only once for as many bytes as it leaves room for.
  const std::uint8_t* const end = text + std::min(length, length_before_nul(text, length));
  while (text != end && size <= SAMPLE_LIMIT) {
    const std::size_t room = SAMPLE_LIMIT + 1 - size;
    const std::uint8_t* const stop = static_cast<std::size_t>(end - text) < room ? end : text + room;
    for (; text != stop; ++text) {
      const std::uint32_t step = STEPS[*text];
      out[size] = static_cast<std::uint8_t>(step);
      // The test leaves at most the three low bits, and any of them makes it written.
      size += (((step >> 8) & state) + 7) >> 3;
      state = ((step >> 11) & 7U) | (state & (step >> 14));
    }
  }
  if (size == 1) {
    sample.bytes.clear();
    return false;
  }
  out[size++] = ' ';
  out[size++] = 0;
  sample.bytes.resize(size);
  return true;
}

}  // namespace ruskod
