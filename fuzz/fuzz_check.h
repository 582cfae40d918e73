// How the fuzz targets report a broken invariant.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace ruskod {

// Stops the run, as a crash that libFuzzer records with its input, when
// `condition` fails. No target lets the program write to the standard
// streams, so the message reaches the log.
inline void check(bool condition, const char* target, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

}  // namespace ruskod
