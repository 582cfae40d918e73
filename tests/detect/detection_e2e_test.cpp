// Detection through the real binary: files rewritten in place, the report
// lines, the verbose trace and its order, quiet runs and repeated runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "detect/sample.h"
#include "recode/recode.h"
#include "reference/plain_recode.h"
#include "reference/plain_score.h"
#include "run/report.h"
#include "support/sample_search.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::iconv_convert;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::RunResult;
using test::ScratchDir;
using test::write_file;

// The names in RecodeId order, as the trace and the report print them.
const std::vector<std::string> NAMES = {"alt->iso", "alt->koi", "alt->win", "win->iso",
                                        "win->koi", "iso->koi", "koi->iso", "koi->win",
                                        "iso->win", "win->alt", "koi->alt", "iso->alt"};

const std::string MAMA = "Мама мыла раму.\n";

// A note with indentation, runs of spaces, Ё and ё, and punctuation.
const std::string NOTE =
    "Уважаемые жильцы!\n"
    "\n"
    "В субботу, с девяти утра до трёх часов дня, во всём доме будет отключена\n"
    "холодная вода: меняют ёмкость насосной станции в подвале. Просим заранее\n"
    "набрать воду и не оставлять открытыми краны.\n"
    "\n"
    "    Если у вас есть вопросы, звоните дежурному слесарю.\n"
    "    Ключи от подвала хранятся у старшей по подъезду.\n"
    "\n"
    "Спасибо за понимание.   Ваш домовой комитет.\n";

// Converts `bytes` from one code page to another with iconv.
std::string iconv_between(const std::string& bytes, const std::string& from, const std::string& to) {
  ScratchDir dir;
  write_file(dir / "in", bytes);
  const std::string command = "iconv -f " + from + " -t " + to + " '" + (dir / "in").string() + "' > '" +
                              (dir / "out").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("iconv failed: " + command);
  return read_file(dir / "out");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs ruskod on one file holding `bytes`, rewritten in place; returns the run and the new contents.
std::pair<RunResult, std::string> run_in_place(const std::string& bytes, std::vector<std::string> options,
                                               const std::string& name = "text.txt") {
  ScratchDir dir;
  write_file(dir / name, bytes);
  options.push_back(name);
  RunResult result = run_ruskod(dir.path, options);
  return {result, read_file(dir / name)};
}

TEST(DetectionEndToEnd, OneLineInEachCodePage) {
  struct Case {
    std::string code_page;
    std::vector<std::string> chain;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", {"koi->alt"}}, {"CP1251", {"win->alt"}}, {"ISO-8859-5", {"iso->alt"}}, {"CP866", {}}};
  for (const std::string& text : {MAMA, NOTE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code_page + ": " + text.substr(0, 8));
      const auto [result, contents] = run_in_place(iconv_convert(text, c.code_page), {}, "m.txt");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.standard_error, banner() + report_line("m.txt", c.chain));
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(contents, iconv_convert(text, "CP866"));
    }
  }
}

// A Windows-1251 text that was taken for KOI8-R and converted to CP866: no
// single recoding repairs it, two do. iconv converts the Windows-1251 Ё and ё
// (box-drawing bytes in KOI8-R) by meaning, which the fixed assignments of the
// tables do not undo, so this text does without them.
TEST(DetectionEndToEnd, DoublyMisconvertedText) {
  const std::string text =
      "Дорогие коллеги, напоминаю, что доклады за квартал нужно сдать до пятницы.\n"
      "Таблицы присылайте в старом формате, новый бланк пока не подписан.\n";
  const std::string windows = iconv_convert(text, "CP1251");
  const std::string garbled = iconv_between(windows, "KOI8-R", "CP866");  // read as KOI8-R
  const std::string expected = iconv_convert(text, "CP866");
  ASSERT_NE(garbled, windows);

  const auto [repaired, contents] = run_in_place(garbled, {"-n", "2"});
  EXPECT_EQ(repaired.status, 0);
  EXPECT_EQ(repaired.standard_error, banner() + report_line("text.txt", {"alt->koi", "win->alt"}));
  EXPECT_EQ(contents, expected);

  const auto [shallow, shallow_contents] = run_in_place(garbled, {"-n", "1"});
  EXPECT_EQ(shallow.status, 0);
  EXPECT_NE(shallow_contents, expected);
}

// Every two-step chain that the tables undo exactly on the 66 letters and that
// no single recoding matches: a text spoilt by its inverse steps is repaired by
// it. The other two-step chains lose a letter on the way (the tables are not
// permutations), or act like one recoding, which is shorter and wins.
TEST(DetectionEndToEnd, EveryRepairableDoubleConversion) {
  const std::string letters =
      iconv_convert("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя", "CP866");
  auto recoded = [](std::string text, std::initializer_list<RecodeId> steps) {
    for (RecodeId r : steps) recode_in_place(reinterpret_cast<std::uint8_t*>(text.data()), recode_table(r));
    return text;
  };
  const std::string expected = iconv_convert(NOTE, "CP866");
  int repairable = 0;
  for (RecodeId first = 0; first < RECODE_COUNT; ++first) {
    for (RecodeId second = 0; second < RECODE_COUNT; ++second) {
      if (second == inverse_recoding(first)) continue;
      const std::string spoilt_letters =
          recoded(letters, {inverse_recoding(second), inverse_recoding(first)});
      if (recoded(spoilt_letters, {first, second}) != letters) continue;
      bool single = spoilt_letters == letters;
      for (RecodeId r = 0; r < RECODE_COUNT; ++r) single = single || recoded(spoilt_letters, {r}) == letters;
      if (single) continue;
      ++repairable;
      SCOPED_TRACE(NAMES[first] + " " + NAMES[second]);
      const auto [result, contents] =
          run_in_place(recoded(expected, {inverse_recoding(second), inverse_recoding(first)}), {});
      EXPECT_EQ(result.standard_error, banner() + report_line("text.txt", {NAMES[first], NAMES[second]}));
      EXPECT_EQ(contents, expected);
    }
  }
  EXPECT_EQ(repairable, 8);
}

// With -v: the sample line, the baseline's weight line, one "Trying:" line per
// candidate in depth-first order with no immediate inverse, then the report.
TEST(DetectionEndToEnd, VerboseTrace) {
  const std::string chunk = iconv_convert(NOTE, "KOI8-R");
  const std::optional<TextSample> sample =
      test::extract_sample(reinterpret_cast<const std::uint8_t*>(chunk.c_str()), chunk.size());
  ASSERT_TRUE(sample.has_value());
  std::string baseline = weight_line(score_totals(sample->text()));
  baseline.pop_back();

  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> chains;  // the names of each candidate, as traced
  };
  std::vector<std::string> singles, pairs;
  for (int a = 0; a < 12; ++a) {
    singles.push_back(NAMES[a] + ", ");
    pairs.push_back(NAMES[a] + ", ");
    for (int b = 0; b < 12; ++b) {
      if (b != 11 - a) pairs.push_back(NAMES[a] + ", " + NAMES[b] + ", ");
    }
  }
  const std::vector<Case> cases = {{{"-n", "1", "-v"}, singles}, {{"-v"}, pairs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    const auto [result, contents] = run_in_place(chunk, c.options, "note.txt");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(contents, iconv_convert(NOTE, "CP866"));
    const std::vector<std::string> lines = lines_of(result.standard_error);
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + c.chains.size() + 1);
    EXPECT_EQ(lines[0] + "\n", banner());
    EXPECT_EQ(lines[1], "Sample of " + std::to_string(sample->length()) + " bytes read from file note.txt");
    // The baseline is the untouched sample, not the whole chunk.
    EXPECT_EQ(lines[2], baseline);
    for (std::size_t i = 0; i < c.chains.size(); ++i) {
      const std::string& line = lines[3 + i];
      const std::string prefix = "Trying: " + c.chains[i] + "weight: d = ";
      ASSERT_EQ(line.substr(0, prefix.size()), prefix) << "candidate " << i;
      ASSERT_NE(line.find("; s = "), std::string::npos);
      ASSERT_NE(line.find("; w = "), std::string::npos);
    }
    EXPECT_EQ(lines.back() + "\n", report_line("note.txt", {"koi->alt"}));
  }
}

TEST(DetectionEndToEnd, QuietConvertsTheSameWithoutAReport) {
  const std::string chunk = iconv_convert(NOTE, "ISO-8859-5");
  const auto [loud, loud_contents] = run_in_place(chunk, {});
  const auto [quiet, quiet_contents] = run_in_place(chunk, {"-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.standard_error, banner());
  EXPECT_EQ(quiet_contents, loud_contents);
  EXPECT_EQ(quiet_contents, iconv_convert(NOTE, "CP866"));
}

// Regression: with the whole chunk as the baseline, indentation and runs of
// spaces let a near-identity chain win, so a correct CP866 file was garbled,
// and a file just converted correctly was garbled on the next run.
TEST(DetectionEndToEnd, CorrectFilesStayCorrectOnEveryRun) {
  const std::string text =
      "Список покупок на субботу:\n"
      "    хлеб и молоко,\n"
      "    яблоки для пирога,\n"
      "    два  пакета  гречки.\n";
  const std::string expected = iconv_convert(text, "CP866");
  ScratchDir dir;
  write_file(dir / "list.txt", expected);
  write_file(dir / "koi.txt", iconv_convert(text, "KOI8-R"));

  const RunResult first = run_ruskod(dir.path, {"list.txt", "koi.txt"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.standard_error,
            banner() + report_line("list.txt", {}) + report_line("koi.txt", {"koi->alt"}));
  EXPECT_EQ(read_file(dir / "list.txt"), expected);
  EXPECT_EQ(read_file(dir / "koi.txt"), expected);

  const RunResult second = run_ruskod(dir.path, {"koi.txt"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.standard_error, banner() + report_line("koi.txt", {}));
  EXPECT_EQ(read_file(dir / "koi.txt"), expected);
}

TEST(DetectionEndToEnd, StandardInputGivesTheSameBytesAsAFile) {
  const std::string chunk = iconv_convert(NOTE, "CP1251");
  const auto [from_file, contents] = run_in_place(chunk, {});
  ScratchDir dir;
  const RunResult from_stdin = run_ruskod(dir.path, {"-"}, chunk);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.standard_error, banner() + report_line("-", {"win->alt"}));
  EXPECT_EQ(from_stdin.standard_output, contents);
}

}  // namespace
}  // namespace ruskod
