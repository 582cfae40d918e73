// Per-file processing: open, detect on the first chunk, convert every chunk, write.
#pragma once

#include <cstddef>
#include <string>

#include "detect/search.h"
#include "recode/recode.h"
#include "run/options.h"

namespace ruskod {

inline constexpr std::size_t CHUNK_SIZE = 25000;

// Converts the input `name` ("-" for standard input) to the -o destination,
// to standard output, or in place. Raises RunError after printing a message
// when a stream fails; chunks already written keep their new contents.
void process_file(const std::string& name, RunOptions& options, SearchState& search,
                  CompositeTable& composite);

}  // namespace ruskod
