// Option clusters, the -n and -o values, and input-file arguments.
#include "run/command_line.h"

#include <utility>

#include "detect/detect.h"

namespace ruskod {
namespace {

// The -n value: its leading decimal digits, or 0 when it does not start with
// one; values past the limit stay past it however many digits follow.
int parse_depth(std::string_view value) {
  int depth = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    depth = depth * 10 + (c - '0');
    if (depth > MAX_DEPTH_LIMIT) return MAX_DEPTH_LIMIT + 1;
  }
  return depth;
}

// True when the walk that gave `steps` may be carried out: it names an input
// file after every -o, and it names one at all unless it ended at -w.
bool runnable(const std::vector<Step>& steps, bool ended_by_warranty) {
  bool input_after_output = true;
  bool any_input = false;
  for (const Step& step : steps) {
    if (step.kind == StepKind::OUTPUT) input_after_output = false;
    if (step.kind == StepKind::INPUT) input_after_output = any_input = true;
  }
  return input_after_output && (any_input || ended_by_warranty);
}

// What is left of the walk after an option cluster.
enum class ClusterEnd { NEXT_ARGUMENT, WALK_ENDED, USAGE_ERROR };

// A walk over the arguments: where it is, the steps so far, and which of -v and -q it has met.
struct ArgumentWalk {
  std::span<char* const> arguments;
  std::size_t at = 0;
  std::vector<Step> steps;
  bool verbose = false;
  bool quiet = false;
};

// The -n or -o whose letter is at `k` of `argument`: its value is the rest of the cluster, or else
// the whole next argument.
ClusterEnd take_valued_option(ArgumentWalk& walk, std::string_view argument, std::size_t k) {
  std::string_view value;
  if (k + 1 < argument.size()) {
    value = argument.substr(k + 1);
  } else if (walk.at + 1 < walk.arguments.size()) {
    value = walk.arguments[++walk.at];
  } else {
    return ClusterEnd::USAGE_ERROR;
  }
  if (argument[k] == 'o') {
    walk.steps.push_back({value, StepKind::OUTPUT});
    return ClusterEnd::NEXT_ARGUMENT;
  }
  const int depth = parse_depth(value);
  if (depth < 1 || depth > MAX_DEPTH_LIMIT) return ClusterEnd::USAGE_ERROR;
  walk.steps.push_back({{}, StepKind::DEPTH, depth});
  return ClusterEnd::NEXT_ARGUMENT;
}

// The options of one cluster such as -vun3, letter by letter.
ClusterEnd take_cluster(ArgumentWalk& walk, std::string_view argument) {
  for (std::size_t k = 1; k < argument.size(); ++k) {
    const char letter = argument[k];
    if (letter == 'v' || letter == 'q') {
      (letter == 'v' ? walk.verbose : walk.quiet) = true;
      walk.steps.push_back({{}, letter == 'v' ? StepKind::VERBOSE : StepKind::QUIET});
      if (walk.verbose && walk.quiet) return ClusterEnd::USAGE_ERROR;
    } else if (letter == 'n' || letter == 'o') {
      return take_valued_option(walk, argument, k);
    } else if (letter == 'u') {
      walk.steps.push_back({{}, StepKind::UTF8});
    } else if (letter == 'w') {
      if (!runnable(walk.steps, true)) return ClusterEnd::USAGE_ERROR;
      walk.steps.push_back({{}, StepKind::WARRANTY});
      return ClusterEnd::WALK_ENDED;
    } else {
      return ClusterEnd::USAGE_ERROR;
    }
  }
  return ClusterEnd::NEXT_ARGUMENT;
}

// The steps of a command line that cannot be run: the usage error alone.
std::vector<Step> usage_error() { return {{{}, StepKind::USAGE_ERROR}}; }

}  // namespace

std::vector<Step> parse_command_line(std::span<char* const> arguments) {
  ArgumentWalk walk{arguments, 0, {}};
  // About one step for each argument (a cluster of options gives more, an option's value none),
  // had at once: a run over many files then holds its steps once, with no copy left by growing.
  walk.steps.reserve(arguments.size());
  bool options_ended = false;
  for (; walk.at < arguments.size(); ++walk.at) {
    const std::string_view argument = arguments[walk.at];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      walk.steps.push_back({argument, StepKind::INPUT});
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--help" || argument == "--version") {
      return {{{}, argument == "--help" ? StepKind::HELP : StepKind::VERSION}};
    }
    const ClusterEnd end = take_cluster(walk, argument);
    if (end == ClusterEnd::USAGE_ERROR) return usage_error();
    if (end == ClusterEnd::WALK_ENDED) return std::move(walk.steps);
  }
  if (!runnable(walk.steps, false)) return usage_error();
  return std::move(walk.steps);
}

}  // namespace ruskod
