// The score of a text against the profile of Russian in CP866.
#pragma once

#include <cstdint>
#include <string>

namespace ruskod {

using Score = std::int32_t;

// The three running totals of one scoring: after the letter frequencies (d),
// after the one-letter words (s) and after the substrings (w, the score).
struct ScoreTotals {
  Score frequency;
  Score one_letter;
  Score substrings;
};

// Scores the NUL-terminated `text`; higher means more like Russian in CP866.
ScoreTotals score_totals(const std::uint8_t* text);

// The score of `text`; with `verbose`, prints its "weight:" trace line first.
Score score_text(const std::uint8_t* text, bool verbose);

// The trace line "weight: d = ...; s = ...; w = ..." for `totals`, newline included.
std::string weight_line(const ScoreTotals& totals);

// Writes `line` to standard error at once.
void print_trace(const std::string& line);

}  // namespace ruskod
