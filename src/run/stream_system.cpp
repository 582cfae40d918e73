// The real stream system: the process's file descriptors and signals.
#include "run/stream_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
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

// A standard stream stays closed for the rest of the run once a stream on it
// has been closed, as a reader at the other end of a pipe expects. Its
// descriptor is held by /dev/null, so that no file opened later can take it.
void close_stream(void* context, StreamHandle handle) {
  SystemStreamState& state = state_of(context);
  if (handle == STDIN_FILENO || handle == STDOUT_FILENO) {
    (handle == STDIN_FILENO ? state.input_closed : state.output_closed) = true;
    if (hold_with_null(handle)) return;
  }
  ::close(handle);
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

bool lock_file(void*, StreamHandle handle) {
  int result;
  do {
    result = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

// The signals that ask the program to stop, and what the handler has counted
// of them. A signal handler reaches only objects of static storage, so these
// are the process's, not the run's.
constexpr std::array<int, 4> INTERRUPTING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t interruption_count = 0;
volatile std::sig_atomic_t first_interruption = 0;
std::array<struct sigaction, INTERRUPTING_SIGNALS.size()> dispositions_before{};

void count_interruption(int signal_number) {
  if (interruption_count == 0) first_interruption = signal_number;
  interruption_count = interruption_count + 1;
}

void hold_signals(void*, bool hold) {
  if (hold) {
    interruption_count = 0;
    first_interruption = 0;
    struct sigaction counting {};
    counting.sa_handler = count_interruption;
    sigemptyset(&counting.sa_mask);
    for (std::size_t i = 0; i < INTERRUPTING_SIGNALS.size(); ++i) {
      // A signal the program was started with ignored (a background job's
      // interrupt, say) stays ignored.
      ::sigaction(INTERRUPTING_SIGNALS[i], nullptr, &dispositions_before[i]);
      if (dispositions_before[i].sa_handler != SIG_IGN) ::sigaction(INTERRUPTING_SIGNALS[i], &counting, nullptr);
    }
    return;
  }
  for (std::size_t i = 0; i < INTERRUPTING_SIGNALS.size(); ++i) {
    ::sigaction(INTERRUPTING_SIGNALS[i], &dispositions_before[i], nullptr);
  }
  if (interruption_count > 0) {
    // Ended by the signal itself, as a shell expects of an interrupted program.
    const int signal_number = first_interruption;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
}

int count_interruptions(void*) { return interruption_count; }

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
  return {&state,         open_file,       open_standard,   read_bytes,   write_bytes,
          seek_to,        tell_position,   close_stream,    truncate_file, identify_stream,
          identify_named, resolve,         lock_file,       hold_signals,  count_interruptions,
          write_message,  error_terminal,  steady_now};
}

}  // namespace ruskod
