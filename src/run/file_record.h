// The resume record of a file on its way: found and judged when the file is opened, written
// before each group of an in-place rewrite, and taken off once the file is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "recode/recode.h"
#include "run/file_job.h"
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

// The record on the file, judged by its witnesses. A record that the bytes prove stale is said
// to be, and, in place, taken off: a file converted to its end is finished, one put back as it was
// is taken as new. Any other record that does not fit leaves the file as it is and ends it, with
// what the witnesses show. The stream stands where it stood.
FileRecord find_record(FileJob& job);

// Takes up in place the record `resume`, which fits the file: the rewrite keeps it from here on.
void take_up_record(FileJob& job, const ResumeRecord& resume);

// Makes room for the records of a file converted with `steps`, before its first byte is
// written back, and finds the last byte of the file that the conversion changes, beyond the
// `read` bytes in the buffer: rewriting a record then asks for no memory.
void prepare_record(FileJob& job, std::span<const RecodeId> steps, std::size_t read);

// Writes the record that names the group [start, start + length) of the buffer before any of
// it is written back.
RecordWrite record_group(FileJob& job, std::uint64_t start, std::size_t length);

// Leaves the record on the file saying that its first `converted` bytes are converted and the
// rest is as it was, in `state`; false when it cannot be written.
bool write_record_up_to(FileJob& job, std::uint64_t converted, RecordState state = RecordState::RESUMABLE);

// The file is whole: a record left on it would have a later run convert it again, so one that
// cannot be taken off must at least say that nothing is left. False when neither can be done.
bool take_off_record(FileJob& job);

}  // namespace ruskod
