// The rules by which a text becomes a sample, shared by the sample (detect/sample.h) and the
// search's condensing of a text (condense_text.h), which walks a text by the same words.
#pragma once

#include <array>
#include <cstddef>

namespace ruskod {

// Characters a sample takes after its leading space, at most.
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

}  // namespace ruskod
