// Reading, converting and writing one input file block by block.
#include "run/process_file.h"

#include <memory>
#include <string>
#include <utility>

#include "run/report.h"
#include "run/texts.h"

namespace ruskod {
namespace {

[[noreturn]] void fail(const StreamSystem& streams, const std::string& message) {
  print_message(streams, message + "\n");
  throw RunError{STATUS_IO_ERROR};
}

// While a file is rewritten in place, a signal to stop is held until the
// file is whole again; letting go ends the program by that signal.
struct InterruptHold {
  const StreamSystem* streams = nullptr;

  void hold(const StreamSystem& system) {
    streams = &system;
    streams->hold_interrupts(streams->context, true);
  }
  void release() {
    if (streams == nullptr) return;
    const StreamSystem* const system = std::exchange(streams, nullptr);
    system->hold_interrupts(system->context, false);
  }
  ~InterruptHold() { release(); }
};

// True when the input may be read and its output written: an in-place file
// must be a regular file that no other run is rewriting; no input may be
// read from the file its output goes to, and no output may go to the file
// standard error writes to, however the names are spelled.
bool streams_allowed(const FileIdentity& input_identity, FileStream& in_place_file, const FileStream* own_output,
                     bool in_place, const RunOptions& options) {
  if (in_place) {
    return input_identity.regular && !same_regular_file(input_identity, options.error_identity) &&
           in_place_file.lock();
  }
  const FileIdentity output_identity = own_output != nullptr ? own_output->identify() : options.output_identity;
  if (same_regular_file(input_identity, output_identity)) return false;
  return own_output == nullptr || !same_regular_file(output_identity, options.error_identity);
}

}  // namespace

void process_file(const StreamSystem& streams, std::string_view name_view, RunOptions& options,
                  FileBuffers& buffers) {
  const std::string name(name_view);
  const bool to_destination = options.output.has_value();
  InterruptHold interrupts;
  FileStream input;
  FileStream own_output;  // standard output for "-" without -o
  FileStream* output = nullptr;
  bool in_place = false;
  std::uint64_t write_position = 0;

  if (name == "-") {
    input = standard_stream(streams, StandardStream::INPUT);
    if (!to_destination) own_output = standard_stream(streams, StandardStream::OUTPUT);
    output = to_destination ? &*options.output : &own_output;
  } else if (to_destination) {
    input = open_stream(streams, name, OpenMode::READ);
    output = &*options.output;
  } else {
    // One stream reads and rewrites the file; every read and write is
    // preceded by an explicit repositioning.
    input = open_stream(streams, name, OpenMode::UPDATE);
    output = &input;
    in_place = true;
    if (input.usable() && !(input.seek(0) && input.tell(write_position))) input.mark_broken();
  }
  const FileIdentity identity = input.identify();
  if (!input.usable() || !output->usable() ||
      !streams_allowed(identity, input, to_destination ? nullptr : &own_output, in_place, options)) {
    fail(streams, "ruskod: Error opening file " + name);
  }
  // A named regular file is read up to the size it has now, and no further
  // read is made only to find its end; other inputs are read until a read
  // comes back short.
  const bool sized = identity.regular && name != "-";
  std::uint64_t remaining = identity.size;

  const std::string& output_label = to_destination ? *options.output_name : name;
  // Left unset: each read fills the bytes that are then used.
  if (!buffers.block) buffers.block.reset(new std::uint8_t[IO_BLOCK_SIZE]);
  std::uint8_t* const block = buffers.block.get();
  ChunkRecoder& recoder = buffers.recoder;
  bool first_block = true;
  bool last_block = false;
  while (!last_block) {
    const std::size_t wanted =
        sized && remaining < IO_BLOCK_SIZE ? static_cast<std::size_t>(remaining) : IO_BLOCK_SIZE;
    const std::size_t n = input.read(block, wanted);
    if (input.broken()) fail(streams, "Error reading from input file " + name);
    if (sized) remaining -= n;
    if (input.at_end() || (sized && remaining == 0)) {
      // In place this is the stream written next, and it must take the write.
      input.clear();
      last_block = true;
    }
    if (first_block) {
      // Detection looks at the first CHUNK_SIZE bytes of the first block.
      start_file(recoder);
      detect_and_report(streams, name, block, n, options, recoder.composite, &buffers.detect);
      // From the first byte written back until the last, the file is part
      // converted: a signal to stop waits until it is whole.
      if (in_place) interrupts.hold(streams);
    }
    if (in_place) {
      // A file that another program has cut short meanwhile is not written
      // past its new end.
      if (input.identify().size < write_position + n) fail(streams, "Error reading from input file " + name);
      if (!input.seek(write_position)) fail(streams, "Error writing output to " + name);
    }
    // The whole block is converted: a NUL inside it ends only what detection
    // looks at. Each block is written before the next is read, so a write
    // that fails shows before any more of the file is touched.
    recode_chunk(recoder, block, n, first_block);
    first_block = false;
    if (!output->write(block, n)) fail(streams, "Error writing output to " + output_label);
    // The next read starts where this write ended; after the last block there is none.
    if (in_place && !last_block) {
      if (!input.tell(write_position)) fail(streams, "Error writing output to " + name);
      // A second signal to stop: the file is left with whole blocks converted,
      // and the user is told how far, so that the rest can be converted by hand.
      if (streams.interruptions(streams.context) >= 2) {
        print_message(streams, "ruskod: Interrupted: the first " + std::to_string(write_position) + " bytes of " +
                                   name + " are converted, the rest is as it was\n");
        input.close();
        interrupts.release();
      }
      if (!input.seek(write_position)) fail(streams, "Error reading from input file " + name);
    }
  }
  // The streams opened here close as they go out of scope, the file before the
  // signals are let go; the -o destination stays open.
  input.close();
  interrupts.release();
}

}  // namespace ruskod
