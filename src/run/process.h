// The seam through which the run reaches what belongs to the process (its signals, its messages,
// the terminal, the clock and its limits), and the real one.
#pragma once

#include <cstdint>
#include <string_view>

namespace ruskod {

// What the run asks of the process it runs in. The real one (SystemProcess) works on the
// process's signals and standard error; a test hands the run another.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  virtual ~Process() = default;

  // From now until release_interrupts, the signals that ask the program to stop (interrupt,
  // termination, hang-up, quit, an alarm, the user signals, the limits of processor time and
  // file size, power failure and the profiling timers) are only counted.
  virtual void hold_interrupts() = 0;
  // Lets the signals go again; ends the program by the first that came while they were held, if any came.
  virtual void release_interrupts() = 0;
  // The signals counted since they were held.
  virtual int interruptions() = 0;
  // Ends the program by the first signal counted while the signals were held, as that signal
  // would have; called only once one has come.
  [[noreturn]] virtual void end_interrupted() = 0;
  // Writes one message of the program to standard error.
  virtual void message(std::string_view text) = 0;
  // True when standard error is a terminal, where a line can be drawn and erased again.
  virtual bool error_is_terminal() = 0;
  // The terminal's width in columns; 0 when it is not known.
  virtual int terminal_width() = 0;
  // Told that a line stands unfinished on the terminal (true) or no longer
  // does (false): a signal that ends the program erases it first.
  virtual void line_drawn(bool drawn) = 0;
  // The size no file may be written past (the process's soft limit on file
  // size); UINT64_MAX when there is none.
  virtual std::uint64_t file_size_limit() = 0;
  // A steady clock: nanoseconds since some fixed moment.
  virtual std::uint64_t now() = 0;
};

// The process itself. Its signal handler reaches only objects of static storage, so there is
// one such process a program, whatever number of these stand for it; the handler is installed
// once, when first needed, and stays.
class SystemProcess final : public Process {
 public:
  // `error_missing`: standard error was closed when the program started, and no message is written.
  explicit SystemProcess(bool error_missing) : error_missing_(error_missing) {}

  void hold_interrupts() override;
  void release_interrupts() override;
  int interruptions() override;
  [[noreturn]] void end_interrupted() override;
  void message(std::string_view text) override;
  bool error_is_terminal() override;
  int terminal_width() override;
  void line_drawn(bool drawn) override;
  std::uint64_t file_size_limit() override;
  std::uint64_t now() override;

 private:
  bool error_missing_;
};

}  // namespace ruskod
