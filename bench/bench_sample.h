// The samples the search benchmarks measure: a full 5120-character sample of generated KOI8-R
// prose, and that of a real text.
#pragma once

#include "detect/sample.h"

namespace ruskod::bench {

TextSample full_sample();

// The sample of a real text, as detection takes it: the first CHUNK_SIZE bytes of
// bench/data/diary.koi8-r.txt, a KOI8-R text of our own prose (the diary of tests/data).
TextSample real_sample();

// Candidates of a search of `depth`: 12 x 11^(j-1) of each length j up to it.
long candidates_up_to(int depth);

}  // namespace ruskod::bench
