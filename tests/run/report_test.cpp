// Detection as the command reports it: the report line, the trace, the composite table it
// builds, and the baseline it measures the candidates against; and the progress line of a long
// search on a terminal: drawn only when the search is expected to take more than a second, erased
// before the report line, and never without a terminal or with -q.
#include "run/report.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/sample.h"
#include "fakes/faulty_system.h"
#include "reference/plain_score.h"
#include "reference/reference_search.h"
#include "run/run.h"
#include "support/argument_vector.h"
#include "support/russian_text.h"
#include "support/sample_search.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::FakeTerminal;
using test::FaultySystem;
using test::iconv_convert;
using test::read_file;
using test::report_line;
using test::ScratchDir;
using test::write_file;

struct Stage {
  std::string trace;                 // everything printed
  std::optional<TextSample> sample;  // the sample the stage searched, or none
  Detection detection;
  CompositeTable composite;
  std::string converted;  // the chunk converted with the composite table
};

RunOptions options_of(bool verbose, bool quiet) {
  RunOptions options;
  options.verbose = verbose;
  options.quiet = quiet;
  return options;
}

const RunOptions PLAIN = options_of(false, false);
const RunOptions QUIET = options_of(false, true);
const RunOptions VERBOSE = options_of(true, false);

Stage detect(const std::string& chunk, const RunOptions& options, const std::string& name = "text.txt") {
  Stage result;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.c_str());
  reset_composite(result.composite);
  const test::FaultySystem streams;
  result.detection =
      detect_and_report(streams.system(), name, bytes, chunk.size(), options, result.composite);
  result.trace = streams.messages();
  const Verdict verdict = result.detection.verdict;
  if (verdict == Verdict::NO_RECODING_NEEDED || verdict == Verdict::CHAIN_FOUND) {
    result.sample = test::extract_sample(bytes, chunk.size());
  }
  result.converted = chunk;
  recode_buffer(reinterpret_cast<std::uint8_t*>(result.converted.data()), result.converted.size(),
                result.composite);
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

bool is_identity(const CompositeTable& composite) {
  for (int k = 0; k < 128; ++k) {
    if (composite.bytes[k] != 0x80 + k) return false;
  }
  return true;
}

const std::string MAMA = "Мама мыла раму.\n";

TEST(DetectAndReport, ReportsTheChainAndComposesIt) {
  struct Case {
    std::string code_page;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", "m.txt: the decoding sequence seems to be: koi->alt \n"},
      {"CP1251", "m.txt: the decoding sequence seems to be: win->alt \n"},
      {"ISO-8859-5", "m.txt: the decoding sequence seems to be: iso->alt \n"},
      {"CP866", "m.txt: no recoding seems to be necessary\n"},
  };
  const std::string expected = iconv_convert(MAMA, "CP866");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    const Stage loud = detect(iconv_convert(MAMA, c.code_page), PLAIN, "m.txt");
    EXPECT_EQ(loud.trace, c.report);
    EXPECT_EQ(loud.converted, expected);
    ASSERT_TRUE(loud.sample.has_value());
    // Quiet prints nothing and builds the same table.
    const Stage quiet = detect(iconv_convert(MAMA, c.code_page), QUIET, "m.txt");
    EXPECT_EQ(quiet.trace, "");
    EXPECT_EQ(quiet.composite.bytes, loud.composite.bytes);
  }
}

TEST(DetectAndReport, NoRussianText) {
  for (const std::string& chunk :
       {std::string(), std::string("Plain ASCII only.\n"), std::string("\0\xA0\xA1", 3)}) {
    SCOPED_TRACE(chunk);
    const Stage loud = detect(chunk, PLAIN, "-");
    EXPECT_EQ(loud.trace, "-: no Russian text found\n");
    EXPECT_FALSE(loud.sample.has_value());
    EXPECT_TRUE(is_identity(loud.composite));
    EXPECT_EQ(detect(chunk, QUIET).trace, "");
  }
}

// Binary data and UTF-8 text get their line and nothing else, even with
// verbose; no sample is returned and the table stays the identity.
TEST(DetectAndReport, LeavesBinaryDataAndUtf8TextAlone) {
  using namespace std::string_literals;
  const std::string koi = iconv_convert(MAMA, "KOI8-R");
  struct Case {
    std::string chunk;
    std::string report;
  };
  for (const Case& c : {Case{MAMA, "m.txt: UTF-8 text, left unchanged\n"},
                        Case{MAMA + "\0\0"s, "m.txt: UTF-8 text, left unchanged\n"},
                        Case{koi + '\0' + koi, "m.txt: binary data, left unchanged\n"}}) {
    SCOPED_TRACE(c.report);
    for (const RunOptions* options : {&PLAIN, &VERBOSE}) {
      const Stage detection = detect(c.chunk, *options, "m.txt");
      EXPECT_EQ(detection.trace, c.report);
      EXPECT_FALSE(detection.sample.has_value());
      EXPECT_TRUE(is_identity(detection.composite));
    }
    EXPECT_EQ(detect(c.chunk, QUIET).trace, "");
  }
}

// With verbose: the sample line, the baseline's totals, one line per
// candidate, then the report line.
TEST(DetectAndReport, VerboseLineOrder) {
  const std::string chunk = iconv_convert(MAMA, "KOI8-R");
  const Stage detection = detect(chunk, VERBOSE, "m.txt");
  const std::vector<std::string> lines = lines_of(detection.trace);
  ASSERT_EQ(lines.size(), 1 + 1 + 144 + 1u);
  ASSERT_TRUE(detection.sample.has_value());
  EXPECT_EQ(detection.sample->length(), 17u);  // " Мама мыла раму " and the closing space
  EXPECT_EQ(detection.detection.sample_length, 17u);
  EXPECT_EQ(lines[0], "Sample of 17 bytes read from file m.txt\n");
  EXPECT_EQ(lines[1], weight_line(score_totals(detection.sample->text())));
  for (std::size_t i = 2; i < 2 + 144; ++i) EXPECT_EQ(lines[i].rfind("Trying: ", 0), 0u) << lines[i];
  EXPECT_EQ(lines.back(), "m.txt: the decoding sequence seems to be: koi->alt \n");
}

// Regression: the baseline was the score of the whole chunk, while candidates
// are scored on the sample. Indentation and runs of spaces cost the chunk 50
// for every interior space, so a near-identity chain beat the untouched text
// and garbled a correct CP866 file. The baseline is now the untouched sample.
// Since the guard, a text that reads as CP866 is not even searched, so the
// baseline's line is checked on the same text in KOI8-R, which is.
TEST(DetectAndReport, IndentedCp866TextIsLeftAlone) {
  const std::string text =
      "Список покупок на субботу:\n"
      "    хлеб и молоко,\n"
      "    яблоки для пирога,\n"
      "    два  пакета  гречки.\n";
  const std::string chunk = iconv_convert(text, "CP866");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.c_str());

  // The fault's condition holds for this text: measured against the chunk, some chain wins;
  // measured against its own sample, none does.
  const TextSample sample = *test::extract_sample(bytes, chunk.size());
  const SearchState against_chunk =
      reference_search_recodings(sample.text(), DEFAULT_DEPTH, nullptr, score_text(bytes));
  ASSERT_FALSE(sequence_steps(against_chunk.best).empty());
  EXPECT_TRUE(sequence_steps(reference_search_recodings(sample.text(), DEFAULT_DEPTH).best).empty());

  const Stage detection = detect(chunk, VERBOSE, "list.txt");
  EXPECT_EQ(detection.trace, "list.txt: no recoding seems to be necessary\n");
  EXPECT_TRUE(is_identity(detection.composite));
  EXPECT_EQ(detection.converted, chunk);

  const std::string koi = iconv_convert(text, "KOI8-R");
  const auto* koi_bytes = reinterpret_cast<const std::uint8_t*>(koi.c_str());
  const Stage searched = detect(koi, VERBOSE, "list.txt");
  const std::vector<std::string> lines = lines_of(searched.trace);
  ASSERT_GT(lines.size(), 2U);
  EXPECT_EQ(lines[1], weight_line(score_totals(searched.sample->text())));
  EXPECT_NE(lines[1], weight_line(score_totals(koi_bytes)));
  EXPECT_EQ(lines.back(), "list.txt: the decoding sequence seems to be: koi->alt \n");
  EXPECT_EQ(searched.converted, chunk);
}

constexpr std::uint64_t MILLISECOND = 1'000'000;
const std::string ERASE = "\r\033[K";

// Runs the program on `arguments` with standard error pretending to be as `terminal` says, and
// returns what it printed.
std::string messages_of(const std::vector<std::string>& arguments, FakeTerminal terminal) {
  const FaultySystem streams({}, terminal);
  EXPECT_EQ(run_program(test::ArgumentVector(arguments), streams.system()), 0);
  return streams.messages();
}

// The progress lines between the banner and the erasure: each drawn over the one before, the
// share of chains tried growing.
std::vector<std::string> progress_lines(const std::string& drawn) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < drawn.size();) {
    EXPECT_EQ(drawn.compare(at, 1, "\r"), 0) << "a line starts at the left: " << drawn.substr(at);
    const std::size_t end = drawn.find("\033[K", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line is not cleared to its end: " << drawn.substr(at);
      break;
    }
    lines.push_back(drawn.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return lines;
}

// A clock that moves on 100 ms between two looks makes a search at depth 6 look like taking some
// 3 s: 32 calls of progress, 65536 candidates apart, for 2125872 candidates. The line is drawn at
// the first, and then every 250 ms: at every third call.
TEST(Progress, LongSearchOnATerminalShowsALineAndErasesIt) {
  ScratchDir dir;
  const std::string name = (dir / "a.txt").string();
  write_file(name, test::russian_text(3000).koi8);
  const std::string err = messages_of({"-n", "6", name}, {true, 100 * MILLISECOND});
  const std::string report = report_line(name, {"koi->alt"});
  ASSERT_TRUE(err.starts_with(banner())) << err;
  ASSERT_TRUE(err.ends_with(ERASE + report)) << err;
  const std::vector<std::string> lines = progress_lines(
      err.substr(banner().size(), err.size() - banner().size() - ERASE.size() - report.size()));
  ASSERT_EQ(lines.size(), 11u);
  // 65536 of 2125872 chains in 0.1 s: 3%, and 0.1 s x (2125872 - 65536) / 65536 left.
  EXPECT_EQ(lines.front(), "ruskod: " + name + ": depth 6, 3% of the chains tried, about 3 s left");
  // The 31st call: 31 x 65536 chains, 3.1 s gone.
  EXPECT_EQ(lines.back(), "ruskod: " + name + ": depth 6, 95% of the chains tried, about 0 s left");
  int last_share = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string prefix = "ruskod: " + name + ": depth 6, ";
    ASSERT_TRUE(line.starts_with(prefix));
    const int share = std::stoi(line.substr(prefix.size()));
    EXPECT_GE(share, last_share);
    last_share = share;
  }
  // The file is converted as without the line.
  EXPECT_EQ(read_file(name), test::russian_text(3000).cp866);
}

// Everything else prints exactly what it prints without a terminal: a search expected to end
// within a second, one too short to be told of progress at all, -q, -v, and no terminal; each
// with two files, so that each file has its own say.
TEST(Progress, NoLineWhereNoneIsAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    FakeTerminal terminal;
  };
  const std::vector<Case> cases = {
      {"a quick clock", {"-n", "6"}, {true, 1000}},
      {"the default depth", {}, {true, 100 * MILLISECOND}},
      {"quiet", {"-q", "-n", "6"}, {true, 100 * MILLISECOND}},
      {"verbose", {"-v", "-n", "2"}, {true, 100 * MILLISECOND}},
      {"no terminal", {"-n", "6"}, {false, 100 * MILLISECOND}},
  };
  const test::RussianText text = test::russian_text(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> arguments = c.options;
    for (const char* file : {"a.txt", "b.txt"}) {
      write_file(dir / file, text.koi8);
      arguments.push_back((dir / file).string());
    }
    const std::string on_terminal = messages_of(arguments, c.terminal);
    for (const char* file : {"a.txt", "b.txt"}) write_file(dir / file, text.koi8);
    // On a terminal a run of several files now ends with its summary line, unless -q.
    const bool summary = c.terminal.error_is_terminal && (c.options.empty() || c.options.front() != "-q");
    EXPECT_EQ(on_terminal,
              messages_of(arguments, {false, c.terminal.tick}) +
                  (summary ? "ruskod: 2 files: 2 converted, 0 needing no recoding, 0 UTF-8 text, "
                             "0 binary data, 0 with no Russian text\n"
                           : ""));
    EXPECT_EQ(on_terminal.find('\r'), std::string::npos);
    EXPECT_EQ(read_file(dir / "a.txt"), text.cp866);
  }
}

// A run of several files that has taken more than a second shows, while each file is
// examined, a line with its count, erased before the file's report line; the run ends with its
// summary. The clock moves on 600 ms a look: the run began at 0.6 s, the first file at 1.2 s,
// the second at 1.8 s.
TEST(Progress, SlowRunOfSeveralFilesShowsTheirCount) {
  ScratchDir dir;
  std::vector<std::string> names;
  std::string expected = banner();
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    names.push_back((dir / file).string());
    write_file(names.back(), test::russian_text(3000).koi8);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) expected += "\rruskod: [" + std::to_string(i + 1) + "/3] " + names[i] + "\033[K" + ERASE;
    expected += report_line(names[i], {"koi->alt"});
  }
  expected +=
      "ruskod: 3 files: 3 converted, 0 needing no recoding, 0 UTF-8 text, 0 binary data, 0 with no Russian "
      "text\n";
  EXPECT_EQ(messages_of(names, {true, 600 * MILLISECOND}), expected);
}

}  // namespace
}  // namespace ruskod
