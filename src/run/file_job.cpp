// The record of one file on its way, and the failures that end it.
#include "run/file_job.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "run/file_record.h"
#include "run/report.h"
#include "run/texts.h"

namespace ruskod {

void fail(const System& system, const std::string& message) {
  print_message(system, message + "\n");
  throw RunError{STATUS_IO_ERROR};
}

void InterruptHold::hold(Process& process) {
  process_ = &process;
  process_->hold_interrupts();
}

void InterruptHold::release() {
  if (process_ == nullptr) return;
  std::exchange(process_, nullptr)->release_interrupts();
}

void FileJob::fail_reading() const { fail(system, "Error reading from input file " + shown); }

void FileJob::fail_changed(std::uint64_t converted) {
  const std::string message = "ruskod: " + shown + " changed size while it was being converted";
  if (!interrupts.held()) fail(system, message);
  print_message(system, message + "\n");
  stop_at(converted, RecordState::SIZE_CHANGED);
  throw RunError{STATUS_IO_ERROR};
}

void FileJob::fail_converted(const std::string& message, std::uint64_t converted, bool begun) {
  if (!interrupts.held() && !begun) fail(system, message);
  print_message(system, message + "\n");
  stop_at(converted);
  throw RunError{STATUS_IO_ERROR};
}

void FileJob::fail_writing(std::uint64_t converted) {
  fail_converted("Error writing output to " + output_label, converted);
}

void FileJob::end_interrupted(std::uint64_t converted) {
  stop_at(converted);
  input.close();
  system.process.end_interrupted();
  // Not reached; said again for compilers that do not carry [[noreturn]] through a virtual call.
  std::abort();
}

void FileJob::stop_at(std::uint64_t converted, RecordState state) {
  print_message(system, "ruskod: Interrupted: the first " + std::to_string(converted) + " bytes of " + shown +
                            " are converted, the rest is as it was\n");
  if (!record_on_file) return;
  // Nothing converted: whatever else happened to the file, there is nothing to finish.
  if (converted == 0) {
    input.remove_record();
    return;
  }
  write_record_up_to(*this, converted, state);
}

void reserve_blocks(FileBuffers& buffers, std::size_t blocks) {
  if (buffers.blocks >= blocks) return;
  // Left unset: each read fills the bytes that are then used. Aligned to a page: the kernel
  // copies between the page cache and a block that is not 64-byte aligned several times slower
  // on some processors.
  buffers.block.reset(static_cast<std::uint8_t*>(
      ::operator new[](blocks* IO_BLOCK_SIZE, std::align_val_t{IO_BLOCK_ALIGNMENT})));
  buffers.blocks = blocks;
}

std::size_t blocks_for(std::uint64_t bytes) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>((bytes + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE, GROUP_BLOCKS));
}

void read_range(FileJob& job, std::size_t length, std::optional<std::uint64_t> offset) {
  for (std::size_t got = 0; got < length;) {
    const std::size_t wanted = std::min(length - got, IO_BLOCK_SIZE);
    std::uint8_t* const data = job.block() + got;
    const std::size_t n =
        offset ? job.input.read_at(data, wanted, *offset + got) : job.input.read(data, wanted);
    if (job.input.broken()) job.fail_reading();
    if (n < wanted) job.fail_changed();
    got += n;
  }
  job.input.clear();
}

void check_size_limit(FileJob& job, std::uint64_t before, std::uint64_t bytes) {
  RunOptions& options = job.options;
  if (!options.size_limit) options.size_limit = job.system.process.file_size_limit();
  if (bytes <= *options.size_limit && before <= *options.size_limit - bytes) return;
  fail(job.system, "ruskod: Error writing output to " + job.output_label +
                       ": the file size limit (ulimit -f) is " + std::to_string(*options.size_limit) +
                       " bytes");
}

Detection detect_first_block(FileJob& job, std::size_t length) {
  BlockRecoder& recoder = job.buffers.recoder;
  start_file(recoder);
  return detect_and_report(job.system, job.shown, job.block(), length, job.options, recoder.composite,
                           &job.buffers.detect);
}

}  // namespace ruskod
