// The test stream system: the real one, with faults on request and standard error in memory.
#include "fakes/test_streams.h"

namespace ruskod::test {

TestStreams::TestStreams(StreamFaults faults, FakeTerminal terminal)
    : faults_(faults),
      terminal_(terminal),
      real_(system_streams(real_state_)),
      system_{this,     open,          standard, read,         write,           seek,         tell,   close,
              truncate, identify,      identify_name, resolve_name, lock, hold_interrupts, interruptions,
              message,  error_is_terminal, now} {}

StreamHandle TestStreams::open(void* context, const std::string& name, OpenMode mode) {
  const StreamSystem& real = of(context).real_;
  return real.open(real.context, name, mode);
}

StreamHandle TestStreams::standard(void* context, StandardStream which) {
  const StreamSystem& real = of(context).real_;
  return real.standard(real.context, which);
}

long TestStreams::read(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size) {
  TestStreams& streams = of(context);
  if (++streams.reads_ == streams.faults_.read_at) return -1;
  return streams.real_.read(streams.real_.context, handle, data, size);
}

bool TestStreams::write(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  TestStreams& streams = of(context);
  if (++streams.writes_ == streams.faults_.write_at) return false;
  return streams.real_.write(streams.real_.context, handle, data, size);
}

bool TestStreams::seek(void* context, StreamHandle handle, std::uint64_t offset) {
  TestStreams& streams = of(context);
  if (++streams.seeks_ == streams.faults_.seek_at) return false;
  return streams.real_.seek(streams.real_.context, handle, offset);
}

bool TestStreams::tell(void* context, StreamHandle handle, std::uint64_t& offset) {
  TestStreams& streams = of(context);
  if (++streams.tells_ == streams.faults_.tell_at) return false;
  return streams.real_.tell(streams.real_.context, handle, offset);
}

void TestStreams::close(void* context, StreamHandle handle) {
  const StreamSystem& real = of(context).real_;
  real.close(real.context, handle);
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

// The test process's own signals are left alone.
void TestStreams::hold_interrupts(void*, bool) {}

int TestStreams::interruptions(void*) { return 0; }

void TestStreams::message(void* context, std::string_view text) { of(context).messages_ += text; }

bool TestStreams::error_is_terminal(void* context) { return of(context).terminal_.error_is_terminal; }

std::uint64_t TestStreams::now(void* context) {
  TestStreams& streams = of(context);
  return streams.clock_ += streams.terminal_.tick;
}

}  // namespace ruskod::test
