// The faulty system: the real files, with faults on request, and standard error in memory.
#include "fakes/faulty_system.h"

#include <fcntl.h>

#include <algorithm>

namespace ruskod::test {

// Builds the file side and the process side that a run is handed, and deals the faults out between
// them. Reads, writes, closes of written streams and record writes are each counted across every
// handle for the life of the object, so a fault is placed by the order of operations in the run,
// not within one stream. A call that no fault concerns goes on to SystemFiles and the real file.
FaultySystem::FaultySystem(StreamFaults faults, FakeTerminal terminal, Interference interference)
    : files_(state_, faults, std::move(interference)),
      process_(messages_, terminal, faults.file_size_limit) {}

StreamHandle FaultyFiles::open(const std::string& name, OpenMode mode) {
  if (interference_.before_open) interference_.before_open(name, mode);
  return SystemFiles::open(name, mode);
}

bool FaultyFiles::write_fails() {
  // The failing write returns before the hook: with write_at = 3, before_write is called with 1,
  // 2, 4 and so on.
  if (++writes_ == faults_.write_at) return true;
  if (interference_.before_write) interference_.before_write(writes_);
  return false;
}

long FaultyFiles::read(StreamHandle handle, std::uint8_t* data, std::size_t size) {
  return read_fails() ? -1 : SystemFiles::read(handle, data, size);
}

long FaultyFiles::read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  return read_fails() ? -1 : SystemFiles::read_at(handle, data, size, offset);
}

bool FaultyFiles::write(StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  return !write_fails() && SystemFiles::write(handle, data, size);
}

std::size_t FaultyFiles::write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                                  std::uint64_t offset) {
  if (!write_fails()) return SystemFiles::write_at(handle, data, size, offset);
  // With write_part = 4096 and a size of 10000, the first 4096 bytes are still passed on to the
  // file; the minimum keeps a larger write_part within the caller's buffer.
  return SystemFiles::write_at(handle, data, std::min(faults_.write_part, size), offset);
}

// A stream the run writes to is one open for writing, or standard output.
bool FaultyFiles::close(StreamHandle handle) {
  // Asked before the close, since the descriptor has no flags afterwards.
  const int flags = ::fcntl(handle, F_GETFL);
  const bool written = handle == 1 || (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY);
  const bool closed = SystemFiles::close(handle);
  if (written && ++written_closes_ == faults_.close_at) return false;
  return closed;
}

RecordRead FaultyFiles::read_record(StreamHandle handle, std::string& value) {
  return faults_.records_refused ? RecordRead::NONE : SystemFiles::read_record(handle, value);
}

RecordWrite FaultyFiles::write_record(StreamHandle handle, std::string_view value) {
  if (faults_.records_refused) return RecordWrite::NOT_KEPT;
  ++record_writes_;
  // With 2, the first record is written and every later one fails.
  if (faults_.record_write_fails > 0 && record_writes_ >= faults_.record_write_fails)
    return RecordWrite::FAILED;
  return SystemFiles::write_record(handle, value);
}

bool FaultyFiles::remove_record(StreamHandle handle) {
  return faults_.records_refused || SystemFiles::remove_record(handle);
}

}  // namespace ruskod::test
