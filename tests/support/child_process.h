// Running the built ruskod as a child process with chosen standard streams.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ruskod::test {

// Whether this build runs under the address sanitizer, which reserves far
// more address space than any memory limit that could fail an allocation.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

// How a child process is started: its directory, arguments, and the
// descriptors it gets as its standard streams (-1 leaves that stream closed).
struct Child {
  std::filesystem::path directory;
  std::vector<std::string> arguments;
  std::string program = RUSKOD_BINARY;
  int in = -1;
  int out = -1;
  int err = -1;
  bool ignore_sigpipe = false;
};

// Starts `child` and returns its process id.
pid_t start(const Child& child);

// The wait status of `pid`, or none after killing it when it has not ended
// within `seconds`.
std::optional<int> wait_for(pid_t pid, int seconds);

// Opens `path` with `flags` (close-on-exec added, 0600 for a new file); throws on failure.
int open_file(const std::filesystem::path& path, int flags);

// The outcome of a run of ruskod in `dir` whose standard error goes to the file "err".
struct Ended {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string standard_error;
};

// Runs `child` in `dir` with its standard error on the file "err" there.
Ended run_child(Child child, const ScratchDir& dir);

// Runs the shell `command` in `dir` with ruskod as $R, its file size bounded
// so that a run that keeps writing stops at 1 MB, and returns the exit status
// the command leaves in the file "status".
std::string run_bounded(const ScratchDir& dir, const std::string& command);

}  // namespace ruskod::test
