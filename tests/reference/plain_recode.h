// A NUL-terminated text recoded the plain way, a byte at a time: how the tests and the fuzz
// targets recode a sample or a text to hold the fast forms to.
#pragma once

#include <cstdint>

#include "recode/recode.h"

namespace ruskod {

// Converts the NUL-terminated `text` in place with `table`, up to its first NUL.
inline void recode_in_place(std::uint8_t* text, const RecodeTable& table) {
  for (; *text != 0; ++text) {
    if (*text >= 0x80) *text = table[*text - 0x80];
  }
}

}  // namespace ruskod
