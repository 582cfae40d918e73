// One candidate's totals against the plain score of the sample recoded by the candidate's chain.
#include "detect/search/candidate.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "random_sample.h"
#include "reference/plain_score.h"
#include "reference/reference_condense.h"

namespace ruskod::search {
namespace {

using test::bytes_of;

std::string totals_text(const ScoreTotals& totals) {
  return std::to_string(totals.frequency) + " " + std::to_string(totals.one_letter) + " " +
         std::to_string(totals.substrings);
}

// Scores the untouched sample and then each step of `chain` from the level the steps before it
// reached, each against score_totals of the sample recoded so far; `siblings` also scores every
// other table from each level, as the walk does.
void expect_plain_totals(const std::string& text, const std::vector<RecodeId>& chain, bool siblings) {
  CondensedSample condensed;
  reference_condense_sample(bytes_of(text), condensed);
  Scaling scaling;
  const std::unique_ptr<Level[]> levels(new Level[chain.size() + 1]);
  prepare_start(condensed, scaling, levels[0]);
  ASSERT_EQ(totals_text(score_unchanged(condensed, levels[0])), totals_text(score_totals(bytes_of(text))));
  std::vector<RecodeId> path;
  for (std::size_t n = 0; n < chain.size(); ++n) {
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
      if (r != chain[n] && !siblings) continue;
      std::vector<RecodeId> candidate = path;
      candidate.push_back(r);
      const ScoreTotals totals = score_candidate(condensed, scaling, levels[n], r);
      const std::string recoded = test::recoded(text, candidate);
      ASSERT_EQ(totals_text(totals), totals_text(score_totals(bytes_of(recoded))))
          << "step " << n + 1 << ", table " << r;
      ASSERT_GE(levels[n].bound[r], totals.substrings) << "the bound, step " << n + 1 << ", table " << r;
      if (r == chain[n]) step_level(condensed, scaling, levels[n], r, levels[n + 1]);
    }
    path.push_back(chain[n]);
  }
}

TEST(Candidate, TotalsAreThoseOfThePlainScoreAlongRandomChains) {
  std::mt19937 random(303);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_plain_totals(test::random_sample(random), test::random_chain(random, 1 + round % 4),
                        round % 10 == 0);
    if (HasFatalFailure()) return;
  }
}

// The paths through the code that random samples reach least: a merge that makes the largest
// count and rescales every byte, a pattern letter that comes from a group of several bytes, and
// the same letter from two groups a step merges.
TEST(Candidate, TotalsWhereBytesMerge) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<RecodeId> chain;
  };
  const std::vector<Case> cases = {
      {"merged counts become the largest",
       std::string(40, '\xC9') + std::string(30, '\xF0') + std::string(20, '\xD9') + std::string(20, '\xF1') +
           "\xDB\xCB\xD0\xF8\xA3\xB3",
       {0, 3, 9}},
      {"merged bytes in words",
       " \xC9\xF0 \xD9\xF1 \xDB\xCB \xD0\xF8 \xA3\xB3 \xA1\xF3 \xA8\xB8 \x82\x84 ",
       {0, 5, 10, 2}},
      // alt->win sends 0xD0 and 0xF0 both to 0xA8, the CP866 и of " при": after it the letter
      // comes from two bytes, first from two groups, then from one group of both.
      {"a letter from two bytes", " \xD7\xA0\xD0 \xD7\xA0\xF0 \xD7\xA0\xD0\xA2\xA5\xE2 ", {2, 3, 8}},
      {"the empty sample", "", {4, 10}},
      {"no high byte", "abc d e ", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_plain_totals(c.text, c.chain, true);
  }
}

}  // namespace
}  // namespace ruskod::search
