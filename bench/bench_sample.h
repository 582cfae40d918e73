// The sample every search benchmark measures: a full 5120-character sample of KOI8-R prose.
#pragma once

#include "detect/sample.h"

namespace ruskod::bench {

TextSample full_sample();

// Candidates of a search of `depth`: 12 x 11^(j-1) of each length j up to it.
long candidates_up_to(int depth);

}  // namespace ruskod::bench
