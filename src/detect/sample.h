// The sample: the words of a chunk that hold high bytes, one space apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ruskod {

// Characters collected after the leading space, at most.
inline constexpr std::size_t SAMPLE_LIMIT = 5120;

// The bytes that end a word, written as one space after a word with a high byte: control
// characters, space, "!" and the double quote, and the punctuation marks that follow a word. "("
// counts too: it stands before a word, never inside one, so a word after it starts cleanly.
constexpr std::array<bool, 256> make_word_ends() {
  std::array<bool, 256> ends{};
  for (int b = 0; b < 256; ++b)
    ends[b] = b <= 0x22 || b == '(' || b == ')' || b == ',' || b == '.' || b == ':' || b == ';';
  return ends;
}

inline constexpr std::array<bool, 256> ENDS_A_WORD = make_word_ends();

// A NUL-terminated byte string that begins with a space and ends with a
// closing space before the NUL.
struct TextSample {
  std::vector<std::uint8_t> bytes;  // the characters and the terminating NUL

  std::uint8_t* text() { return bytes.data(); }
  const std::uint8_t* text() const { return bytes.data(); }
  std::size_t length() const { return bytes.size() - 1; }
};

// Condenses the first `length` bytes of `text`, up to the first NUL among
// them; none when they hold no high byte before it.
std::optional<TextSample> extract_sample(const std::uint8_t* text, std::size_t length);

// The same, into `sample`, whose buffer is kept: false, and `sample` empty, when there is no
// high byte.
bool extract_sample(const std::uint8_t* text, std::size_t length, TextSample& sample);

}  // namespace ruskod
