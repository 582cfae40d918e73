// Condensing a chunk into the sample that the search recodes and scores.
#include "detect/sample.h"

#include <algorithm>
#include <array>

#include "detect/text_kind.h"

namespace ruskod {
namespace {

enum class ByteClass : std::uint8_t { SEPARATOR, HIGH, OTHER };

// NUL ends the text before it is classified. Control characters, space, "!" and the double quote end a word, and so do the
// punctuation marks that follow one. "(" counts as a separator too: it stands
// before a word, never inside one, so a word after it starts cleanly.
constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b <= 0x22 || b == '(' || b == ')' || b == ',' || b == '.' || b == ':' || b == ';') {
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

// The rules of collecting as a state of one bit: a separator is written (as
// one space) when the last byte that was no other ASCII byte was a high byte,
// so that the sample does not already end in a space; a high byte always; an
// other ASCII byte only right after a high byte. Other ASCII bytes leave the
// state as it is, so the bit is "a high byte since the last separator". Kept
// to a bit in a register, the loop waits on no memory from byte to byte.
enum KindBit : std::uint8_t { HIGH_BIT = 1, SEPARATOR_BIT = 2, OTHER_BIT = 4 };

constexpr std::array<std::uint8_t, 256> make_kinds() {
  std::array<std::uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    switch (BYTE_CLASSES[c]) {
      case ByteClass::SEPARATOR:
        kinds[c] = SEPARATOR_BIT;
        break;
      case ByteClass::HIGH:
        kinds[c] = HIGH_BIT;
        break;
      case ByteClass::OTHER:
        kinds[c] = OTHER_BIT;
        break;
    }
  }
  return kinds;
}

constexpr std::array<std::uint8_t, 256> KINDS = make_kinds();

// The byte written for each byte of the text: a separator becomes a space.
constexpr std::array<std::uint8_t, 256> make_written() {
  std::array<std::uint8_t, 256> written{};
  for (int c = 0; c < 256; ++c) {
    written[c] = BYTE_CLASSES[c] == ByteClass::SEPARATOR ? ' ' : static_cast<std::uint8_t>(c);
  }
  return written;
}

constexpr std::array<std::uint8_t, 256> WRITTEN = make_written();

}  // namespace

bool extract_sample(const std::uint8_t* text, std::size_t length, TextSample& sample) {
  // The leading space, the characters collected, the closing space and the NUL. A buffer kept
  // from an earlier sample is as long already, and its bytes are written before they are read.
  sample.bytes.resize(SAMPLE_LIMIT + 3);
  std::uint8_t* out = sample.bytes.data();
  std::size_t size = 0;
  out[size++] = ' ';
  unsigned high_before = 0;  // a high byte since the last separator: a separator is written
  unsigned after_high = 0;   // the last byte was high: an other ASCII byte is written
  // Every byte is stored at `size`, which moves on only past the bytes kept; `size` stays within
  // the limit, so the store stays within the buffer. Each byte moves `size` on by one at most, so
  // the limit needs looking at only once for as many bytes as it leaves room for.
  const std::uint8_t* const end = text + std::min(length, length_before_nul(text, length));
  while (text != end && size <= SAMPLE_LIMIT) {
    const std::size_t room = SAMPLE_LIMIT + 1 - size;
    const std::uint8_t* const stop = static_cast<std::size_t>(end - text) < room ? end : text + room;
    for (; text != stop; ++text) {
      const unsigned kind = KINDS[*text];
      const unsigned high = kind & HIGH_BIT;
      const unsigned separator = (kind >> 1) & 1U;
      const unsigned other = kind >> 2;
      out[size] = WRITTEN[*text];
      size += high | (other & after_high) | (separator & high_before);
      high_before = high | (high_before & (separator ^ 1U));
      after_high = high;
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

std::optional<TextSample> extract_sample(const std::uint8_t* text, std::size_t length) {
  TextSample sample;
  if (!extract_sample(text, length, sample)) return std::nullopt;
  return sample;
}

}  // namespace ruskod
