// The one byte-stream type through which every file and standard stream is read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/file_system.h"

namespace ruskod {

// A stream on a named file or a standard stream, reached through a file
// system, with the state the block loop asks about. It has no buffer of its
// own (the blocks are the buffer) and closes itself when it goes out of
// scope, so that no way out of a file leaves it open.
class FileStream {
 public:
  FileStream() = default;
  FileStream(FileSystem& files, StreamHandle handle) : files_(&files), handle_(handle) {}
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  // Closing here, on the way out of a failure, reports nothing.
  ~FileStream() { close(); }

  // Open and not broken.
  bool usable() const { return handle_ != NO_HANDLE && !broken_; }
  // A read reached the end of the input.
  bool at_end() const { return end_; }
  // A read or write failed.
  bool broken() const { return broken_; }

  // Reads up to `size` bytes and returns the count read; sets the end or
  // broken state when short.
  std::size_t read(std::uint8_t* data, std::size_t size);
  // Reads up to `size` bytes from `offset` of a regular file, and leaves the stream where it
  // stands; the count read, and the end or broken state when short.
  std::size_t read_at(std::uint8_t* data, std::size_t size, std::uint64_t offset);
  // Writes `size` bytes; false, and broken, on failure.
  bool write(const std::uint8_t* data, std::size_t size);
  // Writes `size` bytes at `offset` of a regular file, and leaves the stream where it stands;
  // the count written, less than `size` only on failure, which leaves it broken.
  std::size_t write_at(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
  // Forgets the end-of-input and failure states.
  void clear();
  // What the stream's file is; not known for a stream that is not open.
  FileIdentity identify() const;
  // Takes a lock of `kind` on the file at once; false when it cannot be had.
  bool lock(LockKind kind);
  // Empties the file; false on failure.
  bool truncate();
  // The file's resume record (see FileSystem::read_record).
  RecordRead read_record(std::string& value) const;
  RecordWrite write_record(std::string_view value);
  bool remove_record();
  // Closes the stream; false when closing failed. A stream that is not open closes at once.
  bool close();
  // Puts this stream, a replacement, in place of the file `path` that `original` is open on (see
  // FileSystem::replace_with); the stream is closed either way. False when `path` is as it was.
  bool replace(const FileStream& original, const std::string& path);
  // Closes this stream, a replacement, without putting it in place: nothing of it is left.
  void discard();

 private:
  FileSystem* files_ = nullptr;
  StreamHandle handle_ = NO_HANDLE;
  bool end_ = false;
  bool broken_ = false;
};

// Opens `name` with `mode`; the stream is not usable when that failed.
FileStream open_stream(FileSystem& files, const std::string& name, OpenMode mode);

// A replacement for the file `path` (see FileSystem::create_replacement); not usable when the
// directory takes no new file.
FileStream create_replacement(FileSystem& files, const std::string& path);

// A stream on standard input or output; not usable once a stream on it was closed.
FileStream standard_stream(FileSystem& files, StandardStream which);

}  // namespace ruskod
