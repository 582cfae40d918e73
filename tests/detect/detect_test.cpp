// The detection stage: the report line, the trace, the composite table it builds,
// and the baseline it measures the candidates against.
#include "detect/detect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/reference_search.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::iconv_convert;

struct Detection {
  std::string trace;  // everything printed
  std::optional<TextSample> sample;
  CompositeTable composite;
  std::string converted;  // the chunk converted with the composite table
};

Detection detect(const std::string& chunk, DetectOptions options, const std::string& name = "text.txt") {
  Detection result;
  SearchState state;
  reset_composite(result.composite);
  testing::internal::CaptureStderr();
  result.sample = detect_and_report(name, reinterpret_cast<const std::uint8_t*>(chunk.c_str()), chunk.size(),
                                    options, state, result.composite);
  result.trace = testing::internal::GetCapturedStderr();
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
    const Detection loud = detect(iconv_convert(MAMA, c.code_page), {}, "m.txt");
    EXPECT_EQ(loud.trace, c.report);
    EXPECT_EQ(loud.converted, expected);
    ASSERT_TRUE(loud.sample.has_value());
    // Quiet prints nothing and builds the same table.
    const Detection quiet = detect(iconv_convert(MAMA, c.code_page), {false, true, DEFAULT_DEPTH}, "m.txt");
    EXPECT_EQ(quiet.trace, "");
    EXPECT_EQ(quiet.composite.bytes, loud.composite.bytes);
  }
}

TEST(DetectAndReport, NoRussianText) {
  for (const std::string& chunk :
       {std::string(), std::string("Plain ASCII only.\n"), std::string("\0\xA0\xA1", 3)}) {
    SCOPED_TRACE(chunk);
    const Detection loud = detect(chunk, {}, "-");
    EXPECT_EQ(loud.trace, "-: no Russian text found\n");
    EXPECT_FALSE(loud.sample.has_value());
    EXPECT_TRUE(is_identity(loud.composite));
    EXPECT_EQ(detect(chunk, {false, true, DEFAULT_DEPTH}).trace, "");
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
    for (const DetectOptions& options : {DetectOptions{}, DetectOptions{true, false, DEFAULT_DEPTH}}) {
      const Detection detection = detect(c.chunk, options, "m.txt");
      EXPECT_EQ(detection.trace, c.report);
      EXPECT_FALSE(detection.sample.has_value());
      EXPECT_TRUE(is_identity(detection.composite));
    }
    EXPECT_EQ(detect(c.chunk, {false, true, DEFAULT_DEPTH}).trace, "");
  }
}

// With verbose: the sample line, the baseline's totals, one line per
// candidate, then the report line.
TEST(DetectAndReport, VerboseLineOrder) {
  const std::string chunk = iconv_convert(MAMA, "KOI8-R");
  const Detection detection = detect(chunk, {true, false, DEFAULT_DEPTH}, "m.txt");
  const std::vector<std::string> lines = lines_of(detection.trace);
  ASSERT_EQ(lines.size(), 1 + 1 + 144 + 1u);
  ASSERT_TRUE(detection.sample.has_value());
  EXPECT_EQ(detection.sample->length(), 17u);  // " Мама мыла раму " and the closing space
  EXPECT_EQ(lines[0], "Sample of 17 bytes read from file m.txt\n");
  EXPECT_EQ(lines[1], weight_line(score_totals(detection.sample->text())));
  for (std::size_t i = 2; i < 2 + 144; ++i) EXPECT_EQ(lines[i].rfind("Trying: ", 0), 0u) << lines[i];
  EXPECT_EQ(lines.back(), "m.txt: the decoding sequence seems to be: koi->alt \n");
}

// Regression: the baseline was the score of the whole chunk, while candidates
// are scored on the sample. Indentation and runs of spaces cost the chunk 50
// for every interior space, so a near-identity chain beat the untouched text
// and garbled a correct CP866 file. The baseline is now the untouched sample.
TEST(DetectAndReport, IndentedCp866TextIsLeftAlone) {
  const std::string chunk = iconv_convert(
      "Список покупок на субботу:\n"
      "    хлеб и молоко,\n"
      "    яблоки для пирога,\n"
      "    два  пакета  гречки.\n",
      "CP866");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.c_str());

  // The fault's condition holds for this text: measured against the chunk, some chain wins.
  TextSample sample = *extract_sample(bytes);
  SearchState against_chunk;
  start_search(against_chunk, score_text(bytes, false));
  reference_search_recodings(sample, 0, against_chunk, DetectOptions{});
  ASSERT_NE(against_chunk.best[1], END_OF_SEQUENCE);

  const Detection detection = detect(chunk, {true, false, DEFAULT_DEPTH}, "list.txt");
  const std::vector<std::string> lines = lines_of(detection.trace);
  EXPECT_EQ(lines.back(), "list.txt: no recoding seems to be necessary\n");
  EXPECT_EQ(lines[1], weight_line(score_totals(detection.sample->text())));
  EXPECT_NE(lines[1], weight_line(score_totals(bytes)));
  EXPECT_TRUE(is_identity(detection.composite));
  EXPECT_EQ(detection.converted, chunk);
}

}  // namespace
}  // namespace ruskod
