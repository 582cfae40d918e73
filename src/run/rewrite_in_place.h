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
// Every conversion the run makes keeps each byte in its place, so the file is written back over
// itself. One that did not (UTF-8 output) would write the whole file beside it and rename it over
// the file, which needs no record: that way would be chosen here, once the chain is known.
Verdict rewrite_in_place(FileJob& job, const FileRecord& found);

}  // namespace ruskod
