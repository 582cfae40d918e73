// The in-place rewrite: a group of blocks read, recorded, converted and written back over itself,
// one group after another.
#include "run/rewrite_in_place.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "run/file_record.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// A group of blocks of the file, in the buffer.
struct Group {
  std::uint64_t start = 0;
  std::size_t length = 0;
  bool last = false;  // the file ends with it
};

// Reads the group from `start`: one block, or, while the record is kept, as many blocks as
// have been written back so far, up to the job's group; no more than a sized file holds.
Group read_group(FileJob& job, std::uint64_t start, std::uint64_t blocks_written) {
  FileStream& file = job.input;
  const std::size_t blocks =
      job.recording ? static_cast<std::size_t>(std::clamp<std::uint64_t>(blocks_written, 1, job.group_blocks))
                    : 1;
  Group group{start};
  for (std::size_t b = 0; b < blocks && !group.last; ++b) {
    const std::uint64_t offset = start + group.length;
    const std::size_t wanted =
        job.sized ? static_cast<std::size_t>(std::min<std::uint64_t>(job.size - offset, IO_BLOCK_SIZE))
                  : IO_BLOCK_SIZE;
    const std::size_t n = file.read_at(job.block() + group.length, wanted, offset);
    if (file.broken()) job.fail_converted("Error reading from input file " + job.shown, start);
    if (job.sized && n < wanted) job.fail_changed(start);
    group.length += n;
    if (file.at_end() || (job.sized && offset + n == job.size)) {
      // This is the stream written next, and it must take the write.
      file.clear();
      group.last = true;
    }
  }
  return group;
}

// The pages that the record on the file names, read and finished when the record was found.
Group resumed_pages(const FileJob& job) {
  return {job.record.done, static_cast<std::size_t>(job.record.end - job.record.done),
          job.record.end == job.size};
}

// Converts the whole group: a NUL inside it ends only what detection looks at.
void convert_group(FileJob& job, const Group& group, std::uint64_t blocks_written) {
  for (std::size_t at = 0; at < group.length; at += IO_BLOCK_SIZE) {
    recode_block(job.buffers.recoder, job.block() + at, std::min(group.length - at, IO_BLOCK_SIZE),
                 blocks_written == 0 && at == 0);
  }
}

// Writes the group back over itself, a block a write. Each group is written before the next is
// read, so a write that fails shows before any more of the file is touched.
void write_group(FileJob& job, const Group& group) {
  FileStream& file = job.input;
  for (std::size_t at = 0; at < group.length || group.length == 0; at += IO_BLOCK_SIZE) {
    const std::size_t n = std::min(group.length - at, IO_BLOCK_SIZE);
    const std::uint64_t offset = group.start + at;
    // A file that another program has cut short meanwhile is not written past its new end.
    if (job.sized && file.identify().size != job.size) job.fail_changed(offset);
    // A write that got part of the way has converted as much.
    const std::size_t written = file.write_at(job.block() + at, n, offset);
    if (written < n) job.fail_writing(offset + written);
    const bool group_end = at + n >= group.length;
    // After the last block there is nothing more to find out.
    if (group.last && group_end) return;
    if (job.system.process.interruptions() >= 2) job.end_interrupted(offset + n);
    if (group_end) return;
  }
}

// Writes the record of the group before any of it is written back. A file system that keeps no
// record at all is said to once a run, and the rewrite goes on without one; a record that cannot
// be written ends the file before a byte of the group is written.
void keep_record(FileJob& job, const Group& group) {
  RecordWrite written = record_group(job, group.start, group.length);
  // A file system whose attributes are small (ext4 with blocks of 1 KiB) may take the record of
  // a block where it cannot take that of a full group: the file is then written a block at a time.
  if (written == RecordWrite::FAILED && !job.record_on_file && job.group_blocks > 1) {
    job.group_blocks = 1;
    job.record_length = record_length(job.record.steps.size(), IO_BLOCK_SIZE);
    written = record_group(job, group.start, group.length);
  }
  if (written == RecordWrite::WRITTEN) return;
  if (written == RecordWrite::NOT_KEPT && !job.record_on_file) {
    if (!job.options.told_no_records) {
      print_message(job.system,
                    "ruskod: warning: the file system of " + job.shown +
                        " keeps no resume record; should this run be killed, the file it rewrites "
                        "would be left part converted\n");
      job.options.told_no_records = true;
    }
    job.recording = false;
    return;
  }
  job.fail_converted("ruskod: Error writing output to " + job.shown + ": its resume record cannot be written",
                     group.start, true);
}

// The first group is in the buffer: detection chooses the chain, unless the file is `resumed`
// with the record's, and the file is made ready to be written back. False when its chain
// changes nothing: such a file is not written at all, no block of it is allocated and its time
// of change stays.
bool begin_rewrite(FileJob& job, const Group& group, bool resumed, Verdict& verdict) {
  if (!resumed) {
    const Detection detection = detect_first_block(job, group.length);
    verdict = detection.verdict;
    if (changes_nothing(job.buffers.recoder.composite)) return false;
    if (job.recording) prepare_record(job, chain_steps(detection), group.length);
  }
  if (job.sized) check_size_limit(job, 0, job.size);
  return true;
}

// The file is written back whole: its size checked once more, its record taken off, its stream
// closed, and the signals let go.
void finish_rewrite(FileJob& job) {
  // A file whose size changed on the way is not whole, whatever was written.
  if (job.sized && job.input.identify().size != job.size) job.fail_changed(job.size);
  if (!take_off_record(job) || !job.input.close())
    fail(job.system, "Error writing output to " + job.output_label);
  job.interrupts.release();
}

}  // namespace

Verdict rewrite_in_place(FileJob& job, const std::optional<ResumeRecord>& resume) {
  if (resume) take_up_record(job, *resume);
  Verdict verdict = Verdict::CHAIN_FOUND;
  std::uint64_t position = resume ? resume->done : 0;
  bool pages_read = resume && resume->end > resume->done;
  std::uint64_t blocks_written = 0;
  for (bool first = true, last = job.sized && position == job.size; !last; first = false) {
    const Group group = pages_read ? resumed_pages(job) : read_group(job, position, blocks_written);
    if (first && !begin_rewrite(job, group, resume.has_value(), verdict)) return verdict;
    if (job.recording && !pages_read) keep_record(job, group);
    // From the first byte written back until the last, the file is part converted: a signal to
    // stop waits until it is whole.
    if (first) job.interrupts.hold(job.system.process);
    if (!pages_read) convert_group(job, group, blocks_written);
    write_group(job, group);
    position = group.start + group.length;
    blocks_written += (group.length + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE;
    last = group.last;
    pages_read = false;
  }
  finish_rewrite(job);
  return verdict;
}

}  // namespace ruskod
