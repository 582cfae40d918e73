// Per-file processing: chunks, in-place rewriting, -o destinations, standard
// streams, NUL bytes, and the failures of opening, reading and writing.
#include "run/process_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/faulty_system.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::FaultySystem;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::ScratchDir;
using test::StreamFaults;
using test::write_file;

// One text in the code pages the tests convert between; the same letter sits
// at the same offset in each, as all of them take one byte per letter.
struct Text {
  std::string koi, win, alt;
};

// Numbered lines of Russian prose, cut to exactly `size` bytes.
Text russian_text(std::size_t size) {
  const char* sentences[] = {
      "Сосед чинил забор до самого вечера, а собака сидела рядом и следила за каждым гвоздём.",
      "Весной у нас во дворе посадили три молодые липы и поставили новую скамейку.",
      "Почтальон приносит газеты к девяти часам, если автобус не опаздывает.",
      "Бабушка варила варенье из крыжовника и никому не давала его пробовать раньше времени.",
  };
  std::string utf8;
  for (int line = 1; utf8.size() < 2 * size; ++line) {
    utf8 += "Строка " + std::to_string(line) + ". " + sentences[line % 4] + "\n";
  }
  Text text{test::iconv_convert(utf8, "KOI8-R"), test::iconv_convert(utf8, "CP1251"),
            test::iconv_convert(utf8, "CP866")};
  text.koi.resize(size);
  text.win.resize(size);
  text.alt.resize(size);
  return text;
}

// Every file in `dir` with its contents.
std::map<std::string, std::string> files_in(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    files[entry.path().filename().string()] = entry.is_directory() ? "<dir>" : read_file(entry.path());
  }
  return files;
}

// The same bytes come out in place, through -o to a file or to standard
// output, and from standard input, for files of up to three chunks.
TEST(ProcessFile, EveryWayGivesTheConvertedBytes) {
  enum Where { IN_PLACE, OUT_FILE, STANDARD_OUTPUT };
  struct Way {
    std::vector<std::string> arguments;
    bool from_standard_input;
    Where where;
  };
  const std::vector<Way> ways = {
      {{"a.txt"}, false, IN_PLACE},
      {{"-o", "out", "a.txt"}, false, OUT_FILE},
      {{"-o", "-", "a.txt"}, false, STANDARD_OUTPUT},
      {{"-"}, true, STANDARD_OUTPUT},
      {{"-o", "out", "-"}, true, OUT_FILE},
      {{"-o", "-", "-"}, true, STANDARD_OUTPUT},
  };
  // Empty, one short chunk, exactly one chunk, one byte past it, and three
  // chunks of 25000, 25000 and 10000 bytes; exactly one block of reading and
  // writing, one byte past it, and three blocks.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{200}, CHUNK_SIZE, CHUNK_SIZE + 1, 2 * CHUNK_SIZE + 10000, IO_BLOCK_SIZE,
        IO_BLOCK_SIZE + 1, 2 * IO_BLOCK_SIZE + 10000}) {
    const Text text = russian_text(size);
    for (const Way& way : ways) {
      const std::string name = way.from_standard_input ? "-" : "a.txt";
      SCOPED_TRACE(std::to_string(size) + " bytes, " + way.arguments.front() + " " + way.arguments.back());
      ScratchDir dir;
      if (!way.from_standard_input) write_file(dir / "a.txt", text.koi);
      const auto result = run_ruskod(dir.path, way.arguments, way.from_standard_input ? text.koi : "");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.standard_error, banner() + (size == 0 ? name + ": no Russian text found\n"
                                                             : report_line(name, {"koi->alt"})));

      std::map<std::string, std::string> expected;
      if (!way.from_standard_input) expected["a.txt"] = way.where == IN_PLACE ? text.alt : text.koi;
      if (way.where == OUT_FILE) expected["out"] = text.alt;
      EXPECT_EQ(files_in(dir), expected);
      EXPECT_EQ(result.standard_output, way.where == STANDARD_OUTPUT ? text.alt : "");
    }
  }
}

// Each file behind one -o gets its own chain, from a composite table that
// starts again from the identity.
TEST(ProcessFile, OutputFileCollectsEachFileWithItsOwnChain) {
  const Text a = russian_text(30000);
  const Text b = russian_text(300);
  const std::string c = russian_text(150).alt;
  const std::string d = "plain ASCII text\n";
  ScratchDir dir;
  write_file(dir / "a.txt", a.koi);
  write_file(dir / "b.txt", b.win);
  write_file(dir / "c.txt", c);
  write_file(dir / "d.txt", d);
  const auto result = run_ruskod(dir.path, {"-o", "out", "a.txt", "b.txt", "c.txt", "d.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error,
            banner() + report_line("a.txt", {"koi->alt"}) + report_line("b.txt", {"win->alt"}) +
                "c.txt: no recoding seems to be necessary\n" + "d.txt: no Russian text found\n");
  const std::map<std::string, std::string> expected = {
      {"a.txt", a.koi}, {"b.txt", b.win}, {"c.txt", c}, {"d.txt", d}, {"out", a.alt + b.alt + c + d}};
  EXPECT_EQ(files_in(dir), expected);
}

// Detection reads the first chunk up to its first NUL byte, but every byte of
// every chunk is converted, those after a NUL included. In the first chunk
// only NUL padding may follow a NUL (other bytes there make the file binary
// data), so the converted bytes past a NUL lie in the next chunk.
TEST(ProcessFile, NulEndsDetectionButNotConversion) {
  const Text text = russian_text(30000);
  std::string koi_with_nuls = text.koi;
  std::string alt_with_nuls = text.alt;
  // Padding from offset 120 to the end of the first chunk, and one NUL inside the second.
  for (std::size_t at = 120; at < CHUNK_SIZE; ++at) koi_with_nuls[at] = alt_with_nuls[at] = '\0';
  koi_with_nuls[27000] = alt_with_nuls[27000] = '\0';
  const std::string ascii_then_koi = std::string("Hello\n", 6) + '\0' + text.koi;

  struct Case {
    const char* name;
    std::string input;
    std::string messages;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"Russian before the padding and around a NUL in the next chunk", koi_with_nuls,
       report_line("a.txt", {"koi->alt"}), alt_with_nuls},
      {"only ASCII before the NUL", ascii_then_koi, "a.txt: no Russian text found\n", ascii_then_koi},
      {"NUL first", '\0' + text.koi, "a.txt: no Russian text found\n", '\0' + text.koi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "a.txt", c.input);
    const auto result = run_ruskod(dir.path, {"a.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.messages);
    EXPECT_EQ(read_file(dir / "a.txt"), c.output);
  }
}

// A file for which detection finds nothing to do is rewritten byte for byte;
// chunks after the first are not examined.
TEST(ProcessFile, NothingToDoLeavesTheBytesAlone) {
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
  ascii += "\r\nline two\r\n";
  const std::string ascii_chunk_then_koi = std::string(CHUNK_SIZE, 'x') + russian_text(1000).koi;
  struct Case {
    const char* name;
    std::string input;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"ASCII", ascii, "a.txt: no Russian text found\n"},
      {"CP866", russian_text(40000).alt, "a.txt: no recoding seems to be necessary\n"},
      {"KOI8-R after an ASCII chunk", ascii_chunk_then_koi, "a.txt: no Russian text found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "a.txt", c.input);
    const auto result = run_ruskod(dir.path, {"a.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.messages);
    EXPECT_EQ(read_file(dir / "a.txt"), c.input);
  }
}

// Inputs and outputs that cannot be opened or read: a missing name is an
// error and is not created, with or without -o; a directory is not a text.
TEST(ProcessFile, InputsThatCannotBeRead) {
  struct Case {
    std::vector<std::string> arguments;
    std::string messages;
    std::map<std::string, std::string> files;  // afterwards, beside the directory d
  };
  const std::vector<Case> cases = {
      {{"missing.txt"}, "ruskod: Error opening file missing.txt\n", {}},
      {{"-o", "out", "missing.txt"}, "ruskod: Error opening file missing.txt\n", {{"out", ""}}},
      {{"-o", "-", "missing.txt"}, "ruskod: Error opening file missing.txt\n", {}},
      {{"d"}, "ruskod: Error opening file d\n", {}},
      {{"-o", "out", "d"}, "Error reading from input file d\n", {{"out", ""}}},
      // Standard input is closed once it has been read, and without -o
      // standard output once it has been written.
      {{"-", "-"}, "-: no Russian text found\nruskod: Error opening file -\n", {}},
      {{"-o", "out", "-", "-"}, "-: no Russian text found\nruskod: Error opening file -\n", {{"out", ""}}},
      {{"-", "-o", "-", "d"}, "-: no Russian text found\nruskod: Error creating file -\n", {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "d");
    const auto result = run_ruskod(dir.path, c.arguments);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error, banner() + c.messages);
    std::map<std::string, std::string> expected = c.files;
    expected["d"] = "<dir>";
    EXPECT_EQ(files_in(dir), expected);
  }
}

// Runs ruskod in `dir` with its standard input on `input` and its standard
// output on /dev/full; the exit status and standard error.
std::pair<int, std::string> run_onto_full_standard_output(const ScratchDir& dir, const std::string& arguments,
                                                          const std::string& input) {
  ScratchDir streams;
  const std::string command = "cd '" + dir.path.string() + "' && '" + RUSKOD_BINARY + "' " + arguments +
                              " <'" + input + "' >/dev/full 2>'" + (streams / "stderr").string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(streams / "stderr")};
}

// A write that fails is never reported as success.
TEST(ProcessFile, WriteFailuresAreReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string ten = russian_text(10).koi;
  ASSERT_EQ(ten.size(), 10u);
  {
    ScratchDir dir;
    write_file(dir / "ten.txt", ten);
    const auto result = run_ruskod(dir.path, {"-o", "/dev/full", "ten.txt"});
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.standard_error,
              banner() + report_line("ten.txt", {"koi->alt"}) + "Error writing output to /dev/full\n");
    EXPECT_EQ(read_file(dir / "ten.txt"), ten);
  }
  struct Case {
    const char* arguments;
    const char* input;
    const char* name;
  };
  for (const Case& c : {Case{"-o - ten.txt", "/dev/null", "ten.txt"}, Case{"-", "ten.txt", "-"}}) {
    SCOPED_TRACE(c.arguments);
    ScratchDir dir;
    write_file(dir / "ten.txt", ten);
    const auto [status, messages] = run_onto_full_standard_output(dir, c.arguments, c.input);
    const std::string name = c.name;
    EXPECT_EQ(status, 8);
    EXPECT_EQ(messages, banner() + report_line(name, {"koi->alt"}) + "Error writing output to -\n");
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"ten.txt", ten}}));
  }
}

// Faults injected into the stream calls of an in-place rewrite or an -o copy
// of a three-chunk file: each ends the file with its message and status 8,
// and the chunks written before it keep their new contents.
TEST(ProcessFile, StreamFaultsEndTheFileAndKeepWhatWasWritten) {
  const Text text = russian_text(2 * IO_BLOCK_SIZE + 10000);  // three blocks
  struct Case {
    const char* name;
    StreamFaults faults;
    bool to_destination;
    std::string message;  // "" when the file goes through
    std::size_t chunks_written;
  };
  const std::string opening = "ruskod: Error opening file ";
  const std::string reading = "Error reading from input file ";
  const std::string writing = "Error writing output to ";
  const std::vector<Case> cases = {
      {"no fault", {}, false, "", 3},
      {"no fault, -o", {}, true, "", 3},
      {"first read", {.read_at = 1}, false, reading, 0},
      // In place the record reads two pages more before the first group is written (the file's
      // last changed byte, and the first past the group) and one past each group after it.
      {"the record's look at the end", {.read_at = 2}, false, reading, 0},
      {"second block read", {.read_at = 4}, false, reading, 1},
      {"third block read", {.read_at = 6}, false, reading, 2},
      {"first write", {.write_at = 1}, false, writing, 0},
      {"second write", {.write_at = 2}, false, writing, 1},
      {"second read, -o", {.read_at = 2}, true, reading, 1},
      {"third write, -o", {.write_at = 3}, true, writing, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string input = (dir / "a.txt").string();
    const std::string out = (dir / "out").string();
    write_file(input, text.koi);
    const FaultySystem streams(c.faults);
    RunOptions options;
    if (c.to_destination) {
      options.output = open_stream(streams.system().files, out, OpenMode::WRITE);
      options.output_name = out;
    }
    FileBuffers buffers;
    int status = 0;
    try {
      process_file(streams.system(), input, options, buffers);
    } catch (const RunError& error) {
      status = error.status;
    }
    const std::string messages = streams.messages();
    options.output.reset();

    const bool detected = c.message != opening && !(c.message == reading && c.faults.read_at == 1);
    const std::string& label = c.message == writing && c.to_destination ? out : input;
    const std::string named = c.message.empty() ? "" : c.message + label + "\n";
    EXPECT_EQ(status, c.message.empty() ? 0 : 8);
    const std::size_t converted = c.chunks_written * IO_BLOCK_SIZE;
    // In place, a failure once the rewrite has begun also says how far the file got.
    const std::string told = detected && !c.to_destination && !c.message.empty()
                                 ? "ruskod: Interrupted: the first " + std::to_string(converted) +
                                       " bytes of " + input + " are converted, the rest is as it was\n"
                                 : "";
    EXPECT_EQ(messages, (detected ? report_line(input, {"koi->alt"}) : "") + named + told);
    if (c.to_destination) {
      EXPECT_EQ(read_file(input), text.koi);
      EXPECT_EQ(read_file(out), text.alt.substr(0, converted));
    } else {
      const std::size_t rest = std::min(converted, text.koi.size());
      EXPECT_EQ(read_file(input), text.alt.substr(0, converted) + text.koi.substr(rest));
    }
  }
}

}  // namespace
}  // namespace ruskod
