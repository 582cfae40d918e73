// The top of the run: options as they stand, per-file processing, exit statuses.
#include "run/run.h"

#include <algorithm>

#include "run/command_line.h"
#include "run/options.h"
#include "run/process_file.h"
#include "run/report.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// True when the destination `name`, which is `destination` as found before
// it is opened, is one of the run's inputs: an existing one would be
// truncated before it is read, and a new one would be read while it is
// written, growing with every chunk it gives. The input "-" is whatever file
// standard input was opened on.
bool names_an_input(const StreamSystem& streams, const std::string& name, const FileIdentity& destination,
                    const std::vector<Step>& steps) {
  const std::string where = destination.known ? std::string() : streams.resolve_name(streams.context, name);
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    if (step.value == "-") {
      const StreamHandle input = streams.standard(streams.context, StandardStream::INPUT);
      if (destination.known && same_file(destination, streams.identify(streams.context, input))) return true;
      continue;
    }
    const std::string input(step.value);
    if (destination.known ? same_file(destination, streams.identify_name(streams.context, input))
                          : streams.resolve_name(streams.context, input) == where) {
      return true;
    }
  }
  return false;
}

// True when the destination `output`, opened just now, is the file of one of
// the run's inputs after all (through a link that led nowhere before it was
// created, or a file put in its place after it was looked at, say): checked
// through what the streams are, before a byte of it is emptied or written.
bool became_an_input(const StreamSystem& streams, const FileIdentity& output, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    const FileIdentity input =
        step.value == "-" ? streams.identify(streams.context, streams.standard(streams.context, StandardStream::INPUT))
                          : streams.identify_name(streams.context, std::string(step.value));
    if (same_regular_file(output, input)) return true;
  }
  return false;
}

// Closes the -o destination, if there is one; a close that fails loses what was written.
void close_destination(const StreamSystem& streams, RunOptions& options) {
  if (!options.output) return;
  const bool closed = options.output->close();
  options.output.reset();
  if (!closed) {
    print_message(streams, "Error writing output to " + shown_name(*options.output_name, options.display.terminal) + "\n");
    throw RunError{STATUS_IO_ERROR};
  }
}

void open_destination(const StreamSystem& streams, const std::string& name, const std::vector<Step>& steps,
                      RunOptions& options) {
  close_destination(streams, options);
  FileStream stream;
  // Standard output as a destination is checked against each input when the
  // input is opened; a named one against all of them before it is emptied.
  const bool named = name != "-";
  const FileIdentity before = named ? streams.identify_name(streams.context, name) : FileIdentity{};
  if (!named) {
    stream = standard_stream(streams, StandardStream::OUTPUT);
  } else if (!names_an_input(streams, name, before, steps)) {
    stream = open_stream(streams, name, OpenMode::WRITE);
  }
  FileIdentity identity = stream.identify();
  // Whatever the look before opening said: what was opened may have been put in place of the
  // file looked at since.
  bool refused = !stream.usable() || same_regular_file(identity, options.error_identity) ||
                 (named && identity.regular && became_an_input(streams, identity, steps));
  // Opened without truncation, so that a destination that turns out to be an
  // input is refused before a byte of it is lost; emptied only now, and only
  // when it holds something: truncating an empty file makes the file system
  // treat the whole copy that follows as a rewrite, a fifth slower on ext4.
  if (!refused && named && identity.regular && identity.size > 0) {
    refused = !stream.truncate();
    identity.size = 0;
  }
  if (refused) {
    print_message(streams, "ruskod: Error creating file " + shown_name(name, options.display.terminal) + "\n");
    throw RunError{STATUS_IO_ERROR};
  }
  options.output = std::move(stream);
  options.output_name = name;
  options.output_identity = identity;
  options.output_written = 0;
}

int run_steps(const StreamSystem& streams, const std::vector<Step>& steps, RunOptions& options) {
  FileBuffers buffers;
  VerdictCounts counts{};
  RunDisplay& display = options.display;
  display.input_count =
      static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), [](const Step& step) { return step.kind == StepKind::INPUT; }));
  if (display.terminal) display.started = streams.now(streams.context);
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
        open_destination(streams, std::string(step.value), steps, options);
        break;
      case StepKind::WARRANTY:
        close_destination(streams, options);
        print_warranty(streams);
        return STATUS_OK;
      case StepKind::INPUT:
        ++display.input_number;
        ++counts[static_cast<std::size_t>(process_file(streams, step.value, options, buffers))];
        break;
      case StepKind::USAGE_ERROR:
        // The walk gives this step alone, before anything else is done.
        throw RunError{STATUS_USAGE};
    }
  }
  close_destination(streams, options);
  // A run of several files on a terminal ends with what became of them.
  if (display.terminal && !options.quiet && display.input_count > 1) print_message(streams, summary_line(counts));
  return STATUS_OK;
}

}  // namespace

// True when standard error is a file that the run would rewrite in place or
// write to as its destination: every message would land in it, so none may
// be written, and that file is refused when its turn comes.
bool rewrites_standard_error(const StreamSystem& streams, const std::vector<Step>& steps, const FileIdentity& error) {
  if (!error.regular) return false;
  bool in_place = true;  // until the first -o
  for (const Step& step : steps) {
    const bool named_destination = step.kind == StepKind::OUTPUT && step.value != "-";
    const bool rewritten = step.kind == StepKind::INPUT && in_place && step.value != "-";
    if ((named_destination || rewritten) &&
        same_regular_file(streams.identify_name(streams.context, std::string(step.value)), error)) {
      return true;
    }
    if (step.kind == StepKind::OUTPUT) in_place = false;
  }
  return false;
}

void drop_message(void*, std::string_view) {}

namespace {

// run_program over either form of the arguments.
template <typename Arguments>
int run_arguments(const Arguments& arguments, const StreamSystem& streams) {
  // The streams of the run reach the system through this record, so it must
  // outlive `options`, which holds the -o destination.
  StreamSystem reporting = streams;
  // The -o destination closes when `options` goes, on every way out, so what
  // was written to it before a failure stays in the file.
  RunOptions options;
  bool banner_printed = false;
  try {
    const std::vector<Step> steps = parse_command_line(arguments);
    options.error_identity = streams.identify(streams.context, streams.standard(streams.context, StandardStream::ERROR));
    if (rewrites_standard_error(streams, steps, options.error_identity)) {
      reporting.message = drop_message;
    } else {
      options.display.terminal = streams.error_is_terminal(streams.context);
    }
    print_banner(reporting);
    banner_printed = true;
    return run_steps(reporting, steps, options);
  } catch (const RunError& error) {
    if (error.status == STATUS_USAGE) print_usage(reporting);
    return error.status;
  } catch (...) {
    if (!banner_printed) print_banner(reporting);
    print_message(reporting, "ruskod: Unhandled exception caught. Exiting. (:-0)\n");
    return STATUS_UNEXPECTED;
  }
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const StreamSystem& streams) {
  return run_arguments(arguments, streams);
}

int run_program(std::span<char* const> arguments, const StreamSystem& streams) {
  return run_arguments(arguments, streams);
}

}  // namespace ruskod
