// The walk over the argument list, turned into the steps of the run.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ruskod {

enum class StepKind : std::uint8_t {
  VERBOSE,
  QUIET,
  DEPTH,
  OUTPUT,
  WARRANTY,
  INPUT,
  USAGE_ERROR,
  HELP,
  VERSION,
  UTF8
};

// One step of the run, one for each input file among them: kept to 24 bytes, so that a run over
// many files holds little more than their names.
struct Step {
  std::string_view value;  // the -o name or the input name: the end of an argument
  StepKind kind;
  int depth = 0;  // the -n value
};
static_assert(sizeof(Step) <= 24, "a step is a view of an argument and a little more");

// The steps of the program's own argument vector, after its name, in order,
// without copying it: their values are parts of `arguments`, which must
// outlive them. The whole list is walked
// before the run does anything, up to a -w, which ends the walk with a
// WARRANTY step (later arguments are not looked at), or up to a --help or a
// --version, which ends it with the single step HELP or VERSION (nothing else
// on the line is done). "--" ends the options: every later argument is an input
// file. A command line that the run could not carry out whole gives the single
// step USAGE_ERROR, so that nothing is opened: a malformed argument, -v with
// -q, no input file before the end of the walk, or an -o with no input file
// after it.
std::vector<Step> parse_command_line(std::span<char* const> arguments);

}  // namespace ruskod
