// One file on its way, and the plain failures that end it.
#include "run/file_job.h"

#include <algorithm>
#include <utility>

#include "run/report.h"
#include "run/texts.h"

namespace ruskod {

// Ends the file on plain failures and fills the job's buffer for detection and judging. Reads and
// the size check finish through fail, which prints and then throws RunError, so a caller that gets
// control back has the full range or enough room.
void fail(const System& system, const std::string& message) {
  print_message(system, message);
  throw RunError{STATUS_IO_ERROR};
}

void InterruptHold::hold(Process& process) {
  process_ = &process;
  process_->hold_interrupts();
}

void InterruptHold::release() {
  if (process_ == nullptr) return;
  // The pointer is cleared before the call, so a second release, such as the destructor's, does
  // nothing.
  std::exchange(process_, nullptr)->release_interrupts();
}

void FileJob::fail_reading() const { fail(system, error_reading_input(shown)); }

void FileJob::fail_changed() const { fail(system, changed_size_while_converted(shown)); }

void read_range(FileJob& job, std::size_t length, std::optional<std::uint64_t> offset) {
  for (std::size_t got = 0; got < length;) {
    // With 128 KiB blocks, 300000 bytes are read as 131072, 131072 and 37856.
    const std::size_t wanted = std::min(length - got, IO_BLOCK_SIZE);
    std::uint8_t* const data = job.block() + got;
    const std::size_t n =
        offset ? job.input.read_at(data, wanted, *offset + got) : job.input.read(data, wanted);
    // Tested before the count: a failed read also returns 0 and would pass for a changed size.
    if (job.input.broken()) job.fail_reading();
    if (n < wanted) job.fail_changed();
    got += n;
  }
  job.input.clear();
}

void check_size_limit(FileJob& job, std::uint64_t before, std::uint64_t bytes) {
  RunOptions& options = job.options;
  if (!options.size_limit) options.size_limit = job.system.process.file_size_limit();
  // Subtracting instead of adding keeps the sum from overflowing: with limit 100 and bytes 30,
  // before may be at most 70.
  if (bytes <= *options.size_limit && before <= *options.size_limit - bytes) return;
  fail(job.system, file_size_limit_reached(job.output_label, *options.size_limit));
}

Detection detect_first_block(FileJob& job, std::size_t length) {
  BlockRecoder& recoder = job.buffers.recoder;
  start_file(recoder);
  return detect_and_report(job.system, job.shown, job.block(), length, job.options, recoder.composite,
                           &job.buffers.detect);
}

}  // namespace ruskod
