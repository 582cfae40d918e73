// The plain, literal search used as the reference in tests, fuzzing and benchmarks.
#include "support/reference_search.h"

#include <string>
#include <vector>

namespace ruskod {

// Walks all chains depth first: each call tries every recoding as step depth + 1, scores the whole
// recoded sample, then recurses from those bytes. The first step is checked against
// `state.current[0]`, which is not written here, so the caller must have set it.
void reference_search_recodings(TextSample& sample, int depth, SearchState& state,
                                const DetectOptions& options) {
  const int level = depth + 1;
  if (level > options.max_depth) return;
  const std::vector<std::uint8_t> kept = sample.bytes;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    recode_in_place(sample.text(), recode_table(r));
    const ScoreTotals totals = score_totals(sample.text());
    if (options.verbose) {
      std::string line = "Trying: ";
      for (int j = 1; j <= level; ++j) {
        line += recode_name(state.current[j]);
        line += ", ";
      }
      print_trace(line + weight_line(totals));
    }
    // A chain pays for level + 1 entries, so one more step must raise `substrings` by more than
    // LEVEL_PENALTY to win. On a tie the chain found first stays.
    const Score candidate = totals.substrings - LEVEL_PENALTY * (level + 1);
    if (candidate > state.best_score) {
      state.best_score = candidate;
      for (int j = 0; j <= level; ++j) state.best[j] = state.current[j];
      state.best[level + 1] = END_OF_SEQUENCE;
    }
    reference_search_recodings(sample, level, state, options);
    // The deeper call has already put back the bytes it was given; this undoes the present step,
    // so that the next recoding starts from the parent's text.
    sample.bytes = kept;
  }
}

}  // namespace ruskod
