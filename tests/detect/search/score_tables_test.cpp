// The score's lookup tables against the formulas of the plain score.
#include "detect/search/score_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace ruskod::search {
namespace {

// Each scaled count and high byte finds |s - expected| - expected, and together they read every
// entry of FREQUENCY_COST once.
TEST(ScoreTables, FrequencyCostHoldsEachByteAtEachScaledCount) {
  std::vector<int> reads(FREQUENCY_COST.size(), 0);
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0x80; y < 0x100; ++y) {
      const int expected = EXPECTED_FREQUENCY[y];
      ASSERT_EQ(frequency_cost(frequency_row(scaled), static_cast<std::uint8_t>(y)),
                std::abs(scaled - expected) - expected)
          << "scaled " << scaled << ", byte " << y;
      const int index = frequency_row(scaled) + y;
      ASSERT_GE(index, 0);
      ASSERT_LT(index, static_cast<int>(FREQUENCY_COST.size()));
      ++reads[index];
    }
  }
  EXPECT_EQ(reads, std::vector<int>(FREQUENCY_COST.size(), 1));
}

// The base of the frequency term and the cost of each byte give the plain term: SCORE_BASE less
// each byte's distance from its expected value.
TEST(ScoreTables, BaseAndCostsGiveTheFrequencyTerm) {
  int total = 0;
  for (int b = 0; b < 0x100; ++b) total += b >= 0x80 ? EXPECTED_FREQUENCY[b] : 0;
  EXPECT_EQ(expected_total(), total);
  for (int scaled : {0, 1, 100, FREQ_SCALE}) {
    int plain = SCORE_BASE;
    int condensed = SCORE_BASE - expected_total();
    for (int y = 0x80; y < 0x100; ++y) {
      plain -= std::abs(scaled - EXPECTED_FREQUENCY[y]);
      condensed -= frequency_cost(frequency_row(scaled), static_cast<std::uint8_t>(y));
    }
    EXPECT_EQ(condensed, plain) << "every byte at scaled count " << scaled;
  }
}

TEST(ScoreTables, OneLetterValueRewardsOnlyTheOneLetterWords) {
  for (int b = 0; b < 0x100; ++b) {
    const bool word = std::string_view(ONE_LETTER_WORDS).find(static_cast<char>(b)) != std::string_view::npos;
    EXPECT_EQ(ONE_LETTER_VALUE[b], word ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY) << "byte " << b;
  }
}

}  // namespace
}  // namespace ruskod::search
