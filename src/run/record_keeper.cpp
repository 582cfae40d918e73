// The resume record of a file: found and judged, then kept while the file is rewritten in place.
#include "run/record_keeper.h"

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
Look look_forward(FileStream& file, FileBuffers& buffers, std::uint64_t from, std::uint64_t to) {
  std::uint8_t* const page = buffers.page.data();
  for (std::uint64_t at = from; at < to;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, RECORD_PAGE));
    const std::size_t n = file.read_at(page, wanted, at);
    file.clear();
    if (n < wanted) return {false, {}};
    if (const std::optional<std::size_t> changed =
            first_changed(std::span(page, n), buffers.recoder.composite)) {
      return {true, Witness{true, at + *changed, page[*changed]}};
    }
    at += n;
  }
  return {};
}

// The last byte of [down_to, from) of the file that the conversion changes.
Look look_back(FileStream& file, FileBuffers& buffers, std::uint64_t from, std::uint64_t down_to) {
  std::uint8_t* const page = buffers.page.data();
  for (std::uint64_t at = from; at > down_to;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(at - down_to, RECORD_PAGE));
    const std::size_t n = file.read_at(page, wanted, at - wanted);
    file.clear();
    if (n < wanted) return {false, {}};
    if (const std::optional<std::size_t> changed =
            last_changed(std::span(page, n), buffers.recoder.composite)) {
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
  print_message(job.system,
                size_changed ? changed_size_under_earlier_run(name) : record_not_fitting_file_left(name));
  print_message(job.system, part_converted_advice(name, converted));
  throw RunError{STATUS_IO_ERROR};
}

// Reads the record again under a lock shared with other readers: a run that only reads the file
// may not take for a crash's the record of a rewrite going on, nor let one start meanwhile.
RecordRead read_record_locked(FileJob& job, std::string& text) {
  if (!job.input.lock(LockKind::SHARED)) {
    fail(job.system, rewritten_by_another_run(job.shown));
  }
  return job.input.read_record(text);
}

// What a record that fits lets the run do with the file.
FileRecord act_on(FileJob& job, const ResumeRecord& record, const RecordFound& found) {
  switch (found.fit) {
    case RecordFit::RESUMES: {
      // The pages that the write had not reached yet are converted in the buffer.
      const std::uint64_t pages = found.converted - record.done;
      const auto length = static_cast<std::size_t>(record.end - record.done);
      recode_buffer(job.block() + pages, length - static_cast<std::size_t>(pages),
                    job.buffers.recoder.composite);
      return {record, found.converted, false};
    }
    case RecordFit::FINISHED: {
      print_message(job.system, stale_record(job.shown, job.in_place));
      if (job.in_place && !job.input.remove_record()) fail(job.system, error_writing_output(job.shown));
      // Read on to the end as it is.
      ResumeRecord whole = record;
      whole.done = whole.end = job.size;
      whole.pages.clear();
      return {whole, job.size, true};
    }
    case RecordFit::PUT_BACK:
      print_message(job.system, record_not_fitting_not_used(job.shown));
      if (job.in_place) job.input.remove_record();
      return {};
    case RecordFit::DOES_NOT_FIT:
      break;
  }
  refuse_file(job, found.converted, record.state == RecordState::SIZE_CHANGED);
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
  return act_on(job, *record, judge_on_file(job, *record));
}

void RecordKeeper::take_up(const ResumeRecord& resume, std::size_t group_blocks) {
  record_ = resume;
  length_ =
      record_length(resume.steps.size(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(size_, group_blocks * IO_BLOCK_SIZE)));
  buffers_.record.reserve(length_);
  record_.pages.reserve(length_);
  on_file_ = true;
}

bool RecordKeeper::begin(std::span<const RecodeId> steps, std::size_t read, std::size_t group_blocks) {
  record_ = ResumeRecord{};
  record_.size = size_;
  record_.steps.assign(steps.begin(), steps.end());
  length_ = record_length(
      steps.size(), static_cast<std::size_t>(std::min<std::uint64_t>(size_, group_blocks * IO_BLOCK_SIZE)));
  buffers_.record.reserve(length_);
  record_.pages.reserve(length_);
  after_from_.reset();
  after_found_.reset();
  // The last byte of the file that the conversion changes: what the record says of the end of
  // the file, from the first record on.
  Look look = look_back(file_, buffers_, size_, read);
  if (!look.read) return false;
  if (!look.found) {
    const std::span<const std::uint8_t> first(buffers_.block.get(), read);
    if (const std::optional<std::size_t> at = last_changed(first, buffers_.recoder.composite)) {
      look.found = Witness{true, *at, first[*at]};
    }
  }
  record_.last = look.found.value_or(Witness{});
  return true;
}

void RecordKeeper::limit_groups(std::size_t group_blocks) {
  length_ =
      record_length(record_.steps.size(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(size_, group_blocks * IO_BLOCK_SIZE)));
}

GroupRecord RecordKeeper::before_group(std::uint64_t start, std::size_t length) {
  // What the record named before is written back whole by now.
  advance_witnesses(record_, start);
  record_.done = start;
  record_.end = start + length;
  record_.pages.clear();
  note_witnesses(std::span(buffers_.block.get(), length), start, buffers_.recoder.composite, record_.pages);
  // The first byte past the group, as it is before the group is written: a later run that finds
  // it converted knows that the file went on past this record. It is looked for once a stretch.
  if (!after_from_ || *after_from_ > record_.end || (after_found_ && after_found_->at < record_.end)) {
    const Look look = look_forward(file_, buffers_, record_.end, size_);
    if (!look.read) return GroupRecord::UNREADABLE;
    after_from_ = record_.end;
    after_found_ = look.found;
  }
  record_.after = after_found_.value_or(Witness{});
  if (!record_.after.present || (record_.last.present && record_.last.at < record_.end))
    record_.last = Witness{};
  format_record(record_, length_, buffers_.record);
  switch (file_.write_record(buffers_.record)) {
    case RecordWrite::WRITTEN:
      on_file_ = true;
      return GroupRecord::WRITTEN;
    case RecordWrite::NOT_KEPT:
      return GroupRecord::NOT_KEPT;
    case RecordWrite::FAILED:
      break;
  }
  return GroupRecord::FAILED;
}

bool RecordKeeper::stop_at(std::uint64_t converted, RecordState state) {
  if (!on_file_) return true;
  // Nothing converted: whatever else happened to the file, there is nothing to finish.
  if (converted == 0) return file_.remove_record();
  ResumeRecord& record = record_;
  advance_witnesses(record, converted);
  record.state = state;
  if (state == RecordState::SIZE_CHANGED) record.size = file_.identify().size;
  record.done = record.end = std::min(converted, record.size);
  record.pages.clear();
  // What follows, as the file now is; a witness that cannot be read is left out.
  record.after = look_forward(file_, buffers_, record.done, record.size).found.value_or(Witness{});
  if (!record.after.present) {
    record.last = Witness{};
  } else if (state == RecordState::SIZE_CHANGED || !record.last.present || record.last.at < record.done) {
    record.last = look_back(file_, buffers_, record.size, record.done).found.value_or(Witness{});
    if (!record.last.present) record.after = Witness{};
  }
  format_record(record, length_, buffers_.record);
  return file_.write_record(buffers_.record) == RecordWrite::WRITTEN;
}

bool RecordKeeper::finish() {
  return !on_file_ || file_.remove_record() || stop_at(size_, RecordState::RESUMABLE);
}

}  // namespace ruskod
