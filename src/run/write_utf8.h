// Files written as UTF-8 by the meaning of their bytes (-u): streamed to an output a block at a
// time, or in place by a new file put in place of the old one whole.
#pragma once

#include <string>

#include "detect/detect.h"
#include "run/file_job.h"

namespace ruskod {

// Detects the chain of the input of `job`, named `name` ("-" for standard input), through UTF-8,
// and writes it as UTF-8 by that chain when detection hands its text on to be so written
// (written_as_utf8): to the -o destination or standard output a block at a time, or in place by a
// new file, written beside the old one and flushed, then renamed over it. Any other file is left
// as it is: in place it is not written at all, and to an output it goes byte for byte. No resume
// record is read or written: in place, the old file stays whole until the new one takes its name.
// Returns what detection found. Raises RunError after printing a message when a stream fails, the
// file cannot be replaced (it has more than one hard link, its directory takes no new file, the
// disk is full), or a part of it does not fit its chain (no UTF-8 where a UTF-8 step reads it, a
// character the step's page lacks, the file's end inside a character); a file in place is then
// left as it was, and an output ends before the part that does not fit.
Verdict write_as_utf8(FileJob& job, const std::string& name);

}  // namespace ruskod
