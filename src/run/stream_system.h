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
  WRITE,   // created if missing, for writing; emptied by `truncate` once the run
           // knows that it reads none of its inputs
};

enum class StandardStream { INPUT, OUTPUT, ERROR };

// What reading a file's resume record found.
enum class RecordRead {
  NONE,        // no record, or a file system that keeps none
  FOUND,       // the record's text
  UNREADABLE,  // a record that could not be read whole
};

// What an open stream or a named file is, as far as telling two apart goes.
struct FileIdentity {
  bool known = false;    // false when it could not be found out
  bool regular = false;  // a regular file, not a device, pipe or directory
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // of a regular file
};

// True when `a` and `b` are one and the same file, of whatever kind.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// True when `a` and `b` are one and the same regular file: reading one while
// writing the other would read what the run itself writes.
inline bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// The operations the run needs, with the context they act on. The real
// system is a record of plain functions over the process's descriptors; a
// test hands the run another record, so that nothing in the program exists
// only for tests.
struct StreamSystem {
  void* context = nullptr;
  StreamHandle (*open)(void* context, const std::string& name, OpenMode mode);
  // Standard input or output; NO_HANDLE once a stream on it has been closed.
  // Standard error is handed out only to be identified, never to be closed.
  StreamHandle (*standard)(void* context, StandardStream which);
  // Reads up to `size` bytes, fewer only at the end of the input; the count,
  // or -1 when the read failed.
  long (*read)(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size);
  // Writes all `size` bytes; false when the write failed.
  bool (*write)(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size);
  bool (*seek)(void* context, StreamHandle handle, std::uint64_t offset);
  bool (*tell)(void* context, StreamHandle handle, std::uint64_t& offset);
  // Closes the stream; false when closing reported a failure (a network file
  // system that writes back at close, say), so that what was written may be lost.
  bool (*close)(void* context, StreamHandle handle);
  // Empties the file of a stream opened with OpenMode::WRITE; false on failure.
  bool (*truncate)(void* context, StreamHandle handle);
  FileIdentity (*identify)(void* context, StreamHandle handle);
  // The file `name` leads to, through its links.
  FileIdentity (*identify_name)(void* context, const std::string& name);
  // Where `name` would lead once created: the absolute path through the
  // links of the part of it that exists, for telling apart names of files
  // that do not exist yet.
  std::string (*resolve_name)(void* context, const std::string& name);
  // Takes an exclusive lock on the file of `handle` at once; false when
  // another holds one, or it cannot be had.
  bool (*lock)(void* context, StreamHandle handle);
  // The record that an in-place rewrite keeps on the file of `handle` while the
  // file is part converted (an extended attribute): read into `value`,
  // written (false when the file system keeps none, or refused it) and removed
  // (false when one is left).
  RecordRead (*read_record)(void* context, StreamHandle handle, std::string& value);
  bool (*write_record)(void* context, StreamHandle handle, std::string_view value);
  bool (*remove_record)(void* context, StreamHandle handle);
  // While held, the signals that ask the program to stop (interrupt,
  // termination, hang-up, quit, an alarm, the user signals, the limits of
  // processor time and file size, power failure and the profiling timers) are
  // only counted. Releasing them ends the program by the first of them, if any came.
  void (*hold_interrupts)(void* context, bool hold);
  // The signals counted while held.
  int (*interruptions)(void* context);
  // Writes one message of the program to standard error.
  void (*message)(void* context, std::string_view text);
  // True when standard error is a terminal, where a line can be drawn and
  // erased again.
  bool (*error_is_terminal)(void* context);
  // The terminal's width in columns; 0 when it is not known.
  int (*terminal_width)(void* context);
  // Told that a line stands unfinished on the terminal (true) or no longer
  // does (false): a signal that ends the program erases it first.
  void (*line_drawn)(void* context, bool drawn);
  // The size no file may be written past (the process's soft limit on file
  // size); UINT64_MAX when there is none.
  std::uint64_t (*file_size_limit)(void* context);
  // A steady clock: nanoseconds since some fixed moment.
  std::uint64_t (*now)(void* context);
};

// What the real stream system keeps for one run: which standard streams were
// closed when the program started, which have been closed since.
struct SystemStreamState {
  bool input_missing = false;   // each of these was closed at the start and is
  bool output_missing = false;  // held by /dev/null, so that no file opened by
  bool error_missing = false;   // the run can take its place
  bool input_closed = false;
  bool output_closed = false;
};

// Makes sure that descriptors 0, 1 and 2 are open before the run opens
// anything, and notes in `state` those that were not. Call first.
void secure_standard_descriptors(SystemStreamState& state);

// The stream system of the process's files and standard streams, keeping its
// state in `state`.
StreamSystem system_streams(SystemStreamState& state);

}  // namespace ruskod
