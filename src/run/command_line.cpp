// Option clusters, the -n and -o values, and input-file arguments.
#include "run/command_line.h"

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

}  // namespace

std::vector<Step> parse_command_line(std::span<char* const> arguments) {
  std::vector<Step> steps;
  // About one step for each argument (a cluster of options gives more, an option's value none),
  // had at once: a run over many files then holds its steps once, with no copy left by growing.
  steps.reserve(arguments.size());
  bool verbose = false;
  bool quiet = false;
  bool options_ended = false;
  const auto usage_error = [&steps] {
    steps.assign(1, {{}, StepKind::USAGE_ERROR});
    return steps;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      steps.push_back({argument, StepKind::INPUT});
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--help" || argument == "--version") {
      steps.assign(1, {{}, argument == "--help" ? StepKind::HELP : StepKind::VERSION});
      return steps;
    }
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const char letter = argument[k];
      if (letter == 'v' || letter == 'q') {
        (letter == 'v' ? verbose : quiet) = true;
        steps.push_back({{}, letter == 'v' ? StepKind::VERBOSE : StepKind::QUIET});
        if (verbose && quiet) return usage_error();
      } else if (letter == 'n' || letter == 'o') {
        // The value is the rest of the cluster, or else the whole next argument.
        std::string_view value;
        if (k + 1 < argument.size()) {
          value = argument.substr(k + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return usage_error();
        }
        if (letter == 'n') {
          const int depth = parse_depth(value);
          if (depth < 1 || depth > MAX_DEPTH_LIMIT) return usage_error();
          steps.push_back({{}, StepKind::DEPTH, depth});
        } else {
          steps.push_back({value, StepKind::OUTPUT});
        }
        break;
      } else if (letter == 'u') {
        steps.push_back({{}, StepKind::UTF8});
      } else if (letter == 'w') {
        if (!runnable(steps, true)) return usage_error();
        steps.push_back({{}, StepKind::WARRANTY});
        return steps;
      } else {
        return usage_error();
      }
    }
  }
  if (!runnable(steps, false)) return usage_error();
  return steps;
}

}  // namespace ruskod
