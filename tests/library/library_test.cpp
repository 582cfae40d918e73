// The public library: same chains as the command's detection stage, its table
// and conversion, its results and version, and its calls from many threads and
// on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "detect/detect.h"
#include "fakes/faulty_system.h"
#include "recode/recode.h"
#include "reference/plain_recode.h"
#include "run/report.h"
#include "ruskod/ruskod.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

// Puts the library's calls beside the command's detection code and beside iconv.
// answer_of_command() gives the steps, names and composite table the command arrives at; the
// library has to reach the same through detection, then the table built from the chain, then the
// conversion. If the two limits compared here drifted apart, the two sides would be judging
// different stretches of a text. Other tests cover refused arguments, names, silence and version,
// while detect() packs an answer into a comparable value for the runs on several threads and on a
// small stack. Memory shortage is tried in a forked child.
static_assert(RUSKOD_DETECT_LIMIT == CHUNK_SIZE, "the library looks at as much as the command's first chunk");

const std::string SENTENCE =
    "Вчера мы ходили в лес за грибами, и это было очень весело. Привет всем, кто читает эти строки!\n";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// recode_in_place is given no length, so a NUL is put behind the text as its end and taken off
// again afterwards. The text itself should hold no NUL.
std::vector<std::uint8_t> recoded(std::vector<std::uint8_t> text, RecodeId id) {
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
  // Filled by detect_and_report through the reference it is given; compared later with the table
  // the library builds.
  CompositeTable composite;
};

CommandAnswer answer_of_command(const std::vector<std::uint8_t>& text, int depth) {
  const std::vector<std::uint8_t> chunk(text.begin(), text.begin() + std::min(text.size(), CHUNK_SIZE));
  RunOptions options;
  options.quiet = true;
  options.max_depth = depth;
  CommandAnswer answer;
  reset_composite(answer.composite);
  const test::FaultySystem streams;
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
  // The filler takes up the whole first chunk, so the Russian text starts at the first byte that
  // is not looked at.
  std::vector<std::uint8_t> after_ascii(CHUNK_SIZE, 'a');
  after_ascii.insert(after_ascii.end(), koi.begin(), koi.end());
  // Only plain ASCII stands before the NUL here, so the answer is "no Russian text"; in `binary`
  // below, Russian stands on both sides and the answer is "binary data".
  std::vector<std::uint8_t> after_nul = bytes_of("abc");
  after_nul.push_back(0);
  after_nul.insert(after_nul.end(), koi.begin(), koi.end());
  std::vector<std::uint8_t> binary = koi;
  binary.push_back(0);
  binary.insert(binary.end(), koi.begin(), koi.end());
  std::vector<std::uint8_t> padded = koi;
  padded.resize(CHUNK_SIZE, 0);
  // The KOI8-R text starts right behind a full chunk of text and padding. Within the limit the
  // bytes equal `padded`, so the result has to be the same, not binary data.
  std::vector<std::uint8_t> binary_after_the_first_chunk = padded;
  binary_after_the_first_chunk.insert(binary_after_the_first_chunk.end(), koi.begin(), koi.end());
  // The first RUSKOD_DETECT_LIMIT bytes end inside a character.
  std::vector<std::uint8_t> utf8_split = bytes_of("\xD0\x9F" + std::string(CHUNK_SIZE - 3, 'a') + SENTENCE);
  std::vector<std::uint8_t> utf8_after_ascii = after_ascii;
  // Drops the KOI8-R tail and leaves just the ASCII chunk, to which UTF-8 text is then added.
  utf8_after_ascii.resize(CHUNK_SIZE);
  utf8_after_ascii.insert(utf8_after_ascii.end(), SENTENCE.begin(), SENTENCE.end());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    // Part of the case, since the same bytes can get another result: one text below has a chain at
    // depth 2 and none at depth 1.
    int depth;
    RuskodResult result;
  };
  // In utf8_split two bytes and CHUNK_SIZE - 3 letters come before the sentence, CHUNK_SIZE - 1 in
  // all. The limit thus falls after the first byte of the two-byte letter that opens the sentence,
  // and this half letter must not spoil the UTF-8 verdict.
  const std::vector<Case> cases = {
      {"KOI8-R", koi, 2, RUSKOD_CHAIN_FOUND},
      {"Windows-1251", bytes_of(test::iconv_convert(SENTENCE, "CP1251")), 2, RUSKOD_CHAIN_FOUND},
      {"ISO-8859-5", bytes_of(test::iconv_convert(SENTENCE, "ISO-8859-5")), 2, RUSKOD_CHAIN_FOUND},
      {"CP866", cp866, 2, RUSKOD_NO_RECODING_NEEDED},
      // KOI8-R taken for Windows-1251 and converted to CP866: two steps to undo.
      {"KOI8-R through win->alt", recoded(koi, 9), 2, RUSKOD_CHAIN_FOUND},
      {"KOI8-R through win->alt, depth 1", recoded(koi, 9), 1, RUSKOD_NO_RECODING_NEEDED},
      // Twice through win->alt loses letters no chain brings back (д, б come out as ╕, Х): the best
      // chain's text does not read as Russian, so it is left as it is.
      {"KOI8-R through win->alt twice, depth 3", recoded(recoded(koi, 9), 9), 3, RUSKOD_NO_RECODING_NEEDED},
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
    RuskodChain chain;
    EXPECT_EQ(ruskod_detect_chain(c.text.data(), c.text.size(), c.depth, &chain), c.result);
    // Checked for all results, not just for a chain found: otherwise the command's steps are empty
    // and the library's length has to be 0.
    EXPECT_EQ(std::vector<int>(chain.steps, chain.steps + chain.length), expected.steps);
    EXPECT_EQ(std::string(chain.names), expected.names);

    RuskodTable table;
    // An empty chain is valid too and has to give the same table the command ends with.
    ASSERT_EQ(ruskod_build_table(&chain, &table), RUSKOD_OK);
    EXPECT_EQ(0, std::memcmp(table.bytes, expected.composite.bytes.data(), sizeof table.bytes));
    // The conversion runs over the whole text, including what lies behind the first chunk,
    // although detection looked no further than that chunk.
    std::vector<std::uint8_t> converted = c.text;
    std::vector<std::uint8_t> by_command = c.text;
    EXPECT_EQ(ruskod_convert_buffer(converted.data(), converted.size(), &table), RUSKOD_OK);
    recode_buffer(by_command.data(), by_command.size(), expected.composite);
    EXPECT_EQ(converted, by_command);
  }
}

TEST(Library, ConvertsToWhatIconvGives) {
  // iconv is the independent judge of the letters the chain has to produce.
  const std::vector<std::uint8_t> cp866 = bytes_of(test::iconv_convert(SENTENCE, "CP866"));
  // The same sentence in three encodings has to end up as identical CP866 bytes, so a wrong table
  // entry for a letter it uses shows up here.
  for (const char* code_page : {"KOI8-R", "CP1251", "ISO-8859-5"}) {
    SCOPED_TRACE(code_page);
    std::vector<std::uint8_t> text = bytes_of(test::iconv_convert(SENTENCE, code_page));
    RuskodChain chain;
    RuskodTable table;
    ASSERT_EQ(ruskod_detect_chain(text.data(), text.size(), RUSKOD_DEFAULT_DEPTH, &chain),
              RUSKOD_CHAIN_FOUND);
    ASSERT_EQ(ruskod_build_table(&chain, &table), RUSKOD_OK);
    ASSERT_EQ(ruskod_convert_buffer(text.data(), text.size(), &table), RUSKOD_OK);
    EXPECT_EQ(text, cp866);
  }
}

TEST(Library, PrintsNothing) {
  const std::vector<std::uint8_t> koi = bytes_of(test::iconv_convert(SENTENCE, "KOI8-R"));
  RuskodChain chain;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The answer does not matter here, only that the search, run to depth 3, writes to neither
  // stream.
  ruskod_detect_chain(koi.data(), koi.size(), 3, &chain);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Each result is told apart from every other one by its value.
TEST(Library, RefusesBadArguments) {
  // Three bytes and the terminator; the calls below pass 3 as the length.
  const unsigned char text[] = "\xC1\xC2\xD7";
  RuskodChain chain;
  RuskodTable table;
  EXPECT_EQ(ruskod_detect_chain(text, 3, 0, &chain), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(text, 3, RUSKOD_MAX_DEPTH + 1, &chain), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(text, 3, 2, nullptr), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_chain(nullptr, 3, 2, &chain), RUSKOD_INVALID_ARGUMENT);
  // The refused calls leave the chain cleared, so a caller who ignores the result still finds no
  // steps in it.
  EXPECT_EQ(chain.length, 0);
  // Null is accepted when the length is 0: that is an empty text.
  EXPECT_EQ(ruskod_detect_chain(nullptr, 0, 2, &chain), RUSKOD_NO_RUSSIAN_TEXT);

  struct Case {
    const char* name;
    int length;
    int step;
  };
  for (const Case& c : {Case{"step 12", 1, 12}, Case{"step -1", 1, -1},
                        Case{"too long", RUSKOD_MAX_DEPTH + 1, 0}, Case{"negative length", -1, 0}}) {
    SCOPED_TRACE(c.name);
    // Zeroed, so each case is wrong in one respect only: for the bad lengths, step 0 is itself a
    // valid id.
    RuskodChain bad{};
    bad.length = c.length;
    bad.steps[0] = c.step;
    EXPECT_EQ(ruskod_build_table(&bad, &table), RUSKOD_INVALID_ARGUMENT);
  }
  // A chain without steps is valid, so the refusals below are due to the null pointers alone.
  const RuskodChain empty{};
  EXPECT_EQ(ruskod_build_table(nullptr, &table), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_build_table(&empty, nullptr), RUSKOD_INVALID_ARGUMENT);

  // A refused conversion leaves the bytes as they were.
  ASSERT_EQ(ruskod_build_table(&empty, &table), RUSKOD_OK);
  // A writable copy of `text`, compared afterwards over its full size, terminator included.
  unsigned char bytes[] = "\xC1\xC2\xD7";
  EXPECT_EQ(ruskod_convert_buffer(bytes, 3, nullptr), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(0, std::memcmp(bytes, text, sizeof bytes));
  EXPECT_EQ(ruskod_convert_buffer(nullptr, 3, &table), RUSKOD_INVALID_ARGUMENT);
  // As with detection, null is fine as long as there is nothing to convert.
  EXPECT_EQ(ruskod_convert_buffer(nullptr, 0, &table), RUSKOD_OK);
}

TEST(Library, NamesAndIdsMatch) {
  for (int id = 0; id < RECODE_COUNT; ++id) {
    SCOPED_TRACE(id);
    ASSERT_NE(ruskod_recoding_name(id), nullptr);
    // Going from id to name and back also proves the names distinct: two ids with one name could
    // not both come back.
    EXPECT_EQ(ruskod_recoding_id(ruskod_recoding_name(id)), id);
  }
  // The first value past either end of the range of ids gives null instead of a name.
  EXPECT_EQ(ruskod_recoding_name(RECODE_COUNT), nullptr);
  EXPECT_EQ(ruskod_recoding_name(-1), nullptr);
  // A name that is not in the table, an empty one and a null pointer all give -1, which is not a
  // valid id.
  EXPECT_EQ(ruskod_recoding_id("koi->utf"), -1);
  EXPECT_EQ(ruskod_recoding_id(""), -1);
  EXPECT_EQ(ruskod_recoding_id(nullptr), -1);
}

TEST(Library, NamesEveryResult) {
  struct Case {
    RuskodResult result;
    int value;
    const char* name;
  };
  const std::vector<Case> cases = {
      {RUSKOD_OK, 0, "success"},
      {RUSKOD_CHAIN_FOUND, 1, "chain found"},
      {RUSKOD_NO_RECODING_NEEDED, 2, "no recoding needed"},
      {RUSKOD_NO_RUSSIAN_TEXT, 3, "no Russian text"},
      {RUSKOD_BINARY_DATA, 4, "binary data"},
      {RUSKOD_UTF8_TEXT, 5, "UTF-8 text"},
      {RUSKOD_INVALID_ARGUMENT, -1, "invalid argument"},
      {RUSKOD_OUT_OF_MEMORY, -2, "out of memory"},
      {RUSKOD_INTERNAL_ERROR, -3, "internal error"},
      {RUSKOD_OUTPUT_TOO_SMALL, -4, "output too small"},
      {RUSKOD_DOES_NOT_FIT, -5, "does not fit the chain"},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.result), c.value);
    EXPECT_STREQ(ruskod_result_name(c.result), c.name);
    names.insert(ruskod_result_name(c.result));
  }
  EXPECT_EQ(names.size(), cases.size());
  // Values a later version might add, or a C caller might pass.
  // (-5 came with detection through UTF-8 in 1.2, and left the values a later version might add.)
  for (int value : {6, 7, -6, -8}) {
    SCOPED_TRACE(value);
    EXPECT_STREQ(ruskod_result_name(static_cast<RuskodResult>(value)), "unknown result");
  }
}

// The phrase of each result is the one the command's report line gives it after the name: for
// texts of each kind, the line made from the library's answer is the command's line; a result
// the command never reports gets its name.
TEST(Library, ReportsAsTheCommandDoes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    RuskodResult result;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", bytes_of(test::iconv_convert(SENTENCE, "KOI8-R")), RUSKOD_CHAIN_FOUND},
      {"CP866", bytes_of(test::iconv_convert(SENTENCE, "CP866")), RUSKOD_NO_RECODING_NEEDED},
      {"ASCII", bytes_of("Plain ASCII text.\n"), RUSKOD_NO_RUSSIAN_TEXT},
      {"binary", {0x89, 'P', 'N', 'G', 0, 0, 0, 0x0D, 0xC1}, RUSKOD_BINARY_DATA},
      {"UTF-8", bytes_of(SENTENCE), RUSKOD_UTF8_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuskodChain chain;
    ASSERT_EQ(ruskod_detect_chain(c.text.data(), c.text.size(), RUSKOD_DEFAULT_DEPTH, &chain), c.result);
    std::string line = std::string("text: ") + ruskod_result_report(c.result);
    for (int k = 0; k < chain.length; ++k) line += std::string(ruskod_recoding_name(chain.steps[k])) + " ";
    const Detection detection = detect_chain(c.text.data(), c.text.size(), DEFAULT_DEPTH);
    EXPECT_EQ(line + "\n", report_line("text", detection));
    // -u's line: the note after one space, which a chain's line has already.
    if (chain.length == 0) line += ' ';
    EXPECT_EQ(line + ruskod_written_as_utf8_note() + "\n", utf8_report_line("text", detection));
  }
  for (const int value : {0, -1, -2, -3, 6, -4}) {
    SCOPED_TRACE(value);
    const auto result = static_cast<RuskodResult>(value);
    EXPECT_STREQ(ruskod_result_report(result), ruskod_result_name(result));
  }
}

// A chain of any length composes into the table of its steps applied one after another; up to
// the longest chain a record holds, the same table as ruskod_build_table's.
TEST(Library, ComposesAChainOfAnyLength) {
  std::mt19937 random(1251);
  std::uniform_int_distribution<int> step(0, RECODE_COUNT - 1);
  for (const std::size_t length : {0, 1, 2, 10, 11, 37}) {
    SCOPED_TRACE(length);
    std::vector<int> steps(length);
    for (int& id : steps) id = step(random);
    std::vector<std::uint8_t> expected(129);
    for (int k = 0; k < 128; ++k) expected[k] = static_cast<std::uint8_t>(0x80 + k);
    for (const int id : steps) recode_in_place(expected.data(), recode_table(id));
    expected.pop_back();
    RuskodTable table;
    ASSERT_EQ(ruskod_compose_table(steps.data(), steps.size(), &table), RUSKOD_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(table.bytes, table.bytes + 128), expected);
    if (length <= RUSKOD_MAX_DEPTH) {
      RuskodChain chain{};
      chain.length = static_cast<int>(length);
      std::copy(steps.begin(), steps.end(), chain.steps);
      RuskodTable built;
      ASSERT_EQ(ruskod_build_table(&chain, &built), RUSKOD_OK);
      EXPECT_EQ(0, std::memcmp(built.bytes, table.bytes, sizeof table.bytes));
    }
  }
  RuskodTable table;
  const int bad[] = {10, 12};
  const int negative[] = {-1};
  EXPECT_EQ(ruskod_compose_table(bad, 2, &table), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_compose_table(negative, 1, &table), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_compose_table(bad, 1, nullptr), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_compose_table(nullptr, 1, &table), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_compose_table(nullptr, 0, &table), RUSKOD_OK);
  EXPECT_EQ(table.bytes[0], 0x80);
}

TEST(Library, TellsItsVersion) {
  EXPECT_STREQ(ruskod_version(), RUSKOD_VERSION_STRING);
  // The right-hand side is a std::string, so the contents are compared and not two pointers. The
  // three numbers and the string must be changed together.
  EXPECT_EQ(RUSKOD_VERSION_STRING, std::to_string(RUSKOD_VERSION_MAJOR) + "." +
                                       std::to_string(RUSKOD_VERSION_MINOR) + "." +
                                       std::to_string(RUSKOD_VERSION_PATCH));
}

struct Answer {
  // Starts as an error, so an answer that was never filled in cannot pass for a chain found.
  RuskodResult result = RUSKOD_INTERNAL_ERROR;
  std::vector<int> steps;
  std::string names;
  bool operator==(const Answer&) const = default;
};

Answer detect(const std::string& text, int depth) {
  RuskodChain chain;
  Answer answer;
  answer.result =
      ruskod_detect_chain(reinterpret_cast<const unsigned char*>(text.data()), text.size(), depth, &chain);
  // The chain is read whatever the result was, which relies on the call setting its length and
  // names even when it finds nothing.
  answer.steps.assign(chain.steps, chain.steps + chain.length);
  answer.names = chain.names;
  return answer;
}

// Eight texts of our own, each spoilt by a chain of its own (or none), and
// what one thread alone finds for them.
struct ThreadCase {
  std::string text;
  Answer alone;
};

// The answers found alone are worked out here, before any thread starts, at the depth the threads
// will use. Lengths run from 3000 to 10000, and k % 3 asks random_chain for 0, 1 or 2 in turn.
std::vector<ThreadCase> thread_cases(int depth) {
  std::vector<ThreadCase> cases;
  std::mt19937 random(11);
  for (int k = 0; k < 8; ++k) {
    std::string text = test::random_prose(random, 3000 + 1000 * static_cast<std::size_t>(k));
    test::apply_chain(text, test::random_chain(random, k % 3));
    cases.push_back({text, detect(text, depth)});
  }
  return cases;
}

// Every function keeps its state in the call, so threads that detect at once
// find what each finds alone.
TEST(LibraryThreads, EightAtOnceAgreeWithOneAlone) {
  constexpr int DEPTH = 3;
  constexpr int ROUNDS = 3;
  const std::vector<ThreadCase> cases = thread_cases(DEPTH);
  std::set<std::vector<int>> chains;
  // If all texts had one answer, threads that mixed up their data could still agree with it; at
  // least three different chains make such a mix-up visible.
  for (const ThreadCase& c : cases) chains.insert(c.alone.steps);
  ASSERT_GE(chains.size(), 3U) << "the texts should not all have one answer";

  // Holds each thread until all eight have arrived, so that the searches overlap instead of
  // running one after another as the threads are created.
  std::latch start(static_cast<std::ptrdiff_t>(cases.size()));
  // One list per thread, made beforehand: a thread appends to its own list alone, so no lock is
  // needed.
  std::vector<std::vector<Answer>> answers(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < cases.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < ROUNDS; ++round) answers[t].push_back(detect(cases[t].text, DEPTH));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < cases.size(); ++t) {
    SCOPED_TRACE(t);
    for (const Answer& answer : answers[t]) {
      EXPECT_EQ(answer.result, cases[t].alone.result);
      EXPECT_EQ(answer.names, cases[t].alone.names);
      EXPECT_EQ(answer.steps, cases[t].alone.steps);
    }
  }
}

// A deep search runs on threads of its own, one per processor unless told otherwise, and finds
// on any number of them what it finds on the calling thread alone; the setting is the library's
// until set again, and a negative one is refused.
TEST(LibraryThreads, DeepSearchSameOnAnyNumberOfThreads) {
  constexpr int DEPTH = 5;
  EXPECT_EQ(ruskod_set_search_threads(-1), RUSKOD_INVALID_ARGUMENT);
  const int before = ruskod_set_search_threads(1);
  EXPECT_EQ(before, 0) << "one per processor until told otherwise";
  const std::vector<ThreadCase> cases = thread_cases(DEPTH);
  for (const int threads : {2, 15, 0}) {
    EXPECT_EQ(ruskod_set_search_threads(threads), threads == 2 ? 1 : threads == 15 ? 2 : 15);
    for (std::size_t t = 0; t < cases.size(); ++t) {
      SCOPED_TRACE(testing::Message() << threads << " threads, text " << t);
      EXPECT_EQ(detect(cases[t].text, DEPTH), cases[t].alone);
    }
  }
  EXPECT_EQ(ruskod_set_search_threads(before), 0);
}

// Callers' own threads that each run a deep search at once, each starting threads of its own,
// find what each finds alone.
TEST(LibraryThreads, EightDeepSearchesAtOnce) {
  constexpr int DEPTH = 5;
  const int before = ruskod_set_search_threads(1);
  const std::vector<ThreadCase> cases = thread_cases(DEPTH);
  ruskod_set_search_threads(4);
  std::latch start(static_cast<std::ptrdiff_t>(cases.size()));
  std::vector<Answer> answers(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < cases.size(); ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      answers[t] = detect(cases[t].text, DEPTH);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ruskod_set_search_threads(before);
  for (std::size_t t = 0; t < cases.size(); ++t) EXPECT_EQ(answers[t], cases[t].alone) << t;
}

// The header promises that a call works on a thread with a 64 KiB stack.
TEST(LibraryThreads, DetectsOnA64KiBStack) {
  constexpr int DEPTH = 4;
  std::mt19937 random(5);
  std::string text = test::random_prose(random, 20000);
  test::apply_chain(text, {2, 4});  // alt->win, win->koi
  Answer on_small_stack;
  // 64 * 1024 is 65536 bytes. The helper detect() runs there as well, so its RuskodChain has to
  // fit beside the frames of the search.
  test::run_on_stack(64 * 1024, [&] { on_small_stack = detect(text, DEPTH); });
  // The same text on the ordinary stack is the reference; it takes all three fields of Answer to
  // be equal.
  EXPECT_EQ(on_small_stack, detect(text, DEPTH));
  EXPECT_EQ(on_small_stack.result, RUSKOD_CHAIN_FOUND);
  // The explained detection, with its record and its observer, fits there too.
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // Declared outside the lambda and reached by reference, so these two records take no room on the
  // small stack.
  RuskodChain chain;
  RuskodExplanation explanation;
  RuskodResult explained = RUSKOD_INTERNAL_ERROR;
  test::run_on_stack(64 * 1024, [&] {
    explained = ruskod_detect_explained(data, text.size(), DEPTH, &chain, &explanation, nullptr, nullptr);
  });
  EXPECT_EQ(explained, RUSKOD_CHAIN_FOUND);
  EXPECT_EQ(std::vector<int>(chain.steps, chain.steps + chain.length), on_small_stack.steps);
  EXPECT_EQ(explanation.searched, 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros, while Clang answers through __has_feature. That test needs an #if of
// its own: a preprocessor that lacks __has_feature could not parse the call, even behind an &&.
constexpr bool SANITIZER_RESERVES_MEMORY = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZER_RESERVES_MEMORY = true;
#else
constexpr bool SANITIZER_RESERVES_MEMORY = false;
#endif
#else
constexpr bool SANITIZER_RESERVES_MEMORY = false;
#endif

// In a child process whose address space is limited to about what it holds
// and whose heap is taken up but for one small block, detection cannot have
// its buffers: the std::bad_alloc inside comes out as RUSKOD_OUT_OF_MEMORY,
// with the chain (and the explanation, when `explained`) cleared. Exits with
// the result + 64, or 1 for a chain or an explanation left set.
[[noreturn]] void detect_without_memory(const std::string& text, bool explained) {
  // The first field of statm is the size of the address space in pages. -1 stands for a file that
  // could not be opened or read.
  long pages = -1;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = -1;
    std::fclose(statm);
  }
  rlimit limit{};
  // The setup failures exit with 2, 3 and 4, which differ from 1 and from the results, since those
  // are moved up by 64.
  if (pages < 0 || getrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
  // 1 MiB above what is in use: with 5000 pages of 4096 bytes, 20480000 + 1048576 = 21528576
  // bytes.
  limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE)) + (1 << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
  void* held = nullptr;
  // Takes blocks until malloc fails. The first bytes of each block hold the pointer to the one
  // before, so the list needs no memory of its own.
  while (void* block = std::malloc(4096)) {
    *static_cast<void**>(block) = held;
    held = block;
  }
  if (held == nullptr) _exit(4);
  // The link lies inside the block, so it has to be read before the block is freed.
  void* next = *static_cast<void**>(held);
  std::free(held);
  held = next;
  RuskodChain chain;
  // Values that a cleared record cannot have, so that the check at the end sees whether the call
  // reset them.
  chain.length = 3;
  RuskodExplanation explanation;
  explanation.searched = 1;
  explanation.count = 2;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const RuskodResult result = explained
                                  ? ruskod_detect_explained(data, text.size(), RUSKOD_DEFAULT_DEPTH, &chain,
                                                            &explanation, nullptr, nullptr)
                                  : ruskod_detect_chain(data, text.size(), RUSKOD_DEFAULT_DEPTH, &chain);
  // Without the explained call the explanation is not written at all, so it must not count.
  const bool cleared = !explained || (explanation.searched == 0 && explanation.count == 0);
  // An exit status keeps only eight bits, so -2 would arrive as 254; moved up by 64 it is 62.
  // _exit skips the exit handlers and buffers the child has inherited from the test program.
  _exit(chain.length == 0 && chain.names[0] == '\0' && cleared ? static_cast<int>(result) + 64 : 1);
}

TEST(Library, ReportsRunningOutOfMemory) {
  if (SANITIZER_RESERVES_MEMORY) {
    GTEST_SKIP()
        << "the sanitizers reserve far more address space than any limit that could fail an allocation, "
           "so this runs in the plain build only";
  }
  // Made before the fork, while memory is still plentiful; the child only reads it.
  const std::string text = test::russian_text(30000).koi8;
  for (const bool explained : {false, true}) {
    SCOPED_TRACE(explained ? "ruskod_detect_explained" : "ruskod_detect_chain");
    // Empties the output buffers first, so that the child does not inherit text still waiting to
    // be written.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Does not return, so the child never runs the rest of the test.
    if (child == 0) detect_without_memory(text, explained);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal, as when an exception gets out and aborts it, has no exit status
    // to compare.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), RUSKOD_OUT_OF_MEMORY + 64);
  }
}

}  // namespace
}  // namespace ruskod
