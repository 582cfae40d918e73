// The seam through which the run reaches files and the standard streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruskod {

// A stream as the stream system numbers it; NO_HANDLE when opening failed.
using StreamHandle = int;
inline constexpr StreamHandle NO_HANDLE = -1;

enum class OpenMode {
  READ,    // an existing file, for reading
  UPDATE,  // an existing file, for reading and writing, not truncated
  WRITE,   // created if missing and truncated if present, for writing
};

enum class StandardStream { INPUT, OUTPUT };

// The operations the run needs, with the context they act on. The real
// system is a record of plain functions over the process's descriptors; a
// test hands the run another record, so that nothing in the program exists
// only for tests.
struct StreamSystem {
  void* context = nullptr;
  StreamHandle (*open)(void* context, const std::string& name, OpenMode mode);
  // Standard input or output; NO_HANDLE once a stream on it has been closed.
  StreamHandle (*standard)(void* context, StandardStream which);
  // Reads up to `size` bytes, fewer only at the end of the input; the count,
  // or -1 when the read failed.
  long (*read)(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size);
  // Writes all `size` bytes; false when the write failed.
  bool (*write)(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size);
  bool (*seek)(void* context, StreamHandle handle, std::uint64_t offset);
  bool (*tell)(void* context, StreamHandle handle, std::uint64_t& offset);
  void (*close)(void* context, StreamHandle handle);
  // Writes one message of the program to standard error.
  void (*message)(void* context, std::string_view text);
};

// What the real stream system keeps for one run: which standard streams have
// been closed.
struct SystemStreamState {
  bool input_closed = false;
  bool output_closed = false;
};

// The stream system of the process's files and standard streams, keeping its
// state in `state`.
StreamSystem system_streams(SystemStreamState& state);

}  // namespace ruskod
