// A sample searched as detection searches it: condensed first, then searched.
#pragma once

#include <cstdint>

#include "detect/search/search.h"

namespace ruskod::test {

// The search of the NUL-terminated `sample` (as extract_sample collects it), condensed into
// `buffers`, or into buffers of its own when none are given.
SearchState search_sample(const std::uint8_t* sample, int max_depth, const SearchObserver* observer = nullptr,
                          SearchBuffers* buffers = nullptr);

}  // namespace ruskod::test
