// What a run shows on a terminal, through the real binary on a pseudo-terminal: names whose
// control characters are escaped there and nowhere else, the progress line erased when a
// signal ends the run and fitted to the terminal's width, and the summary of several files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "run/report.h"
#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::PseudoTerminal;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::string ERASE = "\r\033[K";

// Starts ruskod in `dir` with `arguments`, standard error on `terminal` and the other two
// streams on /dev/null; its pid.
pid_t start_on_terminal(PseudoTerminal& terminal, const ScratchDir& dir,
                        const std::vector<std::string>& arguments) {
  test::Child child;
  child.directory = dir.path;
  child.arguments = arguments;
  child.in = test::open_file("/dev/null", O_RDONLY);
  child.out = test::open_file("/dev/null", O_WRONLY);
  child.err = terminal.child_end();
  const pid_t pid = test::start(child);
  close(child.in);
  close(child.out);
  terminal.close_child_end();
  return pid;
}

// Runs ruskod in `dir` with `arguments` and standard error on a pseudo-terminal of `columns`
// columns; what it wrote there, and its exit status.
std::pair<int, std::string> run_on_terminal(const ScratchDir& dir, const std::vector<std::string>& arguments,
                                            int columns = 80) {
  PseudoTerminal terminal(columns);
  const pid_t pid = start_on_terminal(terminal, dir, arguments);
  const std::string written = terminal.read_all();
  const std::optional<int> status = test::wait_for(pid, 60);
  return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, written};
}

// A name that would clear the screen, set the clipboard (OSC 52), ring the bell and forge a
// line of its own is shown escaped on a terminal; to a file every byte of it stays.
TEST(Terminal, ControlCharactersOfNamesAreEscapedThereOnly) {
  const std::string name = "a\033[2J\033]52;c;aGk=\a\nb.txt: no recoding seems to be necessary\\";
  const std::string escaped = "a\\033[2J\\033]52;c;aGk=\\a\\nb.txt: no recoding seems to be necessary\\\\";
  const test::RussianText text = test::russian_text(3000);
  struct Case {
    std::vector<std::string> arguments;
    std::string messages;  // with NAME for the name as shown
  };
  const std::vector<Case> cases = {
      {{name}, "NAME: the decoding sequence seems to be: koi->alt \n"},
      {{"missing" + name}, "ruskod: Error opening file missingNAME\n"},
      {{"-o", name + ".out", name}, "NAME: the decoding sequence seems to be: koi->alt \n"},
  };
  for (const Case& c : cases) {
    for (const bool on_terminal : {true, false}) {
      SCOPED_TRACE(c.arguments.front() + (on_terminal ? " on a terminal" : " to a file"));
      ScratchDir dir;
      write_file(dir / name, text.koi8);
      std::string messages = c.messages;
      const std::string shown = on_terminal ? escaped : name;
      for (std::size_t at = messages.find("NAME"); at != std::string::npos; at = messages.find("NAME", at)) {
        messages.replace(at, 4, shown);
        at += shown.size();
      }
      if (on_terminal) {
        const auto [status, written] = run_on_terminal(dir, c.arguments);
        EXPECT_EQ(written, banner() + messages);
      } else {
        const test::RunResult result = test::run_ruskod(dir.path, c.arguments);
        EXPECT_EQ(result.standard_error, banner() + messages);
      }
    }
  }
}

// Ctrl-C during a deep search: the progress line is erased before the run ends by the signal,
// so that the shell's prompt starts a clean line. A name wider than the terminal is cut to fit,
// so that no redraw wraps and piles copies of the line up.
TEST(Terminal, ProgressLineIsErasedBySignalAndFitsTheWidth) {
  const std::string long_name = std::string(150, 'x') + "-long-name.txt";
  const test::RussianText text = test::russian_text(60000);
  for (const int columns : {250, 80}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    ScratchDir dir;
    write_file(dir / long_name, text.koi8);
    PseudoTerminal terminal(columns);
    const pid_t pid = start_on_terminal(terminal, dir, {"-n", "8", long_name});
    // Two lines drawn, then the interrupt.
    const std::string first = terminal.read_until("% of the chains tried", 120);
    ASSERT_NE(first.find("% of the chains tried"), std::string::npos) << first;
    kill(pid, SIGINT);
    const std::string written = terminal.read_all();
    const std::optional<int> status = test::wait_for(pid, 60);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << written;
    EXPECT_EQ(WTERMSIG(*status), SIGINT);
    ASSERT_TRUE(written.starts_with(banner()));
    EXPECT_TRUE(written.ends_with(ERASE)) << "the line is left standing: " << written;
    // Every line drawn starts at the left, is cleared to its end, and fits in the width less one.
    const std::string drawn =
        written.substr(banner().size(), written.size() - banner().size() - ERASE.size());
    std::size_t lines = 0;
    for (std::size_t at = 0; at < drawn.size(); ++lines) {
      ASSERT_EQ(drawn.compare(at, 1, "\r"), 0) << drawn.substr(at);
      const std::size_t end = drawn.find("\033[K", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = drawn.substr(at + 1, end - at - 1);
      EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
      EXPECT_TRUE(line.starts_with("ruskod: ")) << line;
      EXPECT_NE(line.find(": depth 8, "), std::string::npos) << line;
      if (columns < 200) {
        EXPECT_TRUE(line.starts_with("ruskod: ...x")) << line;
        EXPECT_NE(line.find("x-long-name.txt: depth 8"), std::string::npos) << line;
      } else {
        EXPECT_NE(line.find(long_name), std::string::npos) << line;
      }
      at = end + 3;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_EQ(read_file(dir / long_name), text.koi8) << "nothing was written yet";
  }
}

// A run of several files on a terminal ends with a summary; one file, -q, or no terminal, none.
TEST(Terminal, SeveralFilesEndWithASummary) {
  ScratchDir dir;
  write_file(dir / "k.txt", test::russian_text(2000).koi8);
  write_file(dir / "c.txt", test::russian_text(2000).cp866);
  write_file(dir / "u.txt", "Привет, мир\n");
  write_file(dir / "b.bin", std::string("\xC1\x00\x02\x03", 4));
  write_file(dir / "a.txt", "plain ASCII\n");
  const std::vector<std::string> files = {"k.txt", "c.txt", "u.txt", "b.bin", "a.txt"};
  const std::string summary =
      "ruskod: 5 files: 1 converted, 1 needing no recoding, 1 UTF-8 text, 1 binary data, 1 with no Russian "
      "text\n";
  {
    std::vector<std::string> arguments = {"-o", "/dev/null"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto [status, written] = run_on_terminal(dir, arguments);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(written.ends_with("a.txt: no Russian text found\n" + summary)) << written;
    const test::RunResult off_terminal = test::run_ruskod(dir.path, arguments);
    EXPECT_EQ(off_terminal.standard_error + summary, written);
  }
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-q", "-o", "/dev/null", "k.txt", "a.txt"}, {"-o", "/dev/null", "k.txt"}}) {
    SCOPED_TRACE(arguments.front());
    const auto [status, written] = run_on_terminal(dir, arguments);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(written.find("files:"), std::string::npos) << written;
  }
}

// The line fitted to a width: the name loses its start first, a character at a time when it is
// UTF-8 and a byte at a time when not; the width not known, nothing is cut.
TEST(Terminal, FittedLine) {
  struct Case {
    std::string name;
    int width;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"short.txt", 40, "ruskod: short.txt: 5%"},
      {"short.txt", 0, "ruskod: short.txt: 5%"},
      {"/a/very/long/directory/file.txt", 30, "ruskod: ...ctory/file.txt: 5%"},
      {"/каталог/длинное-имя.txt", 30, "ruskod: ...линное-имя.txt: 5%"},
      {"/\xEA\xE1\xF4\xE1\xEC\xEF\xE7/\xE4\xEC\xE9\xEE\xEE\xEF\xE5.txt", 25,
       "ruskod: ...\xE9\xEE\xEE\xEF\xE5.txt: 5%"},
      {"name.txt", 12, "ruskod: ..."},
      {"name.txt", 18, "ruskod: ...xt: 5%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.width));
    EXPECT_EQ(fitted_line("ruskod: ", c.name, ": 5%", c.width), c.line);
  }
}

}  // namespace
}  // namespace ruskod
