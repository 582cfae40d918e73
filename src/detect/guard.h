// The guard: texts that no chain should touch, and what a chain's result must look like to be taken.
//
// Every byte is read as CP866, the code page every chain ends in. A letter is one of the 66
// Russian letters (0x80-0xAF, 0xE0-0xF1); the other high bytes are box drawing, shades and signs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ruskod {

// The runs of a text: maximal sequences of bytes at or above 0x80. A run is bad when it mixes
// letters with other high bytes, or when a lower-case letter is directly followed by a capital
// inside it; good when it is not bad, is made of letters only, is at least two bytes long and not
// one byte repeated. Other runs count for neither.
struct Runs {
  std::size_t good = 0;
  std::size_t bad = 0;

  friend bool operator==(const Runs&, const Runs&) = default;
};

// The runs of the `length` bytes at `text`.
Runs count_runs(const std::uint8_t* text, std::size_t length);

// The runs of the `length` bytes at `text` as recoded by `table` (entry k for the byte 0x80 + k).
Runs count_runs(const std::uint8_t* text, std::size_t length, std::span<const std::uint8_t, 128> table);

// True when runs of words read as Russian in CP866: at least one good run, and no more than one
// bad run for every sixteen good ones.
constexpr bool is_readable(const Runs& runs) { return runs.good >= 1 && 16 * runs.bad <= runs.good; }

// True when the `length` bytes at `text` begin as a PDF file does ("%PDF-").
bool is_pdf_start(const std::uint8_t* text, std::size_t length);

// Adjacent pairs of bytes with a high byte in them: beside an ASCII letter, and beside another high byte.
struct HighPairs {
  std::size_t with_ascii_letter = 0;
  std::size_t with_high = 0;

  friend bool operator==(const HighPairs&, const HighPairs&) = default;
};

// The high pairs among the `length` bytes at `text`.
HighPairs count_high_pairs(const std::uint8_t* text, std::size_t length);

// True when the high bytes of the `length` bytes at `text` sit mostly inside Latin words, as
// accents and typographic quotes do, rather than beside one another, as letters of Russian words
// do: more pairs of a high byte and an ASCII letter than pairs of two high bytes.
bool is_latin_text(const std::uint8_t* text, std::size_t length);

}  // namespace ruskod
