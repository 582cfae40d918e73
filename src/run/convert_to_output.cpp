// The copy of a file to its output: a block read, converted and written, one after another.
#include "run/convert_to_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "run/texts.h"

namespace ruskod {
namespace {

// A block of the input, in the buffer.
struct Block {
  std::size_t length = 0;
  bool last = false;    // the input ends with it
  bool convert = true;  // it is still to be converted
};

// Reads the block at `position` of the input: up to IO_BLOCK_SIZE bytes, and no more than
// `limit`, nor than a sized file has left.
Block read_block(FileJob& job, std::uint64_t position, std::uint64_t limit) {
  std::uint64_t wanted = std::min<std::uint64_t>(IO_BLOCK_SIZE, limit);
  if (job.sized) wanted = std::min(wanted, job.size - position);
  const std::size_t n = job.input.read(job.block(), static_cast<std::size_t>(wanted));
  if (job.input.broken()) job.fail_reading();
  if (job.sized && n < wanted) job.fail_changed();
  return {n, job.input.at_end() || (job.sized && position + n == job.size)};
}

// Reads the block at `position` of a file whose conversion an interrupted run began: up to
// where the record says the file is converted, the bytes go as they are; the pages it names are
// read whole and finished, and the rest is converted as any file is.
Block read_resumed_block(FileJob& job, const ResumeRecord& resume, std::uint64_t position) {
  if (position == resume.done && resume.end > resume.done) {
    const auto length = static_cast<std::size_t>(resume.end - resume.done);
    read_range(job, length, std::nullopt);
    const CompositeTable& composite = job.buffers.recoder.composite;
    const std::optional<PagesConverted> pages =
        converted_pages(std::span(job.block(), length), resume, composite);
    if (!pages) job.fail_changed();
    recode_buffer(job.block() + pages->most, length - static_cast<std::size_t>(pages->most), composite);
    return {length, resume.end == job.size, false};
  }
  const bool before_done = position < resume.done;
  Block block = read_block(job, position, before_done ? resume.done - position : IO_BLOCK_SIZE);
  block.convert = !before_done;
  return block;
}

// Writes the block to the output, no more than IO_BLOCK_SIZE bytes a write.
void write_block(FileJob& job, std::size_t length) {
  for (std::size_t at = 0; at < length || length == 0; at += IO_BLOCK_SIZE) {
    const std::size_t piece = std::min(length - at, IO_BLOCK_SIZE);
    if (!job.output->write(job.block() + at, piece)) fail(job.system, error_writing_output(job.output_label));
    if (at + piece >= length) return;
  }
}

}  // namespace

Verdict convert_to_output(FileJob& job, const std::optional<ResumeRecord>& resume) {
  const bool to_destination = job.options.output.has_value();
  // A regular destination may not grow past the file size limit.
  const bool limited = to_destination && job.options.output_identity.regular && job.sized;
  if (resume && limited) check_size_limit(job, job.options.output_written, job.size);
  Verdict verdict = Verdict::CHAIN_FOUND;
  std::uint64_t position = 0;
  for (bool first = true, last = false; !last; first = false) {
    const Block block =
        resume ? read_resumed_block(job, *resume, position) : read_block(job, position, IO_BLOCK_SIZE);
    last = block.last;
    if (first && !resume) {
      verdict = detect_first_block(job, block.length).verdict;
      if (limited) check_size_limit(job, job.options.output_written, job.size);
    }
    if (block.convert) recode_block(job.buffers.recoder, job.block(), block.length, first);
    write_block(job, block.length);
    position += block.length;
    if (to_destination) job.options.output_written += block.length;
  }
  // Standard output, closed once a "-" without -o has written to it, must take what it was given.
  if (!job.own_output.close()) fail(job.system, error_writing_output(job.output_label));
  return resume ? Verdict::CHAIN_FOUND : verdict;
}

}  // namespace ruskod
