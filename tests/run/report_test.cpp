// The progress line of a long search on a terminal: drawn only when the search is expected to
// take more than a second, erased before the report line, and never without a terminal or with -q.
#include "run/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/test_streams.h"
#include "run/run.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::FakeTerminal;
using test::read_file;
using test::report_line;
using test::ScratchDir;
using test::TestStreams;
using test::write_file;

constexpr std::uint64_t MILLISECOND = 1'000'000;
const std::string ERASE = "\r\033[K";

// Runs the program on `arguments` with standard error pretending to be as `terminal` says, and
// returns what it printed.
std::string messages_of(const std::vector<std::string>& arguments, FakeTerminal terminal) {
  const TestStreams streams({}, terminal);
  EXPECT_EQ(run_program(arguments, streams.system()), 0);
  return streams.messages();
}

// The progress lines between the banner and the erasure: each drawn over the one before, the
// share of chains tried growing.
std::vector<std::string> progress_lines(const std::string& drawn) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < drawn.size();) {
    EXPECT_EQ(drawn.compare(at, 1, "\r"), 0) << "a line starts at the left: " << drawn.substr(at);
    const std::size_t end = drawn.find("\033[K", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line is not cleared to its end: " << drawn.substr(at);
      break;
    }
    lines.push_back(drawn.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return lines;
}

// A clock that moves on 100 ms between two looks makes a search at depth 6 look like taking some
// 3 s: 32 calls of progress, 65536 candidates apart, for 2125872 candidates. The line is drawn at
// the first, and then every 250 ms: at every third call.
TEST(Progress, LongSearchOnATerminalShowsALineAndErasesIt) {
  ScratchDir dir;
  const std::string name = (dir / "a.txt").string();
  write_file(name, test::russian_text(3000).koi8);
  const std::string err = messages_of({"-n", "6", name}, {true, 100 * MILLISECOND});
  const std::string report = report_line(name, {"koi->alt"});
  ASSERT_TRUE(err.starts_with(banner())) << err;
  ASSERT_TRUE(err.ends_with(ERASE + report)) << err;
  const std::vector<std::string> lines =
      progress_lines(err.substr(banner().size(), err.size() - banner().size() - ERASE.size() - report.size()));
  ASSERT_EQ(lines.size(), 11u);
  // 65536 of 2125872 chains in 0.1 s: 3%, and 0.1 s x (2125872 - 65536) / 65536 left.
  EXPECT_EQ(lines.front(), "ruskod: " + name + ": depth 6, 3% of the chains tried, about 3 s left");
  // The 31st call: 31 x 65536 chains, 3.1 s gone.
  EXPECT_EQ(lines.back(), "ruskod: " + name + ": depth 6, 95% of the chains tried, about 0 s left");
  int last_share = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string prefix = "ruskod: " + name + ": depth 6, ";
    ASSERT_TRUE(line.starts_with(prefix));
    const int share = std::stoi(line.substr(prefix.size()));
    EXPECT_GE(share, last_share);
    last_share = share;
  }
  // The file is converted as without the line.
  EXPECT_EQ(read_file(name), test::russian_text(3000).cp866);
}

// Everything else prints exactly what it prints without a terminal: a search expected to end
// within a second, one too short to be told of progress at all, -q, -v, and no terminal; each
// with two files, so that each file has its own say.
TEST(Progress, NoLineWhereNoneIsAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    FakeTerminal terminal;
  };
  const std::vector<Case> cases = {
      {"a quick clock", {"-n", "6"}, {true, 1000}},
      {"the default depth", {}, {true, 100 * MILLISECOND}},
      {"quiet", {"-q", "-n", "6"}, {true, 100 * MILLISECOND}},
      {"verbose", {"-v", "-n", "2"}, {true, 100 * MILLISECOND}},
      {"no terminal", {"-n", "6"}, {false, 100 * MILLISECOND}},
  };
  const test::RussianText text = test::russian_text(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> arguments = c.options;
    for (const char* file : {"a.txt", "b.txt"}) {
      write_file(dir / file, text.koi8);
      arguments.push_back((dir / file).string());
    }
    const std::string on_terminal = messages_of(arguments, c.terminal);
    for (const char* file : {"a.txt", "b.txt"}) write_file(dir / file, text.koi8);
    // On a terminal a run of several files now ends with its summary line, unless -q.
    const bool summary = c.terminal.error_is_terminal && (c.options.empty() || c.options.front() != "-q");
    EXPECT_EQ(on_terminal, messages_of(arguments, {false, c.terminal.tick}) +
                               (summary ? "ruskod: 2 files: 2 converted, 0 needing no recoding, 0 UTF-8 text, "
                                          "0 binary data, 0 with no Russian text\n"
                                        : ""));
    EXPECT_EQ(on_terminal.find('\r'), std::string::npos);
    EXPECT_EQ(read_file(dir / "a.txt"), text.cp866);
  }
}

// A run of several files that has taken more than a second shows, while each file is
// examined, a line with its count, erased before the file's report line; the run ends with its
// summary. The clock moves on 600 ms a look: the run began at 0.6 s, the first file at 1.2 s,
// the second at 1.8 s.
TEST(Progress, SlowRunOfSeveralFilesShowsTheirCount) {
  ScratchDir dir;
  std::vector<std::string> names;
  std::string expected = banner();
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    names.push_back((dir / file).string());
    write_file(names.back(), test::russian_text(3000).koi8);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) expected += "\rruskod: [" + std::to_string(i + 1) + "/3] " + names[i] + "\033[K" + ERASE;
    expected += report_line(names[i], {"koi->alt"});
  }
  expected += "ruskod: 3 files: 3 converted, 0 needing no recoding, 0 UTF-8 text, 0 binary data, 0 with no Russian text\n";
  EXPECT_EQ(messages_of(names, {true, 600 * MILLISECOND}), expected);
}

}  // namespace
}  // namespace ruskod
