// Reading, converting and writing one input file chunk by chunk.
#include "run/process_file.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "detect/detect.h"
#include "run/texts.h"

namespace ruskod {
namespace {

[[noreturn]] void fail(const std::string& message) {
  print_message((message + "\n").c_str());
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

void process_file(const std::string& name, RunOptions& options, SearchState& search,
                  CompositeTable& composite) {
  const bool to_destination = options.output.has_value();
  FileStream input;
  FileStream own_output;  // standard output for "-" without -o
  FileStream* output = nullptr;
  bool in_place = false;
  StreamPosition write_position{};

  if (to_destination && *options.output_name == "-" && reads_standard_output(name)) {
    fail("ruskod: Error opening file " + name);
  }
  if (name == "-") {
    input = standard_input();
    if (!to_destination) own_output = standard_output();
    output = to_destination ? &*options.output : &own_output;
  } else if (to_destination) {
    input = open_for_reading(name);
    output = &*options.output;
  } else {
    // One stream reads and rewrites the file; every read and write is
    // preceded by an explicit repositioning.
    input = open_for_update(name);
    output = &input;
    in_place = true;
    if (stream_usable(input) && !(stream_seek_start(input) && stream_tell(input, write_position))) {
      input.broken = true;
    }
  }
  if (!stream_usable(input) || !stream_usable(*output)) fail("ruskod: Error opening file " + name);

  const std::string& output_label = to_destination ? *options.output_name : name;
  // Left unset: each read fills the bytes that are then used.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[CHUNK_SIZE + 1]);
  std::uint8_t* const chunk = buffer.get();
  std::optional<TextSample> sample;
  PairTable pairs;  // built only once a file turns out to have a second chunk
  bool first_chunk = true;
  bool last_chunk = false;
  while (!last_chunk) {
    const std::size_t n = stream_read(input, chunk, CHUNK_SIZE);
    if (input.broken) fail("Error reading from input file " + name);
    if (input.end) {
      // In place this is the stream written next, and it must take the write.
      stream_clear(input);
      last_chunk = true;
    }
    chunk[n] = 0;
    const bool sampled = first_chunk;
    if (first_chunk) {
      first_chunk = false;
      reset_composite(composite);
      sample = detect_and_report(name, chunk, n, options.detect, search, composite);
    }
    if (in_place && !stream_seek(input, write_position)) fail("Error writing output to " + name);
    // The whole chunk is converted: a NUL inside it ends only what detection
    // looks at. Files of more than one chunk convert two bytes a lookup.
    if (pairs.empty() && !sampled) build_pair_table(composite, pairs);
    if (pairs.empty()) {
      recode_buffer(chunk, n, composite);
    } else {
      recode_buffer(chunk, n, pairs);
    }
    if (!stream_write(*output, chunk, n)) fail("Error writing output to " + output_label);
    // The next read starts where this write ended; after the last chunk there is none.
    if (in_place && !last_chunk) {
      if (!stream_tell(input, write_position)) fail("Error writing output to " + name);
      if (!stream_seek(input, write_position)) fail("Error reading from input file " + name);
    }
  }
  // The streams opened here close as they go out of scope; the -o destination stays open.
}

}  // namespace ruskod
