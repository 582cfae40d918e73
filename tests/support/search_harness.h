// Running a search with its trace collected, and the fast search held to the literal one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "detect/search/search.h"

namespace ruskod::test {

// What one search decides and traces.
struct SearchOutcome {
  std::vector<std::string>
      trace;  // the trace lines as -v prints them, newlines dropped; the untouched sample's first
  SearchState state;
};

// The search the program runs on the NUL-terminated `sample`, condensed first into `buffers` (fresh
// ones when none are given), with the trace collected when `traced`.
SearchOutcome run_search(const std::uint8_t* sample, int max_depth, bool traced = true,
                         SearchBuffers* buffers = nullptr);

// The literal search on the same sample, against `score_to_beat` when one is given.
SearchOutcome run_reference_search(const std::uint8_t* sample, int max_depth, bool traced = true,
                                   std::optional<Score> score_to_beat = std::nullopt);

// Expects the fast search (in `buffers`, when given) to agree with the literal one on `sample`: the
// same chain and best score, the same best of each length where one beats the untouched sample by
// more than STEP_MARGIN a step, and, when `traced`, the same trace line for line.
void expect_same_as_reference(const std::uint8_t* sample, int max_depth, bool traced,
                              SearchBuffers* buffers = nullptr);

}  // namespace ruskod::test
