// File streams over the C library, with a seam for injected faults.
#include "run/file_stream.h"

#include <utility>

namespace ruskod {
namespace {

// A standard stream that has been closed stays closed for the rest of the run.
bool standard_input_closed = false;
bool standard_output_closed = false;

struct FaultCounters {
  StreamFaults plan;
  long reads = 0, writes = 0, seeks = 0, tells = 0;
};
FaultCounters faults;

bool fault_due(long& counter, long at) { return ++counter == at; }

// The program reads and writes whole chunks of its own, so the C library's
// buffer would only add a copy of every byte and a second read for each chunk.
// Called before the stream's first use.
FileStream unbuffered(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return FileStream(file);
}

}  // namespace

FileStream::FileStream(FileStream&& other) noexcept
    : file(std::exchange(other.file, nullptr)), end(other.end), broken(other.broken) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    stream_close(*this);
    file = std::exchange(other.file, nullptr);
    end = other.end;
    broken = other.broken;
  }
  return *this;
}

FileStream::~FileStream() { stream_close(*this); }

FileStream open_for_reading(const std::string& name) { return unbuffered(std::fopen(name.c_str(), "rb")); }

FileStream open_for_update(const std::string& name) { return unbuffered(std::fopen(name.c_str(), "r+b")); }

FileStream open_for_writing(const std::string& name) { return unbuffered(std::fopen(name.c_str(), "wb")); }

// Each standard stream is handed out once at most: it is closed after its use.
FileStream standard_input() { return unbuffered(standard_input_closed ? nullptr : stdin); }

FileStream standard_output() { return unbuffered(standard_output_closed ? nullptr : stdout); }

bool stream_usable(const FileStream& stream) { return stream.file != nullptr && !stream.broken; }

std::size_t stream_read(FileStream& stream, std::uint8_t* data, std::size_t size) {
  if (fault_due(faults.reads, faults.plan.read_at)) {
    stream.broken = true;
    return 0;
  }
  const std::size_t count = std::fread(data, 1, size, stream.file);
  if (count < size) {
    if (std::ferror(stream.file)) {
      stream.broken = true;
    } else {
      stream.end = true;
    }
  }
  return count;
}

bool stream_write(FileStream& stream, const std::uint8_t* data, std::size_t size) {
  if (fault_due(faults.writes, faults.plan.write_at)) {
    stream.broken = true;
    return false;
  }
  // Flushing each write makes a failure show here, not in a close that
  // reports nothing.
  if (std::fwrite(data, 1, size, stream.file) != size || std::fflush(stream.file) != 0 ||
      std::ferror(stream.file)) {
    stream.broken = true;
  }
  return !stream.broken;
}

bool stream_seek_start(FileStream& stream) {
  if (fault_due(faults.seeks, faults.plan.seek_at)) return false;
  return std::fseek(stream.file, 0, SEEK_SET) == 0;
}

bool stream_seek(FileStream& stream, const StreamPosition& position) {
  if (fault_due(faults.seeks, faults.plan.seek_at)) return false;
  return std::fsetpos(stream.file, &position) == 0;
}

bool stream_tell(FileStream& stream, StreamPosition& position) {
  if (fault_due(faults.tells, faults.plan.tell_at)) return false;
  return std::fgetpos(stream.file, &position) == 0;
}

void stream_clear(FileStream& stream) {
  std::clearerr(stream.file);
  stream.end = false;
  stream.broken = false;
}

void stream_close(FileStream& stream) {
  if (stream.file == nullptr) return;
  if (stream.file == stdin) standard_input_closed = true;
  if (stream.file == stdout) standard_output_closed = true;
  std::fclose(stream.file);
  stream.file = nullptr;
}

void inject_stream_faults(const StreamFaults& plan) { faults = FaultCounters{plan}; }

}  // namespace ruskod
