// The resume record of a file on its way: found and fitted when the file is opened, written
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

// The record on the file, when it fits the file: its chain composed into the recoder, and the
// pages it names read into the buffer and finished there, with `converted` how far the file is
// converted. A record that does not fit is said to be unused and, in place, removed. The stream
// stands where it stood.
std::optional<ResumeRecord> find_record(FileJob& job, std::uint64_t& converted);

// Takes up in place the record `resume`, which fits the file: the rewrite keeps it from here on.
void take_up_record(FileJob& job, const ResumeRecord& resume);

// Makes room for the records of a file converted with `steps`, before its first byte is
// written back: rewriting a record then asks for no memory.
void prepare_record(FileJob& job, std::span<const RecodeId> steps);

// Writes the record that names the group [start, start + length) of the buffer before any of
// it is written back; false when none can be kept and the one on the file cannot be taken off.
bool record_group(FileJob& job, std::uint64_t start, std::size_t length);

// Leaves the record on the file saying that its first `converted` bytes are converted and the
// rest is as it was; false when it cannot be written.
bool write_record_up_to(FileJob& job, std::uint64_t converted);

// The file is whole: a record left on it would have a later run convert it again, so one that
// cannot be taken off must at least say that nothing is left. False when neither can be done.
bool take_off_record(FileJob& job);

}  // namespace ruskod
