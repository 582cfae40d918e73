// A file written as UTF-8: its blocks read, converted through the table of its chain and written,
// to an output or into the file that replaces it.
#include "run/write_utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "run/report.h"
#include "run/texts.h"

namespace ruskod {
namespace {

// A block of the input, in the buffer.
struct Block {
  std::size_t length = 0;
  bool last = false;  // the input ends with it
};

// Reads the block at `position` of the input, where the stream stands: up to IO_BLOCK_SIZE bytes,
// and no more than a sized file has left.
Block read_block(FileJob& job, std::uint64_t position) {
  std::uint64_t wanted = IO_BLOCK_SIZE;
  if (job.sized) wanted = std::min(wanted, job.size - position);
  const std::size_t n = job.input.read(job.block(), static_cast<std::size_t>(wanted));
  if (job.input.broken()) job.fail_reading();
  if (job.sized && n < wanted) job.fail_changed();
  return {n, job.input.at_end() || (job.sized && position + n == job.size)};
}

// The room for a block's UTF-8 form.
constexpr std::size_t UTF8_BLOCK_ROOM = utf8_chain_room(IO_BLOCK_SIZE);

// Makes ready to write the file of `detection` as UTF-8: the plan of its chain, and the room for
// a block's UTF-8 form, had for the first file written so and kept.
void prepare_utf8(FileJob& job, const Utf8Detection& detection) {
  FileBuffers& buffers = job.buffers;
  if (!buffers.utf8_block)
    buffers.utf8_block = std::make_unique_for_overwrite<std::uint8_t[]>(UTF8_BLOCK_ROOM);
  buffers.utf8_plan = plan_utf8_chain(detection.chain.view(), detection.leaves_utf8);
  start_utf8_chain(buffers.utf8_plan, buffers.utf8_carry);
}

// True when the file's chain has no stage that carries from block to block: each byte converts on
// its own, through the plan's table.
bool by_table(const FileJob& job) { return job.buffers.utf8_plan.stages == 0; }

// What the block in the buffer becomes: its UTF-8 form by the file's chain, or the block itself
// for a file left as it is. `last` when the input ends with it. A part that does not fit the
// chain leaves `fault` set, and nothing of the block written.
std::span<const std::uint8_t> converted_block(FileJob& job, std::size_t length, bool utf8, bool last,
                                              Utf8ChainResult& fault) {
  if (!utf8) return {job.block(), length};
  FileBuffers& buffers = job.buffers;
  std::uint8_t* const out = buffers.utf8_block.get();
  if (by_table(job))
    return {out, write_utf8(buffers.utf8_plan.meaning, job.block(), length, out, UTF8_BLOCK_ROOM)};
  const Utf8ChainResult result = write_utf8_chain(buffers.utf8_plan, buffers.utf8_carry, buffers.utf8_stages,
                                                  job.block(), length, last, out);
  if (result.fault != StreamFault::NONE) {
    fault = result;
    return {};
  }
  return {out, result.written};
}

// The UTF-8 length of the whole of a sized input whose first block, `first_length` bytes, is in
// the buffer: the rest is read through once at its offsets, into the room for the UTF-8 form
// (a chain with UTF-8 steps written there through stages of its own, up to a part that does not
// fit, which the writing then stops at).
std::uint64_t utf8_size(FileJob& job, std::size_t first_length) {
  FileBuffers& buffers = job.buffers;
  const Utf8ChainPlan& plan = buffers.utf8_plan;
  std::uint8_t* const out = buffers.utf8_block.get();
  if (by_table(job)) {
    std::uint64_t total = utf8_length(plan.meaning, job.block(), first_length);
    for (std::uint64_t offset = first_length; offset < job.size;) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(job.size - offset, IO_BLOCK_SIZE));
      const std::size_t n = job.input.read_at(out, wanted, offset);
      if (job.input.broken()) job.fail_reading();
      if (n < wanted) job.fail_changed();
      total += utf8_length(plan.meaning, out, n);
      offset += n;
    }
    job.input.clear();
    return total;
  }
  Utf8ChainCarry carry = buffers.utf8_carry;
  Utf8ChainBuffers stages;
  std::vector<std::uint8_t> block(job.block(), job.block() + first_length);
  std::uint64_t total = 0;
  for (std::uint64_t offset = 0;;) {
    const bool last = offset + block.size() >= job.size;
    const Utf8ChainResult result =
        write_utf8_chain(plan, carry, stages, block.data(), block.size(), last, out);
    if (result.fault != StreamFault::NONE) break;
    total += result.written;
    offset += block.size();
    if (last) break;
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(job.size - offset, IO_BLOCK_SIZE)));
    const std::size_t n = job.input.read_at(block.data(), block.size(), offset);
    if (job.input.broken()) job.fail_reading();
    if (n < block.size()) job.fail_changed();
  }
  job.input.clear();
  return total;
}

// A regular destination may not grow past the file size limit: checked for the whole file before
// its first byte goes out, from its size where that settles it (its UTF-8 form takes one to
// MAX_PAGE_UTF8 bytes a byte), else from its UTF-8 length.
void check_output_limit(FileJob& job, std::size_t first_length, bool utf8) {
  RunOptions& options = job.options;
  if (!options.output || !options.output_identity.regular || !job.sized) return;
  const std::uint64_t written = options.output_written;
  if (!utf8) return check_size_limit(job, written, job.size);
  if (!options.size_limit) options.size_limit = job.system.process.file_size_limit();
  const std::uint64_t limit = *options.size_limit;
  if (written <= limit && job.size <= (limit - written) / MAX_PAGE_UTF8) return;
  check_size_limit(job, written, utf8_size(job, first_length));
}

// Writes `bytes` to `stream`, no more than IO_BLOCK_SIZE bytes a write, and at least one write;
// false when a write failed.
bool write_bytes(FileStream& stream, std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size() || bytes.empty(); at += IO_BLOCK_SIZE) {
    const std::size_t piece = std::min(bytes.size() - at, IO_BLOCK_SIZE);
    if (!stream.write(bytes.data() + at, piece)) return false;
    if (at + piece >= bytes.size()) return true;
  }
  return true;
}

// Writes the part of the block in the buffer before the first byte that does not fit, `fault`,
// by the chain as it stood before the block, `before`, and ends the run with the message.
[[noreturn]] void stop_not_fitting(FileJob& job, const Utf8ChainCarry& before, const Utf8ChainResult& fault) {
  FileBuffers& buffers = job.buffers;
  if (fault.fault_offset > before.consumed) {
    buffers.utf8_carry = before;
    const auto length = static_cast<std::size_t>(fault.fault_offset - before.consumed);
    const Utf8ChainResult part = write_utf8_chain(buffers.utf8_plan, buffers.utf8_carry, buffers.utf8_stages,
                                                  job.block(), length, false, buffers.utf8_block.get());
    if (!write_bytes(*job.output, {buffers.utf8_block.get(), part.written}))
      fail(job.system, error_writing_output(job.output_label));
    if (job.options.output) job.options.output_written += part.written;
  }
  fail(job.system, not_fitting_output_ends(job.shown, fault.fault_offset, fault.fault));
}

// Streams the input, its first block in the buffer, to its output: as UTF-8, or as it is. A part
// that does not fit the chain ends the output before it, and the run.
void stream_to_output(FileJob& job, Block block, bool utf8) {
  const bool to_destination = job.options.output.has_value();
  check_output_limit(job, block.length, utf8);
  for (std::uint64_t position = 0;;) {
    const Utf8ChainCarry before = job.buffers.utf8_carry;
    Utf8ChainResult fault;
    const std::span<const std::uint8_t> out = converted_block(job, block.length, utf8, block.last, fault);
    if (fault.fault != StreamFault::NONE) stop_not_fitting(job, before, fault);
    if (!write_bytes(*job.output, out)) fail(job.system, error_writing_output(job.output_label));
    if (to_destination) job.options.output_written += out.size();
    position += block.length;
    if (block.last) break;
    block = read_block(job, position);
  }
  // Standard output, closed once a "-" without -o has written to it, must take what it was given.
  if (!job.own_output.close()) fail(job.system, error_writing_output(job.output_label));
}

// The new file of a file replaced in place, removed on every way out but the one that puts it in
// place of the old.
struct Replacement {
  explicit Replacement(FileStream made) : stream(std::move(made)) {}
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { stream.discard(); }

  FileStream stream;
};

[[noreturn]] void fail_replacing(const FileJob& job, std::string_view why) {
  fail(job.system, error_replacing(job.shown, why));
}

// A second signal to stop while the new file is written: it is thrown away, the old file stays
// as it was, and the program ends by the signal.
[[noreturn]] void end_interrupted(FileJob& job, Replacement& replacement) {
  replacement.stream.discard();
  print_message(job.system, interrupted_left_as_it_was(job.shown));
  job.input.close();
  job.system.process.end_interrupted();
  // Not reached; said again for compilers that do not carry [[noreturn]] through a virtual call.
  std::abort();
}

// Replaces the file `name`, its first block in the buffer, by its UTF-8 form: the new file is
// written in the same directory, under no name a user sees, and renamed over the old one once it
// is on disk, with the old one's owner, group and mode. A symbolic link stays, and the file it
// leads to is replaced. A signal to stop waits until the file is replaced, or a second one ends
// the run with the old file as it was.
void replace_in_place(FileJob& job, const std::string& name, Block block) {
  FileSystem& files = job.system.files;
  const FileIdentity identity = job.input.identify();
  if (identity.links > 1) {
    fail(job.system, hard_links_kept(job.shown, identity.links));
  }
  const std::string path = files.resolve_name(name);
  const auto check_in_place = [&] {
    if (!same_file(files.identify_name(path), identity)) fail_replacing(job, MOVED_MEANWHILE);
  };
  check_in_place();
  job.interrupts.hold(job.system.process);
  Replacement replacement{create_replacement(files, path)};
  if (!replacement.stream.usable()) fail_replacing(job, NO_NEW_FILE);
  std::uint64_t written = 0;
  for (std::uint64_t position = 0;;) {
    Utf8ChainResult fault;
    const std::span<const std::uint8_t> out = converted_block(job, block.length, true, block.last, fault);
    // The new file is thrown away, and the old one stays as it was.
    if (fault.fault != StreamFault::NONE)
      fail(job.system, not_fitting_left_as_it_was(job.shown, fault.fault_offset, fault.fault));
    check_size_limit(job, written, out.size());
    if (!write_bytes(replacement.stream, out)) fail_replacing(job, NEW_FILE_NOT_WRITTEN);
    written += out.size();
    position += block.length;
    if (block.last) break;
    if (job.system.process.interruptions() >= 2) end_interrupted(job, replacement);
    block = read_block(job, position);
  }
  // A file whose size changed on the way is not whole, whatever was read.
  if (job.sized && job.input.identify().size != job.size) job.fail_changed();
  check_in_place();
  if (!replacement.stream.replace(job.input, path)) fail_replacing(job, NEW_FILE_NOT_WRITTEN);
  job.input.close();
  job.interrupts.release();
}

}  // namespace

Verdict write_as_utf8(FileJob& job, const std::string& name) {
  const Block first = read_block(job, 0);
  const Utf8Detection detection = detect_through_utf8_and_report(
      job.system, job.shown, job.block(), first.length, job.options, job.buffers.utf8_detect);
  const bool utf8 = written_as_utf8(detection);
  if (utf8) prepare_utf8(job, detection);
  if (!job.in_place) {
    stream_to_output(job, first, utf8);
  } else if (utf8) {
    replace_in_place(job, name, first);
  }
  return detection.verdict;
}

}  // namespace ruskod
