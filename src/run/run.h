// The whole run: banner, the walk over the arguments, and the exit status.
#pragma once

#include <string>
#include <vector>

#include "run/stream_system.h"

namespace ruskod {

// Runs the program on the arguments after its name, reaching files and the
// standard streams through `streams`, and returns the exit status.
int run_program(const std::vector<std::string>& arguments, const StreamSystem& streams);

}  // namespace ruskod
