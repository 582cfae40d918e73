// The seam through which the run reaches files and the standard streams, and the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruskod {

// A stream as the file system numbers it; NO_HANDLE when opening failed.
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

// What writing a file's resume record came to.
enum class RecordWrite {
  WRITTEN,
  NOT_KEPT,  // the file system keeps no user attributes at all
  FAILED,    // the file system keeps them, but not this one (no room, a quota, read-only, ...)
};

// A lock on a file: an in-place rewrite holds it alone, a run that only reads the file shares it.
enum class LockKind { EXCLUSIVE, SHARED };

// What an open stream or a named file is, as far as telling two apart goes.
struct FileIdentity {
  bool known = false;    // false when it could not be found out
  bool regular = false;  // a regular file, not a device, pipe or directory
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;   // of a regular file
  std::uint64_t links = 0;  // its names in the file system (hard links)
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

// What the run asks of files and the standard streams. The real one (SystemFiles) works on the
// process's descriptors; a test hands the run another, or the real one with a few operations
// overridden, so that nothing in the program exists only for tests.
class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  virtual StreamHandle open(const std::string& name, OpenMode mode) = 0;
  // Standard input or output; NO_HANDLE once a stream on it has been closed.
  // Standard error is handed out only to be identified, never to be closed.
  virtual StreamHandle standard(StandardStream which) = 0;
  // Reads up to `size` bytes where the stream stands, fewer only at the end of the input; the
  // count, or -1 when the read failed.
  virtual long read(StreamHandle handle, std::uint8_t* data, std::size_t size) = 0;
  // The same from `offset` of a regular file, wherever the stream stands, which it leaves there.
  virtual long read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) = 0;
  // Writes all `size` bytes where the stream stands; false when the write failed.
  virtual bool write(StreamHandle handle, const std::uint8_t* data, std::size_t size) = 0;
  // Writes `size` bytes at `offset` of a regular file, wherever the stream stands; the count
  // written, which is less than `size` only when the write failed part of the way.
  virtual std::size_t write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                               std::uint64_t offset) = 0;
  // Closes the stream; false when closing reported a failure (a network file
  // system that writes back at close, say), so that what was written may be lost.
  virtual bool close(StreamHandle handle) = 0;
  // Empties the file of a stream opened with OpenMode::WRITE; false on failure.
  virtual bool truncate(StreamHandle handle) = 0;
  virtual FileIdentity identify(StreamHandle handle) = 0;
  // The file `name` leads to, through its links.
  virtual FileIdentity identify_name(const std::string& name) = 0;
  // Where `name` would lead once created: the absolute path through the
  // links of the part of it that exists, for telling apart names of files
  // that do not exist yet.
  virtual std::string resolve_name(const std::string& name) = 0;
  // Takes a lock of `kind` on the file of `handle` at once; false when another holds one that
  // excludes it, or it cannot be had.
  virtual bool lock(StreamHandle handle, LockKind kind) = 0;
  // The record that an in-place rewrite keeps on the file of `handle` while the
  // file is part converted (an extended attribute): read into `value`,
  // written, and removed (false when one is left).
  virtual RecordRead read_record(StreamHandle handle, std::string& value) = 0;
  virtual RecordWrite write_record(StreamHandle handle, std::string_view value) = 0;
  virtual bool remove_record(StreamHandle handle) = 0;
  // A new file, open for writing, in the directory of `path` (a name whose links are resolved),
  // that is to take the place of the file there whole: under no name a user would see until it
  // is put in place (an unnamed file where the file system makes one; else a hidden name, see
  // REPLACEMENT_PATTERN). NO_HANDLE when the directory takes no new file. One at a time.
  virtual StreamHandle create_replacement(const std::string& path) = 0;
  // Puts the replacement `handle` in place of the file `path`, whose stream is `original`: gives
  // it that file's owner, group and mode where the system allows, flushes it to disk, renames it
  // over `path` and flushes the directory. The replacement is closed either way; false, with
  // `path` as it was and the replacement gone, when it could not be put in place.
  virtual bool replace_with(StreamHandle handle, StreamHandle original, const std::string& path) = 0;
  // Closes a replacement that is not put in place, and removes whatever name it has.
  virtual void discard_replacement(StreamHandle handle) = 0;
};

// The hidden name a replacement has where the file system makes no unnamed file, and for a moment
// before it is renamed over the file: a dot, the file's name, ".ruskod-" and six letters or digits.
// A run killed in that moment leaves it behind.
inline constexpr std::string_view REPLACEMENT_PATTERN = ".NAME.ruskod-XXXXXX";

// Which standard streams were closed when the program started, and which have been closed since.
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

// Writes all `size` bytes to `descriptor`, going on after a signal; false when a write failed.
bool write_descriptor(int descriptor, const std::uint8_t* data, std::size_t size);

// The process's files and standard streams, keeping what it knows of the standard ones in the
// state it is given.
class SystemFiles : public FileSystem {
 public:
  explicit SystemFiles(SystemStreamState& state) : state_(state) {}

  StreamHandle open(const std::string& name, OpenMode mode) override;
  StreamHandle standard(StandardStream which) override;
  long read(StreamHandle handle, std::uint8_t* data, std::size_t size) override;
  long read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) override;
  bool write(StreamHandle handle, const std::uint8_t* data, std::size_t size) override;
  std::size_t write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                       std::uint64_t offset) override;
  bool close(StreamHandle handle) override;
  bool truncate(StreamHandle handle) override;
  FileIdentity identify(StreamHandle handle) override;
  FileIdentity identify_name(const std::string& name) override;
  std::string resolve_name(const std::string& name) override;
  bool lock(StreamHandle handle, LockKind kind) override;
  RecordRead read_record(StreamHandle handle, std::string& value) override;
  RecordWrite write_record(StreamHandle handle, std::string_view value) override;
  bool remove_record(StreamHandle handle) override;
  StreamHandle create_replacement(const std::string& path) override;
  bool replace_with(StreamHandle handle, StreamHandle original, const std::string& path) override;
  void discard_replacement(StreamHandle handle) override;

 private:
  SystemStreamState& state_;
  std::string replacement_name_;  // the hidden path of the replacement, empty while it has none
};

}  // namespace ruskod
