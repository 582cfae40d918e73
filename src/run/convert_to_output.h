// A file converted to the -o destination or to standard output, block by block.
#pragma once

#include <optional>

#include "detect/detect.h"
#include "run/file_job.h"
#include "run/resume_record.h"

namespace ruskod {

// Converts the input of `job` to its output, block by block, and returns what detection found.
// A file whose conversion an interrupted run began in place (`resume`, its chain composed into
// the recoder) comes out whole, and stays as it is.
Verdict convert_to_output(FileJob& job, const std::optional<ResumeRecord>& resume);

}  // namespace ruskod
