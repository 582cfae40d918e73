// Reading, converting and writing one input file block by block.
#include "run/process_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "run/report.h"
#include "run/resume_record.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// A file rewritten in place is written back a group of blocks at a time, each group after the
// resume record that names it: one block at first, then as many as have been written back so
// far, up to this many. A write of the record costs about what converting a block does.
constexpr std::size_t GROUP_BLOCKS = 8;

[[noreturn]] void fail(const StreamSystem& streams, const std::string& message) {
  print_message(streams, message + "\n");
  throw RunError{STATUS_IO_ERROR};
}

// While a file is rewritten in place, a signal to stop is held until the
// file is whole again; letting go ends the program by that signal.
struct InterruptHold {
  const StreamSystem* streams = nullptr;

  void hold(const StreamSystem& system) {
    streams = &system;
    streams->hold_interrupts(streams->context, true);
  }
  bool held() const { return streams != nullptr; }
  void release() {
    if (streams == nullptr) return;
    const StreamSystem* const system = std::exchange(streams, nullptr);
    system->hold_interrupts(system->context, false);
  }
  ~InterruptHold() { release(); }
};

// True when the input may be read and its output written: an in-place file
// must be a regular file that no other run is rewriting; no input may be
// read from the file its output goes to, and no output may go to the file
// standard error writes to, however the names are spelled.
bool streams_allowed(const FileIdentity& input_identity, FileStream& in_place_file, const FileStream* own_output,
                     bool in_place, const RunOptions& options) {
  if (in_place) {
    return input_identity.regular && !same_regular_file(input_identity, options.error_identity) &&
           in_place_file.lock();
  }
  const FileIdentity output_identity = own_output != nullptr ? own_output->identify() : options.output_identity;
  if (same_regular_file(input_identity, output_identity)) return false;
  return own_output == nullptr || !same_regular_file(output_identity, options.error_identity);
}

// One file on its way: its streams, what is known of it, and its resume record.
struct FileJob {
  FileJob(const StreamSystem& system, RunOptions& run_options, FileBuffers& file_buffers, std::string name)
      : streams(system), options(run_options), buffers(file_buffers), shown(std::move(name)) {}

  const StreamSystem& streams;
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
  bool recording = false;       // in place: the resume record is kept as the file is written back
  bool record_on_file = false;  // ... and one is on the file now
  ResumeRecord record;
  std::size_t record_length = 0;

  std::uint8_t* block() const { return buffers.block.get(); }

  [[noreturn]] void fail_reading() const { fail(streams, "Error reading from input file " + shown); }

  // Another program cut the file short or made it longer while it was converted.
  [[noreturn]] void fail_changed() {
    if (record_on_file) input.remove_record();
    fail(streams, "ruskod: " + shown + " changed size while it was being converted");
  }

  // A failure once the file may be part converted: its message, then how far the file got, as
  // after a second signal, and the record says exactly that.
  [[noreturn]] void fail_converted(const std::string& message, std::uint64_t converted) {
    if (!interrupts.held()) fail(streams, message);
    print_message(streams, message + "\n");
    stop_at(converted);
    throw RunError{STATUS_IO_ERROR};
  }

  [[noreturn]] void fail_writing(std::uint64_t converted) {
    fail_converted("Error writing output to " + output_label, converted);
  }

  // Says how far the file got, and leaves the record saying the same.
  void stop_at(std::uint64_t converted) {
    print_message(streams, "ruskod: Interrupted: the first " + std::to_string(converted) + " bytes of " + shown +
                               " are converted, the rest is as it was\n");
    if (!record_on_file) return;
    if (converted == 0) {
      input.remove_record();
      return;
    }
    advance_check(record, converted);
    record.done = record.end = converted;
    record.pages.clear();
    format_record(record, record_length, buffers.record);
    input.write_record(buffers.record);
  }
};

// Has room for `blocks` blocks; memory is asked for only here, before a file's first byte is
// written back.
void reserve_blocks(FileBuffers& buffers, std::size_t blocks) {
  if (buffers.blocks >= blocks) return;
  // Left unset: each read fills the bytes that are then used.
  buffers.block.reset(new std::uint8_t[blocks * IO_BLOCK_SIZE]);
  buffers.blocks = blocks;
}

std::size_t blocks_for(std::uint64_t bytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>((bytes + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE, GROUP_BLOCKS));
}

// Reads [start, start + length) of a sized file into the start of the buffer, a block a read;
// the stream stands at `start`.
void read_range(FileJob& job, std::uint64_t length, std::uint64_t converted) {
  for (std::uint64_t got = 0; got < length;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length - got, IO_BLOCK_SIZE));
    const std::size_t n = job.input.read(job.block() + got, wanted);
    if (job.input.broken()) job.fail_converted("Error reading from input file " + job.shown, converted);
    if (n < wanted) job.fail_changed();
    got += n;
  }
  job.input.clear();
}

// The record on the file, when it fits the file: its chain composed into the recoder, and, in
// place, the pages it names read into the buffer and finished there. A record that does not fit
// is said to be unused and, in place, removed.
std::optional<ResumeRecord> find_record(FileJob& job, std::uint64_t& converted) {
  std::string text;
  const RecordRead read = job.input.read_record(text);
  if (read == RecordRead::NONE) return std::nullopt;
  std::optional<ResumeRecord> record;
  if (read == RecordRead::FOUND) record = parse_record(text);
  // No run names more pages than a group holds: a longer range is none of ours.
  bool fits = record && record->size == job.size && record->end - record->done <= GROUP_BLOCKS * IO_BLOCK_SIZE;
  bool moved = false;  // the stream no longer stands at the start
  if (fits) {
    ChunkRecoder& recoder = job.buffers.recoder;
    start_file(recoder);
    for (const RecodeId id : record->steps) compose_recoding(recoder.composite, id);
    reserve_blocks(job.buffers, std::max(blocks_for(job.size), blocks_for(record->end - record->done)));
    converted = record->done;
    if (record->checked) {
      moved = true;
      if (!job.input.seek(record->check_at)) job.fail_reading();
      read_range(job, 1, 0);
      fits = check_fits(*record, job.block()[0], recoder.composite);
    }
    if (fits && record->end > record->done) {
      const std::uint64_t length = record->end - record->done;
      moved = true;
      if (!job.input.seek(record->done)) job.fail_reading();
      read_range(job, length, 0);
      const std::optional<std::uint64_t> before =
          finish_pages(std::span(job.block(), static_cast<std::size_t>(length)), *record, recoder.composite);
      fits = before.has_value();
      if (fits) converted += *before;
    }
  }
  // Read again from the start when it is copied to a destination, or when it is not used; in
  // place the rewrite goes on from the pages just read.
  if (moved && !(fits && job.in_place) && !job.input.seek(0)) job.fail_reading();
  if (fits) return record;
  print_message(job.streams, "ruskod: " + job.shown + " has a resume record that does not fit it; it is not used\n");
  if (job.in_place) job.input.remove_record();
  return std::nullopt;
}

// The file size limit, found when first needed, is no bar to writing `bytes` more to a file
// that holds `before` bytes.
void check_size_limit(FileJob& job, std::uint64_t before, std::uint64_t bytes) {
  RunOptions& options = job.options;
  if (!options.size_limit) options.size_limit = job.streams.file_size_limit(job.streams.context);
  if (bytes <= *options.size_limit && before <= *options.size_limit - bytes) return;
  fail(job.streams, "ruskod: Error writing output to " + job.output_label + ": the file size limit (ulimit -f) is " +
                        std::to_string(*options.size_limit) + " bytes");
}

// Writes the record that names the group [start, start + length) of the buffer before any of
// it is written back; false when none can be kept and the one on the file cannot be taken off.
bool record_group(FileJob& job, std::uint64_t start, std::size_t length) {
  // What the record named before is written back whole by now.
  advance_check(job.record, start);
  job.record.done = start;
  job.record.end = start + length;
  job.record.pages.clear();
  note_witnesses(std::span(job.block(), length), start, job.buffers.recoder.composite, job.record.pages);
  format_record(job.record, job.record_length, job.buffers.record);
  if (job.input.write_record(job.buffers.record)) {
    job.record_on_file = true;
    return true;
  }
  // A file system that keeps no record, or has no room for one: on as without one.
  if (job.record_on_file && !job.input.remove_record()) return false;
  job.recording = job.record_on_file = false;
  return true;
}

// Makes room for the records of a file converted with `steps`, before its first byte is
// written back: rewriting a record then asks for no memory.
void prepare_record(FileJob& job, std::span<const RecodeId> steps) {
  job.record.size = job.size;
  job.record.steps.assign(steps.begin(), steps.end());
  job.record_length =
      record_length(steps.size(), static_cast<std::size_t>(std::min<std::uint64_t>(job.size, GROUP_BLOCKS * IO_BLOCK_SIZE)));
  job.buffers.record.reserve(job.record_length);
  job.record.pages.reserve(job.record_length);
}

// Rewrites the file in place from `position`, group by group; `resumed` when the pages that
// the record on the file names are in the buffer, finished. Returns what detection found.
Verdict rewrite_in_place(FileJob& job, std::uint64_t position, bool resumed, bool pages_read) {
  const StreamSystem& streams = job.streams;
  ChunkRecoder& recoder = job.buffers.recoder;
  FileStream& file = job.input;
  Verdict verdict = Verdict::CHAIN_FOUND;
  std::uint64_t blocks_written = 0;
  bool first_group = true;
  bool last = job.sized && position == job.size;
  while (!last) {
    const std::uint64_t start = position;
    std::size_t length = 0;
    if (pages_read) {
      length = static_cast<std::size_t>(job.record.end - job.record.done);
      last = job.record.end == job.size;
    } else {
      const std::size_t blocks =
          job.recording ? std::clamp<std::size_t>(static_cast<std::size_t>(blocks_written), 1, GROUP_BLOCKS) : 1;
      for (std::size_t b = 0; b < blocks && !last; ++b) {
        const std::size_t wanted =
            job.sized ? static_cast<std::size_t>(std::min<std::uint64_t>(job.size - start - length, IO_BLOCK_SIZE))
                      : IO_BLOCK_SIZE;
        const std::size_t n = file.read(job.block() + length, wanted);
        if (file.broken()) job.fail_converted("Error reading from input file " + job.shown, start);
        if (job.sized && n < wanted) job.fail_changed();
        length += n;
        if (file.at_end() || (job.sized && start + length == job.size)) {
          // This is the stream written next, and it must take the write.
          file.clear();
          last = true;
        }
      }
    }
    if (first_group) {
      if (!resumed) {
        // Detection looks at the first CHUNK_SIZE bytes of the first block.
        start_file(recoder);
        const Detection detection = detect_and_report(streams, job.shown, job.block(), length, job.options,
                                                      recoder.composite, &job.buffers.detect);
        verdict = detection.verdict;
        // A file that its chain leaves as it is is not written at all: no block of it is
        // allocated and its time of change stays.
        if (changes_nothing(recoder.composite)) return verdict;
        if (job.recording) prepare_record(job, chain_steps(detection));
      }
      if (job.sized) check_size_limit(job, 0, job.size);
    }
    if (job.recording && !pages_read && !record_group(job, start, length)) job.fail_writing(start);
    // From the first byte written back until the last, the file is part
    // converted: a signal to stop waits until it is whole.
    if (first_group) job.interrupts.hold(streams);
    // The whole group is converted: a NUL inside it ends only what detection looks at.
    if (!pages_read) {
      for (std::size_t at = 0; at < length; at += IO_BLOCK_SIZE) {
        recode_chunk(recoder, job.block() + at, std::min(length - at, IO_BLOCK_SIZE), blocks_written == 0 && at == 0);
      }
    }
    // Each group is written before the next is read, so a write that fails
    // shows before any more of the file is touched.
    for (std::size_t at = 0; at < length || length == 0; at += IO_BLOCK_SIZE) {
      const std::size_t n = std::min(length - at, IO_BLOCK_SIZE);
      // A file that another program has cut short meanwhile is not written past its new end.
      if (job.sized && file.identify().size != job.size) job.fail_changed();
      if (at == 0 && !file.seek(start)) job.fail_writing(start);
      if (!file.write(job.block() + at, n)) {
        // A write that got part of the way has moved the stream as far.
        std::uint64_t reached = start + at;
        if (!file.tell(reached)) reached = start + at;
        job.fail_writing(reached);
      }
      const bool group_end = at + n >= length;
      // After the last block there is nothing more to find out.
      if (last && group_end) break;
      if (group_end && !file.tell(position)) job.fail_writing(start + at + n);
      // A second signal to stop: the file is left with whole blocks converted,
      // and the user is told how far, so that the rest can be converted by hand.
      if (streams.interruptions(streams.context) >= 2) {
        job.stop_at(start + at + n);
        file.close();
        job.interrupts.release();
      }
      if (group_end) break;
    }
    // The next read starts where this write ended.
    if (!last && !file.seek(position)) job.fail_converted("Error reading from input file " + job.shown, position);
    blocks_written += (length + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE;
    first_group = false;
    pages_read = false;
  }
  // A file whose size changed on the way is not whole, whatever was written.
  if (job.sized && file.identify().size != job.size) job.fail_changed();
  // The file is whole: a record left on it would have a later run convert it again, so one that
  // cannot be taken off must at least say that nothing is left.
  if (job.record_on_file && !file.remove_record()) {
    advance_check(job.record, job.size);
    job.record.done = job.record.end = job.size;
    job.record.pages.clear();
    format_record(job.record, job.record_length, job.buffers.record);
    if (!file.write_record(job.buffers.record)) fail(streams, "Error writing output to " + job.output_label);
  }
  if (!file.close()) fail(streams, "Error writing output to " + job.output_label);
  job.interrupts.release();
  return verdict;
}

// Converts the input to the destination or standard output, block by block; a file whose
// conversion an interrupted run began in place comes out whole, and stays as it is.
Verdict convert_to_output(FileJob& job, const std::optional<ResumeRecord>& resume) {
  ChunkRecoder& recoder = job.buffers.recoder;
  FileStream& input = job.input;
  const bool to_destination = job.options.output.has_value();
  const bool limited = to_destination && job.options.output_identity.regular && job.sized;
  Verdict verdict = Verdict::CHAIN_FOUND;
  std::uint64_t position = 0;
  std::uint64_t remaining = job.size;
  bool first_block = true;
  bool last = false;
  if (resume && limited) check_size_limit(job, job.options.output_written, job.size);
  while (!last) {
    std::size_t wanted = job.sized && remaining < IO_BLOCK_SIZE ? static_cast<std::size_t>(remaining) : IO_BLOCK_SIZE;
    // Up to where the record says the file is converted, the bytes go as they are; the pages
    // it names are read whole and finished, and the rest converted as any file is.
    const bool before_done = resume && position < resume->done;
    const bool pages = resume && position == resume->done && resume->end > resume->done;
    if (before_done) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, resume->done - position));
    std::size_t n = 0;
    if (pages) {
      n = static_cast<std::size_t>(resume->end - resume->done);
      read_range(job, n, 0);
      if (!finish_pages(std::span(job.block(), n), *resume, recoder.composite)) job.fail_changed();
    } else {
      n = input.read(job.block(), wanted);
      if (input.broken()) job.fail_reading();
      if (job.sized && n < wanted) job.fail_changed();
    }
    if (job.sized) remaining -= n;
    if (input.at_end() || (job.sized && remaining == 0)) last = true;
    if (first_block && !resume) {
      // Detection looks at the first CHUNK_SIZE bytes of the first block.
      start_file(recoder);
      verdict = detect_and_report(job.streams, job.shown, job.block(), n, job.options, recoder.composite,
                                  &job.buffers.detect)
                    .verdict;
      if (limited) check_size_limit(job, job.options.output_written, job.size);
    }
    // The whole block is converted: a NUL inside it ends only what detection looks at.
    if (!before_done && !pages) recode_chunk(recoder, job.block(), n, first_block);
    first_block = false;
    for (std::size_t at = 0; at < n || n == 0; at += IO_BLOCK_SIZE) {
      const std::size_t piece = std::min(n - at, IO_BLOCK_SIZE);
      if (!job.output->write(job.block() + at, piece)) fail(job.streams, "Error writing output to " + job.output_label);
      if (at + piece >= n) break;
    }
    position += n;
    if (to_destination) job.options.output_written += n;
  }
  // Standard output, closed once a "-" without -o has written to it, must take what it was given.
  if (!job.own_output.close()) fail(job.streams, "Error writing output to " + job.output_label);
  return resume ? Verdict::CHAIN_FOUND : verdict;
}

}  // namespace

Verdict process_file(const StreamSystem& streams, std::string_view name_view, RunOptions& options,
                     FileBuffers& buffers) {
  const std::string name(name_view);
  const bool terminal = options.display.terminal;
  FileJob job{streams, options, buffers, shown_name(name, terminal)};
  const bool to_destination = options.output.has_value();
  job.output_label = to_destination ? shown_name(*options.output_name, terminal) : job.shown;
  if (name == "-") {
    job.input = standard_stream(streams, StandardStream::INPUT);
    if (!to_destination) job.own_output = standard_stream(streams, StandardStream::OUTPUT);
    job.output = to_destination ? &*options.output : &job.own_output;
  } else if (to_destination) {
    job.input = open_stream(streams, name, OpenMode::READ);
    job.output = &*options.output;
  } else {
    // One stream reads and rewrites the file; every read and write is
    // preceded by an explicit repositioning.
    job.input = open_stream(streams, name, OpenMode::UPDATE);
    job.output = &job.input;
    job.in_place = true;
    std::uint64_t start = 0;
    if (job.input.usable() && !(job.input.seek(0) && job.input.tell(start))) job.input.mark_broken();
  }
  const FileIdentity identity = job.input.identify();
  if (!job.input.usable() || !job.output->usable() ||
      !streams_allowed(identity, job.input, to_destination ? nullptr : &job.own_output, job.in_place, options)) {
    fail(streams, "ruskod: Error opening file " + job.shown);
  }
  job.sized = identity.regular && name != "-" && identity.size > 0;
  job.size = identity.size;

  // Only a file that one write cannot put back whole can be left part converted by a run that
  // was cut short, and so only such a file can have, or needs, a resume record.
  const bool recordable = job.sized && job.size > RECORD_PAGE;
  std::uint64_t converted = 0;
  const std::optional<ResumeRecord> resume = recordable ? find_record(job, converted) : std::nullopt;
  if (resume && !options.quiet) print_message(streams, resume_line(job.shown, converted, resume->steps));
  // Everything a file needs is had before its first byte is written back.
  reserve_blocks(buffers, job.in_place && recordable ? blocks_for(job.size) : 1);
  if (!job.in_place) return convert_to_output(job, resume);

  job.recording = recordable;
  if (!resume) return rewrite_in_place(job, 0, false, false);
  job.record = *resume;
  prepare_record(job, resume->steps);
  job.record_on_file = true;
  const bool pages_read = resume->end > resume->done;
  // The pages the record names were read last; with none, the rest starts where the record says.
  if (!pages_read && !job.input.seek(resume->done)) job.fail_reading();
  return rewrite_in_place(job, resume->done, true, pages_read);
}

}  // namespace ruskod
