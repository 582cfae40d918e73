// One input file from opening to closing: its streams, the checks on them, its record, and the
// way it goes (in place, or to an output).
#include "run/process_file.h"

#include <optional>
#include <string>

#include "run/convert_to_output.h"
#include "run/file_job.h"
#include "run/record_keeper.h"
#include "run/report.h"
#include "run/resume_record.h"
#include "run/rewrite_in_place.h"
#include "run/texts.h"
#include "run/write_utf8.h"

namespace ruskod {
namespace {

// Opens the file's streams into `job`: standard input for "-", the file alone to be read when
// there is a destination, and otherwise one stream that reads and rewrites the file in place.
void open_streams(FileJob& job, const std::string& name) {
  FileSystem& files = job.system.files;
  const bool to_destination = job.options.output.has_value();
  job.output_label =
      to_destination ? shown_name(*job.options.output_name, job.options.display.terminal) : job.shown;
  if (name == "-") {
    job.input = standard_stream(files, StandardStream::INPUT);
    if (!to_destination) job.own_output = standard_stream(files, StandardStream::OUTPUT);
  } else {
    job.input = open_stream(files, name, to_destination ? OpenMode::READ : OpenMode::UPDATE);
    job.in_place = !to_destination;
  }
  job.output = to_destination ? &*job.options.output : job.in_place ? &job.input : &job.own_output;
}

// True when the input, which is `input`, may be read and its output written: an in-place file
// must be a regular file that no other run is rewriting; no input may be read from the file
// its output goes to, and no output may go to the file standard error writes to, however the
// names are spelled.
bool streams_allowed(FileJob& job, const FileIdentity& input) {
  const RunOptions& options = job.options;
  if (job.in_place) {
    return input.regular && !same_regular_file(input, options.error_identity) &&
           job.input.lock(LockKind::EXCLUSIVE);
  }
  const bool own_output = !options.output.has_value();
  const FileIdentity output = own_output ? job.own_output.identify() : options.output_identity;
  if (same_regular_file(input, output)) return false;
  return !own_output || !same_regular_file(output, options.error_identity);
}

// Only a file that one write cannot put back whole can be left part converted by a run that was
// cut short, and so only such a file can have, or needs, a resume record.
bool recordable(const FileJob& job) { return job.sized && job.size > RECORD_PAGE; }

// The record of the file, judged, and the line of a file resumed from it.
FileRecord look_for_record(FileJob& job) {
  if (!recordable(job)) return {};
  FileRecord found = find_record(job);
  if (found.resume && !found.finished && !job.options.quiet) {
    print_message(job.system, resume_line(job.shown, found.converted, found.resume->steps));
  }
  return found;
}

}  // namespace

Verdict process_file(const System& system, std::string_view name_view, RunOptions& options,
                     FileBuffers& buffers) {
  const std::string name(name_view);
  FileJob job{system, options, buffers, shown_name(name, options.display.terminal)};
  open_streams(job, name);
  const FileIdentity identity = job.input.identify();
  if (!job.input.usable() || !job.output->usable() || !streams_allowed(job, identity)) {
    fail(system, error_opening_file(job.shown));
  }
  job.sized = identity.regular && name != "-" && identity.size > 0;
  job.size = identity.size;

  const FileRecord found = look_for_record(job);
  if (found.finished && job.in_place) return Verdict::CHAIN_FOUND;
  // Under -u a file is written as UTF-8, but one that an interrupted run began converting in place
  // is finished as that run would have.
  if (options.utf8 && !found.resume) {
    reserve_blocks(buffers, 1);
    return write_as_utf8(job, name);
  }
  // Everything a file needs is had before its first byte is written back.
  reserve_blocks(buffers, job.in_place && recordable(job) ? blocks_for(job.size) : 1);
  if (!job.in_place) return convert_to_output(job, found.resume);
  return rewrite_in_place(job, found);
}

}  // namespace ruskod
