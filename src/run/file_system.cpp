// The real file system: the process's file descriptors.
#include "run/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace ruskod {
namespace {

// Descriptor `handle` (0, 1 or 2) held by /dev/null; false when it cannot be.
bool hold_with_null(int handle) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return false;
  if (null == handle) return true;
  const bool held = ::dup2(null, handle) == handle;
  ::close(null);
  return held;
}

// A close interrupted by a signal has closed the descriptor all the same: it
// is not tried again, and the interruption is no failure of the file.
bool close_descriptor(int descriptor) { return ::close(descriptor) == 0 || errno == EINTR; }

FileIdentity identity_of(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = identity.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  identity.links = static_cast<std::uint64_t>(status.st_nlink);
  return identity;
}

// The resume record's attribute, in the namespace any owner of a file may write.
constexpr const char* RECORD_NAME = "user.ruskod.partial";
// A record is far shorter than this; one that is not is no record of ours.
constexpr std::size_t RECORD_LIMIT = 4096;

// The directory part of `path` and its last part.
std::string directory_of(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// A hidden name beside `path` of the form REPLACEMENT_PATTERN, with `letters` in place of the
// Xs (mkostemp's template when they are Xs): the file's name is cut so that the whole stays a
// name the file system takes.
std::string hidden_name(const std::string& path, std::string_view letters) {
  constexpr std::size_t NAME_LIMIT = 255;
  constexpr std::string_view MARK = ".ruskod-";
  std::string base = std::filesystem::path(path).filename().string();
  base.resize(std::min(base.size(), NAME_LIMIT - 1 - MARK.size() - letters.size()));
  return directory_of(path) + "/." + base + std::string(MARK) + std::string(letters);
}

// Six letters or digits that differ from call to call and from process to process.
std::string random_letters() {
  static std::uint64_t calls = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed =
      (static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
       (static_cast<std::uint64_t>(::getpid()) << 20) ^ ++calls) *
      0x9E3779B97F4A7C15U;
  constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string letters;
  for (int k = 0; k < 6; ++k) {
    letters += ALPHABET[(mixed >> 40) % ALPHABET.size()];
    mixed *= 0x9E3779B97F4A7C15U;
    mixed ^= mixed >> 29;
  }
  return letters;
}

// Gives the unnamed file `descriptor` the hidden name beside `path`; the name, or "" when none
// could be given.
std::string link_hidden(int descriptor, const std::string& path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(descriptor);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_name(path, random_letters());
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno == EEXIST) continue;
    // Without /proc, a process that may read any file links it by its descriptor.
    if (::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Flushes the directory of `path` to disk, so that a rename in it lasts; a failure there cannot
// undo the rename, and is let be.
void flush_directory(const std::string& path) {
  const int directory = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  ::fsync(directory);
  ::close(directory);
}

}  // namespace

void secure_standard_descriptors(SystemStreamState& state) {
  bool* const missing[] = {&state.input_missing, &state.output_missing, &state.error_missing};
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
      *missing[descriptor] = true;
      hold_with_null(descriptor);
    }
  }
}

bool write_descriptor(int descriptor, const std::uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t put = ::write(descriptor, data + count, size - count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    count += static_cast<std::size_t>(put);
  }
  return true;
}

StreamHandle SystemFiles::open(const std::string& name, OpenMode mode) {
  int flags = O_RDONLY;
  if (mode == OpenMode::UPDATE) flags = O_RDWR;
  if (mode == OpenMode::WRITE) flags = O_WRONLY | O_CREAT;
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? NO_HANDLE : descriptor;
}

StreamHandle SystemFiles::standard(StandardStream which) {
  switch (which) {
    case StandardStream::INPUT:
      return state_.input_closed ? NO_HANDLE : STDIN_FILENO;
    case StandardStream::OUTPUT:
      return state_.output_closed ? NO_HANDLE : STDOUT_FILENO;
    case StandardStream::ERROR:
      break;
  }
  return STDERR_FILENO;
}

// A pipe or a terminal gives what it has at hand; the loop goes on until the
// block is full or the input ends, so that blocks are cut as in a file.
long SystemFiles::read(StreamHandle handle, std::uint8_t* data, std::size_t size) {
  // A standard input that was closed when the program started fails as it
  // would have, not as the empty /dev/null that holds its place.
  if (handle == STDIN_FILENO && state_.input_missing) return -1;
  std::size_t count = 0;
  while (count < size) {
    const ssize_t got = ::read(handle, data + count, size - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return static_cast<long>(count);
}

long SystemFiles::read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t got = ::pread(handle, data + count, size - count, static_cast<off_t>(offset + count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return static_cast<long>(count);
}

bool SystemFiles::write(StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  if (handle == STDOUT_FILENO && state_.output_missing) return false;
  return write_descriptor(handle, data, size);
}

std::size_t SystemFiles::write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                                  std::uint64_t offset) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t put = ::pwrite(handle, data + count, size - count, static_cast<off_t>(offset + count));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    count += static_cast<std::size_t>(put);
  }
  return count;
}

// A standard stream stays closed for the rest of the run once a stream on it
// has been closed, as a reader at the other end of a pipe expects. Its
// descriptor is held by /dev/null at once, so that no file opened later can
// take it, and the file it was on is closed through a copy of it, so that a
// failure of that close is still seen.
bool SystemFiles::close(StreamHandle handle) {
  if (handle == STDIN_FILENO || handle == STDOUT_FILENO) {
    (handle == STDIN_FILENO ? state_.input_closed : state_.output_closed) = true;
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
    if (hold_with_null(handle)) return copy < 0 || close_descriptor(copy);
    if (copy >= 0) ::close(copy);
  }
  return close_descriptor(handle);
}

bool SystemFiles::truncate(StreamHandle handle) {
  int result;
  do {
    result = ::ftruncate(handle, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

FileIdentity SystemFiles::identify(StreamHandle handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 ? identity_of(status) : FileIdentity{};
}

FileIdentity SystemFiles::identify_name(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 ? identity_of(status) : FileIdentity{};
}

std::string SystemFiles::resolve_name(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  const std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : path).string();
}

bool SystemFiles::lock(StreamHandle handle, LockKind kind) {
  int result;
  do {
    result = ::flock(handle, (kind == LockKind::EXCLUSIVE ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

RecordRead SystemFiles::read_record(StreamHandle handle, std::string& value) {
  // Aligned as every buffer the kernel copies into is: some processors copy to a buffer that
  // is not 64-byte aligned several times slower.
  alignas(64) std::array<char, RECORD_LIMIT> text;
  const ssize_t length = ::fgetxattr(handle, RECORD_NAME, text.data(), text.size());
  if (length >= 0) {
    value.assign(text.data(), static_cast<std::size_t>(length));
    return RecordRead::FOUND;
  }
  return errno == ENODATA || errno == ENOTSUP ? RecordRead::NONE : RecordRead::UNREADABLE;
}

RecordWrite SystemFiles::write_record(StreamHandle handle, std::string_view value) {
  if (::fsetxattr(handle, RECORD_NAME, value.data(), value.size(), 0) == 0) return RecordWrite::WRITTEN;
  return errno == ENOTSUP ? RecordWrite::NOT_KEPT : RecordWrite::FAILED;
}

bool SystemFiles::remove_record(StreamHandle handle) {
  return ::fremovexattr(handle, RECORD_NAME) == 0 || errno == ENODATA || errno == ENOTSUP;
}

}  // namespace ruskod

namespace ruskod {

StreamHandle SystemFiles::create_replacement(const std::string& path) {
  replacement_name_.clear();
  const int unnamed = ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  // A file system without unnamed files (or an older kernel) gets a hidden one, made only if new.
  std::string name = hidden_name(path, "XXXXXX");
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return NO_HANDLE;
  replacement_name_ = name;
  return named;
}

bool SystemFiles::replace_with(StreamHandle handle, StreamHandle original, const std::string& path) {
  struct stat status {};
  if (::fstat(original, &status) != 0) {
    discard_replacement(handle);
    return false;
  }
  // Another owner cannot be given by one who is not root: the new file is then the replacer's, and
  // does not carry the old one's set-user and set-group bits over to that owner.
  const bool owner_kept = ::fchown(handle, status.st_uid, status.st_gid) == 0;
  const mode_t mode = status.st_mode & (owner_kept ? 07777 : 01777);
  if (::fchmod(handle, mode) != 0 || ::fsync(handle) != 0) {
    discard_replacement(handle);
    return false;
  }
  if (replacement_name_.empty()) replacement_name_ = link_hidden(handle, path);
  const std::string name = std::exchange(replacement_name_, std::string());
  const bool closed = close_descriptor(handle);
  if (name.empty()) return false;
  if (!closed || ::rename(name.c_str(), path.c_str()) != 0) {
    ::unlink(name.c_str());
    return false;
  }
  flush_directory(path);
  return true;
}

void SystemFiles::discard_replacement(StreamHandle handle) {
  close_descriptor(handle);
  if (!replacement_name_.empty()) ::unlink(replacement_name_.c_str());
  replacement_name_.clear();
}

}  // namespace ruskod
