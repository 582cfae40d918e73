// Both seams of the run for tests, FileSystem and Process: the real files, on request the k-th
// read, write or close failing, standard error kept in memory, and standard error that may pretend
// to be a terminal, with a clock that moves on by steps.
// It serves the tests of injected faults, of other programs at the files, of records and of the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "fakes/fake_process.h"
#include "run/file_system.h"
#include "run/system.h"

namespace ruskod::test {

// Which operation of each kind fails, counted from 1 over the whole run; 0: none. A read or a
// write at an offset counts as a read or a write.
struct StreamFaults {
  long read_at = 0;
  long write_at = 0;
  std::size_t write_part = 0;    // the write at an offset that fails writes this many of its bytes first
  long close_at = 0;             // counted over the closes of streams the run writes to
  bool records_refused = false;  // the file system keeps no resume record
  long record_write_fails = 0;   // the k-th write of a record fails as on a full disk, and each after it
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

// The real files, with the faults and the interference asked for.
class FaultyFiles final : public SystemFiles {
 public:
  FaultyFiles(SystemStreamState& state, const StreamFaults& faults, Interference interference)
      : SystemFiles(state), faults_(faults), interference_(std::move(interference)) {}

  StreamHandle open(const std::string& name, OpenMode mode) override;
  long read(StreamHandle handle, std::uint8_t* data, std::size_t size) override;
  long read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) override;
  bool write(StreamHandle handle, const std::uint8_t* data, std::size_t size) override;
  std::size_t write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                       std::uint64_t offset) override;
  bool close(StreamHandle handle) override;
  RecordRead read_record(StreamHandle handle, std::string& value) override;
  RecordWrite write_record(StreamHandle handle, std::string_view value) override;
  bool remove_record(StreamHandle handle) override;

 private:
  // True when this read, or this write, is the one that fails.
  bool read_fails() { return ++reads_ == faults_.read_at; }
  bool write_fails();

  StreamFaults faults_;
  Interference interference_;
  long reads_ = 0;
  long writes_ = 0;
  long written_closes_ = 0;
  long record_writes_ = 0;
};

// The test's process: the terminal and the clock of `terminal`, the file size limit of the faults.
class TerminalProcess final : public FakeProcess {
 public:
  TerminalProcess(std::string& messages, const FakeTerminal& terminal, std::uint64_t size_limit)
      : FakeProcess(messages), terminal_(terminal), size_limit_(size_limit) {}

  bool error_is_terminal() override { return terminal_.error_is_terminal; }
  int terminal_width() override { return terminal_.width; }
  std::uint64_t file_size_limit() override { return size_limit_; }
  std::uint64_t now() override { return clock_ += terminal_.tick; }

 private:
  FakeTerminal terminal_;
  std::uint64_t size_limit_;
  std::uint64_t clock_ = 0;
};

// Hands the run the real files, with the faults of `faults`, and a process that collects every
// message the run prints in messages() instead of writing it to standard error.
class FaultySystem {
 public:
  explicit FaultySystem(StreamFaults faults = {}, FakeTerminal terminal = {}, Interference interference = {});
  FaultySystem(const FaultySystem&) = delete;
  FaultySystem& operator=(const FaultySystem&) = delete;

  System system() const { return {files_, process_}; }
  const std::string& messages() const { return messages_; }

 private:
  // What the run does goes through these, whichever way the test holds the streams.
  mutable SystemStreamState state_;
  mutable std::string messages_;
  mutable FaultyFiles files_;
  mutable TerminalProcess process_;
};

}  // namespace ruskod::test
