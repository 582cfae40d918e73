// The real stream system: the process's file descriptors and signals.
#include "run/stream_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

namespace ruskod {
namespace {

SystemStreamState& state_of(void* context) { return *static_cast<SystemStreamState*>(context); }

StreamHandle open_file(void*, const std::string& name, OpenMode mode) {
  int flags = O_RDONLY;
  if (mode == OpenMode::UPDATE) flags = O_RDWR;
  if (mode == OpenMode::WRITE) flags = O_WRONLY | O_CREAT;
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? NO_HANDLE : descriptor;
}

StreamHandle open_standard(void* context, StandardStream which) {
  const SystemStreamState& state = state_of(context);
  switch (which) {
    case StandardStream::INPUT:
      return state.input_closed ? NO_HANDLE : STDIN_FILENO;
    case StandardStream::OUTPUT:
      return state.output_closed ? NO_HANDLE : STDOUT_FILENO;
    case StandardStream::ERROR:
      break;
  }
  return STDERR_FILENO;
}

// A pipe or a terminal gives what it has at hand; the loop goes on until the
// chunk is full or the input ends, so that chunks are cut as in a file.
long read_bytes(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size) {
  // A standard input that was closed when the program started fails as it
  // would have, not as the empty /dev/null that holds its place.
  if (handle == STDIN_FILENO && state_of(context).input_missing) return -1;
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

bool write_all(StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t put = ::write(handle, data + count, size - count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    count += static_cast<std::size_t>(put);
  }
  return true;
}

bool write_bytes(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  if (handle == STDOUT_FILENO && state_of(context).output_missing) return false;
  return write_all(handle, data, size);
}

bool seek_to(void*, StreamHandle handle, std::uint64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool tell_position(void*, StreamHandle handle, std::uint64_t& offset) {
  const off_t position = ::lseek(handle, 0, SEEK_CUR);
  if (position < 0) return false;
  offset = static_cast<std::uint64_t>(position);
  return true;
}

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

// A standard stream stays closed for the rest of the run once a stream on it
// has been closed, as a reader at the other end of a pipe expects. Its
// descriptor is held by /dev/null at once, so that no file opened later can
// take it, and the file it was on is closed through a copy of it, so that a
// failure of that close is still seen.
bool close_stream(void* context, StreamHandle handle) {
  SystemStreamState& state = state_of(context);
  if (handle == STDIN_FILENO || handle == STDOUT_FILENO) {
    (handle == STDIN_FILENO ? state.input_closed : state.output_closed) = true;
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
    if (hold_with_null(handle)) return copy < 0 || close_descriptor(copy);
    if (copy >= 0) ::close(copy);
  }
  return close_descriptor(handle);
}

bool truncate_file(void*, StreamHandle handle) {
  int result;
  do {
    result = ::ftruncate(handle, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

FileIdentity identity_of(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = identity.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  return identity;
}

FileIdentity identify_stream(void*, StreamHandle handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 ? identity_of(status) : FileIdentity{};
}

FileIdentity identify_named(void*, const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 ? identity_of(status) : FileIdentity{};
}

std::string resolve(void*, const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  const std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : path).string();
}

// The resume record's attribute, in the namespace any owner of a file may write.
constexpr const char* RECORD_NAME = "user.ruskod.partial";
// A record is far shorter than this; one that is not is no record of ours.
constexpr std::size_t RECORD_LIMIT = 4096;

RecordRead read_record(void*, StreamHandle handle, std::string& value) {
  std::array<char, RECORD_LIMIT> text;
  const ssize_t length = ::fgetxattr(handle, RECORD_NAME, text.data(), text.size());
  if (length >= 0) {
    value.assign(text.data(), static_cast<std::size_t>(length));
    return RecordRead::FOUND;
  }
  return errno == ENODATA || errno == ENOTSUP ? RecordRead::NONE : RecordRead::UNREADABLE;
}

bool write_record(void*, StreamHandle handle, std::string_view value) {
  return ::fsetxattr(handle, RECORD_NAME, value.data(), value.size(), 0) == 0;
}

bool remove_record(void*, StreamHandle handle) {
  return ::fremovexattr(handle, RECORD_NAME) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool lock_file(void*, StreamHandle handle) {
  int result;
  do {
    result = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

// The signals that ask the program to stop, and what the handler has counted
// of them. A signal handler reaches only objects of static storage, so these
// are the process's, not the run's. The handler is installed once, when first
// needed, and stays: while the signals are not held it ends the program as the
// signal would have, after erasing a line left standing on the terminal.
constexpr std::array<int, 12> INTERRUPTING_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                                                      SIGUSR2, SIGXCPU, SIGXFSZ, SIGPWR,  SIGVTALRM, SIGPROF};
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t interruption_count = 0;
volatile std::sig_atomic_t first_interruption = 0;
volatile std::sig_atomic_t line_standing = 0;
bool handler_installed = false;

constexpr std::string_view ERASE_LINE = "\r\033[K";

// Ends the program by `signal_number` as if it had not been caught, erasing a
// line left on the terminal first; only calls that a signal handler may make.
void end_by_signal(int signal_number) {
  if (line_standing != 0) {
    line_standing = 0;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, ERASE_LINE.data(), ERASE_LINE.size());
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // From a handler, where the signal is blocked, it comes as the handler returns.
  ::raise(signal_number);
}

void on_signal(int signal_number) {
  if (holding == 0) {
    end_by_signal(signal_number);
    return;
  }
  if (interruption_count == 0) first_interruption = signal_number;
  interruption_count = interruption_count + 1;
}

void install_handler() {
  if (handler_installed) return;
  handler_installed = true;
  struct sigaction counting {};
  counting.sa_handler = on_signal;
  sigemptyset(&counting.sa_mask);
  for (const int signal_number : INTERRUPTING_SIGNALS) {
    // A signal the program was started with ignored (a background job's
    // interrupt, say) stays ignored.
    struct sigaction before {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) ::sigaction(signal_number, &counting, nullptr);
  }
}

void hold_signals(void*, bool hold) {
  install_handler();
  if (hold) {
    interruption_count = 0;
    first_interruption = 0;
    holding = 1;
    return;
  }
  holding = 0;
  // Ended by the signal itself, as a shell expects of an interrupted program.
  if (interruption_count > 0) end_by_signal(first_interruption);
}

int count_interruptions(void*) { return interruption_count; }

void note_line(void*, bool drawn) {
  if (drawn) install_handler();
  line_standing = drawn ? 1 : 0;
}

int error_width(void* context) {
  struct winsize size {};
  if (state_of(context).error_missing || ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::uint64_t size_limit(void*) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void write_message(void* context, std::string_view text) {
  if (state_of(context).error_missing) return;
  write_all(STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool error_terminal(void* context) { return !state_of(context).error_missing && ::isatty(STDERR_FILENO) == 1; }

std::uint64_t steady_now(void*) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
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

StreamSystem system_streams(SystemStreamState& state) {
  return {&state,        open_file,      open_standard,       read_bytes,     write_bytes,   seek_to,
          tell_position, close_stream,   truncate_file,       identify_stream, identify_named, resolve,
          lock_file,     read_record,    write_record,        remove_record,  hold_signals,  count_interruptions,
          write_message, error_terminal, error_width,         note_line,      size_limit,    steady_now};
}

}  // namespace ruskod
