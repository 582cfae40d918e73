// The resume record against copies, backups, other programs and full disks, with the real binary
// on real files: the rewrite of a large file is stopped (SIGSTOP) once its record is on the file,
// the file is copied, finished another way, changed or read meanwhile, and the run goes on or is
// killed; whatever the record and the bytes then say to each other, no later run converts a byte
// twice, and none leaves a file part converted with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::keeps_records;
using test::read_file;
using test::record_done;
using test::record_end;
using test::record_field;
using test::record_of;
using test::report_line;
using test::RESUME_RECORD;
using test::ScratchDir;
using test::write_file;

constexpr std::size_t BIG = 48 * 1000 * 1000 + 12345;
constexpr std::uint64_t MIB = 1 << 20;

// Puts `bytes` in `path` over what it held, keeping the file and its attributes, as cp does.
void write_over(const std::filesystem::path& path, const std::string& bytes) {
  const int file = test::open_file(path, O_WRONLY | O_TRUNC);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
}

// A copy of `bytes` with `record` as its attribute, as a backup restored with its attributes is.
void restore(const std::filesystem::path& path, const std::string& bytes, const std::string& record) {
  write_file(path, bytes);
  ASSERT_EQ(setxattr(path.c_str(), RESUME_RECORD, record.data(), record.size(), 0), 0);
}

// An in-place run of the binary in `dir`, standard error on the file "err", that can be stopped
// where its record says, let go on, or killed.
class Rewrite {
 public:
  Rewrite(const ScratchDir& dir, const std::vector<std::string>& arguments) : dir_(dir) {
    pid_ = test::start_in(dir, arguments);
  }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;
  ~Rewrite() {
    if (pid_ > 0) kill_now();
  }

  // Stops the run once the record on `file` says at least `done` bytes are converted; false
  // when the run ended first.
  bool stop_at(const std::string& file, std::uint64_t done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<std::string> record = record_of(dir_ / file);
      if (record && record_field(*record, 1) == "resume" && record_done(*record) >= done) break;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
    }
    kill(pid_, SIGSTOP);
    int stopped = 0;
    waitpid(pid_, &stopped, WUNTRACED);
    return true;
  }
  void go_on() const { kill(pid_, SIGCONT); }
  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Lets the run go on to its end; its exit status.
  int finish() {
    if (pid_ < 0) return status_;
    go_on();
    const std::optional<int> status = test::wait_for(pid_, 120);
    pid_ = -1;
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  std::string errors() const { return read_file(dir_ / "err").substr(banner().size()); }

 private:
  const ScratchDir& dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

const test::RussianText& big_text() {
  static const test::RussianText text = test::russian_text(BIG);
  return text;
}

std::string left_as_it_is(const std::string& name, std::uint64_t converted) {
  return "ruskod: " + name + " has a resume record that does not fit it; it is left as it is\n" +
         "ruskod: the first " + std::to_string(converted) + " bytes of " + name +
         " are converted, the rest may be part converted: restore it from a copy taken before the run, or "
         "convert the rest with -o\n";
}

// The count in the second line of a refusal.
std::uint64_t shown_converted(const std::string& errors) {
  const std::string head = "ruskod: the first ";
  const std::size_t at = errors.find(head);
  return at == std::string::npos ? 0 : std::stoull(errors.substr(at + head.size()));
}

class StaleRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keeps_records(dir_.path))
      GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
    write_file(dir_ / "big", big_text().koi8);
  }
  ScratchDir dir_;
};

// 1. A file finished another way keeps its record: killed part of the way, finished with -o and
// copied back over itself (cp keeps the file and its attribute). Before, the next run "resumed"
// and converted everything past the record's range a second time, status 0.
TEST_F(StaleRecord, FileFinishedAnotherWayIsLeftAsItIs) {
  {
    Rewrite run(dir_, {"-q", "big"});
    if (!run.stop_at("big", 4 * MIB)) GTEST_SKIP() << "the rewrite ended before it could be stopped";
    run.kill_now();
  }
  const test::RunResult fixed = test::run_ruskod(dir_.path, {"-q", "-o", "fixed", "big"});
  ASSERT_EQ(fixed.status, 0);
  ASSERT_TRUE(read_file(dir_ / "fixed") == big_text().cp866);
  write_over(dir_ / "big", read_file(dir_ / "fixed"));
  ASSERT_TRUE(record_of(dir_ / "big").has_value());

  const test::RunResult rerun = test::run_ruskod(dir_.path, {"big"});
  EXPECT_EQ(rerun.status, 0);
  EXPECT_EQ(
      rerun.standard_error,
      banner() + "ruskod: big is converted to its end already; its resume record is stale and is removed\n");
  EXPECT_TRUE(read_file(dir_ / "big") == big_text().cp866);
  EXPECT_FALSE(record_of(dir_ / "big").has_value());
}

// 2. A backup taken during a run (rsync -X, tar --xattrs) reads the attribute before the data, so
// its bytes are ahead of its record. Before, restoring it and running again garbled megabytes.
TEST_F(StaleRecord, BackupWhoseBytesAreAheadOfItsRecord) {
  std::string record;
  std::string bytes;
  {
    Rewrite run(dir_, {"-q", "big"});
    if (!run.stop_at("big", 4 * MIB)) GTEST_SKIP() << "the rewrite ended before it could be stopped";
    record = *record_of(dir_ / "big");
    run.go_on();
    if (!run.stop_at("big", record_end(record) + 2 * MIB))
      GTEST_SKIP() << "the rewrite ended before the copy";
    bytes = read_file(dir_ / "big");
    EXPECT_EQ(run.finish(), 0);
  }
  restore(dir_ / "copy", bytes, record);
  const test::RunResult rerun = test::run_ruskod(dir_.path, {"copy"});
  EXPECT_EQ(rerun.status, 8);
  const std::string errors = rerun.standard_error.substr(banner().size());
  EXPECT_EQ(errors, left_as_it_is("copy", shown_converted(errors)));
  // What it says is converted is converted, and reaches past the record's range.
  EXPECT_GT(shown_converted(errors), record_end(record));
  EXPECT_TRUE(bytes.compare(0, shown_converted(errors), big_text().cp866, 0, shown_converted(errors)) == 0);
  EXPECT_TRUE(read_file(dir_ / "copy") == bytes);
  // So does -o, which writes nothing of it.
  EXPECT_EQ(test::run_ruskod(dir_.path, {"-o", "out", "copy"}).status, 8);
  EXPECT_EQ(read_file(dir_ / "out"), "");

  // A backup whose data was read once the run had finished is converted to its end.
  restore(dir_ / "copy", read_file(dir_ / "big"), record);
  const test::RunResult finished = test::run_ruskod(dir_.path, {"copy"});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(
      finished.standard_error,
      banner() + "ruskod: copy is converted to its end already; its resume record is stale and is removed\n");
  EXPECT_TRUE(read_file(dir_ / "copy") == big_text().cp866);
}

// 3. A copy whose record is newer than its bytes (cp --preserve=xattr copies the data first).
// Before: "does not fit; it is not used", then "no recoding seems to be necessary", status 0, and
// the file stayed half converted.
TEST_F(StaleRecord, CopyWhoseRecordIsNewerThanItsBytes) {
  std::string record;
  std::string bytes;
  {
    Rewrite run(dir_, {"-q", "big"});
    if (!run.stop_at("big", 4 * MIB)) GTEST_SKIP() << "the rewrite ended before it could be stopped";
    bytes = read_file(dir_ / "big");
    const std::uint64_t then = record_end(*record_of(dir_ / "big"));
    run.go_on();
    if (!run.stop_at("big", then + 4 * MIB)) GTEST_SKIP() << "the rewrite ended before the record moved on";
    record = *record_of(dir_ / "big");
    EXPECT_EQ(run.finish(), 0);
  }
  restore(dir_ / "copy", bytes, record);
  const test::RunResult rerun = test::run_ruskod(dir_.path, {"copy"});
  EXPECT_EQ(rerun.status, 8);
  const std::string errors = rerun.standard_error.substr(banner().size());
  EXPECT_EQ(errors, left_as_it_is("copy", shown_converted(errors)));
  EXPECT_LT(shown_converted(errors), record_done(record));
  EXPECT_TRUE(read_file(dir_ / "copy") == bytes);
}

// 4. Another program appends to the file, or cuts it short, during the rewrite. Before: "changed
// size", status 8, but no line of how far the file got and no record, and the next run said "no
// recoding seems to be necessary", status 0, with megabytes left unconverted.
TEST_F(StaleRecord, SizeChangedDuringTheRewrite) {
  for (const bool longer : {true, false}) {
    SCOPED_TRACE(longer ? "made longer" : "cut short");
    write_file(dir_ / "big", big_text().koi8);
    Rewrite run(dir_, {"-q", "big"});
    if (!run.stop_at("big", 4 * MIB)) GTEST_SKIP() << "the rewrite ended before it could be stopped";
    if (longer) {
      const int file = test::open_file(dir_ / "big", O_WRONLY | O_APPEND);
      ASSERT_EQ(write(file, "appended\n", 9), 9);
      close(file);
    } else {
      std::filesystem::resize_file(dir_ / "big", BIG - 1000);
    }
    EXPECT_EQ(run.finish(), 8);
    const std::string errors = run.errors();
    const std::string changed = "ruskod: big changed size while it was being converted\n";
    ASSERT_TRUE(errors.starts_with(changed)) << errors;
    const std::string head = "ruskod: Interrupted: the first ";
    ASSERT_TRUE(errors.substr(changed.size()).starts_with(head)) << errors;
    const std::uint64_t converted = std::stoull(errors.substr(changed.size() + head.size()));
    EXPECT_EQ(errors, changed + head + std::to_string(converted) +
                          " bytes of big are converted, the rest is as it was\n");
    const std::string cut = read_file(dir_ / "big");
    EXPECT_TRUE(cut.compare(0, converted, big_text().cp866, 0, converted) == 0);
    const std::optional<std::string> record = record_of(dir_ / "big");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record_field(*record, 1), "changed");
    EXPECT_EQ(std::stoull(record_field(*record, 2)), cut.size());
    EXPECT_EQ(record_done(*record), converted);

    const test::RunResult rerun = test::run_ruskod(dir_.path, {"big"});
    EXPECT_EQ(rerun.status, 8);
    EXPECT_EQ(rerun.standard_error,
              banner() + "ruskod: big changed size while an earlier run converted it; it is left as it is\n" +
                  "ruskod: the first " + std::to_string(converted) +
                  " bytes of big are converted, the rest may be part converted: restore it from a copy taken "
                  "before the run, or convert the rest with -o\n");
    EXPECT_TRUE(read_file(dir_ / "big") == cut);
  }
}

// 6. An -o run, or the dry run -o /dev/null, while another run rewrites the file in place. Before,
// it read the live record as a crash's, "resumed", and wrote megabytes wrong, status 0.
TEST_F(StaleRecord, ReadWhileAnotherRunRewritesIt) {
  Rewrite run(dir_, {"-q", "big"});
  if (!run.stop_at("big", 4 * MIB)) GTEST_SKIP() << "the rewrite ended before it could be stopped";
  for (const std::string destination : {"out", "/dev/null"}) {
    SCOPED_TRACE(destination);
    const test::RunResult read = test::run_ruskod(dir_.path, {"-o", destination, "big"});
    EXPECT_EQ(read.status, 8);
    EXPECT_EQ(read.standard_error,
              banner() + "ruskod: big is being rewritten in place by another run; it is not read\n");
  }
  EXPECT_EQ(read_file(dir_ / "out"), "");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(read_file(dir_ / "big") == big_text().cp866);
}

// Runs `command` through the shell; its exit status.
int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A small ext4 of its own, mounted from a file, for as long as the test runs; only as root.
class LoopMount {
 public:
  LoopMount(const ScratchDir& dir, const std::string& options) : mount_(dir / "mnt") {
    std::filesystem::create_directory(mount_);
    const std::string image = (dir / "image").string();
    mounted_ = geteuid() == 0 && shell("command -v mkfs.ext4") == 0 &&
               shell("truncate -s 16M " + image + " && mkfs.ext4 -q -F " + options + " " + image) == 0 &&
               shell("mount -o loop,nodelalloc " + image + " " + mount_.string()) == 0;
  }
  ~LoopMount() {
    if (mounted_) shell("umount " + mount_.string());
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  std::filesystem::path mount_;
  bool mounted_ = false;
};

// 5. A full disk: the record cannot be written (ENOSPC on its block), so no byte of the group is
// written, the run says so with how far the file got, status 8, and a run once there is room
// converts the file whole. Before, the rewrite went on without a record, saying nothing.
TEST(StaleRecordDisk, FullDiskWritesNoGroupWithoutItsRecord) {
  ScratchDir dir;
  // No room for attributes in the inodes, no blocks kept for root: the record needs a block.
  const LoopMount disk(dir, "-b 4096 -I 128 -m 0");
  if (!disk.mounted()) GTEST_SKIP() << "a loop-mounted ext4 needs root, mkfs.ext4 and loop devices";
  const test::RussianText text = test::russian_text(2 * 1000 * 1000);
  const std::filesystem::path file = disk.path() / "a.txt";
  write_file(file, text.koi8);
  // Filled to the last block: allocated as written, and again once what was held back is freed.
  for (const char* filler : {"filler", "filler2"}) {
    shell("dd if=/dev/zero of=" + (disk.path() / filler).string() + " bs=4k");
    shell("sync");
  }
  const std::string name = file.string();
  const test::RunResult full = test::run_ruskod(dir.path, {name});
  EXPECT_EQ(full.status, 8);
  EXPECT_EQ(full.standard_error,
            banner() + report_line(name, {"koi->alt"}) + "ruskod: Error writing output to " + name +
                ": its resume record cannot be written\nruskod: Interrupted: the first 0 bytes of " + name +
                " are converted, the rest is as it was\n");
  EXPECT_TRUE(read_file(file) == text.koi8);
  EXPECT_FALSE(record_of(file).has_value());

  std::filesystem::remove(disk.path() / "filler");
  std::filesystem::remove(disk.path() / "filler2");
  shell("sync");
  const test::RunResult room = test::run_ruskod(dir.path, {"-q", name});
  EXPECT_EQ(room.status, 0) << room.standard_error;
  EXPECT_TRUE(read_file(file) == text.cp866);
}

// An ext4 of 1 KiB blocks has no room for the record of a full group in an attribute: the file is
// written back a block at a time, each block after its record.
TEST(StaleRecordDisk, SmallAttributesTakeTheRecordOfABlock) {
  ScratchDir dir;
  const LoopMount disk(dir, "-b 1024 -I 128");
  if (!disk.mounted()) GTEST_SKIP() << "a loop-mounted ext4 needs root, mkfs.ext4 and loop devices";
  const test::RussianText text = test::russian_text(2 * 1000 * 1000);
  const std::filesystem::path file = disk.path() / "a.txt";
  write_file(file, text.koi8);
  const test::RunResult result = test::run_ruskod(dir.path, {"-q", file.string()});
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_TRUE(read_file(file) == text.cp866);
  EXPECT_FALSE(record_of(file).has_value());
}

// 7. A file system that keeps no user attributes (ramfs here): one warning line a run, with -q
// too, before the first file past 4 KiB is rewritten, and the rewrite goes on. Before, nothing
// was said, and a kill left files that no later run could tell from CP866.
TEST(StaleRecordDisk, FileSystemWithoutRecordsIsWarnedOfOnce) {
  ScratchDir dir;
  const std::filesystem::path ram = dir / "ram";
  std::filesystem::create_directory(ram);
  if (geteuid() != 0 || mount("none", ram.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "mounting a ramfs needs root";
  }
  const test::RussianText text = test::russian_text(300000);
  write_file(ram / "a.txt", text.koi8);
  write_file(ram / "b.txt", text.koi8);
  write_file(ram / "small.txt", text.koi8.substr(0, 4000));
  const test::RunResult result = test::run_ruskod(ram, {"-q", "small.txt", "a.txt", "b.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error,
            banner() +
                "ruskod: warning: the file system of a.txt keeps no resume record; should "
                "this run be killed, the file it rewrites would be left part converted\n");
  EXPECT_TRUE(read_file(ram / "a.txt") == text.cp866);
  EXPECT_TRUE(read_file(ram / "b.txt") == text.cp866);
  umount(ram.c_str());
}

}  // namespace
}  // namespace ruskod
