// The walk over the argument list: option clusters, option values and input names.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruskod {
namespace {

// The steps as one line, for example "V N3 O:out I:a.txt U".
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
      {{}, ""},
      {{"a.txt", "b.txt"}, "I:a.txt I:b.txt"},
      {{"-"}, "I:-"},
      {{""}, "I:"},
      // -v and -q exclude each other, in one cluster or two, and the run stops there.
      {{"-v", "a"}, "V I:a"},
      {{"-vq", "a"}, "V Q U"},
      {{"-qv", "a"}, "Q V U"},
      {{"-v", "-q", "a"}, "V Q U"},
      {{"a", "-q", "b", "-v", "c"}, "I:a Q I:b V U"},
      {{"-qq", "a"}, "Q Q I:a"},
      {{"-vv"}, "V V"},
      // -n: a value in the cluster or in the next argument, 1 to 10, leading digits only.
      {{"-n", "3", "a"}, "N3 I:a"},
      {{"-n3"}, "N3"},
      {{"-n", "1"}, "N1"},
      {{"-n", "10"}, "N10"},
      {{"-n", "0010"}, "N10"},
      {{"-n", "3x"}, "N3"},
      {{"-n3v", "a"}, "N3 I:a"},
      {{"-vn3", "a"}, "V N3 I:a"},
      {{"-n", "0"}, "U"},
      {{"-n", "11"}, "U"},
      {{"-n", "x"}, "U"},
      {{"-n", "-3"}, "U"},
      {{"-n", ""}, "U"},
      {{"-n", "65537"}, "U"},
      {{"-n", "4294967299"}, "U"},
      {{"a", "-n"}, "I:a U"},
      {{"-nv", "a"}, "U"},
      {{"-n", "2", "-n", "5", "a"}, "N2 N5 I:a"},
      // -o: the rest of the cluster or the whole next argument, whatever it looks like.
      {{"-ofile", "a"}, "O:file I:a"},
      {{"-o", "out", "a"}, "O:out I:a"},
      {{"-o", "-", "-"}, "O:- I:-"},
      {{"-o", "-v", "a"}, "O:-v I:a"},
      {{"-ov", "a"}, "O:v I:a"},
      {{"-qo", "out", "a"}, "Q O:out I:a"},
      {{"a", "-o"}, "I:a U"},
      {{"-o", "out"}, "O:out"},
      // -w ends the walk; later arguments are not looked at.
      {{"-w"}, "W"},
      {{"a", "-w", "b", "-x"}, "I:a W"},
      {{"-vw", "-q"}, "V W"},
      // Any other letter, upper case included, and a second dash.
      {{"-x", "a"}, "U"},
      {{"-V", "a"}, "U"},
      {{"-vx", "a"}, "V U"},
      {{"--", "a"}, "U"},
      {{"a", "-h"}, "I:a U"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(describe(parse_command_line(c.arguments)), c.steps);
  }
}

}  // namespace
}  // namespace ruskod
