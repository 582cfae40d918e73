// The walk over the argument list, turned into the steps of the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruskod {

enum class StepKind { VERBOSE, QUIET, DEPTH, OUTPUT, WARRANTY, INPUT, USAGE_ERROR };

struct Step {
  StepKind kind;
  std::string_view value;  // the -o name or the input name: the end of an argument
  int depth = 0;           // the -n value
};

// The steps of the arguments after the program name, in order; their values
// are parts of `arguments`, which must outlive them. The walk stops
// after a WARRANTY step (later arguments are not looked at) or at a malformed
// argument, which ends the list with a USAGE_ERROR step.
std::vector<Step> parse_command_line(const std::vector<std::string>& arguments);

}  // namespace ruskod
