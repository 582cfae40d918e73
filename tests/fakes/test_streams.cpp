// The test stream system: the real one, with faults on request and standard error in memory.
#include "fakes/test_streams.h"

#include <fcntl.h>

namespace ruskod::test {

// Members are initialised in the order the class declares them, so real_state_ exists before real_
// is built on it. The entries of system_ are matched by position, so they must keep the order of
// the fields of StreamSystem. Its first entry is this object's own address, which each call gets
// back as `context`; a copied table would still point here, hence the deleted copy operations.
TestStreams::TestStreams(StreamFaults faults, FakeTerminal terminal, Interference interference)
    : faults_(faults),
      terminal_(terminal),
      interference_(std::move(interference)),
      real_(system_streams(real_state_)),
      system_{this,          open,         standard,      read,           write,          seek,
              tell,          close,        truncate,      identify,       identify_name,  resolve_name,
              lock,          read_record,  write_record,  remove_record,  hold_interrupts, interruptions,
              message,       error_is_terminal, terminal_width, line_drawn, file_size_limit, now} {}

StreamHandle TestStreams::open(void* context, const std::string& name, OpenMode mode) {
  TestStreams& streams = of(context);
  // The callback runs before the real open, so the open meets the files as the callback left them,
  // for example with `name` replaced or removed.
  if (streams.interference_.before_open) streams.interference_.before_open(name, mode);
  return streams.real_.open(streams.real_.context, name, mode);
}

StreamHandle TestStreams::standard(void* context, StandardStream which) {
  const StreamSystem& real = of(context).real_;
  return real.standard(real.context, which);
}

long TestStreams::read(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size) {
  TestStreams& streams = of(context);
  // The count rises before the comparison and is shared by all handles, so a fault number of 0
  // never matches. With read_at = 3 two reads pass, the third returns -1 without reaching the real
  // file, and the fourth passes again.
  if (++streams.reads_ == streams.faults_.read_at) return -1;
  return streams.real_.read(streams.real_.context, handle, data, size);
}

bool TestStreams::write(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  TestStreams& streams = of(context);
  // A failing write returns before the callback and before any byte is written, but still counts:
  // with write_at = 2 the callback sees 1, then 3.
  if (++streams.writes_ == streams.faults_.write_at) return false;
  if (streams.interference_.before_write) streams.interference_.before_write(streams.writes_);
  return streams.real_.write(streams.real_.context, handle, data, size);
}

bool TestStreams::seek(void* context, StreamHandle handle, std::uint64_t offset) {
  TestStreams& streams = of(context);
  // The real seek is skipped on a fault, so the stream keeps its position.
  if (++streams.seeks_ == streams.faults_.seek_at) return false;
  return streams.real_.seek(streams.real_.context, handle, offset);
}

bool TestStreams::tell(void* context, StreamHandle handle, std::uint64_t& offset) {
  TestStreams& streams = of(context);
  // On a fault `offset` keeps the value the caller gave it.
  if (++streams.tells_ == streams.faults_.tell_at) return false;
  return streams.real_.tell(streams.real_.context, handle, offset);
}

// A stream the run writes to is one open for writing, or standard output.
bool TestStreams::close(void* context, StreamHandle handle) {
  TestStreams& streams = of(context);
  // The flags must be fetched before the close, since the descriptor is no longer valid after it.
  const int flags = ::fcntl(handle, F_GETFL);
  // A failed fcntl gives -1, whose set bits would pass for a writable mode, so the sign is tested
  // first.
  const bool written = handle == 1 || (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY);
  const bool closed = streams.real_.close(streams.real_.context, handle);
  // The real close has already run, so a fault changes only the reported result and leaks no
  // descriptor. Closes of streams that are only read do not move the count.
  if (written && ++streams.written_closes_ == streams.faults_.close_at) return false;
  return closed;
}

bool TestStreams::truncate(void* context, StreamHandle handle) {
  const StreamSystem& real = of(context).real_;
  return real.truncate(real.context, handle);
}

FileIdentity TestStreams::identify(void* context, StreamHandle handle) {
  const StreamSystem& real = of(context).real_;
  return real.identify(real.context, handle);
}

FileIdentity TestStreams::identify_name(void* context, const std::string& name) {
  const StreamSystem& real = of(context).real_;
  return real.identify_name(real.context, name);
}

std::string TestStreams::resolve_name(void* context, const std::string& name) {
  const StreamSystem& real = of(context).real_;
  return real.resolve_name(real.context, name);
}

bool TestStreams::lock(void* context, StreamHandle handle) {
  const StreamSystem& real = of(context).real_;
  return real.lock(real.context, handle);
}

RecordRead TestStreams::read_record(void* context, StreamHandle handle, std::string& value) {
  TestStreams& streams = of(context);
  if (streams.faults_.records_refused) return RecordRead::NONE;
  return streams.real_.read_record(streams.real_.context, handle, value);
}

bool TestStreams::write_record(void* context, StreamHandle handle, std::string_view value) {
  TestStreams& streams = of(context);
  if (streams.faults_.records_refused) return false;
  return streams.real_.write_record(streams.real_.context, handle, value);
}

bool TestStreams::remove_record(void* context, StreamHandle handle) {
  TestStreams& streams = of(context);
  // Removal reports success, as no record was stored through this object; one already on the real
  // file stays.
  if (streams.faults_.records_refused) return true;
  return streams.real_.remove_record(streams.real_.context, handle);
}

// The test process's own signals are left alone.
void TestStreams::hold_interrupts(void*, bool) {}

int TestStreams::interruptions(void*) { return 0; }

void TestStreams::message(void* context, std::string_view text) { of(context).messages_ += text; }

bool TestStreams::error_is_terminal(void* context) { return of(context).terminal_.error_is_terminal; }

int TestStreams::terminal_width(void* context) { return of(context).terminal_.width; }

void TestStreams::line_drawn(void*, bool) {}

// The limit is only reported here; write() does not enforce it.
std::uint64_t TestStreams::file_size_limit(void* context) { return of(context).faults_.file_size_limit; }

std::uint64_t TestStreams::now(void* context) {
  TestStreams& streams = of(context);
  // The clock moves before it is read: the default tick gives 1000, 2000, 3000, and a tick of 0
  // keeps it at 0.
  return streams.clock_ += streams.terminal_.tick;
}

}  // namespace ruskod::test
