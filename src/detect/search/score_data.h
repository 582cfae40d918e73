// The profile of Russian text in CP866 that every score measures against, and the score's types.
//
// The score of a text (a sample: its words one space apart, between a leading and a closing
// space), with count[b] the occurrences of byte b and max the largest count of any byte, at least 1:
//   d = SCORE_BASE - sum over b = 0x80..0xFF of |count[b] x FREQ_SCALE / max - EXPECTED_FREQUENCY[b]|
//       (the quotient rounded down);
//   s = d + for each byte that stands alone between two spaces, ONE_LETTER_BONUS when it is one of
//       ONE_LETTER_WORDS, else ONE_LETTER_PENALTY;
//   w = s + for each of SUBSTRING_WEIGHTS, its weight x its occurrences, overlapping ones included.
// w is the score; d, s and w are the totals that ScoreTotals holds and the -v trace prints. A
// chain of L recodings is ranked by its score less LEVEL_PENALTY x (L + 1) (search.h).
//
// The plain definition, the oracle every fast form is held to, is score_totals in
// tests/reference/plain_score.cpp, with its worked examples and the checks of the data below in
// tests/reference/plain_score_test.cpp. The search never scores a text: it computes the same
// totals from the condensed sample, spread over src/detect/search/. To change the score, change
// with it (docs/architecture.md has the recipe):
//   - this file: the profile, the constants, the weighted substrings;
//   - tests/reference/plain_score.cpp and plain_score_test.cpp: the definition and its examples;
//   - score_tables.h: FREQUENCY_COST (|s - e| - e, with the bound's rule that a byte costs at
//     least minus its scaled count) and ONE_LETTER_VALUE;
//   - patterns.h: the substrings taken apart into letter patterns (a space, 2 to
//     MAX_PATTERN_LETTERS high bytes, perhaps a closing space: the only shape the search handles);
//   - table_index.h: each table's inputs of the pattern letters and its one-letter words;
//   - condensed_sample.h and condense_text.cpp: what a sample is condensed into (the counts, the
//     largest count below 0x80, the words by their first two bytes, the bytes that stand alone);
//   - candidate.cpp: the three totals of one candidate from a level;
//   - groups.h and groups.cpp: the bounds on each term (frequency_bound, MOST_JOINED_PAIRS, the
//     one-letter terms, the words of each pattern start), which must stay at or above the exact
//     totals, or the search passes over a chain that wins;
//   - src/run/report.cpp (weight_line) for the trace's line, and the descriptions of the score
//     for users: include/ruskod/ruskod.h (RuskodExplanation), docs/library.md and docs/detection.md.
// tests/detect/search/ holds every one of these to the plain definition; bench/candidate.sh shows
// what a change costs a candidate.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ruskod {

using Score = std::int32_t;

// The three running totals of one scoring: after the letter frequencies (d),
// after the one-letter words (s) and after the substrings (w, the score).
struct ScoreTotals {
  Score frequency;
  Score one_letter;
  Score substrings;

  friend bool operator==(const ScoreTotals&, const ScoreTotals&) = default;
};

inline constexpr int SCORE_BASE = 10000;
inline constexpr int FREQ_SCALE = 254;
inline constexpr int ONE_LETTER_BONUS = 50;
inline constexpr int ONE_LETTER_PENALTY = -50;

// Relative frequency of each CP866 letter on the 0-254 scale of FREQ_SCALE;
// only the high half is used, and the 62 non-zero values add up to 4690
// (checked by tests/reference/plain_score_test.cpp). Ъ, ъ, Ё and ё count as 0.
// clang-format off
inline constexpr std::array<std::int16_t, 256> EXPECTED_FREQUENCY = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x00
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x10
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x20
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x30
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x40
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x50
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x60
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x70
    192,  39, 104,  38,  72, 188,  22,  44, 152,  24,  84, 114,  76, 155, 250,  70,  // 0x80
    101, 122, 142,  66,   4,  20,   8,  34,  21,   8,   0,  44,  40,   9,  12,  56,  // 0x90
    199,  37, 104,  36,  68, 202,  23,  43, 173,  28,  79, 119,  76, 155, 254,  68,  // 0xA0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xB0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xC0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xD0
    115, 119, 148,  66,   5,  19,  11,  35,  19,   9,   0,  47,  48,   6,  15,  53,  // 0xE0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xF0
};
// clang-format on

// The CP866 letters that form Russian words of one letter: "укваоясиУКВАОЯСИ".
inline constexpr std::string_view ONE_LETTER_WORDS =
    "\xE3\xAA\xA2\xA0\xAE\xEF\xE1\xA8\x93\x8A\x82\x80\x8E\x9F\x91\x88";

struct SubstringWeight {
  std::string_view text;  // CP866 bytes, spaces included
  int weight;
};

// Common words and word beginnings, in the order they are counted.
inline constexpr std::array<SubstringWeight, 14> SUBSTRING_WEIGHTS = {{
    {" \xAF\xE0\xA8\xA2\xA5\xE2 ", 150},         // " привет "
    {" \xA7\xA4\xE0\xA0\xA2\xE1\xE2\xA2", 150},  // " здравств"
    {" \xE3\xA2\xA0\xA6\xA5\xAD\xA8", 150},      // " уважени"
    {" \xAC\xEB ", 50},                          // " мы "
    {" \xE2\xAE ", 50},                          // " то "
    {" \xE7\xE2\xAE ", 50},                      // " что "
    {" \xA2\xEB ", 50},                          // " вы "
    {" \xA2\xA0\xE1 ", 75},                      // " вас "
    {" \xAD\xA0\xE1 ", 75},                      // " нас "
    {" \xA2\xA0\xAC ", 75},                      // " вам "
    {" \xAD\xA0\xAC ", 75},                      // " нам "
    {" \xED\xE2\xAE ", 75},                      // " это "
    {" \xAF\xE0\xA5", 25},                       // " пре"
    {" \xAF\xE0\xA8", 25},                       // " при"
}};

}  // namespace ruskod
