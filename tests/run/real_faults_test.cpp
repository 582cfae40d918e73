// Failures the platform itself produces, end to end with the built binary: a
// full device, a directory, closed and broken standard streams, a file the
// process may not write, and memory running out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::ADDRESS_SANITIZER;
using test::Child;
using test::Ended;
using test::open_file;
using test::read_file;
using test::run_child;
using test::ScratchDir;
using test::start;
using test::wait_for;
using test::write_file;

// A full device takes the buffered bytes and fails when they are flushed:
// the failure shows at the write of the first chunk, however small.
TEST(RealFaults, FullDeviceAsDestination) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const std::size_t size : {std::size_t{40}, std::size_t{60000}}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    const test::RussianText text = test::russian_text(size);
    write_file(dir / "a.txt", text.koi8);
    write_file(dir / "b.txt", text.koi8);
    const test::RunResult result = test::run_ruskod(dir.path, {"-o", "/dev/full", "a.txt", "b.txt"});
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error, test::banner() + test::report_line("a.txt", {"koi->alt"}) +
                                         "Error writing output to /dev/full\n");
    EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);
    EXPECT_EQ(read_file(dir / "b.txt"), text.koi8);
  }
}

// A directory cannot be opened for writing; opened for reading, as it can be
// on this platform, it fails at the first read. Either way the run stops there.
TEST(RealFaults, DirectoryAsInput) {
  const test::RussianText text = test::russian_text(30000);
  struct Case {
    std::vector<std::string> arguments;
    std::string messages;
    bool first_rewritten;
  };
  const std::vector<Case> cases = {
      {{"d"}, "ruskod: Error opening file d\n", false},
      {{"a.txt", "d", "b.txt"},
       test::report_line("a.txt", {"koi->alt"}) + "ruskod: Error opening file d\n",
       true},
      {{"-o", "out", "d"}, "Error reading from input file d\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ScratchDir dir;
    std::filesystem::create_directory(dir / "d");
    write_file(dir / "a.txt", text.koi8);
    write_file(dir / "b.txt", text.koi8);
    const test::RunResult result = test::run_ruskod(dir.path, c.arguments);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error, test::banner() + c.messages);
    EXPECT_EQ(read_file(dir / "a.txt"), c.first_rewritten ? text.cp866 : text.koi8);
    EXPECT_EQ(read_file(dir / "b.txt"), text.koi8);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
  }
}

// With standard output closed, the first file the run opens takes descriptor
// 1: it is opened read-only, so the write meant for standard output fails on
// it and the file keeps every byte.
TEST(RealFaults, ClosedStandardOutput) {
  const test::RussianText text = test::russian_text(30000);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool input_from_file;  // standard input is a.txt
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"-o - a.txt",
       {"-o", "-", "a.txt"},
       false,
       test::report_line("a.txt", {"koi->alt"}) + "Error writing output to -\n"},
      {"- <a.txt", {"-"}, true, test::report_line("-", {"koi->alt"}) + "Error writing output to -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "a.txt", text.koi8);
    Child child;
    child.arguments = c.arguments;
    child.in = open_file(c.input_from_file ? dir / "a.txt" : "/dev/null", O_RDONLY);
    const Ended ended = run_child(child, dir);
    close(child.in);
    EXPECT_EQ(ended.status, 8);
    EXPECT_EQ(ended.standard_error, test::banner() + c.messages);
    EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);
  }
}

// A reader that stops after ten bytes (`ruskod -o - big.txt | head -c 10`):
// the run ends at once, killed by SIGPIPE as a Unix filter is; when SIGPIPE
// is ignored, the failing write is reported instead.
TEST(RealFaults, PipeClosedEarly) {
  const test::RussianText text = test::russian_text(2'000'000);
  for (const bool ignore_sigpipe : {false, true}) {
    SCOPED_TRACE(ignore_sigpipe ? "SIGPIPE ignored" : "SIGPIPE default");
    ScratchDir dir;
    write_file(dir / "big.txt", text.koi8);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    Child child;
    child.directory = dir.path;
    child.arguments = {"-o", "-", "big.txt"};
    child.in = open_file("/dev/null", O_RDONLY);
    child.out = pipe_fds[1];
    child.err = open_file(dir / "err", O_WRONLY | O_CREAT | O_TRUNC);
    child.ignore_sigpipe = ignore_sigpipe;
    const pid_t pid = start(child);
    for (int fd : {child.in, child.out, child.err}) close(fd);
    char head[10];
    std::size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = read(pipe_fds[0], head + got, sizeof head - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(pipe_fds[0]);
    EXPECT_EQ(std::string(head, got), text.cp866.substr(0, 10));

    const std::optional<int> status = wait_for(pid, 10);
    ASSERT_TRUE(status.has_value()) << "the run went on after its reader had gone";
    const std::string err = read_file(dir / "err");
    if (ignore_sigpipe) {
      ASSERT_TRUE(WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), 8);
      EXPECT_EQ(err,
                test::banner() + test::report_line("big.txt", {"koi->alt"}) + "Error writing output to -\n");
    } else {
      ASSERT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
      EXPECT_EQ(err, test::banner() + test::report_line("big.txt", {"koi->alt"}));
    }
    EXPECT_EQ(read_file(dir / "big.txt"), text.koi8);
  }
}

// Standard input as a pipe fed while the run reads it, as /dev/null, and closed.
TEST(RealFaults, StandardInputKinds) {
  const test::RussianText text = test::russian_text(60000);
  {
    SCOPED_TRACE("pipe");
    ScratchDir dir;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    Child child;
    child.directory = dir.path;
    child.arguments = {"-"};
    child.in = pipe_fds[0];
    child.out = open_file(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    child.err = open_file(dir / "err", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = start(child);
    for (int fd : {child.in, child.out, child.err}) close(fd);
    // Written in pieces that do not match the chunks, so that reads come back short.
    for (std::size_t at = 0; at < text.koi8.size(); at += 7001) {
      const std::string piece = text.koi8.substr(at, 7001);
      ASSERT_EQ(write(pipe_fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    close(pipe_fds[1]);
    const std::optional<int> status = wait_for(pid, 60);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(read_file(dir / "err"), test::banner() + test::report_line("-", {"koi->alt"}));
    EXPECT_EQ(read_file(dir / "out"), text.cp866);
  }
  struct Case {
    const char* name;
    bool closed;
    int status;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"/dev/null", false, 0, "-: no Russian text found\n"},
      {"closed", true, 8, "Error reading from input file -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Child child;
    child.arguments = {"-"};
    child.in = c.closed ? -1 : open_file("/dev/null", O_RDONLY);
    child.out = open_file(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    const Ended ended = run_child(child, dir);
    if (child.in >= 0) close(child.in);
    close(child.out);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.standard_error, test::banner() + c.messages);
    EXPECT_EQ(read_file(dir / "out"), "");
  }
}

// A file the process may read but not write: it cannot be rewritten in
// place, and it is left as it was; it can still be converted with -o.
TEST(RealFaults, ReadOnlyFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root, which may write a read-only file, so the fault cannot be made";
  }
  const test::RussianText text = test::russian_text(30000);
  ScratchDir dir;
  write_file(dir / "a.txt", text.koi8);
  std::filesystem::permissions(dir / "a.txt", std::filesystem::perms::owner_read);
  const test::RunResult in_place = test::run_ruskod(dir.path, {"a.txt"});
  EXPECT_EQ(in_place.status, 8);
  EXPECT_EQ(in_place.standard_error, test::banner() + "ruskod: Error opening file a.txt\n");
  EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);
  const test::RunResult copied = test::run_ruskod(dir.path, {"-o", "out", "a.txt"});
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(read_file(dir / "out"), text.cp866);
}

// The run under an address-space limit it has already nearly used up (the
// helper sets the limit, holds what is left of the heap and then runs the
// program): the chunk buffer cannot be had, and the failure reaches the top
// of the run as the unexpected-failure message and status 99; no byte of the
// input or of an -o destination is written.
TEST(RealFaults, MemoryExhaustion) {
  if (ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit that could fail an "
                    "allocation, so this runs in the plain build only";
  }
  const test::RussianText text = test::russian_text(30000);
  struct Case {
    std::vector<std::string> arguments;
    bool destination_created;
  };
  const std::vector<Case> cases = {
      {{"a.txt"}, false},
      {{"-o", "out", "a.txt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ScratchDir dir;
    write_file(dir / "a.txt", text.koi8);
    Child child;
    child.program = RUSKOD_LOW_MEMORY;
    child.arguments = c.arguments;
    child.in = open_file("/dev/null", O_RDONLY);
    const Ended ended = run_child(child, dir);
    close(child.in);
    EXPECT_EQ(ended.status, 99);
    EXPECT_EQ(ended.standard_error, test::banner() + "ruskod: Unhandled exception caught. Exiting. (:-0)\n");
    EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);
    if (c.destination_created) {
      EXPECT_EQ(read_file(dir / "out"), "");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
  }
}

}  // namespace
}  // namespace ruskod
