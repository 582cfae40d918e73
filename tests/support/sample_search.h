// A sample taken and searched as detection takes and searches it: condensed first, then searched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "detect/sample.h"
#include "detect/search/search.h"

namespace ruskod::test {

// The sample of the first `length` bytes of `text`, up to the first NUL among them, as
// detection takes it; none when they hold no high byte before it.
std::optional<TextSample> extract_sample(const std::uint8_t* text, std::size_t length);

// The search of the NUL-terminated `sample` (as extract_sample collects it), condensed into
// `buffers`, or into buffers of its own when none are given.
SearchState search_sample(const std::uint8_t* sample, int max_depth, const SearchObserver* observer = nullptr,
                          SearchBuffers* buffers = nullptr);

}  // namespace ruskod::test
