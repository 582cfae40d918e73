// The run's options, its exit statuses and the failure that carries one.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What the run shows of itself on a terminal, found once for the run: names
// with their control characters escaped, and a progress line with the count
// of the files.
struct RunDisplay {
  bool terminal = false;         // standard error is a terminal
  std::size_t input_count = 0;   // the input files the command line names
  std::size_t input_number = 0;  // the one being processed, counted from 1
  std::uint64_t started = 0;     // when the run began, by the process's clock
};

struct RunOptions {
  bool verbose = false;                     // -v: trace the detection of each file
  bool quiet = false;                       // -q: no per-file report line
  int max_depth = DEFAULT_DEPTH;            // -n: longest chain tried, 1..MAX_DEPTH_LIMIT
  bool utf8 = false;                        // -u: write as UTF-8 by the meaning of each byte
  std::optional<std::string> output_name;   // the -o name; "-" is standard output
  std::optional<FileStream> output;         // the -o destination, shared by later inputs
  FileIdentity output_identity;             // ... and what it is
  std::uint64_t output_written = 0;         // ... and how many bytes have gone to it
  FileIdentity error_identity;              // what standard error is, found once for the run
  std::optional<std::uint64_t> size_limit;  // the file size limit, found when first needed
  bool told_no_records = false;             // a file system that keeps no resume record was warned of
  RunDisplay display;
};

}  // namespace ruskod
