// One candidate's totals, from the condensed sample and the groups of the level it steps from.
//
// The frequency term comes from the groups' counts, the one-letter term from the groups that
// stand alone, and the substrings from the word table; the totals are exactly those of the plain
// score of the sample recoded by the candidate's chain (score_totals in
// tests/reference/plain_score.cpp; score_data.h sets the score out).
#pragma once

#include <cassert>

#include "detect/search/condensed_sample.h"
#include "detect/search/groups.h"
#include "detect/search/score_data.h"
#include "recode/recode.h"

namespace ruskod {
namespace search {

// The totals of the candidate that takes one step with recoding `r` from `parent`.
ScoreTotals score_candidate(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                            RecodeId r);

// Whether the candidate that takes one step with recoding `r` from `parent` scores above `floor`
// (its last total); `totals` gets its totals when it does. Most candidates of a deep search fall
// far short of the best so far, and the bound of the level shows it with one comparison.
bool score_exactly_above(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                         RecodeId r, Score floor, ScoreTotals& totals);

// The same with `substrings_most` the most that the candidate's substrings can add, which a bound
// found for it tells: the bound less its frequency bound and its one-letter term.
bool score_exactly_above(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                         RecodeId r, Score floor, Score substrings_most, ScoreTotals& totals);

inline bool score_above(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                        RecodeId r, Score floor, ScoreTotals& totals) {
  assert(parent.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  return parent.bound[r] > floor && score_exactly_above(condensed, scaling, parent, r, floor, totals);
}

// The totals of the untouched sample, from the level `start` that prepare_start set up.
ScoreTotals score_unchanged(const CondensedSample& condensed, const Level& start);

}  // namespace search
}  // namespace ruskod
