// A file rewritten in place, group by group, with the record and the checks that keep it whole.
#pragma once

#include "detect/detect.h"
#include "run/file_job.h"
#include "run/record_keeper.h"

namespace ruskod {

// Rewrites the file of `job`, open for reading and writing and locked, in place: from the start,
// or from where the record `found` resumes it (the pages it names in the buffer, finished). The
// rewrite owns the file's positions, the checks that no other program changed its size
// meanwhile, its resume record, and the hold on the signals from its first byte written back to
// its last. Returns what detection found; a file whose chain changes nothing is not written at all.
//
// A conversion to CP866 keeps each byte in its place, so the file is written back over itself.
// One that changes the length, to UTF-8 (-u), goes the other way: process_file hands it to
// write_as_utf8 (write_utf8.h), which writes the whole file beside it and renames it over the
// file, and needs no record.
Verdict rewrite_in_place(FileJob& job, const FileRecord& found);

}  // namespace ruskod
