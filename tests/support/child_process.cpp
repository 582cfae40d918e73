// Child processes of the built ruskod, for the end-to-end tests of the platform's faults.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ruskod::test {

// The argument strings and their pointers are built before the fork, so the child needs no heap
// allocation before execv. The parent gets fork's result back at once, while the child never
// returns from here.
pid_t start(const Child& child) {
  std::vector<std::string> words = child.arguments;
  words.insert(words.begin(), child.program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Lift the descriptors out of the way first, so that none is closed by
  // another's dup2, then give each its place or leave it closed.
  const int wanted[3] = {child.in, child.out, child.err};
  // F_DUPFD with 10 picks the lowest free descriptor from 10 up, so no copy lands on 0, 1 or 2.
  // With out = 2 and err = 1, a direct dup2(2, 1) would overwrite the source of err before it was
  // used.
  int lifted[3];
  for (int i = 0; i < 3; ++i) lifted[i] = wanted[i] < 0 ? -1 : fcntl(wanted[i], F_DUPFD, 10);
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] < 0) {
      close(i);
    } else {
      // dup2 leaves close-on-exec off on the new descriptor, so a file from open_file still
      // reaches the program.
      dup2(lifted[i], i);
    }
  }
  // The lifted copies carry no close-on-exec flag and must be closed by hand, or the program would
  // hold extra ends of its streams.
  for (int fd = 3; fd < 64; ++fd) close(fd);
  // An ignored signal stays ignored across execv, so the default is set explicitly rather than
  // inherited from the parent.
  signal(SIGPIPE, child.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  // A run ended by a signal that dumps core leaves no core file in the scratch directory.
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (chdir(child.directory.c_str()) != 0) _exit(127);
  execv(argv[0], argv.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
  // and flush a second time.
  _exit(127);
}

// The value is the raw wait status, to be read with WIFEXITED and its kin, not an exit code.
std::optional<int> wait_for(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait is short, and it reaps the child.
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

int open_file(const std::filesystem::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

Ended run_child(Child child, const ScratchDir& dir) {
  child.directory = dir.path;
  child.err = open_file(dir / "err", O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = start(child);
  close(child.err);
  const std::optional<int> status = wait_for(pid, 60);
  Ended ended;
  // A timeout or a death by signal leaves the status at -1, while an exit with 3 gives 3.
  if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
  ended.standard_error = read_file(dir / "err");
  return ended;
}

PseudoTerminal::PseudoTerminal(int columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const char* name = ptsname(master_);
  if (name == nullptr) throw std::runtime_error("no pseudo-terminal name");
  child_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (child_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  struct termios settings {};
  tcgetattr(child_, &settings);
  cfmakeraw(&settings);
  tcsetattr(child_, TCSANOW, &settings);
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 24;
  ioctl(child_, TIOCSWINSZ, &size);
}

PseudoTerminal::~PseudoTerminal() {
  close_child_end();
  if (master_ >= 0) close(master_);
}

// Setting -1 lets the destructor call this again harmlessly. While this process keeps the end
// open, read_all sees no hangup and runs to its deadline.
void PseudoTerminal::close_child_end() {
  if (child_ >= 0) close(child_);
  child_ = -1;
}

// True means that more may come, not that something was read: a wait that times out returns true
// as well.
bool PseudoTerminal::read_some(int milliseconds) {
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, milliseconds) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  // Once no one holds the other end, reading fails (EIO) or finds nothing.
  if (n <= 0) return false;
  written_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

const std::string& PseudoTerminal::read_until(const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The search covers all the text gathered so far, so a match split between two reads is found
  // and one that came earlier returns at once.
  while (written_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (!read_some(20)) break;
  }
  return written_;
}

const std::string& PseudoTerminal::read_all() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && read_some(100)) {
  }
  return written_;
}

std::string run_bounded(const ScratchDir& dir, const std::string& command) {
  // A POSIX shell counts ulimit -f in 512-byte blocks: 2048 * 512 = 1,048,576 bytes. The directory
  // is put in single quotes, so its path must contain none.
  const std::string line = "cd '" + dir.path.string() + "' && R='" RUSKOD_BINARY "' && ulimit -f 2048 && " +
                           command + "; echo $? >status";
  // The shell's own status is that of the final echo, so a failing command does not end up here;
  // its status is in the file.
  if (std::system(line.c_str()) != 0) return "shell failed";
  return read_file(dir / "status");
}

// Standard output stays at -1 and so is closed in the child. The caller has to wait for the
// returned pid.
pid_t start_in(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  Child child;
  child.directory = dir.path;
  child.arguments = arguments;
  child.in = open_file("/dev/null", O_RDONLY);
  child.err = open_file(dir / "err", O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = start(child);
  close(child.in);
  close(child.err);
  return pid;
}

}  // namespace ruskod::test
