// The -o destination: checked against the run's inputs and standard error, opened, emptied, closed.
#include "run/destination.h"

#include <utility>

#include "run/texts.h"

namespace ruskod {
namespace {

// True when the destination `name`, which is `destination` as found before
// it is opened, is one of the run's inputs: an existing one would be
// truncated before it is read, and a new one would be read while it is
// written, growing with every block it gives. The input "-" is whatever file
// standard input was opened on.
bool names_an_input(FileSystem& files, const std::string& name, const FileIdentity& destination,
                    const std::vector<Step>& steps) {
  const std::string where = destination.known ? std::string() : files.resolve_name(name);
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    if (step.value == "-") {
      const StreamHandle input = files.standard(StandardStream::INPUT);
      if (destination.known && same_file(destination, files.identify(input))) return true;
      continue;
    }
    const std::string input(step.value);
    if (destination.known ? same_file(destination, files.identify_name(input))
                          : files.resolve_name(input) == where) {
      return true;
    }
  }
  return false;
}

// True when the destination `output`, opened just now, is the file of one of
// the run's inputs after all (through a link that led nowhere before it was
// created, or a file put in its place after it was looked at, say): checked
// through what the streams are, before a byte of it is emptied or written.
bool became_an_input(FileSystem& files, const FileIdentity& output, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    const FileIdentity input = step.value == "-" ? files.identify(files.standard(StandardStream::INPUT))
                                                 : files.identify_name(std::string(step.value));
    if (same_regular_file(output, input)) return true;
  }
  return false;
}

}  // namespace

void close_destination(const System& system, RunOptions& options) {
  if (!options.output) return;
  const bool closed = options.output->close();
  options.output.reset();
  if (!closed) {
    print_message(system, error_writing_output(shown_name(*options.output_name, options.display.terminal)));
    throw RunError{STATUS_IO_ERROR};
  }
}

void open_destination(const System& system, const std::string& name, const std::vector<Step>& steps,
                      RunOptions& options) {
  close_destination(system, options);
  FileSystem& files = system.files;
  FileStream stream;
  // Standard output as a destination is checked against each input when the
  // input is opened; a named one against all of them before it is emptied.
  const bool named = name != "-";
  const FileIdentity before = named ? files.identify_name(name) : FileIdentity{};
  if (!named) {
    stream = standard_stream(files, StandardStream::OUTPUT);
  } else if (!names_an_input(files, name, before, steps)) {
    stream = open_stream(files, name, OpenMode::WRITE);
  }
  FileIdentity identity = stream.identify();
  // Whatever the look before opening said: what was opened may have been put in place of the
  // file looked at since.
  bool refused = !stream.usable() || same_regular_file(identity, options.error_identity) ||
                 (named && identity.regular && became_an_input(files, identity, steps));
  // Opened without truncation, so that a destination that turns out to be an
  // input is refused before a byte of it is lost; emptied only now, and only
  // when it holds something: truncating an empty file makes the file system
  // treat the whole copy that follows as a rewrite, a fifth slower on ext4.
  if (!refused && named && identity.regular && identity.size > 0) {
    refused = !stream.truncate();
    identity.size = 0;
  }
  if (refused) {
    print_message(system, error_creating_file(shown_name(name, options.display.terminal)));
    throw RunError{STATUS_IO_ERROR};
  }
  options.output = std::move(stream);
  options.output_name = name;
  options.output_identity = identity;
  options.output_written = 0;
}

bool rewrites_standard_error(FileSystem& files, const std::vector<Step>& steps, const FileIdentity& error) {
  if (!error.regular) return false;
  bool in_place = true;  // until the first -o
  for (const Step& step : steps) {
    const bool named_destination = step.kind == StepKind::OUTPUT && step.value != "-";
    const bool rewritten = step.kind == StepKind::INPUT && in_place && step.value != "-";
    if ((named_destination || rewritten) &&
        same_regular_file(files.identify_name(std::string(step.value)), error)) {
      return true;
    }
    if (step.kind == StepKind::OUTPUT) in_place = false;
  }
  return false;
}

}  // namespace ruskod
