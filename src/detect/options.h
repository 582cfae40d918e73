// The run's options that detection reads.
#pragma once

namespace ruskod {

inline constexpr int DEFAULT_DEPTH = 2;
inline constexpr int MAX_DEPTH_LIMIT = 10;

struct DetectOptions {
  bool verbose = false;  // print the trace of the search
  bool quiet = false;    // print no per-file report line
  int max_depth = DEFAULT_DEPTH;  // longest chain tried, 1..MAX_DEPTH_LIMIT
};

}  // namespace ruskod
