// -u through the real binary: texts written as their UTF-8 originals in place, to -o and to
// standard output; every kind of file it leaves alone left unwritten; the file replaced whole,
// through links and with its mode and owner, or refused and left as it was; kill -9 and signals
// during the replacement of a large file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

namespace fs = std::filesystem;
using test::banner;
using test::iconv_between;
using test::iconv_convert;
using test::read_file;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

// The report line of a file written as UTF-8 with `chain` (none: no recoding needed).
std::string utf8_line(const std::string& name, const std::vector<std::string>& chain) {
  std::string line = test::report_line(name, chain);
  line.pop_back();
  if (line.back() == ' ') line.pop_back();
  return line + " (written as UTF-8)\n";
}

// Texts of our own: a letter with typography (« » — … №, no-break spaces), one with ё and Ё and
// no sign that KOI8-R lacks, and a note with the signs ISO-8859-5 has. The letter has enough
// plain words for the guard, which reads its signs through the fixed tables, glued to words.
const std::string TYPOGRAPHY =
    "Дорогая Ольга Петровна!\n"
    "Посылаем вам «Сборник рецептов» — второе издание, исправленное… Заказ №\u00A0418 от пятницы.\n"
    "Книги упакованы в две коробки; курьер приедет во вторник утром, а счёт придёт почтой.\n"
    "Если коробки окажутся мятыми или мокрыми, не принимайте их и позвоните нам сразу же,\n"
    "мы пришлём новые книги без всякой платы. В следующем месяце выйдет третья книга серии,\n"
    "о домашнем хлебе и пирогах, тиражом 1\u00A0200 штук, и мы будем рады отправить её вам.\n"
    "Напишите нам, понравились ли вам прошлые книги и какие рецепты вы уже попробовали дома.\n"
    "Наши повара собирали их много лет в разных городах и деревнях, у бабушек и у мастеров.\n"
    "С уважением, отдел доставки «Северной книги».\n";
const std::string YO =
    "Ёжик пришёл домой поздно, когда всё уже стихло. Ещё вчера он обещал вернуться к обеду,\n"
    "но лёгкий снег засыпал тропинку, и зверёк долго искал дорогу через ельник.\n"
    "Утром он рассказал соседям, что видел у реки лису и двух зайцев.\n";
// Few capitals and one ё: read wrongly, its capitals inside words keep it from reading as CP866,
// and through the chain the fixed tables would make its ё a box-drawing sign.
const std::string NOTICE =
    "Добрый вечер, соседи! Напоминаем, что в четверг меняют трубы в подвале, поэтому воды\n"
    "не будет с утра до позднего вечера, а ещё просим убрать велосипеды с лестницы до среды.\n";
const std::string ISO_NOTE =
    "Протокол собрания жильцов дома №\u00A012.\nРешили покрасить двери подъездов, починить "
    "скамейки во дворе и посадить у забора шесть молодых лип. § 3: взносы собирает староста.\n";

struct Text {
  const char* name;
  std::string original;              // UTF-8
  std::string bytes;                 // the file
  std::vector<std::string> chain;    // the report's chain
  std::vector<std::string> options;  // before -u
};

std::vector<Text> texts() {
  return {
      {"Windows-1251 with typography", TYPOGRAPHY, iconv_convert(TYPOGRAPHY, "CP1251"), {"win->alt"}, {}},
      {"KOI8-R with ё", YO, iconv_convert(YO, "KOI8-R"), {"koi->alt"}, {}},
      {"ISO-8859-5 with № and §", ISO_NOTE, iconv_convert(ISO_NOTE, "ISO-8859-5"), {"iso->alt"}, {}},
      {"CP866", YO, iconv_convert(YO, "CP866"), {}, {}},
      // Windows-1251 taken for KOI8-R and converted to CP866 by meaning, as iconv does.
      {"Windows-1251 converted wrongly",
       NOTICE,
       iconv_between(iconv_convert(NOTICE, "CP1251"), "KOI8-R", "CP866"),
       {"alt->koi", "win->alt"},
       {}},
      // KOI8-R taken for ISO-8859-5 and converted to Windows-1251, then taken for KOI8-R and
      // converted to CP866: converted wrongly twice.
      {"KOI8-R converted wrongly twice",
       NOTICE,
       iconv_between(iconv_between(iconv_convert(NOTICE, "KOI8-R"), "ISO-8859-5", "CP1251"), "KOI8-R",
                     "CP866"),
       {"alt->koi", "win->iso", "koi->alt"},
       {"-n", "3"}},
  };
}

std::vector<std::string> with(std::vector<std::string> options, std::initializer_list<std::string> more) {
  options.insert(options.end(), more);
  return options;
}

// Each text in place, to -o and to standard output (from a file and from standard input) comes
// out as its UTF-8 original, with the note on its report line; a second -u over the result is
// UTF-8 text and changes nothing.
TEST(WriteUtf8EndToEnd, TextsComeOutAsTheirOriginals) {
  for (const Text& text : texts()) {
    SCOPED_TRACE(text.name);
    ScratchDir dir;
    write_file(dir / "in.txt", text.bytes);
    write_file(dir / "copy.txt", text.bytes);
    const test::RunResult in_place = run_ruskod(dir.path, with(text.options, {"-u", "in.txt"}));
    EXPECT_EQ(in_place.status, 0);
    EXPECT_EQ(in_place.standard_error, banner() + utf8_line("in.txt", text.chain));
    EXPECT_EQ(read_file(dir / "in.txt"), text.original);

    const test::RunResult to_file =
        run_ruskod(dir.path, with(text.options, {"-u", "-o", "out.txt", "copy.txt"}));
    EXPECT_EQ(to_file.standard_error, banner() + utf8_line("copy.txt", text.chain));
    EXPECT_EQ(read_file(dir / "out.txt"), text.original);
    EXPECT_EQ(read_file(dir / "copy.txt"), text.bytes) << "an input of -o is only read";

    const test::RunResult piped =
        run_ruskod(dir.path, with(text.options, {"-uq", "-o", "-", "copy.txt", "-"}), text.bytes);
    EXPECT_EQ(piped.standard_error, banner());
    EXPECT_EQ(piped.standard_output, text.original + text.original);

    const test::RunResult again = run_ruskod(dir.path, {"-u", "in.txt"});
    EXPECT_EQ(again.standard_error, banner() + "in.txt: UTF-8 text, left unchanged\n");
    EXPECT_EQ(read_file(dir / "in.txt"), text.original);
  }
}

// Every kind of file -u does not write as UTF-8 keeps its bytes and, in place, is not written at
// all (its time of change stays); to -o it goes byte for byte. Its report line is the usual one.
TEST(WriteUtf8EndToEnd, FilesItLeavesAloneAreNotWritten) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"ascii", "Only plain words here.\n", "no Russian text found"},
      {"latin", iconv_convert("Le café était fermé; la gare, déserte. Où aller à présent ?\n", "CP1252"),
       "no Russian text found"},
      {"pdf", "%PDF-1.4\n\xE2\xE3\xCF\xD3\n1 0 obj\n", "no Russian text found"},
      {"binary",
       std::string("\x7F"
                   "ELF\x02\xC1\x01\0\0\0\xB0\xC1\xD2",
                   13),
       "binary data, left unchanged"},
      {"utf8", YO, "UTF-8 text, left unchanged"},
      {"unreadable", "\xA0\xB0\xA1\xB2 \xA2\xDB\xA3\n", "no recoding seems to be necessary"},
      {"empty", "", "no Russian text found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / c.name, c.bytes);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(dir / c.name, old_time);
    const test::RunResult run = run_ruskod(dir.path, {"-u", c.name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error, banner() + c.name + ": " + c.report + "\n");
    EXPECT_EQ(read_file(dir / c.name), c.bytes);
    EXPECT_EQ(fs::last_write_time(dir / c.name), old_time) << "not written";
    const test::RunResult copied = run_ruskod(dir.path, {"-uq", "-o", "-", c.name});
    EXPECT_EQ(copied.standard_output, c.bytes);
  }
}

// A symbolic link stays a link and the file it leads to is replaced; the new file has the old
// one's mode, and as root its owner and group too.
TEST(WriteUtf8EndToEnd, LinkModeAndOwnerKept) {
  ScratchDir dir;
  fs::create_directory(dir / "texts");
  write_file(dir / "texts" / "yo.txt", iconv_convert(YO, "KOI8-R"));
  fs::create_symlink("texts/yo.txt", dir / "link.txt");
  ASSERT_EQ(chmod((dir / "texts" / "yo.txt").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "texts" / "yo.txt").c_str(), 4321, 8765), 0);
  }
  const test::RunResult run = run_ruskod(dir.path, {"-u", "link.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_error, banner() + utf8_line("link.txt", {"koi->alt"}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(fs::read_symlink(dir / "link.txt"), "texts/yo.txt");
  EXPECT_EQ(read_file(dir / "texts" / "yo.txt"), YO);
  struct stat status {};
  ASSERT_EQ(stat((dir / "texts" / "yo.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "texts")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"yo.txt"}) << "nothing else is left in the directory";
}

// The names in `directory`, sorted.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Refused with a message and status 8, the file as it was and nothing left beside it: a file with
// two hard links (replacing it would split them), one another run holds locked, and an input
// that is the -o destination. The run stops there: the next file is not processed.
TEST(WriteUtf8EndToEnd, RefusedFilesAreLeftAsTheyWere) {
  const std::string koi8 = iconv_convert(YO, "KOI8-R");
  {
    ScratchDir dir;
    write_file(dir / "a.txt", koi8);
    write_file(dir / "next.txt", koi8);
    fs::create_hard_link(dir / "a.txt", dir / "b.txt");
    const test::RunResult run = run_ruskod(dir.path, {"-u", "a.txt", "next.txt"});
    EXPECT_EQ(run.status, 8);
    EXPECT_EQ(run.standard_error,
              banner() + utf8_line("a.txt", {"koi->alt"}) +
                  "ruskod: a.txt has 2 hard links: replacing it would split them, so it is "
                  "left as it was (-o writes a copy)\n");
    EXPECT_EQ(read_file(dir / "a.txt"), koi8);
    EXPECT_EQ(read_file(dir / "next.txt"), koi8);
    EXPECT_EQ(fs::hard_link_count(dir / "b.txt"), 2u);
    const test::RunResult copied = run_ruskod(dir.path, {"-uq", "-o", "out.txt", "a.txt"});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(read_file(dir / "out.txt"), YO) << "-o writes a copy";
  }
  {
    ScratchDir dir;
    write_file(dir / "a.txt", koi8);
    const int held = test::open_file(dir / "a.txt", O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const test::RunResult run = run_ruskod(dir.path, {"-u", "a.txt"});
    close(held);
    EXPECT_EQ(run.status, 8);
    EXPECT_EQ(run.standard_error, banner() + "ruskod: Error opening file a.txt\n");
    EXPECT_EQ(read_file(dir / "a.txt"), koi8);
    const test::RunResult onto_itself = run_ruskod(dir.path, {"-u", "-o", "a.txt", "a.txt"});
    EXPECT_EQ(onto_itself.status, 8);
    EXPECT_EQ(onto_itself.standard_error, banner() + "ruskod: Error creating file a.txt\n");
    EXPECT_EQ(read_file(dir / "a.txt"), koi8);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.txt"});
  }
}

// A file in a directory the run may not write: refused, and left as it was. As root, whom no
// permission stops, the run is made another user's with setpriv, on a file of that user's.
TEST(WriteUtf8EndToEnd, DirectoryThatTakesNoNewFile) {
  const bool root = geteuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
  ScratchDir dir;
  fs::create_directory(dir / "shut");
  const std::string koi8 = iconv_convert(YO, "KOI8-R");
  write_file(dir / "shut" / "a.txt", koi8);
  test::Child child;
  child.arguments = {"-u", "shut/a.txt"};
  if (root) {
    // The scratch directory lets the other user in; the file is theirs; "shut" stays root's.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chown((dir / "shut" / "a.txt").c_str(), 65534, 65534), 0);
    child.program = "/usr/bin/setpriv";
    child.arguments.insert(child.arguments.begin(),
                           {"--reuid=65534", "--regid=65534", "--clear-groups", RUSKOD_BINARY});
  }
  ASSERT_EQ(chmod((dir / "shut").c_str(), 0555), 0);
  const test::Ended run = test::run_child(child, dir);
  chmod((dir / "shut").c_str(), 0755);
  EXPECT_EQ(run.status, 8);
  EXPECT_EQ(run.standard_error,
            banner() + utf8_line("shut/a.txt", {"koi->alt"}) +
                "ruskod: Error replacing shut/a.txt: no new file can be made in its directory; "
                "it is left as it was\n");
  EXPECT_EQ(read_file(dir / "shut" / "a.txt"), koi8);
  EXPECT_EQ(names_in(dir / "shut"), std::vector<std::string>{"a.txt"});
}

// A small ext4 file system mounted from a file, unmounted and removed when done.
struct LoopFileSystem {
  fs::path image;
  fs::path mount;
  bool mounted = false;
  LoopFileSystem(const ScratchDir& dir, int mebibytes) : image(dir / "image"), mount(dir / "mnt") {
    fs::create_directory(mount);
    const std::string make = "truncate -s " + std::to_string(mebibytes) + "M '" + image.string() +
                             "' && mkfs.ext4 -q -F -O ^has_journal '" + image.string() +
                             "' >/dev/null 2>&1 && " + "mount -o loop '" + image.string() + "' '" +
                             mount.string() + "' 2>/dev/null";
    mounted = std::system(make.c_str()) == 0;
  }
  ~LoopFileSystem() {
    if (mounted) umount(mount.c_str());
  }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;
};

std::uint64_t free_bytes(const fs::path& path) {
  struct statvfs status {};
  return statvfs(path.c_str(), &status) == 0 ? std::uint64_t{status.f_bavail} * status.f_frsize : 0;
}

// A disk that fills up while the new file is written: refused, the old file untouched, and the
// new one's space given back. Needs root, to mount a small ext4 from a file.
TEST(WriteUtf8EndToEnd, FullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the small file system needs root";
  ScratchDir dir;
  LoopFileSystem disk(dir, 8);
  if (!disk.mounted) GTEST_SKIP() << "no loop device could be mounted here";
  const test::RussianText text = test::russian_text(2 * 1024 * 1024);
  write_file(disk.mount / "big.txt", text.koi8);
  // What is left is less than the UTF-8 form, nearly twice the size, needs.
  const std::uint64_t room = free_bytes(disk.mount);
  ASSERT_GT(room, 1024u * 1024);
  write_file(disk.mount / "filler", std::string(room - 1024 * 1024, 'x'));
  const std::uint64_t before = free_bytes(disk.mount);
  test::Child child;
  child.arguments = {"-u", "mnt/big.txt"};
  const test::Ended run = test::run_child(child, dir);
  EXPECT_EQ(run.status, 8);
  EXPECT_EQ(run.standard_error, banner() + utf8_line("mnt/big.txt", {"koi->alt"}) +
                                    "ruskod: Error replacing mnt/big.txt: the new file could not be written; "
                                    "it is left as it was\n");
  EXPECT_TRUE(read_file(disk.mount / "big.txt") == text.koi8);
  EXPECT_EQ(names_in(disk.mount), (std::vector<std::string>{"big.txt", "filler", "lost+found"}));
  EXPECT_EQ(free_bytes(disk.mount), before) << "the new file's blocks are free again";
}

// The size of the replacement a run `pid` is writing (an unnamed file it holds open), or none
// while it holds none.
std::optional<std::uintmax_t> replacement_size(pid_t pid) {
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (error || !target.ends_with(" (deleted)")) continue;
    struct stat status {};
    if (stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_size;
  }
  return std::nullopt;
}

// Starts `ruskod -u ARGUMENTS` in `dir` and waits until its replacement holds at least `bytes`;
// the pid, or none when the run ended before.
std::optional<pid_t> start_until_written(const ScratchDir& dir, const std::vector<std::string>& arguments,
                                         std::uintmax_t bytes) {
  const pid_t pid = test::start_in(dir, arguments);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<std::uintmax_t> size = replacement_size(pid);
    if (size && *size >= bytes) return pid;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
  }
  return pid;
}

// kill -9 while the new file of a large one is written, at its start, its middle and near its end:
// the file is always the old one whole, or the new one whole, and nothing else is in its
// directory. A run after that replaces it.
TEST(WriteUtf8EndToEnd, KilledDuringTheReplacementOfALargeFile) {
  const test::RussianText text = test::russian_text(48 * 1000 * 1000);
  const std::string utf8 = iconv_between(text.koi8, "KOI8-R", "UTF-8");
  ScratchDir dir;
  write_file(dir / "big", text.koi8);
  int killed = 0;
  for (const double share : {0.0, 0.5, 0.95}) {
    SCOPED_TRACE(share);
    const auto bytes = static_cast<std::uintmax_t>(share * static_cast<double>(utf8.size()));
    const std::optional<pid_t> pid = start_until_written(dir, {"-u", "big"}, bytes);
    if (pid) {
      kill(*pid, SIGKILL);
      int status = 0;
      waitpid(*pid, &status, 0);
      killed += WIFSIGNALED(status) ? 1 : 0;
    }
    const std::string now = read_file(dir / "big");
    EXPECT_TRUE(now == text.koi8 || now == utf8) << "old or new, whole";
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"big", "err"}));
    if (now == utf8) write_file(dir / "big", text.koi8);
  }
  EXPECT_GT(killed, 0) << "no run was killed during its replacement";
  const test::RunResult finished = run_ruskod(dir.path, {"-uq", "big"});
  EXPECT_EQ(finished.status, 0);
  EXPECT_TRUE(read_file(dir / "big") == utf8);
}

// Signals during the replacement, stopped and resumed so that they come together: one lets the
// file be replaced whole, then ends the run by it, and the next file is not started; a second one
// throws the new file away, leaves the old as it was, says so and ends the run.
TEST(WriteUtf8EndToEnd, SignalsDuringTheReplacement) {
  const test::RussianText text = test::russian_text(32 * 1000 * 1000);
  const std::string utf8 = iconv_between(text.koi8, "KOI8-R", "UTF-8");
  const std::string other = text.koi8.substr(0, 100);
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "two signals" : "one signal");
    ScratchDir dir;
    write_file(dir / "big", text.koi8);
    write_file(dir / "other", other);
    const std::optional<pid_t> pid = start_until_written(dir, {"-uq", "big", "other"}, 1);
    if (!pid) GTEST_SKIP() << "the run ended before it could be stopped";
    kill(*pid, SIGSTOP);
    int stopped = 0;
    waitpid(*pid, &stopped, WUNTRACED);
    kill(*pid, SIGTERM);
    if (twice) kill(*pid, SIGINT);
    kill(*pid, SIGCONT);
    const std::optional<int> status = test::wait_for(*pid, 60);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(read_file(dir / "other"), other) << "no further file is started";
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"big", "err", "other"}));
    if (!twice) {
      EXPECT_EQ(WTERMSIG(*status), SIGTERM);
      EXPECT_EQ(read_file(dir / "err"), banner());
      EXPECT_TRUE(read_file(dir / "big") == utf8) << "replaced whole";
    } else {
      EXPECT_EQ(read_file(dir / "err"), banner() + "ruskod: Interrupted: big is left as it was\n");
      EXPECT_TRUE(read_file(dir / "big") == text.koi8) << "left as it was";
    }
  }
}

}  // namespace
}  // namespace ruskod
