// One candidate's totals, from the sample's profile and the groups of the level it steps from.
//
// The frequency term comes from the groups' counts, the one-letter term from the groups that
// stand alone, and the substrings from the word table; the totals are exactly those of
// score_totals on the sample recoded by the candidate's chain.
#pragma once

#include "detect/search/groups.h"
#include "detect/search/profile.h"
#include "detect/search/score_data.h"
#include "recode/recode.h"

namespace ruskod::search {

// The totals of the candidate that takes one step with recoding `r` from `parent`; `step` gets
// what the step does to the parent's groups, for filling the level after it.
ScoreTotals score_candidate(const SampleProfile& profile, const Scaling& scaling, const Level& parent,
                            RecodeId r, Step& step);

// Whether the candidate that takes one step with recoding `r` from `parent` scores above `floor`
// (its last total); `totals` gets its totals when it does. A candidate with no extensions to
// follow is scored so: most fall short of the best so far, which a bound on the frequency term
// shows after a few groups, and are never scored in full.
bool score_above(const SampleProfile& profile, const Scaling& scaling, const Level& parent, RecodeId r,
                 Score floor, ScoreTotals& totals);

// The totals of the untouched sample, from the level `start` that prepare_start set up.
ScoreTotals score_unchanged(const SampleProfile& profile, const Level& start);

}  // namespace ruskod::search
