// The real file system: the process's file descriptors.
#include "run/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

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
  return identity;
}

// The resume record's attribute, in the namespace any owner of a file may write.
constexpr const char* RECORD_NAME = "user.ruskod.partial";
// A record is far shorter than this; one that is not is no record of ours.
constexpr std::size_t RECORD_LIMIT = 4096;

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
