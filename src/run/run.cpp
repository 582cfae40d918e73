// The top of the run: options as they stand, per-file processing, exit statuses.
#include "run/run.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/destination.h"
#include "run/file_stream.h"
#include "run/options.h"
#include "run/process_file.h"
#include "run/report.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// --help and --version: `text` on standard output, where a write or a close that fails ends the
// run as it ends one that converts to standard output.
void print_to_standard_output(const System& system, std::string_view text) {
  FileStream output = standard_stream(system.files, StandardStream::OUTPUT);
  if (!output.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) || !output.close()) {
    print_message(system, error_writing_output("-"));
    throw RunError{STATUS_IO_ERROR};
  }
}

int run_steps(const System& system, const std::vector<Step>& steps, RunOptions& options) {
  FileBuffers buffers;
  // A deep search runs on every processor the run may use (small ones stay on this thread).
  buffers.detect.search.threads.count = 0;
  buffers.utf8_detect.threads.count = 0;
  VerdictCounts counts{};
  RunDisplay& display = options.display;
  display.input_count = static_cast<std::size_t>(std::count_if(
      steps.begin(), steps.end(), [](const Step& step) { return step.kind == StepKind::INPUT; }));
  if (display.terminal) display.started = system.process.now();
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
      case StepKind::UTF8:
        options.utf8 = true;
        break;
      case StepKind::OUTPUT:
        open_destination(system, std::string(step.value), steps, options);
        break;
      case StepKind::WARRANTY:
        close_destination(system, options);
        print_warranty(system);
        return STATUS_OK;
      case StepKind::INPUT:
        ++display.input_number;
        ++counts[static_cast<std::size_t>(process_file(system, step.value, options, buffers))];
        break;
      case StepKind::USAGE_ERROR:
        // The walk gives this step alone, before anything else is done; so too the two below.
        throw RunError{STATUS_USAGE};
      case StepKind::HELP:
        print_to_standard_output(system, usage_text());
        return STATUS_OK;
      case StepKind::VERSION:
        print_to_standard_output(system, version_text());
        return STATUS_OK;
    }
  }
  close_destination(system, options);
  // A run of several files on a terminal ends with what became of them.
  if (display.terminal && !options.quiet && display.input_count > 1)
    print_message(system, summary_line(counts));
  return STATUS_OK;
}

}  // namespace

int run_program(std::span<char* const> arguments, const System& given) {
  // What the run was handed, its messages dropped once standard error turns out to be a file it
  // writes.
  System system{given.files, given.process, given.messages};
  // The -o destination closes when `options` goes, on every way out, so what
  // was written to it before a failure stays in the file.
  RunOptions options;
  bool banner_printed = false;
  try {
    const std::vector<Step> steps = parse_command_line(arguments);
    options.error_identity = system.files.identify(system.files.standard(StandardStream::ERROR));
    if (rewrites_standard_error(system.files, steps, options.error_identity)) {
      system.messages = false;
    } else {
      options.display.terminal = system.process.error_is_terminal();
    }
    print_banner(system);
    banner_printed = true;
    return run_steps(system, steps, options);
  } catch (const RunError& error) {
    if (error.status == STATUS_USAGE) print_usage(system);
    return error.status;
  } catch (...) {
    if (!banner_printed) print_banner(system);
    print_message(system, UNHANDLED_EXCEPTION);
    return STATUS_UNEXPECTED;
  }
}

}  // namespace ruskod
