// The resume record of a file on its way, on the file and in the job.
#include "run/file_record.h"

#include <algorithm>
#include <string>

#include "run/texts.h"

namespace ruskod {
namespace {

// True when `record` fits the file: its size, a range no longer than a group (no run names more
// pages than a group holds: a longer range is none of ours), the converted byte it checks and
// the pages it names. Its chain is composed into the recoder, and `converted` is set, on the way.
bool fits_file(FileJob& job, const ResumeRecord& record, std::uint64_t& converted) {
  if (record.size != job.size || record.end - record.done > GROUP_BLOCKS * IO_BLOCK_SIZE) return false;
  BlockRecoder& recoder = job.buffers.recoder;
  start_file(recoder);
  for (const RecodeId id : record.steps) compose_recoding(recoder.composite, id);
  const auto length = static_cast<std::size_t>(record.end - record.done);
  reserve_blocks(job.buffers, std::max(blocks_for(job.size), blocks_for(length)));
  converted = record.done;
  if (record.checked) {
    read_range(job, 1, record.check_at);
    if (!check_fits(record, job.block()[0], recoder.composite)) return false;
  }
  if (length == 0) return true;
  read_range(job, length, record.done);
  const std::optional<std::uint64_t> before =
      finish_pages(std::span(job.block(), length), record, recoder.composite);
  if (before) converted += *before;
  return before.has_value();
}

}  // namespace

std::optional<ResumeRecord> find_record(FileJob& job, std::uint64_t& converted) {
  std::string text;
  const RecordRead read = job.input.read_record(text);
  if (read == RecordRead::NONE) return std::nullopt;
  std::optional<ResumeRecord> record;
  if (read == RecordRead::FOUND) record = parse_record(text);
  if (record && fits_file(job, *record, converted)) return record;
  print_message(job.system,
                "ruskod: " + job.shown + " has a resume record that does not fit it; it is not used\n");
  if (job.in_place) job.input.remove_record();
  return std::nullopt;
}

void take_up_record(FileJob& job, const ResumeRecord& resume) {
  job.record = resume;
  prepare_record(job, resume.steps);
  job.record_on_file = true;
}

void prepare_record(FileJob& job, std::span<const RecodeId> steps) {
  job.record.size = job.size;
  job.record.steps.assign(steps.begin(), steps.end());
  job.record_length = record_length(steps.size(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      job.size, GROUP_BLOCKS * IO_BLOCK_SIZE)));
  job.buffers.record.reserve(job.record_length);
  job.record.pages.reserve(job.record_length);
}

bool record_group(FileJob& job, std::uint64_t start, std::size_t length) {
  // What the record named before is written back whole by now.
  advance_check(job.record, start);
  job.record.done = start;
  job.record.end = start + length;
  job.record.pages.clear();
  note_witnesses(std::span(job.block(), length), start, job.buffers.recoder.composite, job.record.pages);
  format_record(job.record, job.record_length, job.buffers.record);
  if (job.input.write_record(job.buffers.record)) {
    job.record_on_file = true;
    return true;
  }
  // A file system that keeps no record, or has no room for one: on as without one.
  if (job.record_on_file && !job.input.remove_record()) return false;
  job.recording = job.record_on_file = false;
  return true;
}

bool write_record_up_to(FileJob& job, std::uint64_t converted) {
  advance_check(job.record, converted);
  job.record.done = job.record.end = converted;
  job.record.pages.clear();
  format_record(job.record, job.record_length, job.buffers.record);
  return job.input.write_record(job.buffers.record);
}

bool take_off_record(FileJob& job) {
  return !job.record_on_file || job.input.remove_record() || write_record_up_to(job, job.size);
}

}  // namespace ruskod
