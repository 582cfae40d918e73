// A file rewritten in place, group by group, with the checks that keep it whole.
#pragma once

#include <optional>

#include "detect/detect.h"
#include "run/file_job.h"
#include "run/resume_record.h"

namespace ruskod {

// Rewrites the file of `job`, open for reading and writing and locked, in place: from the start,
// or from where the record `resume` says an interrupted run stopped (the pages it names in the
// buffer, finished). The rewrite owns the file's positions, the checks that no other program
// changed its size meanwhile, its resume record, and the hold on the signals from its first
// byte written back to its last. Returns what detection found; a file whose chain changes
// nothing is not written at all.
Verdict rewrite_in_place(FileJob& job, const std::optional<ResumeRecord>& resume);

}  // namespace ruskod
