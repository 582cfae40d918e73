// The plain, literal search used as the reference in tests, fuzzing and benchmarks.
#include "reference/reference_search.h"

#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "reference/plain_recode.h"
#include "reference/plain_score.h"

namespace ruskod {
namespace {

// Tries every extension of the path current[1..depth] of `state`, with
// `sample` recoded by that path; leaves the sample as it found it.
void walk(std::vector<std::uint8_t>& sample, int depth, int max_depth, const SearchObserver* observer,
          SearchState& state) {
  const int level = depth + 1;
  if (level > max_depth) return;
  const std::vector<std::uint8_t> kept = sample;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    // Skips the step that would undo the one before it; at level 1 that slot holds
    // END_OF_SEQUENCE, since no recoding comes earlier.
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    recode_in_place(sample.data(), recode_table(r));
    const ScoreTotals totals = score_totals(sample.data());
    if (observer != nullptr)
      observer->scored(observer->context, std::span<const RecodeId>(&state.current[1], level), totals);
    // The penalty grows with the chain: one step pays 2 × LEVEL_PENALTY, two steps pay 3, while
    // the unchanged text pays none.
    const Score candidate = totals.substrings - LEVEL_PENALTY * (level + 1);
    // Strictly greater, so of equal candidates the first visited stays.
    if (candidate > state.best_score) {
      state.best_score = candidate;
      // Slot 0 carries the END_OF_SEQUENCE marker; the steps themselves start at index 1.
      for (int j = 0; j <= level; ++j) state.best[j] = state.current[j];
      state.best[level + 1] = END_OF_SEQUENCE;
    }
    // Kept apart from best_score: a chain can lead its own length without beating the text as it
    // stands.
    if (candidate > state.score_of_length[level]) {
      state.score_of_length[level] = candidate;
      for (int j = 0; j <= level; ++j) state.best_of_length[level][j] = state.current[j];
      state.best_of_length[level][level + 1] = END_OF_SEQUENCE;
    }
    walk(sample, level, max_depth, observer, state);
    // The next recoding must start from the parent's text, not from this child's.
    sample = kept;
  }
}

}  // namespace

SearchState reference_search_recodings(const std::uint8_t* sample, int max_depth,
                                       const SearchObserver* observer, std::optional<Score> score_to_beat) {
  // The extra byte copies the terminating NUL, where both recoding and scoring stop.
  std::vector<std::uint8_t> text(sample, sample + std::strlen(reinterpret_cast<const char*>(sample)) + 1);
  const ScoreTotals baseline = score_totals(text.data());
  if (observer != nullptr) observer->scored(observer->context, {}, baseline);
  SearchState state;
  state.best[0] = END_OF_SEQUENCE;
  state.best[1] = END_OF_SEQUENCE;
  state.current[0] = END_OF_SEQUENCE;
  // A given score replaces only the threshold; unchanged_score remains the baseline. If nothing
  // exceeds the threshold, best stays the empty chain.
  state.best_score = score_to_beat.value_or(baseline.substrings);
  state.unchanged_score = baseline.substrings;
  for (int length = 0; length <= MAX_DEPTH_LIMIT; ++length) {
    state.best_of_length[length][0] = END_OF_SEQUENCE;
    state.best_of_length[length][1] = END_OF_SEQUENCE;
    // The lowest value lets the first chain of a length in, however poor.
    state.score_of_length[length] = std::numeric_limits<Score>::min();
  }
  walk(text, 0, max_depth, observer, state);
  return state;
}

}  // namespace ruskod
