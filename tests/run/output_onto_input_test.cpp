// An -o destination that is also one of the run's inputs: refused before a byte is lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::read_file;
using test::run_bounded;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

// Opening the destination would truncate the input before it is read, however
// the name of the same file is spelled.
TEST(OutputOntoInput, EverySpellingOfTheInputIsRefused) {
  const test::RussianText text = test::russian_text(30000);
  struct Case {
    std::string destination;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {"a.txt", {"-o", "a.txt", "a.txt"}},
      {"./a.txt", {"-o", "./a.txt", "a.txt"}},
      {"hardlink", {"-o", "hardlink", "a.txt"}},
      {"a.txt", {"-oa.txt", "b.txt", "a.txt"}},  // an input named after another one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    ScratchDir dir;
    write_file(dir / "a.txt", text.koi8);
    write_file(dir / "b.txt", text.koi8);
    std::filesystem::create_hard_link(dir / "a.txt", dir / "hardlink");
    const test::RunResult result = run_ruskod(dir.path, c.arguments);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error, test::banner() + "ruskod: Error creating file " + c.destination + "\n");
    EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);
    EXPECT_EQ(read_file(dir / "b.txt"), text.koi8);
  }
}

// Regression: `-o x a x` with no file x yet created x, wrote a into it, then
// read x while appending to it; with a longer than one chunk the reading never
// reached the end and the run filled the disk. The same loop came from
// `-o - y >>y`. Now a destination that a later input names is refused before
// it is created, and an input that standard output appends to is refused.
TEST(OutputOntoInput, InputThatIsItsOwnDestinationIsRefused) {
  const test::RussianText text = test::russian_text(60000);
  ScratchDir dir;
  write_file(dir / "a.txt", text.koi8);
  write_file(dir / "y", text.koi8);

  EXPECT_EQ(run_bounded(dir, "timeout 20 \"$R\" -o x a.txt x 2>err"), "8\n");
  EXPECT_EQ(read_file(dir / "err"), test::banner() + "ruskod: Error creating file x\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_EQ(read_file(dir / "a.txt"), text.koi8);

  EXPECT_EQ(run_bounded(dir, "timeout 20 \"$R\" -o - y >>y 2>err"), "8\n");
  EXPECT_EQ(read_file(dir / "err"), test::banner() + "ruskod: Error opening file y\n");
  EXPECT_EQ(read_file(dir / "y"), text.koi8);

  // Standard input on the destination: opening it would empty what "-" reads.
  EXPECT_EQ(run_bounded(dir, "\"$R\" -o y - <y 2>err"), "8\n");
  EXPECT_EQ(read_file(dir / "err"), test::banner() + "ruskod: Error creating file y\n");
  EXPECT_EQ(read_file(dir / "y"), text.koi8);

  // Standard output on another file, or on a pipe, is no reason to refuse.
  EXPECT_EQ(run_bounded(dir, "\"$R\" -q -o - a.txt >>z 2>err"), "0\n");
  EXPECT_EQ(read_file(dir / "z"), text.cp866);
  EXPECT_EQ(run_bounded(dir, "\"$R\" -q -o - a.txt 2>err | cat >p"), "0\n");
  EXPECT_EQ(read_file(dir / "p"), text.cp866);
}

}  // namespace
}  // namespace ruskod
