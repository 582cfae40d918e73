// Condensing a chunk into the sample that the search recodes and scores.
#include "detect/sample.h"

#include <array>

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

}  // namespace

std::optional<TextSample> extract_sample(const std::uint8_t* text) {
  TextSample sample;
  // The leading space, the characters collected, the closing space and the NUL.
  sample.bytes.resize(SAMPLE_LIMIT + 3);
  std::uint8_t* out = sample.bytes.data();
  std::size_t size = 0;
  out[size++] = ' ';
  std::uint8_t last = ' ';
  for (; *text != 0 && size <= SAMPLE_LIMIT; ++text) {
    const std::uint8_t c = *text;
    switch (BYTE_CLASSES[c]) {
      case ByteClass::SEPARATOR:
        if (last == ' ') continue;
        last = ' ';
        break;
      case ByteClass::HIGH:
        last = c;
        break;
      case ByteClass::OTHER:
        if (last < 0x80) continue;
        last = c;
        break;
    }
    out[size++] = last;
  }
  if (size == 1) return std::nullopt;
  out[size++] = ' ';
  out[size++] = 0;
  sample.bytes.resize(size);
  return sample;
}

}  // namespace ruskod
