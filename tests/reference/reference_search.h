// The plain search: every candidate recodes the whole sample and rescans it.
// Kept as the reference that the fast search must agree with, answer for answer.
#pragma once

#include <cstdint>
#include <optional>

#include "detect/search/search.h"

namespace ruskod {

// Same contract as search_recodings, but for the best of each length: here the first-visited
// chain of the highest value among all chains of that length, whatever its value.
SearchState reference_search_recodings(const std::uint8_t* sample, int max_depth,
                                       const SearchObserver* observer = nullptr,
                                       std::optional<Score> score_to_beat = std::nullopt);

}  // namespace ruskod
