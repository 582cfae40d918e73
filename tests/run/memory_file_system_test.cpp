// The in-memory file system runs the program as the real system does: the
// same command lines give the same files, streams and statuses in memory as
// the real binary gives on disk.
#include "fakes/memory_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/argument_vector.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::MemoryFiles;
using test::MemoryFileSystem;
using test::ScratchDir;

// The files every case starts with, by name under the scratch directory:
// a two-chunk KOI8-R file, a short Windows-1251 one, ASCII, a CP866 file in a
// subdirectory, and a second name of the first file.
std::map<std::string, std::string> starting_files() {
  const std::string koi = test::russian_text(30000).koi8;
  const std::string win = test::iconv_convert("Мы сидели на скамейке у причала и считали лодки.\n", "CP1251");
  const std::string alt = test::iconv_convert("Ветер принёс запах смолы и свежего хлеба.\n", "CP866");
  return {{"a.txt", koi}, {"b.txt", win}, {"c.txt", "plain ASCII text\n"}, {"sub/d.txt", alt}};
}

const std::string STANDARD_INPUT =
    test::iconv_convert("Бабушка сказала, что это будет ранняя весна.\n", "KOI8-R");

// Every regular file under `root`, by its name relative to it.
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).string()] = test::read_file(entry.path());
  }
  return files;
}

struct Outcome {
  int status = -1;
  std::string standard_output;
  std::string standard_error;
  std::map<std::string, std::string> files;
};

// The run on real files through the real binary, whose standard input and
// output are files of their own.
Outcome run_on_disk(const std::vector<std::string>& arguments) {
  ScratchDir dir;
  for (const auto& [name, bytes] : starting_files()) {
    std::filesystem::create_directories((dir / name).parent_path());
    test::write_file(dir / name, bytes);
  }
  std::filesystem::create_hard_link(dir / "a.txt", dir / "link.txt");
  const test::RunResult result = test::run_ruskod(dir.path, arguments, STANDARD_INPUT);
  return {result.status, result.standard_output, result.standard_error, files_under(dir.path)};
}

// The same run in memory, from a working directory of the same name.
Outcome run_in_memory(const std::vector<std::string>& arguments) {
  const std::string directory = "/tmp/ruskod-scratch";
  MemoryFiles files;
  test::add_directory(files, directory);
  files.current_directory = directory;
  for (const auto& [name, bytes] : starting_files()) test::add_file(files, name, bytes);
  test::add_link(files, "link.txt", "a.txt");
  files.input_file = test::add_file(files, "/streams/stdin", STANDARD_INPUT);
  files.output_file = test::add_file(files, "/streams/stdout", "");
  MemoryFileSystem streams(files);
  Outcome outcome;
  outcome.status = run_program(test::ArgumentVector(arguments), streams.system());
  outcome.standard_error = streams.messages();
  for (const auto& [name, bytes] : test::regular_files(streams.files())) {
    if (name == "/streams/stdout") outcome.standard_output = bytes;
    if (name.starts_with(directory + "/")) outcome.files[name.substr(directory.size() + 1)] = bytes;
  }
  EXPECT_EQ(streams.open_handles(), 0);
  EXPECT_TRUE(streams.holds_balanced());
  return outcome;
}

TEST(MemoryFileSystem, RunsAsTheRealProgramDoes) {
  const std::vector<std::vector<std::string>> cases = {
      {"a.txt"},
      {"a.txt", "b.txt", "c.txt", "sub/d.txt"},
      {"-q", "-n3", "b.txt", "./sub/../a.txt"},
      {"-v", "b.txt"},
      {"-o", "out", "a.txt", "b.txt", "c.txt"},
      {"-o", "sub/out", "-", "b.txt"},
      {"-o", "-", "a.txt", "sub/d.txt"},
      {"-"},
      {"-", "-"},
      {"-", "-o", "-", "b.txt"},
      {"-o", "-", "b.txt", "-o", "out", "-", "c.txt"},
      {"-o", "out", "-o", "out2", "b.txt"},
      {"missing.txt", "b.txt"},
      {"sub"},
      {"-o", "out", "sub"},
      {"-o", "sub", "b.txt"},
      {"-o", "a.txt", "a.txt"},
      {"-o", "link.txt", "a.txt"},
      {"-o", "./sub/../a.txt", "b.txt", "a.txt"},
      {"-o", "new", "b.txt", "sub/../new"},
      {"-o", "none/../new", "b.txt", "new"},
      {"-o", "new/", "b.txt"},
      {"-o", "", "b.txt"},
      {"b.txt/"},
      {"", "b.txt"},
      {"a.txt", "link.txt"},
      {"b.txt", "-x"},
      {"b.txt", "-w", "a.txt"},
      {},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    const Outcome disk = run_on_disk(arguments);
    const Outcome memory = run_in_memory(arguments);
    EXPECT_EQ(memory.status, disk.status);
    EXPECT_EQ(memory.standard_error, disk.standard_error);
    EXPECT_EQ(memory.standard_output, disk.standard_output);
    EXPECT_EQ(memory.files, disk.files);
  }
}

// Standard input and output on the files of the run, as `<` and `>>` put them.
TEST(MemoryFileSystem, StandardStreamsOnTheRunsFiles) {
  const std::string koi = test::russian_text(30000).koi8;
  struct Case {
    bool input_on_y;
    bool output_on_y;
    std::vector<std::string> arguments;
    int status;
    std::string last_message;
  };
  const std::vector<Case> cases = {
      {false, true, {"-o", "-", "y"}, 8, "ruskod: Error opening file y\n"},
      {true, false, {"-o", "y", "-"}, 8, "ruskod: Error creating file y\n"},
      {true, true, {"-"}, 8, "ruskod: Error opening file -\n"},
      {false, true, {"-q", "-o", "-", "a.txt"}, 0, test::banner()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    MemoryFiles files;
    test::add_file(files, "a.txt", koi);
    const int y = test::add_file(files, "y", koi);
    if (c.input_on_y) files.input_file = y;
    if (c.output_on_y) files.output_file = y;
    MemoryFileSystem streams(files);
    EXPECT_EQ(run_program(test::ArgumentVector(c.arguments), streams.system()), c.status);
    EXPECT_TRUE(streams.messages().ends_with(c.last_message));
    EXPECT_EQ(test::file_bytes(streams.files(), "a.txt"), koi);
    EXPECT_EQ(test::file_bytes(streams.files(), "y"),
              c.status == 0 ? koi + test::russian_text(30000).cp866 : koi);
  }
}

// Regression: the run closed its -o destination after the copy of the stream
// system it had been opened through had gone out of scope, reading the
// function pointers of a dead object (AddressSanitizer:
// stack-use-after-scope in FileStream::close).
TEST(MemoryFileSystem, DestinationClosedAfterItsStreamSystemWentOutOfScope) {
  MemoryFiles files;
  test::add_file(files, "a", "\xF0\xD2\xC9\xD7\xC5\xD4\n");
  MemoryFileSystem streams(files);
  EXPECT_EQ(run_program(test::ArgumentVector({"-q", "-o", "out", "a"}), streams.system()), 0);
  EXPECT_EQ(test::file_bytes(streams.files(), "out"), "\x8F\xE0\xA8\xA2\xA5\xE2\n");
  EXPECT_EQ(streams.open_handles(), 0);
}

}  // namespace
}  // namespace ruskod
