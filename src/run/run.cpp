// The top of the run: options as they stand, per-file processing, exit statuses.
#include "run/run.h"

#include <filesystem>
#include <system_error>

#include "run/command_line.h"
#include "run/options.h"
#include "run/process_file.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// Where `name` leads, through the links of the part of it that exists.
std::filesystem::path resolved(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : path;
}

// True when `name` is one of the run's inputs: an existing one would be
// truncated before it is read, and a new one would be read while it is
// written, growing with every chunk it gives. The input "-" is whatever file
// standard input was opened on.
bool names_an_input(const std::string& name, const std::vector<Step>& steps) {
  std::error_code error;
  const bool exists = std::filesystem::exists(name, error);
  const std::filesystem::path destination = resolved(name);
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    if (step.value == "-") {
      if (exists && std::filesystem::equivalent(name, "/dev/stdin", error)) return true;
      continue;
    }
    if (exists ? std::filesystem::equivalent(name, step.value, error) : resolved(step.value) == destination) {
      return true;
    }
  }
  return false;
}

void open_destination(const StreamSystem& streams, const std::string& name, const std::vector<Step>& steps,
                      RunOptions& options) {
  options.output.reset();
  FileStream stream;
  if (name == "-") {
    stream = standard_stream(streams, StandardStream::OUTPUT);
  } else if (!names_an_input(name, steps)) {
    stream = open_stream(streams, name, OpenMode::WRITE);
  }
  if (!stream.usable()) {
    print_message(streams, "ruskod: Error creating file " + name + "\n");
    throw RunError{STATUS_IO_ERROR};
  }
  options.output = std::move(stream);
  options.output_name = name;
}

int run_steps(const StreamSystem& streams, const std::vector<Step>& steps, RunOptions& options) {
  ChunkRecoder recoder;
  for (const Step& step : steps) {
    switch (step.kind) {
      case StepKind::VERBOSE:
        options.verbose = true;
        break;
      case StepKind::QUIET:
        options.quiet = true;
        break;
      case StepKind::DEPTH:
        options.max_depth = step.depth;
        break;
      case StepKind::OUTPUT:
        open_destination(streams, step.value, steps, options);
        break;
      case StepKind::WARRANTY:
        print_warranty(streams);
        return STATUS_OK;
      case StepKind::INPUT:
        options.last_input_name = step.value;
        process_file(streams, step.value, options, recoder);
        break;
      case StepKind::USAGE_ERROR:
        throw RunError{STATUS_USAGE};
    }
  }
  if (!options.last_input_name) throw RunError{STATUS_USAGE};
  return STATUS_OK;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const StreamSystem& streams) {
  print_banner(streams);
  // The -o destination closes when `options` goes, on every way out, so what
  // was written to it before a failure stays in the file.
  RunOptions options;
  try {
    return run_steps(streams, parse_command_line(arguments), options);
  } catch (const RunError& error) {
    if (error.status == STATUS_USAGE) print_usage(streams);
    return error.status;
  } catch (...) {
    print_message(streams, "ruskod: Unhandled exception caught. Exiting. (:-0)\n");
    return STATUS_UNEXPECTED;
  }
}

}  // namespace ruskod
