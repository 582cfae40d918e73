// The public library: same chains as the command's detection stage, and its table and conversion.
#include "ruskod/ruskod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "fakes/test_streams.h"
#include "recode/recode.h"
#include "run/report.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

// Runs the library's C-style calls beside the command's own detection code and expects the same
// answers from both. A text goes through ruskod_detect_chain, which fills a chain;
// ruskod_build_table turns the chain into a table; ruskod_convert_buffer applies the table in
// place, so the three are called in that order. The command's side takes the same text through
// detect_and_report and recode_buffer, and iconv judges the converted letters separately. The
// remaining tests cover silence on the standard streams, distinct result values, refused arguments
// and the mapping between names and ids.
static_assert(RUSKOD_DETECT_LIMIT == CHUNK_SIZE, "the library looks at as much as the command's first chunk");

// UTF-8 in the source. It holds only Cyrillic letters and ASCII, so iconv can write it in each of
// the single-byte code pages used below, one byte a character.
const std::string SENTENCE =
    "Вчера мы ходили в лес за грибами, и это было очень весело. Привет всем, кто читает эти строки!\n";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> recoded(std::vector<std::uint8_t> text, RecodeId id) {
  // recode_in_place is given no length and finds the end by the NUL, so one is added for the call
  // and taken off again. The text itself must therefore hold no NUL, or the bytes after it would
  // stay as they were.
  text.push_back(0);
  recode_in_place(text.data(), recode_table(id));
  text.pop_back();
  return text;
}

// What the command decides for a file holding `text`: detect_and_report on its
// first chunk, after the composite table has been reset.
struct CommandAnswer {
  std::vector<int> steps;
  std::string names;
  CompositeTable composite;
};

CommandAnswer answer_of_command(const std::vector<std::uint8_t>& text, int depth) {
  // The cut is made here because the command's detection gets one chunk, while the library is
  // handed the whole text and has to stop at the limit by itself.
  const std::vector<std::uint8_t> chunk(text.begin(), text.begin() + std::min(text.size(), CHUNK_SIZE));
  RunOptions options;
  options.quiet = true;
  options.max_depth = depth;
  CommandAnswer answer;
  reset_composite(answer.composite);
  const test::TestStreams streams;
  const Detection detection =
      detect_and_report(streams.system(), "text", chunk.data(), chunk.size(), options, answer.composite);
  for (const RecodeId id : chain_steps(detection)) {
    if (!answer.names.empty()) answer.names += ' ';
    answer.names += recode_name(id);
    answer.steps.push_back(id);
  }
  return answer;
}

TEST(Library, AgreesWithTheDetectionStage) {
  const std::vector<std::uint8_t> koi = bytes_of(test::iconv_convert(SENTENCE, "KOI8-R"));
  const std::vector<std::uint8_t> cp866 = bytes_of(test::iconv_convert(SENTENCE, "CP866"));
  // Exactly CHUNK_SIZE ASCII bytes, so the first Russian byte is the first one past the limit.
  std::vector<std::uint8_t> after_ascii(CHUNK_SIZE, 'a');
  after_ascii.insert(after_ascii.end(), koi.begin(), koi.end());
  // Only ASCII stands before this NUL, so the expected result is no Russian text; in `binary`
  // below, Russian stands on both sides of the NUL and the result is binary data.
  std::vector<std::uint8_t> after_nul = bytes_of("abc");
  after_nul.push_back(0);
  after_nul.insert(after_nul.end(), koi.begin(), koi.end());
  std::vector<std::uint8_t> binary = koi;
  binary.push_back(0);
  binary.insert(binary.end(), koi.begin(), koi.end());
  std::vector<std::uint8_t> padded = koi;
  padded.resize(CHUNK_SIZE, 0);
  // Text follows the NULs here too, but it starts at offset CHUNK_SIZE, where detection no longer
  // looks, so the chain is still found.
  std::vector<std::uint8_t> binary_after_the_first_chunk = padded;
  binary_after_the_first_chunk.insert(binary_after_the_first_chunk.end(), koi.begin(), koi.end());
  // The first RUSKOD_DETECT_LIMIT bytes end inside a character.
  std::vector<std::uint8_t> utf8_split = bytes_of("\xD0\x9F" + std::string(CHUNK_SIZE - 3, 'a') + SENTENCE);
  std::vector<std::uint8_t> utf8_after_ascii = after_ascii;
  // Drops the KOI8-R tail copied from after_ascii and leaves the ASCII filler alone.
  utf8_after_ascii.resize(CHUNK_SIZE);
  utf8_after_ascii.insert(utf8_after_ascii.end(), SENTENCE.begin(), SENTENCE.end());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    int depth;
    RuskodResult result;
  };
  // In the UTF-8 text cut at the limit, the first letter takes 2 bytes and the filler CHUNK_SIZE -
  // 3, so the last byte inside the limit is the first half of the two-byte letter that opens
  // SENTENCE. With depth 1 the two-step text has no chain within reach, and the answer is that no
  // recoding is needed.
  const std::vector<Case> cases = {
      {"KOI8-R", koi, 2, RUSKOD_CHAIN_FOUND},
      {"Windows-1251", bytes_of(test::iconv_convert(SENTENCE, "CP1251")), 2, RUSKOD_CHAIN_FOUND},
      {"ISO-8859-5", bytes_of(test::iconv_convert(SENTENCE, "ISO-8859-5")), 2, RUSKOD_CHAIN_FOUND},
      {"CP866", cp866, 2, RUSKOD_NO_RECODING_NEEDED},
      // KOI8-R taken for Windows-1251 and converted to CP866: two steps to undo.
      {"KOI8-R through win->alt", recoded(koi, 9), 2, RUSKOD_CHAIN_FOUND},
      {"KOI8-R through win->alt, depth 1", recoded(koi, 9), 1, RUSKOD_NO_RECODING_NEEDED},
      {"KOI8-R through win->alt twice, depth 3", recoded(recoded(koi, 9), 9), 3, RUSKOD_CHAIN_FOUND},
      {"ASCII", bytes_of("Nothing but ASCII here.\n"), 2, RUSKOD_NO_RUSSIAN_TEXT},
      {"empty", {}, 2, RUSKOD_NO_RUSSIAN_TEXT},
      {"Russian after a NUL", after_nul, 2, RUSKOD_NO_RUSSIAN_TEXT},
      {"Russian after the first chunk", after_ascii, 2, RUSKOD_NO_RUSSIAN_TEXT},
      {"UTF-8", bytes_of(SENTENCE), 2, RUSKOD_UTF8_TEXT},
      {"UTF-8 cut inside a character at the limit", utf8_split, 2, RUSKOD_UTF8_TEXT},
      {"UTF-8 after the first chunk", utf8_after_ascii, 2, RUSKOD_NO_RUSSIAN_TEXT},
      {"KOI8-R, a NUL, KOI8-R", binary, 2, RUSKOD_BINARY_DATA},
      {"KOI8-R and NUL padding", padded, 2, RUSKOD_CHAIN_FOUND},
      {"KOI8-R and NUL padding, KOI8-R after the first chunk", binary_after_the_first_chunk, 2,
       RUSKOD_CHAIN_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandAnswer expected = answer_of_command(c.text, c.depth);
    // Left uninitialised on purpose of the checks below: steps, length and names are read whatever
    // the result, so the call has to fill them even when it finds no chain.
    RuskodChain chain;
    EXPECT_EQ(ruskod_detect_chain(c.text.data(), c.text.size(), c.depth, &chain), c.result);
    EXPECT_EQ(std::vector<int>(chain.steps, chain.steps + chain.length), expected.steps);
    EXPECT_EQ(std::string(chain.names), expected.names);

    RuskodTable table;
    // A table is built for every case, including those without a found chain. The assertion stops
    // the test before an unfilled table is compared or applied.
    ASSERT_EQ(ruskod_build_table(&chain, &table), RUSKOD_OK);
    EXPECT_EQ(0, std::memcmp(table.bytes, expected.composite.bytes.data(), sizeof table.bytes));
    // The whole text is converted, not just the part detection looked at, so bytes past the limit
    // and after a NUL are compared as well.
    std::vector<std::uint8_t> converted = c.text;
    std::vector<std::uint8_t> by_command = c.text;
    ruskod_convert_buffer(converted.data(), converted.size(), &table);
    recode_buffer(by_command.data(), by_command.size(), expected.composite);
    EXPECT_EQ(converted, by_command);
  }
}

TEST(Library, ConvertsToWhatIconvGives) {
  // iconv is the independent judge of the letters the chain has to produce.
  const std::vector<std::uint8_t> cp866 = bytes_of(test::iconv_convert(SENTENCE, "CP866"));
  for (const char* code_page : {"KOI8-R", "CP1251", "ISO-8859-5"}) {
    SCOPED_TRACE(code_page);
    std::vector<std::uint8_t> text = bytes_of(test::iconv_convert(SENTENCE, code_page));
    RuskodChain chain;
    RuskodTable table;
    ASSERT_EQ(ruskod_detect_chain(text.data(), text.size(), RUSKOD_DEFAULT_DEPTH, &chain), RUSKOD_CHAIN_FOUND);
    ASSERT_EQ(ruskod_build_table(&chain, &table), RUSKOD_OK);
    ruskod_convert_buffer(text.data(), text.size(), &table);
    EXPECT_EQ(text, cp866);
  }
}

TEST(Library, PrintsNothing) {
  const std::vector<std::uint8_t> koi = bytes_of(test::iconv_convert(SENTENCE, "KOI8-R"));
  RuskodChain chain;
  // Both captures must be running before the call, since output written earlier would escape them.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ruskod_detect_chain(koi.data(), koi.size(), 3, &chain);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Each result is told apart from every other one by its value.
TEST(Library, ResultsHaveDistinctValues) {
  // The set drops repeated values, so two results sharing a value would make it smaller than the
  // list. A new result is covered only once it is added here.
  const std::vector<int> results = {
      RUSKOD_OK, RUSKOD_CHAIN_FOUND, RUSKOD_NO_RECODING_NEEDED, RUSKOD_NO_RUSSIAN_TEXT, RUSKOD_BINARY_DATA,
      RUSKOD_UTF8_TEXT, RUSKOD_INVALID_ARGUMENT, RUSKOD_OUT_OF_MEMORY, RUSKOD_INTERNAL_ERROR};
  EXPECT_EQ(std::set<int>(results.begin(), results.end()).size(), results.size());
}

TEST(Library, RefusesBadArguments) {
  const unsigned char text[] = "\xC1\xC2\xD7";
  RuskodChain chain;
  RuskodTable table;
  // Each call has a single bad argument, so no other fault can explain the refusal. Depths 0 and
  // RUSKOD_MAX_DEPTH + 1 lie just outside the accepted range.
  EXPECT_EQ(ruskod_detect_chain(text, 3, 0, &chain), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(text, 3, RUSKOD_MAX_DEPTH + 1, &chain), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(text, 3, 2, nullptr), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(nullptr, 3, 2, &chain), RUSKOD_INVALID_ARGUMENT);
  // The chain was never initialised, so this zero has to come from the refused calls: a caller who
  // ignores the result finds an empty chain.
  EXPECT_EQ(chain.length, 0);

  struct Case {
    const char* name;
    int length;
    int step;
  };
  // The last two cases use step 0, a valid id, so they can be refused only for their length.
  for (const Case& c : {Case{"step 12", 1, 12}, Case{"step -1", 1, -1}, Case{"too long", RUSKOD_MAX_DEPTH + 1, 0},
                        Case{"negative length", -1, 0}}) {
    SCOPED_TRACE(c.name);
    RuskodChain bad{};
    bad.length = c.length;
    bad.steps[0] = c.step;
    EXPECT_EQ(ruskod_build_table(&bad, &table), RUSKOD_INVALID_ARGUMENT);
  }
}

TEST(Library, NamesAndIdsMatch) {
  // The round trip also shows that names are unique: if two ids shared one, at least one of them
  // would not come back.
  for (int id = 0; id < RECODE_COUNT; ++id) {
    SCOPED_TRACE(id);
    ASSERT_NE(ruskod_recoding_name(id), nullptr);
    EXPECT_EQ(ruskod_recoding_id(ruskod_recoding_name(id)), id);
  }
  // The first id past the end has no name. An unknown or null name gives -1, which cannot be
  // mistaken for an id because ids start at 0.
  EXPECT_EQ(ruskod_recoding_name(RECODE_COUNT), nullptr);
  EXPECT_EQ(ruskod_recoding_id("koi->utf"), -1);
  EXPECT_EQ(ruskod_recoding_id(nullptr), -1);
}

}  // namespace
}  // namespace ruskod
