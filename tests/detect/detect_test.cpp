// The detection stage as the command runs it: the report line, the trace, the
// composite table it builds, and the baseline it measures the candidates against.
#include "detect/detect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "detect/sample.h"
#include "reference/plain_score.h"
#include "fakes/test_streams.h"
#include "reference/reference_search.h"
#include "run/report.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::iconv_convert;

struct Stage {
  std::string trace;  // everything printed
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
  const test::TestStreams streams;
  result.detection = detect_and_report(streams.system(), name, bytes, chunk.size(), options, result.composite);
  result.trace = streams.messages();
  const Verdict verdict = result.detection.verdict;
  if (verdict == Verdict::NO_RECODING_NEEDED || verdict == Verdict::CHAIN_FOUND) {
    result.sample = extract_sample(bytes, chunk.size());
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
  const TextSample sample = *extract_sample(bytes, chunk.size());
  const SearchState against_chunk = reference_search_recodings(sample.text(), DEFAULT_DEPTH, nullptr, score_text(bytes));
  ASSERT_NE(against_chunk.best[1], END_OF_SEQUENCE);
  EXPECT_EQ(reference_search_recodings(sample.text(), DEFAULT_DEPTH).best[1], END_OF_SEQUENCE);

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

}  // namespace
}  // namespace ruskod
