// The plain condenser of a sample, kept as the oracle of the one the search runs.
#pragma once

#include <cstdint>

#include "detect/search/condensed_sample.h"

namespace ruskod::search {

// Condenses the NUL-terminated `text`, a sample as extract_sample extracts it, into `condensed`,
// reading the sample itself; its buffers are kept from one sample to the next.
void reference_condense_sample(const std::uint8_t* text, CondensedSample& condensed);

}  // namespace ruskod::search
