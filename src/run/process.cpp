// The real process: its signals, standard error as a terminal, its clock and its limits.
#include "run/process.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "run/file_system.h"

namespace ruskod {
namespace {

// The signals that ask the program to stop, and what the handler has counted
// of them. A signal handler reaches only objects of static storage, so these
// are the process's, not the run's. The handler is installed once, when first
// needed, and stays: while the signals are not held it ends the program as the
// signal would have, after erasing a line left standing on the terminal.
constexpr std::array<int, 12> INTERRUPTING_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,   SIGUSR1,
                                                      SIGUSR2, SIGXCPU, SIGXFSZ, SIGPWR,  SIGVTALRM, SIGPROF};
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t interruption_count = 0;
volatile std::sig_atomic_t first_interruption = 0;
volatile std::sig_atomic_t line_standing = 0;
bool handler_installed = false;

constexpr std::string_view ERASE_LINE = "\r\033[K";

// Ends the program by `signal_number` as if it had not been caught, erasing a
// line left on the terminal first; only calls that a signal handler may make.
void end_by_signal(int signal_number) {
  if (line_standing != 0) {
    line_standing = 0;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, ERASE_LINE.data(), ERASE_LINE.size());
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // From a handler, where the signal is blocked, it comes as the handler returns.
  ::raise(signal_number);
}

void on_signal(int signal_number) {
  if (holding == 0) {
    end_by_signal(signal_number);
    return;
  }
  if (interruption_count == 0) first_interruption = signal_number;
  interruption_count = interruption_count + 1;
}

void install_handler() {
  if (handler_installed) return;
  handler_installed = true;
  struct sigaction counting {};
  counting.sa_handler = on_signal;
  sigemptyset(&counting.sa_mask);
  for (const int signal_number : INTERRUPTING_SIGNALS) {
    // A signal the program was started with ignored (a background job's
    // interrupt, say) stays ignored.
    struct sigaction before {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) ::sigaction(signal_number, &counting, nullptr);
  }
}

}  // namespace

void SystemProcess::hold_interrupts() {
  install_handler();
  interruption_count = 0;
  first_interruption = 0;
  holding = 1;
}

void SystemProcess::release_interrupts() {
  holding = 0;
  // Ended by the signal itself, as a shell expects of an interrupted program.
  if (interruption_count > 0) end_interrupted();
}

int SystemProcess::interruptions() { return interruption_count; }

void SystemProcess::end_interrupted() {
  holding = 0;
  const int signal_number = first_interruption;
  end_by_signal(signal_number);
  // Every signal counted ends the program by default; should the process have been started
  // with it blocked, it ends all the same, with the status a shell gives such an end.
  std::_Exit(128 + signal_number);
}

void SystemProcess::message(std::string_view text) {
  if (error_missing_) return;
  write_descriptor(STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool SystemProcess::error_is_terminal() { return !error_missing_ && ::isatty(STDERR_FILENO) == 1; }

int SystemProcess::terminal_width() {
  struct winsize size {};
  if (error_missing_ || ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void SystemProcess::line_drawn(bool drawn) {
  if (drawn) install_handler();
  line_standing = drawn ? 1 : 0;
}

std::uint64_t SystemProcess::file_size_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t SystemProcess::now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace ruskod
