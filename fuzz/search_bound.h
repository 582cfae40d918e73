// How deep the fuzz targets let a search go on a sample of a given length.
#pragma once

#include <algorithm>
#include <cstddef>

namespace ruskod {

// Every candidate of the search rescans the whole sample, fourteen memcmp
// scans among them, and the sanitizers and the fuzzer intercept every memcmp:
// a depth-3 search of a full 5122-character sample takes tens of seconds.
// Bounding the depth by the length keeps one input near 100 ms at most,
// while long samples are still searched at depth 1.
inline int bounded_depth(int requested, std::size_t sample_length) {
  const int deepest = sample_length <= 48 ? 3 : sample_length <= 512 ? 2 : 1;
  return std::min(requested, deepest);
}

}  // namespace ruskod
