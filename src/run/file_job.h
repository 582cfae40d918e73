// One file on its way through the run: its streams, what is known of it, the hold on the signals
// while it is part converted, and the plain failures that end it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "detect/detect.h"
#include "run/file_buffers.h"
#include "run/file_stream.h"
#include "run/options.h"
#include "run/system.h"

namespace ruskod {

// Prints `message`, a whole line, and ends the file, and the run, with an I/O failure.
[[noreturn]] void fail(const System& system, const std::string& message);

// While a file is rewritten in place, a signal to stop is held until the file is whole again;
// letting go ends the program by that signal, if one came.
class InterruptHold {
 public:
  InterruptHold() = default;
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  ~InterruptHold() { release(); }

  void hold(Process& process);
  bool held() const { return process_ != nullptr; }
  void release();

 private:
  Process* process_ = nullptr;
};

// One file on its way: its streams and what is known of it.
struct FileJob {
  FileJob(const System& run_system, RunOptions& run_options, FileBuffers& file_buffers, std::string name)
      : system(run_system), options(run_options), buffers(file_buffers), shown(std::move(name)) {}

  const System& system;
  RunOptions& options;
  FileBuffers& buffers;
  std::string shown;         // the name as the messages show it
  std::string output_label;  // the -o name, or the file rewritten in place, as shown
  InterruptHold interrupts;  // declared before the streams, so that they close before it lets go
  FileStream input;
  FileStream own_output;  // standard output for "-" without -o
  FileStream* output = nullptr;
  bool in_place = false;
  // A named regular file is read up to the size it has now, and no further
  // read is made only to find its end; other inputs, and a regular file that
  // says it is empty (as /proc's do), are read until a read comes back short.
  bool sized = false;
  std::uint64_t size = 0;

  std::uint8_t* block() const { return buffers.block.get(); }

  [[noreturn]] void fail_reading() const;
  // Another program cut the file short or made it longer while it was read.
  [[noreturn]] void fail_changed() const;
};

// Reads `length` bytes of a sized file into the start of the buffer, a block a read: from where
// the stream stands, or from `offset` when given, which leaves the stream where it stands.
void read_range(FileJob& job, std::size_t length, std::optional<std::uint64_t> offset);

// The file size limit, found when first needed, is no bar to writing `bytes` more to a file
// that holds `before` bytes; ends the file with a message when it is.
void check_size_limit(FileJob& job, std::uint64_t before, std::uint64_t bytes);

// Chooses the chain of the file from the first `length` bytes of the buffer (detection looks at
// the first CHUNK_SIZE of them), reports it, and composes it into the recoder, whose file starts.
Detection detect_first_block(FileJob& job, std::size_t length);

}  // namespace ruskod
