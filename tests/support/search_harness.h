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
  std::vector<std::string> trace;  // the trace lines as -v prints them, newlines dropped; the untouched sample's first
  SearchState state;
};

using SearchFunction = SearchState (*)(const std::uint8_t*, int, const SearchObserver*, std::optional<Score>);

// Runs `search` on the NUL-terminated `sample`, collecting the trace when `traced`.
SearchOutcome run_search(SearchFunction search, const std::uint8_t* sample, int max_depth, bool traced = true,
                         std::optional<Score> score_to_beat = std::nullopt);

// Expects the fast search to agree with the literal one on `sample`: the same
// chain, the same best score and, when `traced`, the same trace line for line.
void expect_same_as_reference(const std::uint8_t* sample, int max_depth, bool traced,
                              std::optional<Score> score_to_beat = std::nullopt);

}  // namespace ruskod::test
