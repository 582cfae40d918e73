// The whole run: banner, the walk over the arguments, and the exit status.
#pragma once

#include <span>

#include "run/system.h"

namespace ruskod {

// Runs the program on its own argument vector, after its name, reaching files, the standard
// streams and the process through `system`, and returns the exit status. The arguments are not
// copied: the run refers to their strings.
int run_program(std::span<char* const> arguments, const System& system);

}  // namespace ruskod
