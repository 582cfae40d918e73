// The score's lookup tables held against the plain score: the frequency cost against the plain
// frequency term, the one-letter values against the plain scorer's one-letter term.
#include "detect/search/score_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference/plain_score.h"

namespace ruskod::search {
namespace {

// The plain frequency term of high bytes with the scaled counts `scaled`: SCORE_BASE less the
// distance of each byte's scaled count from its expected value.
int plain_frequency_term(const std::array<int, 0x100>& scaled) {
  int term = SCORE_BASE;
  for (int y = 0x80; y < 0x100; ++y) term -= std::abs(scaled[y] - EXPECTED_FREQUENCY[y]);
  return term;
}

// The same term as the search makes it: the base less every expected value once, less each
// byte's cost in the row of its scaled count.
int condensed_frequency_term(const std::array<int, 0x100>& scaled) {
  int term = SCORE_BASE - expected_total();
  for (int y = 0x80; y < 0x100; ++y)
    term -= frequency_cost(frequency_row(scaled[y]), static_cast<std::uint8_t>(y));
  return term;
}

// Each high byte at each scaled count, the others at none, and every byte at the same count:
// the base and the costs give the plain term, and every entry of the table is the cost of exactly
// one byte at one count.
TEST(ScoreTables, BaseAndCostsGiveTheFrequencyTerm) {
  int total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += EXPECTED_FREQUENCY[b];
  EXPECT_EQ(expected_total(), total);

  std::vector<int> reads(FREQUENCY_COST.size(), 0);
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0x80; y < 0x100; ++y) {
      const int index = frequency_row(scaled) + y;
      ASSERT_GE(index, 0);
      ASSERT_LT(index, static_cast<int>(FREQUENCY_COST.size()));
      ++reads[static_cast<std::size_t>(index)];
      std::array<int, 0x100> counts{};
      counts[y] = scaled;
      ASSERT_EQ(condensed_frequency_term(counts), plain_frequency_term(counts))
          << "byte " << y << " at scaled count " << scaled;
    }
  }
  EXPECT_EQ(reads, std::vector<int>(FREQUENCY_COST.size(), 1));

  for (int scaled : {0, 1, 100, FREQ_SCALE}) {
    std::array<int, 0x100> counts{};
    counts.fill(scaled);
    EXPECT_EQ(condensed_frequency_term(counts), plain_frequency_term(counts))
        << "every byte at scaled count " << scaled;
  }
}

// Each byte alone between two spaces adds to the plain scorer's one-letter term what the table
// gives it. NUL, which ends every text the scorer reads, never stands between spaces in a sample;
// it is no word.
TEST(ScoreTables, OneLetterValueIsThePlainOneLetterTerm) {
  for (int b = 1; b < 0x100; ++b) {
    const std::string text = {' ', static_cast<char>(b), ' '};
    const ScoreTotals totals = score_totals(reinterpret_cast<const std::uint8_t*>(text.c_str()));
    EXPECT_EQ(ONE_LETTER_VALUE[b], totals.one_letter - totals.frequency) << "byte " << b;
  }
  EXPECT_EQ(ONE_LETTER_VALUE[0], ONE_LETTER_PENALTY);
}

}  // namespace
}  // namespace ruskod::search
