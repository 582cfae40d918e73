// The resume record of a file: found on it and judged by its witnesses when the file is opened,
// and kept by one owner while the file is rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "recode/recode.h"
#include "run/file_buffers.h"
#include "run/file_job.h"
#include "run/file_stream.h"
#include "run/resume_record.h"

namespace ruskod {

// What the record on a file lets the run do.
struct FileRecord {
  // The record fits the file: its chain is composed into the recoder, the pages it names are in
  // the buffer, finished, and `converted` is how far the file is converted.
  std::optional<ResumeRecord> resume;
  std::uint64_t converted = 0;
  // The file is converted to its end already (with -o, it is `resume`d from its end).
  bool finished = false;
};

// The record on the file of `job`, judged by its witnesses. A record that the bytes prove stale
// is said to be, and, in place, taken off: a file converted to its end is finished, one put back
// as it was is taken as new. Any other record that does not fit leaves the file as it is and ends
// it, with what the witnesses show. An -o run shares the file's lock first, and a file that an
// in-place run holds is refused. The stream stands where it stood.
FileRecord find_record(FileJob& job);

// How writing the record of a group went.
enum class GroupRecord {
  WRITTEN,
  NOT_KEPT,    // the file system keeps no record at all
  FAILED,      // it refused this one
  UNREADABLE,  // the byte past the group could not be read
};

// The record of one file rewritten in place: what it says, the length its text keeps, whether one
// is on the file, and the first byte past the groups as last found. A group is written back only
// after the record that names it, so the record never says more is converted than is.
class RecordKeeper {
 public:
  RecordKeeper(FileStream& file, FileBuffers& buffers, std::uint64_t size)
      : file_(file), buffers_(buffers), size_(size) {}

  // Takes up `resume`, found on the file and fitting it: the rewrite keeps it from here on.
  void take_up(const ResumeRecord& resume, std::size_t group_blocks);
  // Starts the records of a file converted with `steps`, groups of up to `group_blocks` blocks,
  // the file's first `read` bytes in the buffer: its room is had now, so that writing a record
  // asks for no memory, and the last byte of the file that the conversion changes is found.
  // False when the file cannot be read.
  bool begin(std::span<const RecodeId> steps, std::size_t read, std::size_t group_blocks);
  // From here on no group is longer than `group_blocks` blocks, and the record's text is as short
  // as that allows.
  void limit_groups(std::size_t group_blocks);
  // Before the group [start, start + length) of the buffer is written back: the record that
  // names it, its pages as they are and the first byte past it, is written.
  GroupRecord before_group(std::uint64_t start, std::size_t length);
  // The rewrite stops with the file's first `converted` bytes converted: the record says that, in
  // `state`, on the file as it now is (none is left when nothing is converted). False when it
  // cannot be written.
  bool stop_at(std::uint64_t converted, RecordState state);
  // The file is whole: a record left on it would have a later run convert it again, so one that
  // cannot be taken off must at least say that nothing is left. False when neither can be done.
  bool finish();

  bool on_file() const { return on_file_; }

 private:
  FileStream& file_;
  FileBuffers& buffers_;
  std::uint64_t size_;
  ResumeRecord record_;
  std::size_t length_ = 0;  // of the record's text, the same every time
  bool on_file_ = false;
  // The first byte from `after_from_` on that the conversion changes (none: none up to the end),
  // so that a stretch of ASCII is read once.
  std::optional<std::uint64_t> after_from_;
  std::optional<Witness> after_found_;
};

}  // namespace ruskod
