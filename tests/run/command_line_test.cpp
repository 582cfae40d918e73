// The walk over the argument list: option clusters, option values and input names.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/argument_vector.h"

namespace ruskod {
namespace {

// The steps as one line, for example "V N3 8 O:out I:a.txt U"; 8 for -u, H for --help, VER for
// --version.
std::string describe(const std::vector<Step>& steps) {
  std::string line;
  for (const Step& step : steps) {
    if (!line.empty()) line += ' ';
    switch (step.kind) {
      case StepKind::VERBOSE:
        line += "V";
        break;
      case StepKind::QUIET:
        line += "Q";
        break;
      case StepKind::DEPTH:
        line += "N" + std::to_string(step.depth);
        break;
      case StepKind::OUTPUT:
        line += "O:" + std::string(step.value);
        break;
      case StepKind::WARRANTY:
        line += "W";
        break;
      case StepKind::INPUT:
        line += "I:" + std::string(step.value);
        break;
      case StepKind::USAGE_ERROR:
        line += "U";
        break;
      case StepKind::HELP:
        line += "H";
        break;
      case StepKind::VERSION:
        line += "VER";
        break;
      case StepKind::UTF8:
        line += "8";
        break;
    }
  }
  return line;
}

TEST(ParseCommandLine, Cases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string steps;
  };
  const std::vector<Case> cases = {
      // Input names: a lone "-" is standard input, an empty argument a file name.
      // No input file at all is a usage error: nothing would be done.
      {{}, "U"},
      {{"a.txt", "b.txt"}, "I:a.txt I:b.txt"},
      {{"-"}, "I:-"},
      {{""}, "I:"},
      // -v and -q exclude each other, in one cluster or two. The whole line is
      // walked first, so an error anywhere leaves the usage error alone, and
      // no file named before it is processed.
      {{"-v", "a"}, "V I:a"},
      {{"-vq", "a"}, "U"},
      {{"-qv", "a"}, "U"},
      {{"-v", "-q", "a"}, "U"},
      {{"a", "-q", "b", "-v", "c"}, "U"},
      {{"-qq", "a"}, "Q Q I:a"},
      // Options with no input file: nothing to do, a usage error.
      {{"-vv"}, "U"},
      // -n: a value in the cluster or in the next argument, 1 to 10, leading digits only;
      // each with an input file, since a line that names none is now a usage error.
      {{"-n", "3", "a"}, "N3 I:a"},
      {{"-n3", "a"}, "N3 I:a"},
      {{"-n", "1", "a"}, "N1 I:a"},
      {{"-n", "10", "a"}, "N10 I:a"},
      {{"-n", "0010", "a"}, "N10 I:a"},
      {{"-n", "3x", "a"}, "N3 I:a"},
      // -n after the last input file sets a depth no file uses, which is no error.
      {{"a", "-n", "3"}, "I:a N3"},
      {{"-n3v", "a"}, "N3 I:a"},
      {{"-vn3", "a"}, "V N3 I:a"},
      {{"-n", "0", "a"}, "U"},
      {{"-n", "11", "a"}, "U"},
      {{"-n", "x", "a"}, "U"},
      {{"-n", "-3", "a"}, "U"},
      {{"-n", "", "a"}, "U"},
      {{"-n", "65537", "a"}, "U"},
      {{"-n", "4294967299", "a"}, "U"},
      // A missing value after the last input file: the whole line is a usage
      // error, so a, before it, is not processed.
      {{"a", "-n"}, "U"},
      {{"-nv", "a"}, "U"},
      {{"-n", "2", "-n", "5", "a"}, "N2 N5 I:a"},
      // -o: the rest of the cluster or the whole next argument, whatever it looks like.
      {{"-ofile", "a"}, "O:file I:a"},
      {{"-o", "out", "a"}, "O:out I:a"},
      {{"-o", "-", "-"}, "O:- I:-"},
      {{"-o", "-v", "a"}, "O:-v I:a"},
      {{"-ov", "a"}, "O:v I:a"},
      {{"-qo", "out", "a"}, "Q O:out I:a"},
      // An -o with no input file after it, with its value or without: a
      // usage error, so that the file before it is not rewritten in place
      // (`ruskod FILE -o /dev/null`) and no destination is created.
      {{"a", "-o"}, "U"},
      {{"a", "-o", "/dev/null"}, "U"},
      {{"-o", "out"}, "U"},
      {{"-o", "x", "a", "-o", "y"}, "U"},
      {{"a", "-o", "out", "-w"}, "U"},
      // -u holds for the files after it, alone or in a cluster; an -o value after it is its own.
      {{"-u", "a"}, "8 I:a"},
      {{"a", "-u", "b"}, "I:a 8 I:b"},
      {{"-uvn3", "a"}, "8 V N3 I:a"},
      {{"-qu", "-o", "-", "a"}, "Q 8 O:- I:a"},
      {{"-ou", "a"}, "O:u I:a"},
      {{"-u"}, "U"},
      {{"-U", "a"}, "U"},
      // -w ends the walk; later arguments are not looked at.
      {{"-w"}, "W"},
      {{"a", "-w", "b", "-x"}, "I:a W"},
      {{"-vw", "-q"}, "V W"},
      {{"-o", "out", "a", "-w", "-o"}, "O:out I:a W"},
      // An error before the -w is still an error.
      {{"a", "-x", "-w"}, "U"},
      // Any other letter, upper case included, and a second dash.
      {{"-x", "a"}, "U"},
      {{"-V", "a"}, "U"},
      // An error anywhere leaves the usage error alone: nothing before it is done.
      {{"-vx", "a"}, "U"},
      {{"a", "-h"}, "U"},
      // "--" ends the options: every later argument is an input file, "-" still
      // standard input, a second "--" a file name; as the value of -n or -o it
      // is that value.
      {{"--", "a"}, "I:a"},
      {{"--", "-o", "a.txt", "b.txt"}, "I:-o I:a.txt I:b.txt"},
      {{"-q", "--", "-w.txt", "-", "--", "-x"}, "Q I:-w.txt I:- I:-- I:-x"},
      {{"a", "--", "-v"}, "I:a I:-v"},
      {{"-o", "--", "a"}, "O:-- I:a"},
      {{"-n", "--", "a"}, "U"},
      {{"--"}, "U"},
      {{"-o", "out", "--"}, "U"},
      // --help and --version end the walk like -w, but alone: nothing before them is done, and
      // an -o before them needs no input. An error before them is still an error; after "--",
      // or as the value of -n or -o, they are what those make of any argument; only the whole
      // words count.
      {{"--help"}, "H"},
      {{"--version"}, "VER"},
      {{"a", "-v", "--help", "-x"}, "H"},
      {{"-o", "out", "--version", "b"}, "VER"},
      {{"--version", "--help"}, "VER"},
      {{"-x", "--help"}, "U"},
      {{"-v", "-q", "--version"}, "U"},
      {{"a", "-w", "--help"}, "I:a W"},
      {{"--", "--help"}, "I:--help"},
      {{"-o", "--version", "a"}, "O:--version I:a"},
      {{"-n", "--help", "a"}, "U"},
      {{"--hel", "a"}, "U"},
      {{"--helpx", "a"}, "U"},
      {{"--help=1", "a"}, "U"},
      {{"-help", "a"}, "U"},
      {{"--Version", "a"}, "U"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(describe(parse_command_line(test::ArgumentVector(c.arguments))), c.steps);
  }
}

}  // namespace
}  // namespace ruskod
