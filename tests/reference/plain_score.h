// The plain score of a text against the profile of Russian in CP866: the oracle the search is held to.
#pragma once

#include <cstdint>

#include "detect/search/score_data.h"

namespace ruskod {

// The three running totals of the NUL-terminated `text`; higher means more
// like Russian in CP866.
ScoreTotals score_totals(const std::uint8_t* text);

// The score of the NUL-terminated `text`: the last of its totals.
Score score_text(const std::uint8_t* text);

}  // namespace ruskod
