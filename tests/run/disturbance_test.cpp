// Runs disturbed as scripts, shells and cron jobs disturb them: closed
// standard streams, a stream that is one of the files, a file locked by
// another run, signals in the middle of a rewrite, devices, memory running out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "detect/detect.h"
#include "run/process_file.h"
#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::ADDRESS_SANITIZER;
using test::banner;
using test::read_file;
using test::report_line;
using test::run_bounded;
using test::ScratchDir;
using test::write_file;

// A closed descriptor is held by /dev/null before anything is opened, so no
// file takes its place: the files get exactly their conversion, and nothing
// of the program's messages. A closed standard error drops the messages.
TEST(Disturbance, ClosedStandardDescriptors) {
  const test::RussianText a = test::russian_text(60000);
  const test::RussianText b = test::russian_text(408);
  struct Case {
    const char* redirection;
    bool messages_shown;
  };
  for (const Case& c : {Case{"0<&- 2>err", true}, Case{"1>&- 2>err", true}, Case{"2>&-", false}}) {
    for (const bool to_destination : {false, true}) {
      SCOPED_TRACE(std::string(c.redirection) + (to_destination ? " with -o" : " in place"));
      ScratchDir dir;
      write_file(dir / "a", a.koi8);
      write_file(dir / "b", b.koi8);
      const std::string arguments = to_destination ? "-v -o out a b" : "-v a b";
      EXPECT_EQ(run_bounded(dir, "\"$R\" " + arguments + " " + c.redirection), "0\n");
      if (to_destination) {
        EXPECT_EQ(read_file(dir / "out"), a.cp866 + b.cp866);
        EXPECT_EQ(read_file(dir / "a"), a.koi8);
      } else {
        EXPECT_EQ(read_file(dir / "a"), a.cp866);
        EXPECT_EQ(read_file(dir / "b"), b.cp866);
      }
      const std::string err = std::filesystem::exists(dir / "err") ? read_file(dir / "err") : "";
      EXPECT_EQ(err.starts_with(banner()), c.messages_shown) << err;
    }
  }
}

// A standard stream that was closed still fails as it did: it is never read
// or written silently as the /dev/null that holds its place.
TEST(Disturbance, ClosedStreamsStillFailWhenUsed) {
  const test::RussianText text = test::russian_text(3000);
  struct Case {
    const char* command;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"\"$R\" - 0<&- 2>err", "Error reading from input file -\n"},
      {"\"$R\" -o - a 1>&- 2>err", report_line("a", {"koi->alt"}) + "Error writing output to -\n"},
      {"\"$R\" - <a 1>&- 2>err", report_line("-", {"koi->alt"}) + "Error writing output to -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchDir dir;
    write_file(dir / "a", text.koi8);
    EXPECT_EQ(run_bounded(dir, c.command), "8\n");
    EXPECT_EQ(read_file(dir / "err"), banner() + c.messages);
    EXPECT_EQ(read_file(dir / "a"), text.koi8);
  }
}

// Every spelling of a stream that is one of the run's files is refused at
// once, with the file as it was; the file size limit of run_bounded stops a
// run that would read what it appends before it fills the disk.
TEST(Disturbance, StreamThatIsOneOfTheFiles) {
  const test::RussianText text = test::russian_text(60000);
  struct Case {
    const char* name;
    const char* command;
    std::string messages;  // in "err"; "" when nothing may be printed
    bool keeps_out;        // the file "out" is as it was
  };
  const std::vector<Case> cases = {
      {"input read while standard output appends to it", "\"$R\" - <y >>y 2>err",
       banner() + "ruskod: Error opening file -\n", true},
      {"destination a dangling link to a later input", "ln -s new lnk && \"$R\" -o lnk y new 2>err",
       banner() + "ruskod: Error creating file lnk\n", true},
      {"later input a dangling link to the destination", "ln -s new lnk && \"$R\" -o new y lnk 2>err",
       banner() + "ruskod: Error creating file new\n", true},
      {"input a descriptor open on the destination", "\"$R\" -o out y /dev/fd/3 3<out 2>err",
       banner() + "ruskod: Error creating file out\n", true},
      {"file rewritten in place appended to by standard error", "\"$R\" y 2>>y", "", true},
      {"file rewritten in place open as standard error", "\"$R\" y 2<>y", "", true},
      {"destination appended to by standard error", "\"$R\" -o out y 2>>out", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "y", text.koi8);
    write_file(dir / "out", "kept\n");
    EXPECT_EQ(run_bounded(dir, c.command), "8\n");
    EXPECT_EQ(read_file(dir / "y"), text.koi8);
    if (c.keeps_out) {
      EXPECT_EQ(read_file(dir / "out"), "kept\n");
    }
    if (!c.messages.empty()) {
      EXPECT_EQ(read_file(dir / "err"), c.messages);
    }
    if (std::filesystem::exists(dir / "new")) {
      EXPECT_EQ(read_file(dir / "new"), "");
    }
  }
}

// A second run on a file that another holds locked refuses it at once.
TEST(Disturbance, FileLockedByAnotherRun) {
  const test::RussianText text = test::russian_text(3000);
  ScratchDir dir;
  write_file(dir / "a", text.koi8);
  write_file(dir / "b", text.koi8);
  const int held = test::open_file(dir / "a", O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const test::RunResult locked = test::run_ruskod(dir.path, {"b", "a"});
  EXPECT_EQ(locked.status, 8);
  EXPECT_EQ(locked.standard_error,
            banner() + report_line("b", {"koi->alt"}) + "ruskod: Error opening file a\n");
  EXPECT_EQ(read_file(dir / "a"), text.koi8);
  EXPECT_EQ(read_file(dir / "b"), text.cp866);
  close(held);
  const test::RunResult free = test::run_ruskod(dir.path, {"a"});
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(read_file(dir / "a"), text.cp866);
}

// A device is no file to rewrite in place; with -o it is read like any input.
TEST(Disturbance, DeviceInPlaceIsRefused) {
  ScratchDir dir;
  EXPECT_EQ(run_bounded(dir, "timeout 20 \"$R\" /dev/zero 2>err"), "8\n");
  EXPECT_EQ(read_file(dir / "err"), banner() + "ruskod: Error opening file /dev/zero\n");
  EXPECT_EQ(run_bounded(dir, "timeout 20 \"$R\" -o out /dev/null 2>err"), "0\n");
  EXPECT_EQ(read_file(dir / "err"), banner() + "/dev/null: no Russian text found\n");
}

// Starts `ruskod -q big other` in `dir` and stops it with SIGSTOP once the first chunk of
// "big" is back converted; the pid, or none when the rewrite ended before it could be stopped.
std::optional<pid_t> start_and_stop_rewriting(const ScratchDir& dir, const std::string& koi8_start) {
  test::Child child;
  child.directory = dir.path;
  child.arguments = {"-q", "big", "other"};
  child.in = test::open_file("/dev/null", O_RDONLY);
  child.err = test::open_file(dir / "err", O_WRONLY | O_CREAT | O_TRUNC);
  const int watch = test::open_file(dir / "big", O_RDONLY);
  const pid_t pid = test::start(child);
  close(child.in);
  close(child.err);
  char start[16] = {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pread(watch, start, sizeof start, 0) == 16 && std::string(start, 16) == koi8_start &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  close(watch);
  kill(pid, SIGSTOP);
  int stopped = 0;
  if (waitpid(pid, &stopped, WUNTRACED) != pid) {
    ADD_FAILURE() << "the rewrite could not be waited for";
    return std::nullopt;
  }
  if (!WIFSTOPPED(stopped)) return std::nullopt;
  return pid;
}

// Signals sent to an in-place rewrite of a large file once its first chunk is
// back: the rewrite is stopped between the signals and resumed, so that they
// arrive together. One signal lets the file be finished, then ends the run by
// it; a second one stops after the chunk in hand, and the line says how much
// is converted.
TEST(Disturbance, SignalsDuringAnInPlaceRewrite) {
  const test::RussianText text = test::russian_text(64 * 1000 * 1000);
  const std::string koi8_start = text.koi8.substr(0, 16);
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  for (const Case& c : {Case{"one", {SIGTERM}}, Case{"two", {SIGTERM, SIGINT}}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "big", text.koi8);
    write_file(dir / "other", text.koi8.substr(0, 100));
    // Stopped for sure before the signals are sent, so that they are all
    // pending when it goes on.
    const std::optional<pid_t> stopped = start_and_stop_rewriting(dir, koi8_start);
    if (!stopped) GTEST_SKIP() << "the rewrite ended before it could be stopped";
    const pid_t pid = *stopped;
    for (const int signal_number : c.signals) kill(pid, signal_number);
    kill(pid, SIGCONT);
    const std::optional<int> status = test::wait_for(pid, 60);
    ASSERT_TRUE(status.has_value());
    if (WIFEXITED(*status)) GTEST_SKIP() << "the rewrite ended before the signals came";
    ASSERT_TRUE(WIFSIGNALED(*status));
    // Sent together, either may be taken first; the run ends by the one it took first.
    EXPECT_NE(std::find(c.signals.begin(), c.signals.end(), WTERMSIG(*status)), c.signals.end())
        << "ended by a signal it was sent";
    EXPECT_EQ(read_file(dir / "other"), text.koi8.substr(0, 100)) << "no further file is started";
    const std::string now = read_file(dir / "big");
    ASSERT_EQ(now.size(), text.koi8.size());
    const std::string err = read_file(dir / "err");
    if (c.signals.size() == 1) {
      EXPECT_EQ(err, banner());
      EXPECT_TRUE(now == text.cp866) << "the file is wholly converted";
      continue;
    }
    const std::string prefix = banner() + "ruskod: Interrupted: the first ";
    ASSERT_TRUE(err.starts_with(prefix)) << err;
    const std::size_t converted = std::stoull(err.substr(prefix.size()));
    EXPECT_EQ(err,
              prefix + std::to_string(converted) + " bytes of big are converted, the rest is as it was\n");
    EXPECT_GT(converted, 0u);
    EXPECT_LT(converted, text.koi8.size());
    EXPECT_EQ(converted % IO_BLOCK_SIZE, 0u) << "whole blocks";
    EXPECT_TRUE(now.compare(0, converted, text.cp866, 0, converted) == 0);
    EXPECT_TRUE(now.compare(converted, std::string::npos, text.koi8, converted, std::string::npos) == 0);
  }
}

// Every signal that asks a program to stop, from a timeout's alarm to the limits of processor
// time and file size and a power failure, waits while a file is rewritten in place: the file
// comes out whole, no further file is started, and the run ends by that signal. Before, all but
// the first four ended the run at once with the file part converted.
TEST(Disturbance, EveryHeldSignalWaitsForTheFile) {
  const test::RussianText text = test::russian_text(64 * 1000 * 1000);
  const std::string koi8_start = text.koi8.substr(0, 16);
  const std::vector<std::pair<int, const char*>> signals = {
      {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},       {SIGQUIT, "SIGQUIT"},
      {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGXCPU, "SIGXCPU"},
      {SIGXFSZ, "SIGXFSZ"}, {SIGPWR, "SIGPWR"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
  };
  int held = 0;
  for (const auto& [signal_number, signal_name] : signals) {
    SCOPED_TRACE(signal_name);
    ScratchDir dir;
    write_file(dir / "big", text.koi8);
    write_file(dir / "other", text.koi8.substr(0, 100));
    const std::optional<pid_t> pid = start_and_stop_rewriting(dir, koi8_start);
    if (!pid) continue;
    kill(*pid, signal_number);
    kill(*pid, SIGCONT);
    const std::optional<int> status = test::wait_for(*pid, 60);
    ASSERT_TRUE(status.has_value());
    if (WIFEXITED(*status)) continue;
    ++held;
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), signal_number);
    EXPECT_EQ(read_file(dir / "err"), banner());
    EXPECT_TRUE(read_file(dir / "big") == text.cp866) << "the file is wholly converted";
    EXPECT_EQ(read_file(dir / "other"), text.koi8.substr(0, 100)) << "no further file is started";
  }
  if (held < 10) GTEST_SKIP() << "only " << held << " rewrites were still going when their signal came";
}

// A file size limit below the file's size, as `ulimit -f` sets it, was reached part of the way
// and ended the run by SIGXFSZ with the file part converted; now the file is refused before a
// byte is written, with a message. A file that needs no change is not written, so no limit
// stands in its way; with -o, a destination that the next file would take past the limit.
TEST(Disturbance, FileSizeLimitBelowTheFile) {
  const test::RussianText big = test::russian_text(300 * 1024);
  const test::RussianText small = test::russian_text(50 * 1024);
  const std::string ascii(300 * 1024, 'a');
  // 200 blocks of the shell's: of 512 bytes (POSIX, dash) or of 1024 (bash).
  const std::string limit =
      "ruskod: Error writing output to NAME: the file size limit (ulimit -f) is LIMIT bytes\n";
  struct Case {
    const char* arguments;
    std::string messages;
    std::string status;
    std::string big_after;
    std::string out;  // "-" when there is none
  };
  const std::vector<Case> cases = {
      {"big", report_line("big", {"koi->alt"}) + limit, "8\n", big.koi8, "-"},
      {"-o out big", report_line("big", {"koi->alt"}) + limit, "8\n", big.koi8, ""},
      {"-o out small big", report_line("small", {"koi->alt"}) + report_line("big", {"koi->alt"}) + limit,
       "8\n", big.koi8, small.cp866},
      {"small ascii", report_line("small", {"koi->alt"}) + "ascii: no Russian text found\n", "0\n", big.koi8,
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchDir dir;
    write_file(dir / "big", big.koi8);
    write_file(dir / "small", small.koi8);
    write_file(dir / "ascii", ascii);
    EXPECT_EQ(run_bounded(dir, "ulimit -f 200 && \"$R\" " + std::string(c.arguments) + " 2>err"), c.status);
    std::string messages = c.messages;
    const std::size_t name = messages.find("NAME");
    if (name != std::string::npos) messages.replace(name, 4, c.out == "-" ? "big" : "out");
    const std::string err = read_file(dir / "err");
    const std::size_t at = messages.find("LIMIT");
    if (at != std::string::npos)
      messages.replace(at, 5, err.find(" 102400 bytes") != std::string::npos ? "102400" : "204800");
    EXPECT_EQ(err, banner() + messages);
    EXPECT_TRUE(read_file(dir / "big") == c.big_after);
    EXPECT_EQ(read_file(dir / "ascii"), ascii);
    if (c.out != "-") {
      EXPECT_TRUE(read_file(dir / "out") == c.out);
    }
  }
}

// A file that needs no change is not written back: a sparse file of binary data keeps its
// holes (before, writing it back filled them, and a small file system with them), and every
// file left unchanged keeps its time of change.
TEST(Disturbance, FileLeftUnchangedIsNotWritten) {
  struct Case {
    const char* name;
    std::string start;
    std::uint64_t size;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"sparse binary data", std::string("\xC1\x00\x02", 3), 64 << 20, "f: binary data, left unchanged\n"},
      {"CP866 text", test::russian_text(40000).cp866, 40000, "f: no recoding seems to be necessary\n"},
      {"UTF-8 text", "Привет, мир. Это уже UTF-8.\n", 0, "f: UTF-8 text, left unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "f", c.start);
    if (c.size > c.start.size()) std::filesystem::resize_file(dir / "f", c.size);
    const struct timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), long_ago, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir / "f").c_str(), &before), 0);
    const test::RunResult result = test::run_ruskod(dir.path, {"f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.report);
    struct stat after {};
    ASSERT_EQ(stat((dir / "f").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(read_file(dir / "f").substr(0, c.start.size()), c.start);
  }
}

// A regular file that says it is empty but has bytes to read (as those of /proc do) is read to
// its end; it was taken at its word and came out empty.
TEST(Disturbance, EmptySeemingFileIsReadToItsEnd) {
  if (!std::filesystem::exists("/proc/version")) GTEST_SKIP() << "no /proc/version on this system";
  struct stat status {};
  ASSERT_EQ(stat("/proc/version", &status), 0);
  ASSERT_EQ(status.st_size, 0) << "/proc/version says it is empty";
  const std::string content = read_file("/proc/version");
  ASSERT_FALSE(content.empty());
  ScratchDir dir;
  const test::RunResult result = test::run_ruskod(dir.path, {"-o", "out", "/proc/version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error, banner() + "/proc/version: no Russian text found\n");
  EXPECT_EQ(read_file(dir / "out"), content);
}

// Running out of memory part of the way through a file never leaves it part
// converted: all that a file needs is allocated before its first byte is
// written back. Whatever the memory to spare, each file ends untouched or
// wholly converted.
TEST(Disturbance, MemoryRunningOutLeavesNoFileHalfConverted) {
  if (ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit";
  const test::RussianText text = test::russian_text(60000);
  for (const int blocks : {1, 8, 16, 24, 32, 48, 64, 96, 128}) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks to spare");
    ScratchDir dir;
    write_file(dir / "a", text.koi8);
    write_file(dir / "b", text.koi8);
    const std::string status = run_bounded(
        dir, "RUSKOD_SPARE_BLOCKS=" + std::to_string(blocks) + " '" RUSKOD_LOW_MEMORY "' -q -n 3 a b 2>err");
    EXPECT_TRUE(status == "0\n" || status == "99\n") << status;
    for (const char* name : {"a", "b"}) {
      const std::string now = read_file(dir / name);
      EXPECT_TRUE(now == text.koi8 || now == text.cp866) << name << " is part converted";
    }
  }
}

}  // namespace
}  // namespace ruskod
