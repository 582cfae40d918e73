// A stream system for tests: the real files, standard error kept in memory,
// on request the k-th read, write, seek, tell or close failing, and standard error
// that may pretend to be a terminal, with a clock that moves on by steps.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "run/stream_system.h"

namespace ruskod::test {

// Which operation of each kind fails, counted from 1 over the whole run; 0: none.
struct StreamFaults {
  long read_at = 0;
  long write_at = 0;
  long seek_at = 0;
  long tell_at = 0;
  long close_at = 0;          // counted over the closes of streams the run writes to
  bool records_refused = false;  // the file system keeps no resume record
  std::uint64_t file_size_limit = std::numeric_limits<std::uint64_t>::max();
};

// What standard error and the clock pretend to be: by default no terminal, of a width not
// known, and a clock that moves on by `tick` nanoseconds each time it is read.
struct FakeTerminal {
  bool error_is_terminal = false;
  std::uint64_t tick = 1000;
  int width = 0;
};

// What another program does to the files while the run goes on: called with
// the name a stream is about to be opened under, and before the k-th write of
// the run (counted from 1), so that a test can change the files in between.
struct Interference {
  std::function<void(const std::string& name, OpenMode mode)> before_open;
  std::function<void(long write)> before_write;
};

// Hands the run the real stream system, with the faults of `faults` and with
// every message the run prints collected in messages() instead of written to
// standard error.
class TestStreams {
 public:
  explicit TestStreams(StreamFaults faults = {}, FakeTerminal terminal = {}, Interference interference = {});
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
  static bool close(void* context, StreamHandle handle);
  static bool truncate(void* context, StreamHandle handle);
  static FileIdentity identify(void* context, StreamHandle handle);
  static FileIdentity identify_name(void* context, const std::string& name);
  static std::string resolve_name(void* context, const std::string& name);
  static bool lock(void* context, StreamHandle handle);
  static RecordRead read_record(void* context, StreamHandle handle, std::string& value);
  static bool write_record(void* context, StreamHandle handle, std::string_view value);
  static bool remove_record(void* context, StreamHandle handle);
  static void hold_interrupts(void* context, bool hold);
  static int interruptions(void* context);
  static void message(void* context, std::string_view text);
  static bool error_is_terminal(void* context);
  static int terminal_width(void* context);
  static void line_drawn(void* context, bool drawn);
  static std::uint64_t file_size_limit(void* context);
  static std::uint64_t now(void* context);

  StreamFaults faults_;
  FakeTerminal terminal_;
  Interference interference_;
  std::uint64_t clock_ = 0;
  long reads_ = 0;
  long writes_ = 0;
  long seeks_ = 0;
  long tells_ = 0;
  long written_closes_ = 0;
  SystemStreamState real_state_;
  StreamSystem real_;
  StreamSystem system_;
  std::string messages_;
};

}  // namespace ruskod::test
