// The guard's counts done the plain way: each run taken out, trimmed and judged on its own.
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

// What win->alt makes of Windows-1251 typography: the no-break space, which ends a run as a space
// does; the quotes, dashes, bullet, ellipsis and number sign, which a run may begin or end with;
// and the low opening quote, the CP866 letter ё, which a run may begin with.
constexpr std::uint8_t NO_BREAK_SPACE = 0xC8;
constexpr std::uint8_t LOW_QUOTE = 0xF1;
bool typographic_sign(std::uint8_t b) {
  switch (b) {
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
    case 0xD3:
    case 0xF5:
    case 0xF9:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

bool in_run(std::uint8_t b) { return b >= 0x80 && b != NO_BREAK_SPACE; }

// Whether the bytes [start, end) make a bad run, a good one, or neither.
void judge_run(const std::uint8_t* start, const std::uint8_t* end, Runs& runs) {
  const auto letter = [](std::uint8_t b) { return kind_of(b) != Kind::OTHER_HIGH; };
  const bool any_letter = std::any_of(start, end, letter);
  const bool all_letters = std::all_of(start, end, letter);
  const bool lower_then_upper = std::adjacent_find(start, end, [](std::uint8_t a, std::uint8_t b) {
                                  return kind_of(a) == Kind::LOWER && kind_of(b) == Kind::UPPER;
                                }) != end;
  const bool one_byte = std::all_of(start, end, [start](std::uint8_t b) { return b == *start; });
  if ((any_letter && !all_letters) || lower_then_upper) {
    ++runs.bad;
  } else if (all_letters && end - start >= 2 && !one_byte) {
    ++runs.good;
  }
}

}  // namespace

TextSurvey plain_survey(const std::uint8_t* text, std::size_t length) {
  TextSurvey survey;
  const std::uint8_t* const end = text + length;
  survey.has_high = std::any_of(text, end, [](std::uint8_t b) { return b >= 0x80; });
  for (std::size_t k = 0; k + 1 < length; ++k) {
    const bool high = text[k] >= 0x80;
    const bool next_high = text[k + 1] >= 0x80;
    if (high && next_high) ++survey.pairs.with_high;
    if ((high && ascii_letter(text[k + 1])) || (next_high && ascii_letter(text[k])))
      ++survey.pairs.with_ascii_letter;
  }
  for (const std::uint8_t* p = text; p < end;) {
    if (!in_run(*p)) {
      ++p;
      continue;
    }
    const std::uint8_t* const start = p;
    while (p < end && in_run(*p)) ++p;
    // The signs at the ends are skipped, and a low quote at the start, while two bytes remain.
    const std::uint8_t* first = start;
    const std::uint8_t* last = p;
    while (first < last && (typographic_sign(*first) || *first == LOW_QUOTE)) ++first;
    while (last > first && typographic_sign(last[-1])) --last;
    if (last - first < 2) {
      first = start;
      last = p;
    }
    judge_run(first, last, survey.runs);
  }
  return survey;
}

}  // namespace ruskod
