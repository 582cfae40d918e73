// One file on its way through the run: its streams, what is known of it, its resume record, the
// hold on the signals while it is part converted, and the failures that end it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "detect/detect.h"
#include "run/file_stream.h"
#include "run/options.h"
#include "run/process_file.h"
#include "run/resume_record.h"
#include "run/system.h"

namespace ruskod {

// A file rewritten in place is written back a group of blocks at a time, each group after the
// resume record that names it: one block at first, then as many as have been written back so
// far, up to this many. A write of the record costs about what converting a block does.
inline constexpr std::size_t GROUP_BLOCKS = 8;

// Prints `message` and ends the file, and the run, with an I/O failure.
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

// One file on its way: its streams, what is known of it, and its resume record.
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
  bool recording = false;                   // in place: the resume record is kept as the file is written back
  std::size_t group_blocks = GROUP_BLOCKS;  // ... in groups of no more blocks than this
  bool record_on_file = false;              // ... and one is on the file now
  ResumeRecord record;
  std::size_t record_length = 0;
  // The first byte from here on that the conversion changes, as the last look for it found it
  // (none: there is none up to the end), so that a stretch of ASCII is read once.
  std::optional<std::uint64_t> after_from;
  std::optional<Witness> after_found;

  std::uint8_t* block() const { return buffers.block.get(); }

  [[noreturn]] void fail_reading() const;
  // Another program cut the file short or made it longer while it was converted: once the
  // rewrite has begun, with its first `converted` bytes converted, that is said too, and the
  // record says so on the file as it now is.
  [[noreturn]] void fail_changed(std::uint64_t converted = 0);
  // A failure once the file may be part converted: its message, then how far the file got, as
  // after a second signal, and the record says exactly that; `begun`: the rewrite counts as
  // begun even before the signals are held.
  [[noreturn]] void fail_converted(const std::string& message, std::uint64_t converted, bool begun = false);
  [[noreturn]] void fail_writing(std::uint64_t converted);
  // A second signal to stop while the file is rewritten: the file is left with its first
  // `converted` bytes converted, the user is told how far, so that the rest can be converted by
  // hand, and the program ends by the signal.
  [[noreturn]] void end_interrupted(std::uint64_t converted);
  // Says how far the file got, and leaves the record saying the same, in `state`.
  void stop_at(std::uint64_t converted, RecordState state = RecordState::RESUMABLE);
};

// Has room for `blocks` blocks; memory is asked for only here, before a file's first byte is
// written back.
void reserve_blocks(FileBuffers& buffers, std::size_t blocks);

// The blocks that `bytes` bytes take, no more than a group.
std::size_t blocks_for(std::uint64_t bytes);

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
