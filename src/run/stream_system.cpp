// The real stream system: the process's file descriptors.
#include "run/stream_system.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace ruskod {
namespace {

SystemStreamState& state_of(void* context) { return *static_cast<SystemStreamState*>(context); }

StreamHandle open_file(void*, const std::string& name, OpenMode mode) {
  int flags = O_RDONLY;
  if (mode == OpenMode::UPDATE) flags = O_RDWR;
  if (mode == OpenMode::WRITE) flags = O_WRONLY | O_CREAT | O_TRUNC;
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? NO_HANDLE : descriptor;
}

StreamHandle open_standard(void* context, StandardStream which) {
  const SystemStreamState& state = state_of(context);
  if (which == StandardStream::INPUT) return state.input_closed ? NO_HANDLE : STDIN_FILENO;
  return state.output_closed ? NO_HANDLE : STDOUT_FILENO;
}

// A pipe or a terminal gives what it has at hand; the loop goes on until the
// chunk is full or the input ends, so that chunks are cut as in a file.
long read_bytes(void*, StreamHandle handle, std::uint8_t* data, std::size_t size) {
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

bool write_bytes(void*, StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t put = ::write(handle, data + count, size - count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    count += static_cast<std::size_t>(put);
  }
  return true;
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

// A standard stream stays closed for the rest of the run once a stream on it
// has been closed, as a reader at the other end of a pipe expects. Its
// descriptor is held by /dev/null, so that no file opened later can take it.
void close_stream(void* context, StreamHandle handle) {
  SystemStreamState& state = state_of(context);
  if (handle == STDIN_FILENO || handle == STDOUT_FILENO) {
    (handle == STDIN_FILENO ? state.input_closed : state.output_closed) = true;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != handle) {
      ::dup2(null, handle);
      ::close(null);
      return;
    }
    if (null == handle) return;
  }
  ::close(handle);
}

void write_message(void*, std::string_view text) {
  write_bytes(nullptr, STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

StreamSystem system_streams(SystemStreamState& state) {
  return {&state, open_file, open_standard, read_bytes, write_bytes, seek_to, tell_position, close_stream,
          write_message};
}

}  // namespace ruskod
