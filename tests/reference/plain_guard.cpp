// The guard's counts done the plain way: each run taken out and judged on its own.
#include "reference/plain_guard.h"

#include <algorithm>

namespace ruskod {
namespace {

enum class Kind { LOW, UPPER, LOWER, OTHER_HIGH };

// High bytes are judged as CP866 letters. 0xF0 (Ё) must be tested before the lower-case range,
// which runs across it up to 0xF1 (ё); 0xB0 to 0xDF and 0xF2 upwards are no letters.
Kind kind_of(std::uint8_t b) {
  if (b < 0x80) return Kind::LOW;
  if (b <= 0x9F || b == 0xF0) return Kind::UPPER;
  if (b <= 0xAF || (b >= 0xE0 && b <= 0xF1)) return Kind::LOWER;
  return Kind::OTHER_HIGH;
}

bool ascii_letter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

}  // namespace

TextSurvey plain_survey(const std::uint8_t* text, std::size_t length) {
  TextSurvey survey;
  const std::uint8_t* const end = text + length;
  survey.has_high = std::any_of(text, end, [](std::uint8_t b) { return b >= 0x80; });
  // Written as k + 1 < length because length - 1 would wrap round for an empty text.
  for (std::size_t k = 0; k + 1 < length; ++k) {
    const bool high = text[k] >= 0x80;
    const bool next_high = text[k + 1] >= 0x80;
    // Pairs overlap, so three high bytes in a row make two.
    if (high && next_high) ++survey.pairs.with_high;
    if ((high && ascii_letter(text[k + 1])) || (next_high && ascii_letter(text[k])))
      ++survey.pairs.with_ascii_letter;
  }
  for (const std::uint8_t* p = text; p < end;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::uint8_t* const start = p;
    while (p < end && *p >= 0x80) ++p;
    const auto letter = [](std::uint8_t b) { return kind_of(b) != Kind::OTHER_HIGH; };
    const bool any_letter = std::any_of(start, p, letter);
    const bool all_letters = std::all_of(start, p, letter);
    // adjacent_find returns p when no two neighbours match.
    const bool lower_then_upper = std::adjacent_find(start, p, [](std::uint8_t a, std::uint8_t b) {
                                    return kind_of(a) == Kind::LOWER && kind_of(b) == Kind::UPPER;
                                  }) != p;
    const bool one_byte = std::all_of(start, p, [start](std::uint8_t b) { return b == *start; });
    // Bad is decided first: а then Б (0xA0 0x81) is bad although both are letters. A run without
    // letters, a lone letter and one letter repeated count as neither.
    if ((any_letter && !all_letters) || lower_then_upper) {
      ++survey.runs.bad;
    } else if (all_letters && p - start >= 2 && !one_byte) {
      ++survey.runs.good;
    }
  }
  return survey;
}

}  // namespace ruskod
