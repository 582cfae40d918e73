// How the fuzz targets report a broken invariant.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ruskod {

// Standard error as it was when the target started: run.sh discards the
// program's own standard error with -close_fd_mask, which would swallow the
// target's messages too.
inline int& report_descriptor() {
  static int descriptor = 2;
  return descriptor;
}

// Keeps standard error for reports; call from LLVMFuzzerInitialize, which
// libFuzzer runs before it closes the standard streams.
inline void keep_report_stream() {
  const int descriptor = dup(2);
  if (descriptor >= 0) report_descriptor() = descriptor;
}

// Stops the run, as a crash that libFuzzer records, when `condition` fails.
inline void check(bool condition, const char* target, const char* what) {
  if (condition) return;
  dprintf(report_descriptor(), "%s: %s\n", target, what);
  std::abort();
}

}  // namespace ruskod
