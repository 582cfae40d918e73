// The search for the chain of recodings that makes the sample read best.
#pragma once

#include <array>

#include "detect/options.h"
#include "detect/sample.h"
#include "detect/score.h"
#include "recode/recode.h"

namespace ruskod {

// A sequence of recodings is penalised by LEVEL_PENALTY x (its length + 1).
inline constexpr Score LEVEL_PENALTY = 20;

// Recoding ids closed by END_OF_SEQUENCE; entry 0 is always END_OF_SEQUENCE.
using RecodeSequence = std::array<RecodeId, MAX_DEPTH_LIMIT + 2>;

// The search's state for one file: the path being tried, the best chain so
// far and the score it has to beat.
struct SearchState {
  std::array<RecodeId, MAX_DEPTH_LIMIT + 1> current{};
  RecodeSequence best{};
  Score best_score = 0;
};

// Sets `state` up for a new file whose untouched sample scores `baseline`.
void start_search(SearchState& state, Score baseline);

// Tries every chain of up to options.max_depth recodings that extends the
// `depth` steps already applied to `sample`, recording a better one in `state`.
// The sample is back in its starting state on return.
void search_recodings(TextSample& sample, int depth, SearchState& state, const DetectOptions& options);

// Scores the untouched `sample` (printing its "weight:" line when verbose), sets
// `state` up with it as the score to beat and searches every chain up to
// options.max_depth: the same answers as start_search with score_text of the
// sample followed by search_recodings from depth 0.
void find_recodings(const TextSample& sample, SearchState& state, const DetectOptions& options);

}  // namespace ruskod
