// A stream system for tests: the real files, standard error kept in memory,
// on request the k-th read, write, seek or tell failing, and standard error
// that may pretend to be a terminal, with a clock that moves on by steps.
#pragma once

#include <cstdint>
#include <string>

#include "run/stream_system.h"

namespace ruskod::test {

// Which operation of each kind fails, counted from 1 over the whole run; 0: none.
struct StreamFaults {
  long read_at = 0;
  long write_at = 0;
  long seek_at = 0;
  long tell_at = 0;
};

// What standard error and the clock pretend to be: by default no terminal, and a clock that
// moves on by `tick` nanoseconds each time it is read.
struct FakeTerminal {
  bool error_is_terminal = false;
  std::uint64_t tick = 1000;
};

// Hands the run the real stream system, with the faults of `faults` and with
// every message the run prints collected in messages() instead of written to
// standard error.
class TestStreams {
 public:
  explicit TestStreams(StreamFaults faults = {}, FakeTerminal terminal = {});
  TestStreams(const TestStreams&) = delete;
  TestStreams& operator=(const TestStreams&) = delete;

  const StreamSystem& system() const { return system_; }
  const std::string& messages() const { return messages_; }

 private:
  static TestStreams& of(void* context) { return *static_cast<TestStreams*>(context); }
  static StreamHandle open(void* context, const std::string& name, OpenMode mode);
  static StreamHandle standard(void* context, StandardStream which);
  static long read(void* context, StreamHandle handle, std::uint8_t* data, std::size_t size);
  static bool write(void* context, StreamHandle handle, const std::uint8_t* data, std::size_t size);
  static bool seek(void* context, StreamHandle handle, std::uint64_t offset);
  static bool tell(void* context, StreamHandle handle, std::uint64_t& offset);
  static void close(void* context, StreamHandle handle);
  static bool truncate(void* context, StreamHandle handle);
  static FileIdentity identify(void* context, StreamHandle handle);
  static FileIdentity identify_name(void* context, const std::string& name);
  static std::string resolve_name(void* context, const std::string& name);
  static bool lock(void* context, StreamHandle handle);
  static void hold_interrupts(void* context, bool hold);
  static int interruptions(void* context);
  static void message(void* context, std::string_view text);
  static bool error_is_terminal(void* context);
  static std::uint64_t now(void* context);

  StreamFaults faults_;
  FakeTerminal terminal_;
  std::uint64_t clock_ = 0;
  long reads_ = 0;
  long writes_ = 0;
  long seeks_ = 0;
  long tells_ = 0;
  SystemStreamState real_state_;
  StreamSystem real_;
  StreamSystem system_;
  std::string messages_;
};

}  // namespace ruskod::test
