// Child processes of the built ruskod, for the end-to-end tests of the platform's faults.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ruskod::test {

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
  int lifted[3];
  for (int i = 0; i < 3; ++i) lifted[i] = wanted[i] < 0 ? -1 : fcntl(wanted[i], F_DUPFD, 10);
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] < 0) {
      close(i);
    } else {
      dup2(lifted[i], i);
    }
  }
  for (int fd = 3; fd < 64; ++fd) close(fd);
  signal(SIGPIPE, child.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  if (chdir(child.directory.c_str()) != 0) _exit(127);
  execv(argv[0], argv.data());
  _exit(127);
}

std::optional<int> wait_for(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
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
  if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
  ended.standard_error = read_file(dir / "err");
  return ended;
}


std::string run_bounded(const ScratchDir& dir, const std::string& command) {
  const std::string line = "cd '" + dir.path.string() + "' && R='" RUSKOD_BINARY "' && ulimit -f 2048 && " +
                           command + "; echo $? >status";
  if (std::system(line.c_str()) != 0) return "shell failed";
  return read_file(dir / "status");
}

}  // namespace ruskod::test
