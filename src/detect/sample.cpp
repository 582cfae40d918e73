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

// What the last byte written was: a space, a high byte, or another ASCII byte.
enum Last : std::uint8_t { AFTER_SPACE, AFTER_HIGH, AFTER_OTHER, LAST_KINDS };

// For each kind of last byte and each byte c, whether c is written (bit 7:
// a separator is written as one space, after anything but a space; a high
// byte always; another ASCII byte only right after a high byte) and what the
// last byte is afterwards (the low bits), so that the loop does not branch on
// the text.
constexpr std::uint8_t WRITE = 0x80;
constexpr std::size_t TRANSITION_COUNT = std::size_t{LAST_KINDS} * 256;

constexpr std::array<std::uint8_t, TRANSITION_COUNT> make_transitions() {
  std::array<std::uint8_t, TRANSITION_COUNT> table{};
  for (int last = 0; last < LAST_KINDS; ++last) {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t entry = static_cast<std::uint8_t>(last);
      switch (BYTE_CLASSES[c]) {
        case ByteClass::SEPARATOR:
          if (last != AFTER_SPACE) entry = WRITE | AFTER_SPACE;
          break;
        case ByteClass::HIGH:
          entry = WRITE | AFTER_HIGH;
          break;
        case ByteClass::OTHER:
          if (last == AFTER_HIGH) entry = WRITE | AFTER_OTHER;
          break;
      }
      table[last * 256 + c] = entry;
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, TRANSITION_COUNT> TRANSITIONS = make_transitions();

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
  unsigned last = AFTER_SPACE;
  // Every byte is stored at `size`, which moves on only past the bytes kept; `size` stays within
  // the limit, so the store stays within the buffer. Each byte moves `size` on by one at most, so
  // the limit needs looking at only once for as many bytes as it leaves room for.
  const std::uint8_t* const end = text + std::min(length, length_before_nul(text, length));
  while (text != end && size <= SAMPLE_LIMIT) {
    const std::size_t room = SAMPLE_LIMIT + 1 - size;
    const std::uint8_t* const stop = static_cast<std::size_t>(end - text) < room ? end : text + room;
    for (; text != stop; ++text) {
      const std::uint8_t entry = TRANSITIONS[last * 256 + *text];
      out[size] = WRITTEN[*text];
      size += entry >> 7;
      last = entry & 0x7F;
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
