// The resume record end to end, with the real binary: an in-place rewrite killed with SIGKILL at
// several points is finished by the next run, byte for byte as a run that was never cut short
// (in place, or with -o into a destination while the file stays as it is); a record that does
// not fit the file is said to be unused and the file is taken as new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/faulty_system.h"
#include "run/run.h"
#include "support/argument_vector.h"
#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::keeps_records;
using test::read_file;
using test::record_done;
using test::record_of;
using test::report_line;
using test::RESUME_RECORD;
using test::ScratchDir;
using test::write_file;

// Starts `ruskod ARGUMENTS` in `dir` with standard error on "err"; waits until the record on
// `file` says at least `done` bytes are converted, then, `delay` later (while the group it names
// is being written back, as a rule), kills the run with SIGKILL, or when `stop_first` stops it
// and then kills it. Returns false when the run ended first.
bool kill_when(const ScratchDir& dir, const std::vector<std::string>& arguments, const std::string& file,
               std::uint64_t done, bool stop_first, std::chrono::microseconds delay = {}) {
  const pid_t pid = test::start_in(dir, arguments);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool reached = false;
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    const std::optional<std::string> record = record_of(dir / file);
    reached = record && record_done(*record) >= done;
    if (!reached && waitpid(pid, nullptr, WNOHANG) == pid) return false;
  }
  for (const auto until = std::chrono::steady_clock::now() + delay;
       std::chrono::steady_clock::now() < until;) {
  }
  if (stop_first) {
    kill(pid, SIGSTOP);
    int stopped = 0;
    waitpid(pid, &stopped, WUNTRACED);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The report line of a resumed run, with the count it gives; none when it is not one.
std::optional<std::uint64_t> resumed_after(const std::string& line, const std::string& name) {
  const std::string head = name + ": resuming after the first ";
  const std::string tail = " bytes with the decoding sequence: koi->alt \n";
  if (!line.starts_with(head) || !line.ends_with(tail)) return std::nullopt;
  return std::stoull(line.substr(head.size()));
}

// SIGKILL at several points of an in-place rewrite (as the record is first written, a few MiB
// in, near the end; at once, a little later while a group is being written back, or stopped
// first), then a second run: with -o first, which writes the finished file and leaves the
// part-converted one and its record as they are, then in place, which finishes it; the resumed
// run killed again, and a third run. Once, the pages of the group in flight are converted by
// hand up to an arbitrary page, as a write cut short inside a group leaves them (which a kill
// at a given moment cannot be sure to do). Every ending is byte for byte what a run that was
// never cut short gives.
TEST(Resume, KilledInPlaceThenFinishedByTheNextRun) {
  ScratchDir dir;
  if (!keeps_records(dir.path))
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const test::RussianText text = test::russian_text(48 * 1000 * 1000 + 12345);
  struct Point {
    std::uint64_t done;
    bool stop_first;
    int delay_us;
    std::size_t pages_by_hand;  // of the group in flight, converted by hand after the kill
  };
  const std::vector<Point> points = {{0, false, 0, 0},         {0, true, 0, 0},
                                     {3 << 20, false, 150, 0}, {16 << 20, false, 250, 0},
                                     {16 << 20, true, 0, 37},  {44 << 20, false, 100, 0}};
  int killed = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(std::to_string(point.done) + (point.stop_first ? ", stopped first" : ", as it ran") +
                 ", after " + std::to_string(point.delay_us) + " us");
    write_file(dir / "big", text.koi8);
    if (!kill_when(dir, {"-q", "big"}, "big", point.done, point.stop_first,
                   std::chrono::microseconds(point.delay_us))) {
      continue;
    }
    std::string cut = read_file(dir / "big");
    const std::optional<std::string> record = record_of(dir / "big");
    if (!record.has_value()) {
      // The kill came after the run had finished the file and taken its record off.
      EXPECT_TRUE(cut == text.cp866);
      continue;
    }
    ++killed;
    ASSERT_EQ(cut.size(), text.koi8.size());
    // Converted for sure up to where the record says.
    const std::uint64_t done = record_done(*record);
    EXPECT_TRUE(cut.compare(0, done, text.cp866, 0, done) == 0);
    if (point.pages_by_hand > 0) {
      const std::size_t end = done + point.pages_by_hand * 4096;
      cut.replace(done, end - done, text.cp866, done, end - done);
      const int file = test::open_file(dir / "big", O_WRONLY);
      ASSERT_EQ(pwrite(file, cut.data() + done, end - done, static_cast<off_t>(done)),
                static_cast<ssize_t>(end - done));
      close(file);
    }

    // -o: the whole conversion in the destination; the input, and its record, as they were.
    const test::RunResult copied = test::run_ruskod(dir.path, {"-o", "out", "big"});
    EXPECT_EQ(copied.status, 0);
    const std::string line = copied.standard_error.substr(banner().size());
    const std::optional<std::uint64_t> from = resumed_after(line, "big");
    ASSERT_TRUE(from.has_value()) << copied.standard_error;
    EXPECT_GE(*from, done);
    EXPECT_TRUE(read_file(dir / "out") == text.cp866);
    EXPECT_TRUE(read_file(dir / "big") == cut);
    EXPECT_EQ(record_of(dir / "big"), record);

    // In place, killed once more part of the way when it has the room, then finished. A resumed
    // run that ends before its kill comes (on a loaded machine) has finished the file itself.
    const bool again = point.done < (16 << 20);
    if (!again || kill_when(dir, {"-q", "big"}, "big", 30 << 20, false)) {
      const test::RunResult finished = test::run_ruskod(dir.path, {"big"});
      EXPECT_EQ(finished.status, 0);
      EXPECT_TRUE(resumed_after(finished.standard_error.substr(banner().size()), "big").has_value())
          << finished.standard_error;
    }
    EXPECT_TRUE(read_file(dir / "big") == text.cp866);
    EXPECT_FALSE(record_of(dir / "big").has_value());
  }
  EXPECT_GE(killed, 3) << "too few of the runs were still going when the kill came";
}

// A record that the bytes cannot prove leaves the file as it is: the run says what the witnesses
// show and ends with status 8 (before, the file was taken as new, which converted a part-converted
// file's start a second time or called it CP866). One whose witnesses all show the bytes as they
// were (the file put back from a copy taken before the run, as cp does, keeping the attribute)
// is said to be unused, taken off, and the file converted as a new one; with -o it stays.
TEST(Resume, RecordThatDoesNotFitIsNotUsed) {
  ScratchDir dir;
  if (!keeps_records(dir.path))
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const test::RussianText text = test::russian_text(300000);
  const std::string size = std::to_string(text.koi8.size());
  const std::string not_used = "ruskod: big has a resume record that does not fit it; it is not used\n";
  const std::string left =
      "ruskod: big has a resume record that does not fit it; it is left as it is\n"
      "ruskod: the first 0 bytes of big are converted, the rest may be part converted: "
      "restore it from a copy taken before the run, or convert the rest with -o\n";
  // The first and the last byte before 131072 that converting changes, as they were: on a file
  // put back as it was, neither is converted.
  std::size_t first = 0;
  while (text.koi8[first] == text.cp866[first]) ++first;
  std::size_t before = 131071;
  while (text.koi8[before] == text.cp866[before]) --before;
  const char hex[] = "0123456789abcdef";
  const auto witness = [&](std::size_t at) {
    const auto was = static_cast<unsigned char>(text.koi8[at]);
    return std::to_string(at) + ":" + hex[was >> 4] + hex[was & 15];
  };
  struct Case {
    std::string record;
    bool put_back;
  };
  const std::vector<Case> cases = {
      {"2 resume 999 0 0 koi->alt - - - - -", false},
      {"not a record", false},
      {"1 " + size + " 131072 131072 koi->alt " + witness(before) + " -", false},  // an earlier version's
      {"2 resume " + size + " 131072 131072 koi->alt " + witness(first) + " " + witness(before) + " - - -",
       true},
      {std::string(5000, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.substr(0, 40));
    for (const bool to_destination : {false, true}) {
      write_file(dir / "big", text.koi8);
      if (c.record.size() > 4096) {
        if (setxattr((dir / "big").c_str(), RESUME_RECORD, c.record.data(), c.record.size(), 0) != 0)
          continue;
      } else {
        ASSERT_EQ(setxattr((dir / "big").c_str(), RESUME_RECORD, c.record.data(), c.record.size(), 0), 0);
      }
      std::filesystem::remove(dir / "out");
      const std::vector<std::string> arguments =
          to_destination ? std::vector<std::string>{"-o", "out", "big"} : std::vector<std::string>{"big"};
      const test::RunResult result = test::run_ruskod(dir.path, arguments);
      if (c.put_back) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, banner() + not_used + report_line("big", {"koi->alt"}));
        EXPECT_TRUE(read_file(dir / (to_destination ? "out" : "big")) == text.cp866);
        EXPECT_EQ(record_of(dir / "big").has_value(), to_destination);
      } else {
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.standard_error, banner() + left);
        EXPECT_TRUE(read_file(dir / "big") == text.koi8);
        if (to_destination) {
          EXPECT_EQ(read_file(dir / "out"), "");
        }
        EXPECT_TRUE(record_of(dir / "big").has_value());
      }
    }
  }
}

// A file system that keeps no record: the rewrite goes on as without one, after one line a run
// that says what a kill would leave (before, nothing was said).
TEST(Resume, NoRecordWhereTheFileSystemKeepsNone) {
  ScratchDir dir;
  const test::RussianText text = test::russian_text(700000);
  write_file(dir / "a.txt", text.koi8);
  test::StreamFaults faults;
  faults.records_refused = true;
  const test::FaultySystem streams(faults);
  EXPECT_EQ(run_program(test::ArgumentVector({(dir / "a.txt").string()}), streams.system()), 0);
  EXPECT_EQ(streams.messages(),
            banner() + report_line((dir / "a.txt").string(), {"koi->alt"}) +
                "ruskod: warning: the file system of " + (dir / "a.txt").string() +
                " keeps no resume record; should this run be killed, the file it rewrites "
                "would be left part converted\n");
  EXPECT_TRUE(read_file(dir / "a.txt") == text.cp866);
  EXPECT_FALSE(record_of(dir / "a.txt").has_value());
}

// A second signal, or a failing write, leaves a record that says exactly how far the file got,
// and the next run goes on from there.
TEST(Resume, FailureLeavesARecordOfHowFarTheFileGot) {
  ScratchDir dir;
  if (!keeps_records(dir.path))
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const test::RussianText text = test::russian_text(3 * 128 * 1024 + 5000);
  const std::string name = (dir / "a.txt").string();
  write_file(name, text.koi8);
  test::StreamFaults faults;
  faults.write_at = 3;
  {
    const test::FaultySystem streams(faults);
    EXPECT_EQ(run_program(test::ArgumentVector({name}), streams.system()), 8);
  }
  const std::optional<std::string> record = record_of(name);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record_done(*record), 2u * 128 * 1024);
  const test::RunResult rerun = test::run_ruskod(dir.path, {"a.txt"});
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(
      rerun.standard_error,
      banner() + "a.txt: resuming after the first 262144 bytes with the decoding sequence: koi->alt \n");
  EXPECT_TRUE(read_file(name) == text.cp866);
  EXPECT_FALSE(record_of(name).has_value());
}

// A record that cannot be written part of the way (a disk filled meanwhile): no byte of that
// group is written, the run says how far the file got, and the record of the group before, still
// on the file, lets the next run finish it.
TEST(Resume, RecordRefusedPartOfTheWayWritesNothingOfItsGroup) {
  ScratchDir dir;
  if (!keeps_records(dir.path))
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const test::RussianText text = test::russian_text(3 * 128 * 1024 + 5000);
  const std::string name = (dir / "a.txt").string();
  write_file(name, text.koi8);
  test::StreamFaults faults;
  faults.record_write_fails = 2;
  {
    const test::FaultySystem streams(faults);
    EXPECT_EQ(run_program(test::ArgumentVector({name}), streams.system()), 8);
    EXPECT_EQ(streams.messages(),
              banner() + report_line(name, {"koi->alt"}) + "ruskod: Error writing output to " + name +
                  ": its resume record cannot be written\nruskod: Interrupted: the first " +
                  "131072 bytes of " + name + " are converted, the rest is as it was\n");
  }
  EXPECT_TRUE(read_file(name) == text.cp866.substr(0, 131072) + text.koi8.substr(131072));
  const test::RunResult rerun = test::run_ruskod(dir.path, {"a.txt"});
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(
      rerun.standard_error,
      banner() + "a.txt: resuming after the first 131072 bytes with the decoding sequence: koi->alt \n");
  EXPECT_TRUE(read_file(name) == text.cp866);
  EXPECT_FALSE(record_of(name).has_value());
}

}  // namespace
}  // namespace ruskod
