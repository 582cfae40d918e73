// The in-place rewrite, read from top to bottom: the first group read and its chain chosen, then
// for each group its record, its conversion and its write back over itself, then the file whole;
// and the ways it stops once the file may be part converted.
#include "run/rewrite_in_place.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "run/texts.h"

namespace ruskod {
namespace {

// A group of blocks of the file, in the buffer.
struct Group {
  std::uint64_t start = 0;
  std::size_t length = 0;
  bool last = false;  // the file ends with it
};

// One file rewritten in place.
class Rewrite {
 public:
  Rewrite(FileJob& job, const FileRecord& found)
      : job_(job), found_(found), record_(job.input, job.buffers, job.size) {}
  Verdict run();

 private:
  bool begin(const Group& first, Verdict& verdict);
  Group read_group(std::uint64_t start);
  void keep_record(const Group& group);
  void convert_group(const Group& group);
  void write_group(const Group& group);
  void finish();

  [[noreturn]] void fail_part_converted(const std::string& message, std::uint64_t converted);
  [[noreturn]] void fail_changed(std::uint64_t converted);
  [[noreturn]] void end_interrupted(std::uint64_t converted);
  void say_how_far(std::uint64_t converted, RecordState state);

  FileJob& job_;
  const FileRecord& found_;
  RecordKeeper record_;
  // The record is kept as the file is written back: a file that one write cannot put back whole
  // can be left part converted by a run cut short, and only such a file needs, or has, a record.
  bool recording_ = job_.sized && job_.size > RECORD_PAGE;
  std::size_t group_blocks_ = GROUP_BLOCKS;
  std::uint64_t blocks_written_ = 0;
};

Verdict Rewrite::run() {
  const std::optional<ResumeRecord>& resume = found_.resume;
  if (resume) record_.take_up(*resume, group_blocks_);
  Verdict verdict = Verdict::CHAIN_FOUND;
  std::uint64_t position = resume ? resume->done : 0;
  // The pages that the record on the file names are read and finished already.
  bool pages_read = resume && resume->end > resume->done;
  for (bool first = true, last = job_.sized && position == job_.size; !last; first = false) {
    const Group group = pages_read ? Group{resume->done, static_cast<std::size_t>(resume->end - resume->done),
                                           resume->end == job_.size}
                                   : read_group(position);
    if (first && !begin(group, verdict)) return verdict;
    if (recording_ && !pages_read) keep_record(group);
    // From the first byte written back until the last, the file is part converted: a signal to
    // stop waits until it is whole.
    if (first) job_.interrupts.hold(job_.system.process);
    if (!pages_read) convert_group(group);
    write_group(group);
    position = group.start + group.length;
    blocks_written_ += (group.length + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE;
    last = group.last;
    pages_read = false;
  }
  finish();
  return verdict;
}

// The first group is in the buffer: detection chooses the chain, unless the file is resumed with
// the record's, and the file is made ready to be written back. False when its chain changes
// nothing: such a file is not written at all, no block of it is allocated and its time of change
// stays.
bool Rewrite::begin(const Group& first, Verdict& verdict) {
  if (!found_.resume) {
    const Detection detection = detect_first_block(job_, first.length);
    verdict = detection.verdict;
    if (changes_nothing(job_.buffers.recoder.composite)) return false;
    if (recording_ && !record_.begin(chain_steps(detection), first.length, group_blocks_)) {
      fail_part_converted(error_reading_input(job_.shown), 0);
    }
  }
  if (job_.sized) check_size_limit(job_, 0, job_.size);
  return true;
}

// Reads the group from `start`: one block, or, while the record is kept, as many blocks as have
// been written back so far, up to a group; no more than a sized file holds.
Group Rewrite::read_group(std::uint64_t start) {
  FileStream& file = job_.input;
  const std::size_t blocks =
      recording_ ? static_cast<std::size_t>(std::clamp<std::uint64_t>(blocks_written_, 1, group_blocks_)) : 1;
  Group group{start};
  for (std::size_t b = 0; b < blocks && !group.last; ++b) {
    const std::uint64_t offset = start + group.length;
    const std::size_t wanted =
        job_.sized ? static_cast<std::size_t>(std::min<std::uint64_t>(job_.size - offset, IO_BLOCK_SIZE))
                   : IO_BLOCK_SIZE;
    const std::size_t n = file.read_at(job_.block() + group.length, wanted, offset);
    if (file.broken()) {
      // Before the first byte is written back, nothing is part converted.
      if (!job_.interrupts.held()) job_.fail_reading();
      fail_part_converted(error_reading_input(job_.shown), start);
    }
    if (job_.sized && n < wanted) fail_changed(start);
    group.length += n;
    if (file.at_end() || (job_.sized && offset + n == job_.size)) {
      // This is the stream written next, and it must take the write.
      file.clear();
      group.last = true;
    }
  }
  return group;
}

// Writes the record of the group before any of it is written back. A file system that keeps no
// record at all is said to once a run, and the rewrite goes on without one; a record that cannot
// be written ends the file before a byte of the group is written.
void Rewrite::keep_record(const Group& group) {
  GroupRecord written = record_.before_group(group.start, group.length);
  // A file system whose attributes are small (ext4 with blocks of 1 KiB) may take the record of
  // a block where it cannot take that of a full group: the file is then written a block at a time.
  if (written == GroupRecord::FAILED && !record_.on_file() && group_blocks_ > 1) {
    group_blocks_ = 1;
    record_.limit_groups(group_blocks_);
    written = record_.before_group(group.start, group.length);
  }
  switch (written) {
    case GroupRecord::WRITTEN:
      return;
    case GroupRecord::NOT_KEPT:
      if (record_.on_file()) break;
      if (!job_.options.told_no_records) {
        print_message(job_.system, no_resume_records(job_.shown));
        job_.options.told_no_records = true;
      }
      recording_ = false;
      return;
    case GroupRecord::UNREADABLE:
      fail_part_converted(error_reading_input(job_.shown), group.start);
    case GroupRecord::FAILED:
      break;
  }
  fail_part_converted(record_not_written(job_.shown), group.start);
}

// Converts the whole group: a NUL inside it ends only what detection looks at.
void Rewrite::convert_group(const Group& group) {
  for (std::size_t at = 0; at < group.length; at += IO_BLOCK_SIZE) {
    recode_block(job_.buffers.recoder, job_.block() + at, std::min(group.length - at, IO_BLOCK_SIZE),
                 blocks_written_ == 0 && at == 0);
  }
}

// Writes the group back over itself, a block a write. Each group is written before the next is
// read, so a write that fails shows before any more of the file is touched.
void Rewrite::write_group(const Group& group) {
  FileStream& file = job_.input;
  for (std::size_t at = 0; at < group.length || group.length == 0; at += IO_BLOCK_SIZE) {
    const std::size_t n = std::min(group.length - at, IO_BLOCK_SIZE);
    const std::uint64_t offset = group.start + at;
    // A file that another program has cut short meanwhile is not written past its new end.
    if (job_.sized && file.identify().size != job_.size) fail_changed(offset);
    // A write that got part of the way has converted as much.
    const std::size_t written = file.write_at(job_.block() + at, n, offset);
    if (written < n) fail_part_converted(error_writing_output(job_.output_label), offset + written);
    const bool group_end = at + n >= group.length;
    // After the last block there is nothing more to find out.
    if (group.last && group_end) return;
    if (job_.system.process.interruptions() >= 2) end_interrupted(offset + n);
    if (group_end) return;
  }
}

// The file is written back whole: its size checked once more, its record taken off, its stream
// closed, and the signals let go.
void Rewrite::finish() {
  // A file whose size changed on the way is not whole, whatever was written.
  if (job_.sized && job_.input.identify().size != job_.size) fail_changed(job_.size);
  if (!record_.finish() || !job_.input.close()) fail(job_.system, error_writing_output(job_.output_label));
  job_.interrupts.release();
}

// A failure once the file may be part converted: its message (a whole line), then how far the file
// got, as after a second signal, and the record says exactly that.
void Rewrite::fail_part_converted(const std::string& message, std::uint64_t converted) {
  print_message(job_.system, message);
  say_how_far(converted, RecordState::RESUMABLE);
  throw RunError{STATUS_IO_ERROR};
}

// Another program cut the file short or made it longer while it was rewritten: once the rewrite
// has begun, how far it got is said too, and the record says so on the file as it now is, so that
// no later run takes the file for one it can finish.
void Rewrite::fail_changed(std::uint64_t converted) {
  if (!job_.interrupts.held()) job_.fail_changed();
  print_message(job_.system, changed_size_while_converted(job_.shown));
  say_how_far(converted, RecordState::SIZE_CHANGED);
  throw RunError{STATUS_IO_ERROR};
}

// A second signal to stop while the file is rewritten: the file is left with its first
// `converted` bytes converted, the user is told how far, so that the rest can be converted by
// hand, and the program ends by the signal.
void Rewrite::end_interrupted(std::uint64_t converted) {
  say_how_far(converted, RecordState::RESUMABLE);
  job_.input.close();
  job_.system.process.end_interrupted();
  // Not reached; said again for compilers that do not carry [[noreturn]] through a virtual call.
  std::abort();
}

// Says how far the file got, and leaves the record saying the same.
void Rewrite::say_how_far(std::uint64_t converted, RecordState state) {
  print_message(job_.system, interrupted_part_converted(job_.shown, converted));
  record_.stop_at(converted, state);
}

}  // namespace

Verdict rewrite_in_place(FileJob& job, const FileRecord& found) { return Rewrite(job, found).run(); }

}  // namespace ruskod
