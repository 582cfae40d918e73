// The search harness shared by the search tests.
#include "support/search_harness.h"

#include <gtest/gtest.h>

#include <span>

#include "reference/reference_search.h"
#include "run/report.h"
#include "support/sample_search.h"

namespace ruskod::test {
namespace {

// Runs the fast and the literal search on one sample and compares what they decide and trace. Both
// runners pass an observer whose context is the outcome's own trace vector, and each call of the
// observer appends one line to it, so the lines keep the order in which they were reported. The
// comparison checks the decisions first and the traces last.
void record_line(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  std::string line = scored_line(path, totals);
  line.pop_back();
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

}  // namespace

SearchOutcome run_search(const std::uint8_t* sample, int max_depth, bool traced, SearchBuffers* buffers) {
  SearchOutcome outcome;
  const SearchObserver observer{record_line, &outcome.trace};
  // Without tracing the search gets no observer, and the trace stays empty.
  outcome.state = search_sample(sample, max_depth, traced ? &observer : nullptr, buffers);
  return outcome;
}

SearchOutcome run_reference_search(const std::uint8_t* sample, int max_depth, bool traced,
                                   std::optional<Score> score_to_beat) {
  SearchOutcome outcome;
  const SearchObserver observer{record_line, &outcome.trace};
  outcome.state = reference_search_recodings(sample, max_depth, traced ? &observer : nullptr, score_to_beat);
  return outcome;
}

void expect_same_as_reference(const std::uint8_t* sample, int max_depth, bool traced,
                              SearchBuffers* buffers) {
  const SearchOutcome fast = run_search(sample, max_depth, traced, buffers);
  const SearchOutcome plain = run_reference_search(sample, max_depth, traced);
  EXPECT_EQ(fast.state.best_score, plain.state.best_score);
  for (int k = 0; k < MAX_DEPTH_LIMIT + 2; ++k) {
    EXPECT_EQ(fast.state.best[k], plain.state.best[k]) << "entry " << k;
    // Entries after the terminator are not part of the chain and may differ. Entry 0 comes before
    // the first step, so its value never ends the comparison.
    if (plain.state.best[k] == END_OF_SEQUENCE && k > 0) break;
  }
  EXPECT_EQ(fast.state.unchanged_score, plain.state.unchanged_score);
  // The fast search keeps the best of a length only where it beats the untouched sample by more
  // than STEP_MARGIN a step; the literal one keeps it whatever its value.
  for (int length = 1; length <= max_depth; ++length) {
    SCOPED_TRACE(::testing::Message() << "chains of length " << length);
    const RecodeSequence& fast_chain = fast.state.best_of_length[length];
    const RecodeSequence& plain_chain = plain.state.best_of_length[length];
    // A chain of length 3 has to gain more than 3 * STEP_MARGIN; a gain of exactly that much still
    // counts as none, and the fast search must then show an empty chain.
    if (plain.state.score_of_length[length] <= plain.state.unchanged_score + STEP_MARGIN * length) {
      EXPECT_EQ(fast_chain[1], END_OF_SEQUENCE);
      continue;
    }
    EXPECT_EQ(fast.state.score_of_length[length], plain.state.score_of_length[length]);
    // Covers entry 0, the steps and the terminator: for length 2, entries 0 to 3.
    for (int k = 0; k <= length + 1; ++k) EXPECT_EQ(fast_chain[k], plain_chain[k]) << "entry " << k;
  }
  // Stops here on a difference, since the loop below indexes both traces by the size of one.
  ASSERT_EQ(fast.trace.size(), plain.trace.size());
  // The first line that differs rather than two huge lists.
  for (std::size_t i = 0; i < plain.trace.size(); ++i) {
    ASSERT_EQ(fast.trace[i], plain.trace[i]) << "trace line " << i;
  }
}

}  // namespace ruskod::test
