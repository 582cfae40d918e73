// The whole run through the real binary: options as they stand, the fixed
// texts, exit statuses, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ruskod/version.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

// The usage text, as tests/cli/usage.exact holds it byte for byte.
const std::string USAGE = test::fixed_text("usage");

// What --version prints: the project's version, the library's, which the banner does not follow.
const std::string VERSION = std::string("ruskod ") + RUSKOD_VERSION_STRING + "\n";

// The repository's top directory.
std::filesystem::path source_root() {
  return std::filesystem::path(RUSKOD_TEST_DATA).parent_path().parent_path();
}

// The warranty text made from sections 11 and 12 of the licence in the
// repository: renumbered 1 and 2 and indented, under a centred heading.
std::string warranty_from_licence() {
  const std::string licence = read_file(source_root() / "LICENSE");
  const std::string last_words = "POSSIBILITY OF SUCH DAMAGES.\n";
  const std::size_t start = licence.find("\n  11. ") + 1;
  const std::size_t end = licence.find(last_words, start) + last_words.size();
  std::istringstream sections(licence.substr(start, end - start));
  std::string text = "\n" + std::string(31, ' ') + "NO WARRANTY\n\n";
  for (std::string line; std::getline(sections, line);) {
    if (line.starts_with("  11. ")) {
      text += "     1. " + line.substr(6);
    } else if (line.starts_with("  12. ")) {
      text += "     2. " + line.substr(6);
    } else if (!line.empty()) {
      text += "   " + line;
    }
    text += "\n";
  }
  return text;
}

// Every file in `dir` with its contents.
std::map<std::string, std::string> files_in(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

TEST(Run, WarrantyIsTheLicencesNoWarrantySections) {
  const std::string warranty = warranty_from_licence();
  ASSERT_GT(warranty.size(), 1000u);
  ScratchDir dir;
  const auto result = run_ruskod(dir.path, {"-w"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error, banner() + warranty);
  EXPECT_EQ(warranty, test::fixed_text("warranty"));
  EXPECT_EQ(result.standard_output, "");
}

// The README's quick start: the bundled KOI8-R example comes out as the same
// text in CP866, as iconv converts it.
TEST(Run, BundledExampleComesOutInCp866) {
  const std::string example = "examples/bakery.koi8-r.txt";
  ScratchDir dir;
  const std::string command = "iconv -f KOI8-R -t CP866 '" + (source_root() / example).string() + "' > '" +
                              (dir / "expected").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto result = run_ruskod(source_root(), {"-o", "-", example});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error, banner() + report_line(example, {"koi->alt"}));
  EXPECT_EQ(result.standard_output, read_file(dir / "expected"));
  EXPECT_GT(result.standard_output.size(), 300u);
}

TEST(Run, CommandLines) {
  const std::string line = "Мама мыла раму.\n";
  const std::string koi = test::iconv_convert(line, "KOI8-R");
  const std::string win = test::iconv_convert(line, "CP1251");
  const std::string alt = test::iconv_convert(line, "CP866");
  const std::string warranty = warranty_from_licence();
  const std::string a = report_line("a.txt", {"koi->alt"});
  const std::string b = report_line("b.txt", {"win->alt"});

  struct Case {
    std::vector<std::string> arguments;
    std::string messages;  // standard error after the banner
    int status;
    bool a_converted;  // a.txt (KOI8-R) and b.txt (Windows-1251) rewritten as CP866,
    bool b_converted;  // or else left byte for byte
    std::map<std::string, std::string> created = {};
    std::string standard_output = {};
  };
  const std::vector<Case> cases = {
      {{"a.txt", "b.txt"}, a + b, 0, true, true},
      // Malformed command lines: the usage text, status 10, nothing processed:
      // the whole line is walked before any file is opened.
      {{}, USAGE, 10, false, false},
      {{"-x", "a.txt"}, USAGE, 10, false, false},
      {{"-V", "a.txt"}, USAGE, 10, false, false},
      {{"-vq", "a.txt"}, USAGE, 10, false, false},
      {{"-qv", "a.txt"}, USAGE, 10, false, false},
      {{"-v", "-q", "a.txt"}, USAGE, 10, false, false},
      {{"-n", "0", "a.txt"}, USAGE, 10, false, false},
      {{"-n", "11", "a.txt"}, USAGE, 10, false, false},
      {{"-n", "x", "a.txt"}, USAGE, 10, false, false},
      {{"-n", "65537", "a.txt"}, USAGE, 10, false, false},
      {{"-nv", "a.txt"}, USAGE, 10, false, false},
      // The bad argument after a.txt now stops the run before a.txt is rewritten.
      {{"a.txt", "-n"}, USAGE, 10, false, false},
      {{"a.txt", "-o"}, USAGE, 10, false, false},
      {{"a.txt", "-q", "-v", "b.txt"}, USAGE, 10, false, false},
      // An -o with no input after it is a usage error, and its destination is no longer created.
      {{"-o", "out"}, USAGE, 10, false, false},
      {{"a.txt", "-o", "out"}, USAGE, 10, false, false},
      {{"a.txt", "-o", "/dev/null"}, USAGE, 10, false, false},
      {{"-o", "out", "a.txt", "-o", "out2"}, USAGE, 10, false, false},
      {{"a.txt", "-x", "-w"}, USAGE, 10, false, false},
      // "--" ends the options.
      {{"--", "a.txt", "b.txt"}, a + b, 0, true, true},
      {{"-o", "--", "a.txt"}, a, 0, false, false, {{"--", alt}}},
      // -q drops only the report lines: banner, usage and errors stay.
      {{"-q"}, USAGE, 10, false, false},
      {{"-qq", "a.txt"}, "", 0, true, false},
      {{"-q", "missing.txt"}, "ruskod: Error opening file missing.txt\n", 8, false, false},
      // Options act from where they stand.
      {{"a.txt", "-q", "b.txt"}, a, 0, true, true},
      {{"a.txt", "-o", "out", "b.txt"}, a + b, 0, true, false, {{"out", alt}}},
      {{"-n", "3x", "a.txt"}, a, 0, true, false},
      {{"-ofile", "a.txt"}, a, 0, false, false, {{"file", alt}}},
      {{"-o", "-", "a.txt", "b.txt"}, a + b, 0, false, false, {}, alt + alt},
      // -w: files named before it are done, later arguments are not looked at.
      {{"-w"}, warranty, 0, false, false},
      {{"a.txt", "-w", "b.txt"}, a + warranty, 0, true, false},
      {{"-w", "-x"}, warranty, 0, false, false},
      // --help and --version: their text on standard output, status 0, and nothing else done.
      {{"--help"}, "", 0, false, false, {}, USAGE},
      {{"a.txt", "--help", "b.txt"}, "", 0, false, false, {}, USAGE},
      {{"--version"}, "", 0, false, false, {}, VERSION},
      {{"-o", "out", "--version", "a.txt"}, "", 0, false, false, {}, VERSION},
      {{"-x", "--help"}, USAGE, 10, false, false},
      {{"--helpx", "a.txt"}, USAGE, 10, false, false},
      {{"--", "--help"}, "ruskod: Error opening file --help\n", 8, false, false},
      // An empty argument names a file that cannot be opened.
      {{""}, "ruskod: Error opening file \n", 8, false, false},
      // A failure ends the run; files before it keep their new contents, and
      // what went to the -o destination stays there.
      {{"a.txt", "missing.txt", "b.txt"}, a + "ruskod: Error opening file missing.txt\n", 8, true, false},
      {{"-o", "out", "a.txt", "missing.txt", "b.txt"},
       a + "ruskod: Error opening file missing.txt\n",
       8,
       false,
       false,
       {{"out", alt}}},
      {{"-o", "nodir/out", "a.txt"}, "ruskod: Error creating file nodir/out\n", 8, false, false},
      {{"a.txt", "-o", "nodir/out", "b.txt"}, a + "ruskod: Error creating file nodir/out\n", 8, true, false},
      // The -o destination must not be one of the run's inputs, which opening
      // it for writing would empty before it is read.
      {{"-o", "a.txt", "a.txt"}, "ruskod: Error creating file a.txt\n", 8, false, false},
      {{"-o", "./a.txt", "a.txt"}, "ruskod: Error creating file ./a.txt\n", 8, false, false},
      {{"-o", "b.txt", "a.txt", "b.txt"}, "ruskod: Error creating file b.txt\n", 8, false, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    ScratchDir dir;
    write_file(dir / "a.txt", koi);
    write_file(dir / "b.txt", win);
    const auto result = run_ruskod(dir.path, c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.standard_error, banner() + c.messages);
    EXPECT_EQ(result.standard_output, c.standard_output);
    std::map<std::string, std::string> expected = c.created;
    expected["a.txt"] = c.a_converted ? alt : koi;
    expected["b.txt"] = c.b_converted ? alt : win;
    EXPECT_EQ(files_in(dir), expected);
  }
}

// --help and --version on a standard output that takes no byte fail as a run that converts to it
// does.
TEST(Run, HelpAndVersionOnAFullStandardOutputFail) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ScratchDir dir;
    EXPECT_EQ(test::run_bounded(dir, "\"$R\" " + option + " >/dev/full 2>err"), "8\n");
    EXPECT_EQ(read_file(dir / "err"), banner() + "Error writing output to -\n");
  }
}

// Files whose names look like options, reached through a shell's glob: without
// "--", a file named -o makes `ruskod *` write b.txt's conversion over a.txt, and
// one named -w.txt makes `ruskod *.txt` print the warranty and convert nothing;
// after "--" every name is a file, converted in place.
TEST(Run, GlobOfFilesNamedLikeOptions) {
  const std::string koi = test::iconv_convert("Мама мыла раму.\n", "KOI8-R");
  const std::string win = test::iconv_convert("Мама мыла раму.\n", "CP1251");
  const std::string alt = test::iconv_convert("Мама мыла раму.\n", "CP866");
  const std::string warranty = test::fixed_text("warranty");
  struct Case {
    const char* command;
    std::string messages;  // after the banner
    std::map<std::string, std::string> files;
  };
  const std::vector<Case> cases = {
      {"\"$R\" *", report_line("b.txt", {"win->alt"}), {{"-o", koi}, {"a.txt", alt}, {"b.txt", win}}},
      {"\"$R\" -- *",
       report_line("-o", {"koi->alt"}) + report_line("a.txt", {"koi->alt"}) +
           report_line("b.txt", {"win->alt"}),
       {{"-o", alt}, {"a.txt", alt}, {"b.txt", alt}}},
      {"mv -- -o -w.txt && \"$R\" *.txt", warranty, {{"-w.txt", koi}, {"a.txt", koi}, {"b.txt", win}}},
      {"mv -- -o -w.txt && \"$R\" -- *.txt",
       report_line("-w.txt", {"koi->alt"}) + report_line("a.txt", {"koi->alt"}) +
           report_line("b.txt", {"win->alt"}),
       {{"-w.txt", alt}, {"a.txt", alt}, {"b.txt", alt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchDir dir;
    write_file(dir / "-o", koi);
    write_file(dir / "a.txt", koi);
    write_file(dir / "b.txt", win);
    // The glob is expanded before the shell makes "err", so no case names it.
    EXPECT_EQ(test::run_bounded(dir, "LC_ALL=C; " + std::string(c.command) + " 2>err"), "0\n");
    EXPECT_EQ(read_file(dir / "err"), banner() + c.messages);
    std::map<std::string, std::string> files = files_in(dir);
    files.erase("err");
    files.erase("status");
    EXPECT_EQ(files, c.files);
  }
}

// Regression: a destination that did not exist yet was not checked against
// the inputs, so a later input named the same read the converted text back
// while it was being written, and a file of more than one chunk grew without end.
TEST(Run, NewDestinationThatALaterInputNamesIsRefused) {
  const std::string koi = test::iconv_convert("Мама мыла раму.\n", "KOI8-R");
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-o", "out", "a.txt", "out"},
                                             {"-o", "./out", "a.txt", "out"},
                                             {"-o", "sub/../out", "sub/../out"}}) {
    SCOPED_TRACE(arguments[1] + " " + arguments.back());
    ScratchDir dir;
    write_file(dir / "a.txt", koi);
    std::filesystem::create_directory(dir / "sub");
    const auto result = run_ruskod(dir.path, arguments);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error, banner() + "ruskod: Error creating file " + arguments[1] + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(read_file(dir / "a.txt"), koi);
  }
}

// -v turns on the trace from where it stands, and the trace shows the depth
// that -n set: its longest candidate has that many recodings.
TEST(Run, VerboseTraceShowsTheDepth) {
  struct Case {
    std::vector<std::string> arguments;
    std::size_t longest_chain;
  };
  const std::vector<Case> cases = {
      {{"-v", "a.txt"}, 2},
      {{"-vn3", "a.txt"}, 3},
      {{"-v", "-n", "3x", "a.txt"}, 3},
      {{"-n1", "-v", "a.txt"}, 1},
      {{"-n", "3", "b.txt", "-v", "a.txt"}, 3},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    ScratchDir dir;
    write_file(dir / "a.txt", test::iconv_convert("Мама мыла раму.\n", "KOI8-R"));
    write_file(dir / "b.txt", test::iconv_convert("Мама мыла раму.\n", "KOI8-R"));
    const auto result = run_ruskod(dir.path, c.arguments);
    EXPECT_EQ(result.status, 0);
    std::istringstream lines(result.standard_error);
    std::size_t longest = 0;
    bool a_reported = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("b.txt: ")) {
        EXPECT_EQ(longest, 0u) << "trace before -v";
      }
      if (line.starts_with("Trying: ")) {
        std::size_t steps = 0;
        for (std::size_t at = line.find("->"); at != std::string::npos; at = line.find("->", at + 2)) ++steps;
        longest = std::max(longest, steps);
      }
      if (line + "\n" == report_line("a.txt", {"koi->alt"})) a_reported = true;
    }
    EXPECT_TRUE(a_reported);
    EXPECT_EQ(longest, c.longest_chain);
  }
}

}  // namespace
}  // namespace ruskod
