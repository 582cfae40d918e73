// The sample: the words of a chunk that hold high bytes, one space apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/search/word_rules.h"

namespace ruskod {

// A NUL-terminated byte string that begins with a space and ends with a
// closing space before the NUL.
struct TextSample {
  std::vector<std::uint8_t> bytes;  // the characters and the terminating NUL

  std::uint8_t* text() { return bytes.data(); }
  const std::uint8_t* text() const { return bytes.data(); }
  std::size_t length() const { return bytes.size() - 1; }
};

// Condenses the first `length` bytes of `text`, up to the first NUL among them, into `sample`,
// whose buffer is kept: false, and `sample` empty, when they hold no high byte before it.
bool extract_sample(const std::uint8_t* text, std::size_t length, TextSample& sample);

}  // namespace ruskod
