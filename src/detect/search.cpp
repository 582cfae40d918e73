// Exhaustive depth-first search over chains of recodings.
#include "detect/search.h"

#include <string>
#include <vector>

namespace ruskod {
namespace {

std::string trying_line(const SearchState& state, int level, const ScoreTotals& totals) {
  std::string line = "Trying: ";
  for (int j = 1; j <= level; ++j) {
    line += recode_name(state.current[j]);
    line += ", ";
  }
  line += weight_line(totals);
  return line;
}

}  // namespace

void start_search(SearchState& state, Score baseline) {
  state.best[0] = END_OF_SEQUENCE;
  state.best[1] = END_OF_SEQUENCE;
  state.current[0] = END_OF_SEQUENCE;
  state.best_score = baseline;
}

void search_recodings(TextSample& sample, int depth, SearchState& state, const DetectOptions& options) {
  const int level = depth + 1;
  if (level > options.max_depth) return;
  const std::vector<std::uint8_t> kept = sample.bytes;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    // Never undo the step just taken; at level 1 the inverse of END_OF_SEQUENCE
    // is 12, which is no recoding of the loop.
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    recode_in_place(sample.text(), recode_table(r));
    const ScoreTotals totals = score_totals(sample.text());
    if (options.verbose) print_trace(trying_line(state, level, totals));
    const Score candidate = totals.substrings - LEVEL_PENALTY * (level + 1);
    if (candidate > state.best_score) {
      state.best_score = candidate;
      for (int j = 0; j <= level; ++j) state.best[j] = state.current[j];
      state.best[level + 1] = END_OF_SEQUENCE;
    }
    search_recodings(sample, level, state, options);
    sample.bytes = kept;
  }
}

}  // namespace ruskod
