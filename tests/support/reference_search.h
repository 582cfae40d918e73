// The plain search: every candidate recodes the whole sample and rescans it.
// Kept as the reference that the fast search must agree with, answer for answer.
#pragma once

#include "detect/options.h"
#include "detect/sample.h"
#include "detect/search.h"

namespace ruskod {

// Same contract as search_recodings.
void reference_search_recodings(TextSample& sample, int depth, SearchState& state,
                                const DetectOptions& options);

}  // namespace ruskod
