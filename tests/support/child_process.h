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

// Starts ruskod with `arguments` in `dir`, standard input on /dev/null and standard error on the
// file "err" there, without waiting for it; its pid.
pid_t start_in(const ScratchDir& dir, const std::vector<std::string>& arguments);

// A pseudo-terminal of `columns` columns that passes bytes as they are (no line-end
// translation), for a child's standard error.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's end to hand a child; close it once the child has it.
  int child_end() const { return child_; }
  void close_child_end();
  // Everything written so far, having waited up to `seconds` for `text` to be among it.
  const std::string& read_until(const std::string& text, int seconds);
  // Everything written, once every writer has let the terminal go.
  const std::string& read_all();

 private:
  // Reads what is there within `milliseconds`; false once no writer is left.
  bool read_some(int milliseconds);

  int master_ = -1;
  int child_ = -1;
  std::string written_;
};

// Runs the shell `command` in `dir` with ruskod as $R, its file size bounded
// so that a run that keeps writing stops at 1 MB, and returns the exit status
// the command leaves in the file "status".
std::string run_bounded(const ScratchDir& dir, const std::string& command);

}  // namespace ruskod::test
