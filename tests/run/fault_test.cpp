// Injected read and write failures: the run stops with status 8 and the message
// of the step that failed, and no byte it did not finish is lost.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "fakes/faulty_system.h"
#include "run/process_file.h"
#include "run/run.h"
#include "support/argument_vector.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::FaultySystem;
using test::read_file;
using test::RussianText;
using test::ScratchDir;
using test::StreamFaults;
using test::write_file;

// Files are read and written in blocks of IO_BLOCK_SIZE bytes: the chunks of these tests.
constexpr std::size_t CHUNK = IO_BLOCK_SIZE;

// A file of the run: its bytes before and after conversion, cut into chunks.
struct TestFile {
  std::string path;
  RussianText text;

  std::size_t chunk_count() const { return (text.koi8.size() + CHUNK - 1) / CHUNK; }

  // The file after its first `chunks` chunks were rewritten and the rest not yet.
  std::string rewritten(std::size_t chunks) const {
    const std::size_t cut = std::min(chunks * CHUNK, text.koi8.size());
    return text.cp866.substr(0, cut) + text.koi8.substr(cut);
  }

  std::string report() const { return test::report_line(path, {"koi->alt"}); }
};

enum class FaultKind { READ, WRITE };

StreamFaults fault_at(FaultKind kind, long k) {
  StreamFaults faults;
  switch (kind) {
    case FaultKind::READ:
      faults.read_at = k;
      break;
    case FaultKind::WRITE:
      faults.write_at = k;
      break;
  }
  return faults;
}

const char* kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::READ:
      return "read";
    case FaultKind::WRITE:
      return "write";
  }
  return "?";
}

struct Outcome {
  int status;
  std::string standard_error;
};

// How a file rewritten in place that failed part of the way is told of: as after a second signal.
const std::string INTERRUPTED = "ruskod: Interrupted: the first ";

std::string interrupted(const std::string& path, std::size_t converted) {
  return INTERRUPTED + std::to_string(converted) + " bytes of " + path +
         " are converted, the rest is as it was\n";
}

Outcome run_with_faults(const std::vector<std::string>& arguments, const StreamFaults& faults) {
  const FaultySystem streams(faults);
  const int status = run_program(test::ArgumentVector(arguments), streams.system());
  return {status, streams.messages()};
}

// The three-chunk file rewritten in place and a one-chunk file on either side.
class InPlaceFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {{(dir_ / "first.txt").string(), test::russian_text(1200)},
              {(dir_ / "a.txt").string(), test::russian_text(2 * CHUNK + 10000)},
              {(dir_ / "last.txt").string(), test::russian_text(700)}};
  }

  void write_originals() const {
    for (const TestFile& f : files_) write_file(f.path, f.text.koi8);
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> names;
    for (const TestFile& f : files_) names.push_back(f.path);
    return names;
  }

  ScratchDir dir_;
  std::vector<TestFile> files_;
};

// How many of `file`'s chunks hold their new bytes, or -1 when its contents
// are neither old nor new at a chunk boundary.
int chunks_rewritten(const TestFile& file) {
  const std::string now = read_file(file.path);
  for (std::size_t j = 0; j <= file.chunk_count(); ++j) {
    if (now == file.rewritten(j)) return static_cast<int>(j);
  }
  return -1;
}

// The fault-free run converts all three files: the oracle the fault runs are held to.
TEST_F(InPlaceFaults, WithoutFaultsEveryFileIsConverted) {
  write_originals();
  const Outcome outcome = run_with_faults(arguments(), {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error,
            test::banner() + files_[0].report() + files_[1].report() + files_[2].report());
  for (const TestFile& f : files_) EXPECT_EQ(read_file(f.path), f.text.cp866) << f.path;
}

// Every k from the first operation of its kind until the fault no longer comes:
// status 8 and one message naming the file that failed; the files before it
// converted, the file itself converted up to a chunk boundary and unchanged
// after it, the files after it untouched; the boundary only moves forward as
// k grows, and every chunk boundary of the three-chunk file is met.
TEST_F(InPlaceFaults, EveryFaultStopsTheRunAtAChunkBoundary) {
  const std::vector<std::string> messages = {"ruskod: Error opening file ", "Error reading from input file ",
                                             "Error writing output to "};
  for (FaultKind kind : {FaultKind::READ, FaultKind::WRITE}) {
    std::size_t last_failed = 0;
    int last_chunks = 0;
    std::vector<bool> boundaries_met(files_[1].chunk_count() + 1, false);
    long k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " fault at operation " + std::to_string(k));
      ASSERT_LT(k, 100) << "the fault is never reached";
      write_originals();
      const Outcome outcome = run_with_faults(arguments(), fault_at(kind, k));
      if (outcome.status == 0) break;
      ASSERT_EQ(outcome.status, 8) << outcome.standard_error;

      // A file that fails once its rewrite has begun is also told of as a second signal tells
      // of it, in a line after the failure's message: that line is taken off first.
      std::string err = outcome.standard_error;
      std::string told;
      const std::size_t told_start = err.rfind('\n', err.size() - 2) + 1;
      if (err.compare(told_start, INTERRUPTED.size(), INTERRUPTED) == 0) {
        told = err.substr(told_start);
        err.resize(told_start);
      }
      // The last line is the failure's message, and it names one of the files.
      const std::size_t line_start = err.rfind('\n', err.size() - 2) + 1;
      const std::string message = err.substr(line_start);
      std::size_t failed = files_.size();
      for (std::size_t i = 0; i < files_.size(); ++i) {
        for (const std::string& m : messages) {
          if (message == m + files_[i].path + "\n") failed = i;
        }
      }
      ASSERT_LT(failed, files_.size()) << "unexpected message: " << message;

      std::string expected_err = test::banner();
      for (std::size_t i = 0; i < failed; ++i) expected_err += files_[i].report();
      const std::string before = err.substr(0, line_start);
      EXPECT_TRUE(before == expected_err || before == expected_err + files_[failed].report()) << err;
      // The line comes exactly when the rewrite had begun, after the report line.
      EXPECT_EQ(!told.empty(), before == expected_err + files_[failed].report()) << outcome.standard_error;
      if (!told.empty()) {
        EXPECT_EQ(told, interrupted(files_[failed].path,
                                    std::min<std::size_t>(chunks_rewritten(files_[failed]) * CHUNK,
                                                          files_[failed].text.koi8.size())));
      }

      for (std::size_t i = 0; i < files_.size(); ++i) {
        const int chunks = chunks_rewritten(files_[i]);
        SCOPED_TRACE(files_[i].path);
        ASSERT_GE(chunks, 0) << "bytes garbled";
        EXPECT_EQ(read_file(files_[i].path).size(), files_[i].text.koi8.size());
        if (i < failed) {
          EXPECT_EQ(chunks, static_cast<int>(files_[i].chunk_count()));
        } else if (i > failed) {
          EXPECT_EQ(chunks, 0);
        } else {
          // A file whose report line was not printed was never read.
          if (before == expected_err) {
            EXPECT_EQ(chunks, 0);
          }
          EXPECT_TRUE(failed > last_failed || (failed == last_failed && chunks >= last_chunks));
          last_failed = failed;
          last_chunks = chunks;
          if (failed == 1) boundaries_met[chunks] = true;
        }
      }
    }
    SCOPED_TRACE(kind_name(kind));
    // When the fault comes too late to matter, the run is whole.
    for (const TestFile& f : files_) EXPECT_EQ(read_file(f.path), f.text.cp866) << f.path;
    // Each kind of fault can stop the three-chunk file before each of its chunks.
    for (std::size_t j = 0; j < files_[1].chunk_count(); ++j) {
      EXPECT_TRUE(boundaries_met[j]) << "no fault left the file with " << j << " chunks rewritten";
    }
  }
}

// The exact message, and how much of the file was rewritten, for chosen faults
// during the in-place rewrite of the three-chunk file alone.
TEST(InPlaceFault, MessageAndBytesOfEachStep) {
  ScratchDir dir;
  const TestFile file{(dir / "a.txt").string(), test::russian_text(2 * CHUNK + 10000)};
  const std::string reading = "Error reading from input file " + file.path + "\n";
  const std::string writing = "Error writing output to " + file.path + "\n";
  struct Case {
    const char* name;
    StreamFaults faults;
    std::string message;
    bool reported;  // the file's report line precedes the message
    std::size_t chunks;
  };
  const std::vector<Case> cases = {
      // The record reads a page at the file's end before the first group is written, and the
      // page past each group before that group is: reads 2, 3 and 5.
      {"first read", {.read_at = 1}, reading, false, 0},
      {"the record's look at the end", {.read_at = 2}, reading, true, 0},
      {"the record's look past the first group", {.read_at = 3}, reading, true, 0},
      {"second block read", {.read_at = 4}, reading, true, 1},
      {"the record's look past the second group", {.read_at = 5}, reading, true, 1},
      {"third block read", {.read_at = 6}, reading, true, 2},
      {"first write", {.write_at = 1}, writing, true, 0},
      {"second write", {.write_at = 2}, writing, true, 1},
      {"third write", {.write_at = 3}, writing, true, 2},
      // Six reads and three writes, each at its offset: no seventh read and no fourth write come.
      {"no seventh read", {.read_at = 7}, "", true, 3},
      {"no fourth write", {.write_at = 4}, "", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file.path, file.text.koi8);
    const Outcome outcome = run_with_faults({file.path}, c.faults);
    EXPECT_EQ(outcome.status, c.message.empty() ? 0 : 8);
    // A failure once the rewrite has begun (after the report line) also says how far the file got.
    const bool begun = c.reported && !c.message.empty();
    EXPECT_EQ(outcome.standard_error, test::banner() + (c.reported ? file.report() : "") + c.message +
                                          (begun ? interrupted(file.path, c.chunks * CHUNK) : ""));
    EXPECT_EQ(read_file(file.path), file.rewritten(c.chunks));
  }
}

// A write back that fails part of the way has converted as much as it wrote, and the message
// says exactly that, not where the block it belonged to began.
TEST(InPlaceFault, WriteThatFailsPartOfTheWay) {
  ScratchDir dir;
  const TestFile file{(dir / "a.txt").string(), test::russian_text(2 * CHUNK + 10000)};
  write_file(file.path, file.text.koi8);
  const Outcome outcome = run_with_faults({file.path}, {.write_at = 2, .write_part = 5000});
  EXPECT_EQ(outcome.status, 8);
  const std::size_t converted = CHUNK + 5000;
  EXPECT_EQ(outcome.standard_error, test::banner() + file.report() + "Error writing output to " + file.path +
                                        "\n" + interrupted(file.path, converted));
  EXPECT_EQ(read_file(file.path), file.text.cp866.substr(0, converted) + file.text.koi8.substr(converted));
}

// With -o the input is never written, and the destination holds the converted
// chunks that came before the fault and nothing else.
TEST(DestinationFault, OutputHoldsTheChunksBeforeTheFault) {
  ScratchDir dir;
  const TestFile input{(dir / "a.txt").string(), test::russian_text(2 * CHUNK + 10000)};
  const std::string out = (dir / "out.txt").string();
  struct Case {
    const char* name;
    StreamFaults faults;
    std::string message;
    bool reported;
    std::size_t chunks;
  };
  const std::vector<Case> cases = {
      {"first read", {.read_at = 1}, "Error reading from input file " + input.path + "\n", false, 0},
      {"second read", {.read_at = 2}, "Error reading from input file " + input.path + "\n", true, 1},
      {"third read", {.read_at = 3}, "Error reading from input file " + input.path + "\n", true, 2},
      {"first write", {.write_at = 1}, "Error writing output to " + out + "\n", true, 0},
      {"second write", {.write_at = 2}, "Error writing output to " + out + "\n", true, 1},
      {"third write", {.write_at = 3}, "Error writing output to " + out + "\n", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(input.path, input.text.koi8);
    const Outcome outcome = run_with_faults({"-o", out, input.path}, c.faults);
    EXPECT_EQ(outcome.status, 8);
    EXPECT_EQ(outcome.standard_error, test::banner() + (c.reported ? input.report() : "") + c.message);
    EXPECT_EQ(read_file(out), input.text.cp866.substr(0, c.chunks * CHUNK));
    EXPECT_EQ(read_file(input.path), input.text.koi8);
  }
}

// Another program at work on the files between the run's look and its act, made to come at
// a chosen moment: the -o destination put in place of by a link to an input after it was
// looked at and before it is opened, and a file cut short, or made longer, after the check
// before a write and before the write. Before, the input was emptied, and the file came back
// with NUL bytes and a block from before the cut, with status 0.
TEST(Interference, AnotherProgramBetweenTheLookAndTheAct) {
  ScratchDir dir;
  const std::string a = (dir / "a.txt").string();
  const std::string out = (dir / "out").string();
  const RussianText text = test::russian_text(2 * CHUNK + 10000);
  const std::string report = test::report_line(a, {"koi->alt"});
  const std::string changed = "ruskod: " + a + " changed size while it was being converted\n";
  const auto cut_to = [&a](std::uintmax_t size) {
    return [&a, size](long) { std::filesystem::resize_file(a, size); };
  };
  const auto link_destination = [&a, &out](const std::string& name, OpenMode mode) {
    if (name != out || mode != OpenMode::WRITE) return;
    std::filesystem::remove(out);
    std::filesystem::create_hard_link(a, out);
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool out_existed;
    test::Interference interference;
    long before_write;  // the write before which `interference.before_write` acts; 0: every one
    std::string messages;
    std::string a_after;
    std::string out_after;  // "-" for none
  };
  const std::string cut_written =
      text.cp866.substr(0, 1000) + std::string(CHUNK - 1000, '\0') + text.cp866.substr(CHUNK, CHUNK);
  std::vector<Case> cases;
  cases.push_back({"destination that existed, linked to the input",
                   {"-o", out, a},
                   true,
                   {link_destination, {}},
                   0,
                   "ruskod: Error creating file " + out + "\n",
                   text.koi8,
                   text.koi8});
  cases.push_back({"new destination, linked to the input",
                   {"-o", out, a},
                   false,
                   {link_destination, {}},
                   0,
                   "ruskod: Error creating file " + out + "\n",
                   text.koi8,
                   text.koi8});
  // Once the rewrite has begun, a changed size also says how far the file got.
  cases.push_back({"cut short before the second write back",
                   {a},
                   false,
                   {{}, cut_to(1000)},
                   2,
                   report + changed + interrupted(a, 2 * CHUNK),
                   cut_written,
                   "-"});
  cases.push_back({"made longer before the second write back",
                   {a},
                   false,
                   {{}, cut_to(text.koi8.size() + 10)},
                   2,
                   report + changed + interrupted(a, 2 * CHUNK),
                   text.cp866.substr(0, 2 * CHUNK) + text.koi8.substr(2 * CHUNK) + std::string(10, '\0'),
                   "-"});
  cases.push_back({"input cut short before the first write to the destination",
                   {"-o", out, a},
                   false,
                   {{}, cut_to(1000)},
                   1,
                   report + changed,
                   text.koi8.substr(0, 1000),
                   text.cp866.substr(0, CHUNK)});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(a, text.koi8);
    std::filesystem::remove(out);
    if (c.out_existed) write_file(out, "kept\n");
    if (c.interference.before_write) {
      const auto act = c.interference.before_write;
      const long when = c.before_write;
      c.interference.before_write = [act, when](long write) {
        if (write == when) act(write);
      };
    }
    const FaultySystem streams({}, {}, c.interference);
    EXPECT_EQ(run_program(test::ArgumentVector(c.arguments), streams.system()), 8);
    EXPECT_EQ(streams.messages(), test::banner() + c.messages);
    EXPECT_TRUE(read_file(a) == c.a_after);
    if (c.out_after != "-") {
      EXPECT_TRUE(read_file(out) == c.out_after);
    }
  }
}

// A close that fails (on storage that writes back at close) loses what was written: status 8
// and the message of a failed write, in place and for the -o destination. Before, status 0.
TEST(Interference, FailingCloseOfAFileWritten) {
  ScratchDir dir;
  const std::string a = (dir / "a.txt").string();
  const std::string out = (dir / "out").string();
  const RussianText text = test::russian_text(3000);
  const std::string report = test::report_line(a, {"koi->alt"});
  struct Case {
    std::vector<std::string> arguments;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {{a}, report + "Error writing output to " + a + "\n"},
      {{"-o", out, a}, report + "Error writing output to " + out + "\n"},
      {{"-o", out, a, "-o", "/dev/null", a}, report + "Error writing output to " + out + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    write_file(a, text.koi8);
    test::StreamFaults faults;
    faults.close_at = 1;
    const FaultySystem streams(faults);
    EXPECT_EQ(run_program(test::ArgumentVector(c.arguments), streams.system()), 8);
    EXPECT_EQ(streams.messages(), test::banner() + c.messages);
  }
}

}  // namespace
}  // namespace ruskod
