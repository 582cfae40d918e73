// The one byte-stream type through which every file and standard stream is read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ruskod {

// A stream on a named file or a standard stream, without a buffer of the C
// library's: the chunks are the buffer. It closes itself
// when it goes out of scope, so that no way out of a file leaves it open.
struct FileStream {
  std::FILE* file = nullptr;
  bool end = false;     // a read reached the end of the input
  bool broken = false;  // a read or write failed

  FileStream() = default;
  explicit FileStream(std::FILE* f) : file(f) {}
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();
};

// A position in a file, of the platform's full width.
using StreamPosition = std::fpos_t;

// Opens `name` for binary reading.
FileStream open_for_reading(const std::string& name);

// Opens the existing file `name` for binary reading and writing, without truncation.
FileStream open_for_update(const std::string& name);

// Opens `name` for binary writing, created if missing and truncated if present.
FileStream open_for_writing(const std::string& name);

// A stream on standard input or output; not usable once a stream on it was closed.
FileStream standard_input();
FileStream standard_output();

bool stream_usable(const FileStream& stream);

// Reads up to `size` bytes and returns the count read; sets `end` or `broken` when short.
std::size_t stream_read(FileStream& stream, std::uint8_t* data, std::size_t size);

// Writes `size` bytes and flushes them to the file; false, and `broken` set, on failure.
bool stream_write(FileStream& stream, const std::uint8_t* data, std::size_t size);

// Moves to the start of the file; false on failure.
bool stream_seek_start(FileStream& stream);

// Moves to `position`; false on failure.
bool stream_seek(FileStream& stream, const StreamPosition& position);

// Stores the current position in `position`; false on failure.
bool stream_tell(FileStream& stream, StreamPosition& position);

// Forgets the end-of-input and failure states.
void stream_clear(FileStream& stream);

// Closes the stream; a failing close is not reported.
void stream_close(FileStream& stream);

// Test seam: makes the k-th read, write, seek or tell from now on fail (0: none).
struct StreamFaults {
  long read_at = 0;
  long write_at = 0;
  long seek_at = 0;
  long tell_at = 0;
};
void inject_stream_faults(const StreamFaults& faults);

}  // namespace ruskod
