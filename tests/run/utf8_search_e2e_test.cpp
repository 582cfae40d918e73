// -u searching through UTF-8, through the real binary: every kind of text that went through UTF-8
// in a wrong page comes out as its UTF-8 original in place, to -o and to standard output; correct
// UTF-8 in eight languages and a mixed file are left as they are; a file whose later part does not
// fit its chain is left as it was in place, and its output stops before that part; a sequence cut
// at a block's end is carried; the trace shows the UTF-8 steps and each sample taken again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/utf8_detect.h"
#include "run/report.h"
#include "support/test_support.h"
#include "support/utf8_kinds.h"

namespace ruskod {
namespace {

namespace fs = std::filesystem;
using test::banner;
using test::read_file;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

// The report line of a file written as UTF-8 by `chain`.
std::string utf8_line(const std::string& name, const std::vector<std::string>& chain) {
  std::string line = name + ": the decoding sequence seems to be: ";
  for (const std::string& step : chain) line += step + " ";
  return line + "(written as UTF-8)\n";
}

std::string depth_of(const test::Utf8Kind& kind) { return std::to_string(std::max(kind.depth, 2)); }

// The long texts of every kind, and the short ones of the kinds that hold no more than one
// recoding, in place, to -o and through standard output.
TEST(Utf8SearchEndToEnd, EveryKindComesOutAsItsOriginal) {
  for (const test::Utf8Kind& kind : test::utf8_kinds()) {
    for (const test::NamedText& original : test::russian_originals()) {
      if (kind.depth > 1 && original.text.size() < 400) continue;  // too short for their charges
      if (kind.name.starts_with("Windows-1251 taken for KOI8-R and converted to CP866") &&
          original.name == "letter")
        continue;  // its ё become signs inside words through the tables (utf8_detect_test says so)
      const std::optional<test::Garbled> garbled = kind.garble(original.text);
      if (!garbled) continue;
      SCOPED_TRACE(kind.name + " / " + original.name);
      ScratchDir dir;
      write_file(dir / "in.txt", garbled->bytes);
      write_file(dir / "copy.txt", garbled->bytes);
      const std::string depth = depth_of(kind);
      const test::RunResult in_place = run_ruskod(dir.path, {"-n", depth, "-u", "in.txt"});
      EXPECT_EQ(in_place.status, 0);
      EXPECT_EQ(in_place.standard_error, banner() + utf8_line("in.txt", kind.chain));
      EXPECT_EQ(read_file(dir / "in.txt"), garbled->original);
      const test::RunResult to_output = run_ruskod(dir.path, {"-n", depth, "-u", "-o", "-", "copy.txt"});
      EXPECT_EQ(to_output.status, 0);
      EXPECT_EQ(to_output.standard_output, garbled->original);
      EXPECT_EQ(read_file(dir / "copy.txt"), garbled->bytes) << "an input of -o is only read";
      const test::RunResult piped = run_ruskod(dir.path, {"-n", depth, "-uq", "-"}, garbled->bytes);
      EXPECT_EQ(piped.standard_output, garbled->original);
    }
  }
}

// Correct UTF-8 and a mixed file (a correct text and a garbled one pasted together) keep their
// bytes and are not written in place; through -o they go byte for byte.
TEST(Utf8SearchEndToEnd, CorrectAndMixedUtf8IsLeftAlone) {
  std::vector<test::NamedText> texts = test::correct_utf8_texts();
  texts.push_back({"mixed", test::russian_originals()[3].text +
                                test::read_in_page(test::russian_originals()[4].text, CodePage::WIN)});
  for (const test::NamedText& text : texts) {
    for (const char* depth : {"1", "2", "3"}) {
      SCOPED_TRACE(text.name + " / depth " + depth);
      ScratchDir dir;
      write_file(dir / "in.txt", text.text);
      const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
      fs::last_write_time(dir / "in.txt", old_time);
      const test::RunResult run = run_ruskod(dir.path, {"-n", depth, "-u", "in.txt"});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.standard_error, banner() + "in.txt: UTF-8 text, left unchanged\n");
      EXPECT_EQ(read_file(dir / "in.txt"), text.text);
      EXPECT_EQ(fs::last_write_time(dir / "in.txt"), old_time) << "not written";
      EXPECT_EQ(run_ruskod(dir.path, {"-n", depth, "-uq", "-o", "-", "in.txt"}).standard_output, text.text);
    }
  }
}

// A file whose chain is found in its first chunk and whose later part does not fit it: in place
// it is left as it was, to -o its output ends before the first character that does not fit; the
// message names the offset, and the run ends with status 8 before the files after it.
TEST(Utf8SearchEndToEnd, ATailThatDoesNotFitStopsTheRun) {
  // UTF-8 read as Windows-1251 and saved again, long enough to fill the first chunk, then a part
  // that went through UTF-8 once only: utf8->win leaves it Windows-1251, which is no UTF-8.
  std::string original;
  while (original.size() < 30000) original += test::russian_originals()[5].text;
  const std::string head = test::read_in_page(original, CodePage::WIN);
  const std::string tail_original = "Конец письма.\n";
  const std::string text = head + tail_original;
  ScratchDir dir;
  write_file(dir / "in.txt", text);
  write_file(dir / "next.txt", head);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(dir / "in.txt", old_time);
  const std::string where = "the bytes from offset " + std::to_string(head.size()) +
                            " on do not fit the chain (they are no UTF-8); ";
  const test::RunResult in_place = run_ruskod(dir.path, {"-u", "in.txt", "next.txt"});
  EXPECT_EQ(in_place.status, 8);
  EXPECT_EQ(in_place.standard_error, banner() + utf8_line("in.txt", {"utf8->win"}) +
                                         "ruskod: in.txt: " + where + "it is left as it was\n");
  EXPECT_EQ(read_file(dir / "in.txt"), text);
  EXPECT_EQ(fs::last_write_time(dir / "in.txt"), old_time) << "not written";
  EXPECT_EQ(read_file(dir / "next.txt"), head) << "the run ended before it";

  const test::RunResult to_output = run_ruskod(dir.path, {"-u", "-o", "out.txt", "in.txt", "next.txt"});
  EXPECT_EQ(to_output.status, 8);
  EXPECT_EQ(to_output.standard_error, banner() + utf8_line("in.txt", {"utf8->win"}) +
                                          "ruskod: in.txt: " + where + "the output ends before them\n");
  EXPECT_EQ(read_file(dir / "out.txt"), original) << "the output ends before the part that does not fit";

  // A file whose end cuts a character.
  write_file(dir / "cut.txt", head + "\xD0");
  const test::RunResult cut = run_ruskod(dir.path, {"-u", "-o", "-", "cut.txt"});
  EXPECT_EQ(cut.status, 8);
  EXPECT_EQ(cut.standard_error, banner() + utf8_line("cut.txt", {"utf8->win"}) +
                                    "ruskod: cut.txt: the bytes from offset " + std::to_string(head.size()) +
                                    " on do not fit the chain (the file ends inside a character); the output "
                                    "ends before them\n");
  EXPECT_EQ(cut.standard_output, original);
}

// A text that went through UTF-8 twice, long enough that its blocks of 128 KiB cut a character
// of each of its UTF-8 steps' texts: wherever the first block ends, it comes out whole.
TEST(Utf8SearchEndToEnd, ASequenceCutAtABlockEndIsCarried) {
  const std::string line = "Съешь ещё этих мягких французских булок, да выпей же чаю.\n";
  for (const std::size_t shift : {0, 1, 2, 3}) {
    std::string original(shift, 'x');
    while (original.size() < 140000) original += line;
    const std::string twice = test::read_in_page(test::read_in_page(original, CodePage::WIN), CodePage::WIN);
    ASSERT_GT(twice.size(), std::size_t{131072});
    SCOPED_TRACE(shift);
    ScratchDir dir;
    write_file(dir / "in.txt", twice);
    const test::RunResult run = run_ruskod(dir.path, {"-u", "in.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error, banner() + utf8_line("in.txt", {"utf8->win", "utf8->win"}));
    EXPECT_TRUE(read_file(dir / "in.txt") == original);
  }
}

// The trace of a detection through UTF-8: the sample of the untouched text, then every scoring in
// the order of the search, with its steps' names, and after each UTF-8 step the sample taken
// again; then the report line.
TEST(Utf8SearchEndToEnd, TheTraceShowsTheUtf8Steps) {
  const std::string garbled = test::read_in_page("Привет! Как у вас дела?\n", CodePage::WIN);
  ScratchDir dir;
  write_file(dir / "in.txt", garbled);
  const test::RunResult run = run_ruskod(dir.path, {"-v", "-n", "1", "-u", "-o", "-", "in.txt"});
  EXPECT_EQ(run.status, 0);
  // What the trace must hold, told by detection itself.
  struct Expected {
    std::string lines;
    static void sampled(void* context, std::size_t length) {
      static_cast<Expected*>(context)->lines +=
          "Sample of " + std::to_string(length) + " bytes read from file in.txt\n";
    }
    static void scored(void* context, std::span<const StepId> path, const ScoreTotals& totals) {
      static_cast<Expected*>(context)->lines += scored_line(path, totals);
    }
    static void resampled(void* context, std::span<const StepId>, std::size_t length) {
      static_cast<Expected*>(context)->lines +=
          "Sample of " + std::to_string(length) + " bytes taken again\n";
    }
  } expected;
  const Utf8DetectObserver observer{Expected::sampled, Expected::scored, Expected::resampled, &expected};
  detect_chain_through_utf8(reinterpret_cast<const std::uint8_t*>(garbled.data()), garbled.size(), 1,
                            &observer);
  EXPECT_EQ(run.standard_error, banner() + expected.lines + utf8_line("in.txt", {"utf8->win"}));
  EXPECT_NE(run.standard_error.find("\nTrying: utf8->win, weight: d = "), std::string::npos);
  EXPECT_NE(run.standard_error.find("\nTrying: utf8->win, utf8->alt, alt->iso, weight: d = "),
            std::string::npos);
  EXPECT_EQ(run.standard_output, "Привет! Как у вас дела?\n");
}

}  // namespace
}  // namespace ruskod
