// The run's options, its exit statuses and the failure that carries one.
#pragma once

#include <optional>
#include <string>

#include "detect/detect.h"
#include "run/file_stream.h"

namespace ruskod {

enum ExitStatus : int {
  STATUS_OK = 0,
  STATUS_IO_ERROR = 8,
  STATUS_USAGE = 10,
  STATUS_UNEXPECTED = 99,
};

// Raised for a usage or I/O failure and caught only at the top of the run;
// the message of an I/O failure has been printed where it was found.
struct RunError {
  ExitStatus status;
};

struct RunOptions {
  bool verbose = false;           // -v: trace the detection of each file
  bool quiet = false;             // -q: no per-file report line
  int max_depth = DEFAULT_DEPTH;  // -n: longest chain tried, 1..MAX_DEPTH_LIMIT
  std::optional<std::string> output_name;  // the -o name; "-" is standard output
  std::optional<FileStream> output;        // the -o destination, shared by later inputs
  FileIdentity output_identity;            // ... and what it is
  FileIdentity error_identity;             // what standard error is, found once for the run
};

}  // namespace ruskod
