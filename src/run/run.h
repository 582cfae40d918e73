// The whole run: banner, the walk over the arguments, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace ruskod {

// Runs the program on the arguments after its name and returns the exit status.
int run_program(const std::vector<std::string>& arguments);

}  // namespace ruskod
