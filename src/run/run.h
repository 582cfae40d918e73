// The whole run: banner, the walk over the arguments, and the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "run/system.h"

namespace ruskod {

// Runs the program on the arguments after its name, reaching files, the standard streams and the
// process through `system`, and returns the exit status.
int run_program(const std::vector<std::string>& arguments, const System& system);

// The same on the program's own argument vector, after its name, which is not copied: the run
// refers to its strings.
int run_program(std::span<char* const> arguments, const System& system);

}  // namespace ruskod
