// Reading, converting and writing one input file chunk by chunk.
#include "run/process_file.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "run/report.h"
#include "run/texts.h"

namespace ruskod {
namespace {

[[noreturn]] void fail(const StreamSystem& streams, const std::string& message) {
  print_message(streams, message + "\n");
  throw RunError{STATUS_IO_ERROR};
}

// True when the input `name` is the regular file that standard output, as the
// -o destination, writes to: reading a file while appending to it never
// reaches its end, and the run would fill the disk. A named destination that
// an input names has been refused before it was opened.
bool reads_standard_output(const std::string& name) {
  const std::filesystem::path input = name == "-" ? "/dev/stdin" : name;
  std::error_code error;
  return std::filesystem::is_regular_file(input, error) && std::filesystem::equivalent(input, "/dev/stdout", error);
}

}  // namespace

void process_file(const StreamSystem& streams, const std::string& name, RunOptions& options,
                  ChunkRecoder& recoder) {
  const bool to_destination = options.output.has_value();
  FileStream input;
  FileStream own_output;  // standard output for "-" without -o
  FileStream* output = nullptr;
  bool in_place = false;
  std::uint64_t write_position = 0;

  if (to_destination && *options.output_name == "-" && reads_standard_output(name)) {
    fail(streams, "ruskod: Error opening file " + name);
  }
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
  if (!input.usable() || !output->usable()) fail(streams, "ruskod: Error opening file " + name);

  const std::string& output_label = to_destination ? *options.output_name : name;
  // Left unset: each read fills the bytes that are then used.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[CHUNK_SIZE]);
  std::uint8_t* const chunk = buffer.get();
  bool first_chunk = true;
  bool last_chunk = false;
  while (!last_chunk) {
    const std::size_t n = input.read(chunk, CHUNK_SIZE);
    if (input.broken()) fail(streams, "Error reading from input file " + name);
    if (input.at_end()) {
      // In place this is the stream written next, and it must take the write.
      input.clear();
      last_chunk = true;
    }
    if (first_chunk) {
      start_file(recoder);
      detect_and_report(streams, name, chunk, n, options, recoder.composite);
    }
    if (in_place && !input.seek(write_position)) fail(streams, "Error writing output to " + name);
    // The whole chunk is converted: a NUL inside it ends only what detection
    // looks at.
    recode_chunk(recoder, chunk, n, first_chunk);
    first_chunk = false;
    if (!output->write(chunk, n)) fail(streams, "Error writing output to " + output_label);
    // The next read starts where this write ended; after the last chunk there is none.
    if (in_place && !last_chunk) {
      if (!input.tell(write_position)) fail(streams, "Error writing output to " + name);
      if (!input.seek(write_position)) fail(streams, "Error reading from input file " + name);
    }
  }
  // The streams opened here close as they go out of scope; the -o destination stays open.
}

}  // namespace ruskod
