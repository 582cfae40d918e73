// The guard's counts, each one pass over the text.
#include "detect/guard.h"

#include <array>
#include <cstring>
#include <string_view>

namespace ruskod {
namespace {

// What a byte is, read as CP866.
enum ByteClass : std::uint8_t { LOW, UPPER, LOWER, OTHER_HIGH };

constexpr std::array<ByteClass, 256> make_classes() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0x80; b <= 0xFF; ++b) classes[b] = OTHER_HIGH;
  for (int b = 0x80; b <= 0x9F; ++b) classes[b] = UPPER;  // А-Я
  for (int b = 0xA0; b <= 0xAF; ++b) classes[b] = LOWER;  // а-п
  for (int b = 0xE0; b <= 0xEF; ++b) classes[b] = LOWER;  // р-я
  classes[0xF0] = UPPER;                                  // Ё
  classes[0xF1] = LOWER;                                  // ё
  return classes;
}

constexpr std::array<ByteClass, 256> CLASSES = make_classes();

constexpr bool is_ascii_letter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The runs of the text with each high byte b read as recode(b).
template <typename Recode>
Runs count_runs_as(const std::uint8_t* text, std::size_t length, Recode recode) {
  Runs runs;
  std::size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    const std::uint8_t first = recode(text[i]);
    bool letters = false;
    bool others = false;
    bool lower_then_upper = false;
    bool one_byte = true;  // every byte of the run is `first`
    ByteClass previous = LOW;
    const std::size_t start = i;
    for (; i < length && text[i] >= 0x80; ++i) {
      const std::uint8_t b = recode(text[i]);
      const ByteClass c = CLASSES[b];
      if (c == OTHER_HIGH) {
        others = true;
      } else {
        letters = true;
        lower_then_upper |= previous == LOWER && c == UPPER;
      }
      one_byte &= b == first;
      previous = c;
    }
    if ((letters && others) || lower_then_upper) {
      ++runs.bad;
    } else if (!others && i - start >= 2 && !one_byte) {
      ++runs.good;
    }
  }
  return runs;
}

}  // namespace

Runs count_runs(const std::uint8_t* text, std::size_t length) {
  return count_runs_as(text, length, [](std::uint8_t b) { return b; });
}

Runs count_runs(const std::uint8_t* text, std::size_t length, std::span<const std::uint8_t, 128> table) {
  return count_runs_as(text, length, [table](std::uint8_t b) { return table[b - 0x80]; });
}

bool is_pdf_start(const std::uint8_t* text, std::size_t length) {
  constexpr std::string_view PDF_START = "%PDF-";
  return length >= PDF_START.size() && std::memcmp(text, PDF_START.data(), PDF_START.size()) == 0;
}

HighPairs count_high_pairs(const std::uint8_t* text, std::size_t length) {
  HighPairs pairs;
  for (std::size_t k = 0; k + 1 < length; ++k) {
    const bool high = text[k] >= 0x80;
    const bool next_high = text[k + 1] >= 0x80;
    pairs.with_high += high && next_high;
    pairs.with_ascii_letter += (high && is_ascii_letter(text[k + 1])) || (next_high && is_ascii_letter(text[k]));
  }
  return pairs;
}

bool is_latin_text(const std::uint8_t* text, std::size_t length) {
  const HighPairs pairs = count_high_pairs(text, length);
  return pairs.with_ascii_letter > pairs.with_high;
}

}  // namespace ruskod
