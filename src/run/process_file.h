// Per-file processing: open, detect on the first chunk, convert every chunk, write.
#pragma once

#include <string_view>

#include "recode/recode.h"
#include "run/options.h"
#include "run/stream_system.h"

namespace ruskod {

// Converts the input `name` ("-" for standard input) to the -o destination,
// to standard output, or in place. Raises RunError after printing a message
// when a stream fails; chunks already written keep their new contents.
void process_file(const StreamSystem& streams, std::string_view name, RunOptions& options,
                  ChunkRecoder& recoder);

}  // namespace ruskod
