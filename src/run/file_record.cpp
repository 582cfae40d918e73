// The resume record of a file on its way, on the file and in the job.
#include "run/file_record.h"

#include <algorithm>
#include <string>

#include "run/texts.h"

namespace ruskod {
namespace {

// What a look for a byte that the conversion changes found: whether its reads went through,
// and the byte, as the file holds it, when there is one.
struct Look {
  bool read = true;
  std::optional<Witness> found;
};

// The first byte of [from, to) of the file that the conversion changes, read a page at a time.
Look look_forward(FileJob& job, std::uint64_t from, std::uint64_t to) {
  const CompositeTable& composite = job.buffers.recoder.composite;
  std::uint8_t* const page = job.buffers.page.data();
  for (std::uint64_t at = from; at < to;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, RECORD_PAGE));
    const std::size_t n = job.input.read_at(page, wanted, at);
    job.input.clear();
    if (n < wanted) return {false, {}};
    if (const std::optional<std::size_t> changed = first_changed(std::span(page, n), composite)) {
      return {true, Witness{true, at + *changed, page[*changed]}};
    }
    at += n;
  }
  return {};
}

// The last byte of [down_to, from) of the file that the conversion changes.
Look look_back(FileJob& job, std::uint64_t from, std::uint64_t down_to) {
  const CompositeTable& composite = job.buffers.recoder.composite;
  std::uint8_t* const page = job.buffers.page.data();
  for (std::uint64_t at = from; at > down_to;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(at - down_to, RECORD_PAGE));
    const std::size_t n = job.input.read_at(page, wanted, at - wanted);
    job.input.clear();
    if (n < wanted) return {false, {}};
    if (const std::optional<std::size_t> changed = last_changed(std::span(page, n), composite)) {
      return {true, Witness{true, at - wanted + *changed, page[*changed]}};
    }
    at -= n;
  }
  return {};
}

// What the file holds where `witness` stands.
std::optional<ByteState> state_on_file(FileJob& job, const Witness& witness) {
  if (!witness.present) return std::nullopt;
  std::uint8_t now = 0;
  const std::size_t n = job.input.read_at(&now, 1, witness.at);
  if (job.input.broken()) job.fail_reading();
  job.input.clear();
  return n == 1 ? byte_state(witness, now, job.buffers.recoder.composite) : ByteState::NEITHER;
}

// Reads the record's witnesses and, when they lie within the file and a group, its pages into
// the buffer, and judges it; its chain is composed into the recoder on the way.
RecordFound judge_on_file(FileJob& job, const ResumeRecord& record) {
  BlockRecoder& recoder = job.buffers.recoder;
  start_file(recoder);
  for (const RecodeId id : record.steps) compose_recoding(recoder.composite, id);
  const WitnessStates states{state_on_file(job, record.first), state_on_file(job, record.before),
                             state_on_file(job, record.after), state_on_file(job, record.last)};
  // No run names more pages than a group holds: a longer range is none of ours.
  const std::uint64_t length = record.end - record.done;
  std::optional<PagesConverted> pages;
  if (record.end <= job.size && length <= GROUP_BLOCKS * IO_BLOCK_SIZE) {
    reserve_blocks(job.buffers, std::max(blocks_for(job.size), blocks_for(length)));
    if (length > 0) read_range(job, static_cast<std::size_t>(length), record.done);
    pages =
        converted_pages(std::span(job.block(), static_cast<std::size_t>(length)), record, recoder.composite);
  }
  return judge_record(record, job.size, states, pages);
}

// The file is left as it is, with what its bytes show, and the run ends with a failure.
[[noreturn]] void refuse_file(FileJob& job, std::uint64_t converted, bool size_changed) {
  const std::string& name = job.shown;
  print_message(
      job.system,
      size_changed
          ? "ruskod: " + name + " changed size while an earlier run converted it; it is left as it is\n"
          : "ruskod: " + name + " has a resume record that does not fit it; it is left as it is\n");
  print_message(job.system,
                "ruskod: the first " + std::to_string(converted) + " bytes of " + name +
                    " are converted, the rest may be part converted: restore it from a copy taken "
                    "before the run, or convert the rest with -o\n");
  throw RunError{STATUS_IO_ERROR};
}

// Reads the record again under a lock shared with other readers: a run that only reads the file
// may not take for a crash's the record of a rewrite going on, nor let one start meanwhile.
RecordRead read_record_locked(FileJob& job, std::string& text) {
  if (!job.input.lock(LockKind::SHARED)) {
    fail(job.system, "ruskod: " + job.shown + " is being rewritten in place by another run; it is not read");
  }
  return job.input.read_record(text);
}

// The first byte from `from` on that the conversion changes, looked for once for a stretch of
// the file; ends the file when it cannot be read.
Witness byte_after(FileJob& job, std::uint64_t from) {
  const bool known =
      job.after_from && *job.after_from <= from && (!job.after_found || job.after_found->at >= from);
  if (!known) {
    const Look look = look_forward(job, from, job.size);
    if (!look.read) job.fail_converted("Error reading from input file " + job.shown, job.record.done, true);
    job.after_from = from;
    job.after_found = look.found;
  }
  return job.after_found.value_or(Witness{});
}

}  // namespace

FileRecord find_record(FileJob& job) {
  std::string text;
  RecordRead read = job.input.read_record(text);
  if (read == RecordRead::NONE) return {};
  if (!job.in_place) read = read_record_locked(job, text);
  if (read == RecordRead::NONE) return {};
  const std::optional<ResumeRecord> record =
      read == RecordRead::FOUND ? parse_record(text) : std::optional<ResumeRecord>();
  if (!record) refuse_file(job, 0, false);
  const RecordFound found = judge_on_file(job, *record);
  switch (found.fit) {
    case RecordFit::RESUMES: {
      // The pages that the write had not reached yet are converted in the buffer.
      const std::uint64_t pages = found.converted - record->done;
      const auto length = static_cast<std::size_t>(record->end - record->done);
      recode_buffer(job.block() + pages, length - static_cast<std::size_t>(pages),
                    job.buffers.recoder.composite);
      return {record, found.converted, false};
    }
    case RecordFit::FINISHED: {
      print_message(job.system, "ruskod: " + job.shown +
                                    " is converted to its end already; its resume record is stale" +
                                    (job.in_place ? " and is removed\n" : "\n"));
      if (job.in_place && !job.input.remove_record())
        fail(job.system, "Error writing output to " + job.shown);
      // Read on to the end as it is.
      ResumeRecord whole = *record;
      whole.done = whole.end = job.size;
      whole.pages.clear();
      return {whole, job.size, true};
    }
    case RecordFit::PUT_BACK:
      print_message(job.system,
                    "ruskod: " + job.shown + " has a resume record that does not fit it; it is not used\n");
      if (job.in_place) job.input.remove_record();
      return {};
    case RecordFit::DOES_NOT_FIT:
      break;
  }
  refuse_file(job, found.converted, record->state == RecordState::SIZE_CHANGED);
}

void take_up_record(FileJob& job, const ResumeRecord& resume) {
  job.record = resume;
  job.record_length = record_length(resume.steps.size(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                             job.size, GROUP_BLOCKS * IO_BLOCK_SIZE)));
  job.buffers.record.reserve(job.record_length);
  job.record.pages.reserve(job.record_length);
  job.record_on_file = true;
}

void prepare_record(FileJob& job, std::span<const RecodeId> steps, std::size_t read) {
  ResumeRecord& record = job.record;
  record = ResumeRecord{};
  record.size = job.size;
  record.steps.assign(steps.begin(), steps.end());
  job.record_length = record_length(steps.size(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      job.size, GROUP_BLOCKS * IO_BLOCK_SIZE)));
  job.buffers.record.reserve(job.record_length);
  record.pages.reserve(job.record_length);
  // The last byte of the file that the conversion changes: what the record says of the end of
  // the file, from the first record on.
  Look look = look_back(job, job.size, read);
  if (!look.read) job.fail_converted("Error reading from input file " + job.shown, 0, true);
  if (!look.found) {
    if (const std::optional<std::size_t> at =
            last_changed(std::span(job.block(), read), job.buffers.recoder.composite))
      look.found = Witness{true, *at, job.block()[*at]};
  }
  record.last = look.found.value_or(Witness{});
  job.after_from.reset();
  job.after_found.reset();
}

RecordWrite record_group(FileJob& job, std::uint64_t start, std::size_t length) {
  ResumeRecord& record = job.record;
  // What the record named before is written back whole by now.
  advance_witnesses(record, start);
  record.done = start;
  record.end = start + length;
  record.pages.clear();
  note_witnesses(std::span(job.block(), length), start, job.buffers.recoder.composite, record.pages);
  // The first byte past the group, as it is before the group is written: a later run that finds
  // it converted knows that the file went on past this record.
  record.after = byte_after(job, record.end);
  if (!record.after.present || (record.last.present && record.last.at < record.end)) record.last = Witness{};
  format_record(record, job.record_length, job.buffers.record);
  const RecordWrite written = job.input.write_record(job.buffers.record);
  if (written == RecordWrite::WRITTEN) job.record_on_file = true;
  return written;
}

bool write_record_up_to(FileJob& job, std::uint64_t converted, RecordState state) {
  ResumeRecord& record = job.record;
  advance_witnesses(record, converted);
  record.state = state;
  if (state == RecordState::SIZE_CHANGED) record.size = job.input.identify().size;
  record.done = record.end = std::min(converted, record.size);
  record.pages.clear();
  // What follows, as the file now is; a witness that cannot be read is left out.
  const Look after = look_forward(job, record.done, record.size);
  record.after = after.found.value_or(Witness{});
  if (!record.after.present) {
    record.last = Witness{};
  } else if (state == RecordState::SIZE_CHANGED || !record.last.present || record.last.at < record.done) {
    const Look last = look_back(job, record.size, record.done);
    record.last = last.found.value_or(Witness{});
    if (!record.last.present) record.after = Witness{};
  }
  format_record(record, job.record_length, job.buffers.record);
  return job.input.write_record(job.buffers.record) == RecordWrite::WRITTEN;
}

bool take_off_record(FileJob& job) {
  return !job.record_on_file || job.input.remove_record() || write_record_up_to(job, job.size);
}

}  // namespace ruskod
