// Per-file processing: open, detect on the first chunk, convert and write every block.
#pragma once

#include <string_view>

#include "detect/detect.h"
#include "run/file_buffers.h"
#include "run/options.h"
#include "run/system.h"

namespace ruskod {

// Converts the input `name` ("-" for standard input) to the -o destination,
// to standard output, or in place, and returns what detection found of it (a
// file whose conversion is resumed counts as converted). Raises RunError after
// printing a message when a stream fails; blocks already written keep their
// new contents.
Verdict process_file(const System& system, std::string_view name, RunOptions& options, FileBuffers& buffers);

}  // namespace ruskod
