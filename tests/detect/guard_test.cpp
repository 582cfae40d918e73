// The guard's survey on tables of byte strings, every kernel held to the plain counts on random
// texts, and the PDF start.
#include "detect/guard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recode/recode.h"
#include "reference/plain_guard.h"

namespace ruskod {
namespace {

const std::uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

const std::vector<SurveyKernel> KERNELS = {SurveyKernel::BYTES, SurveyKernel::SSE2, SurveyKernel::AVX2};

const char* name_of(SurveyKernel kernel) {
  switch (kernel) {
    case SurveyKernel::BYTES:
      return "bytes";
    case SurveyKernel::SSE2:
      return "SSE2";
    case SurveyKernel::AVX2:
      return "AVX2";
  }
  return "?";
}

// The text repeated and padded with ASCII to `length` bytes, so that a case also lies across the
// 64-byte blocks the survey works in.
std::string spread(const std::string& text, std::size_t length) {
  std::string spread;
  while (spread.size() + text.size() + 1 <= length) spread += text + ' ';
  spread.resize(length, '.');
  return spread;
}

struct RunsCase {
  const char* name;
  std::string text;  // CP866 bytes
  Runs runs;
};

// Each case's runs, by every kernel, alone and many times over across blocks.
void expect_runs(const std::vector<RunsCase>& cases) {
  for (const SurveyKernel kernel : KERNELS) {
    if (!survey_kernel_available(kernel)) continue;
    for (const RunsCase& c : cases) {
      SCOPED_TRACE(std::string(name_of(kernel)) + ": " + c.name);
      EXPECT_EQ(count_runs(bytes(c.text), c.text.size(), kernel), c.runs);
      EXPECT_EQ(count_runs(bytes(c.text), c.text.size(), kernel),
                plain_survey(bytes(c.text), c.text.size()).runs);
      // A survey counts the runs only as far as whether they read.
      EXPECT_EQ(is_readable(survey_text(bytes(c.text), c.text.size(), kernel).runs), is_readable(c.runs));
      // Many times over, across blocks: as many of each for every copy.
      const std::string many = spread(c.text, 1000);
      const std::size_t copies = 1000 / (c.text.size() + 1);
      const Runs runs = count_runs(bytes(many), many.size(), kernel);
      EXPECT_EQ(runs, (Runs{c.runs.good * copies, c.runs.bad * copies}));
    }
  }
}

TEST(Guard, CountsRunsOfHighBytes) {
  const std::vector<RunsCase> cases = {
      {"nothing high", "plain ASCII, 123", {0, 0}},
      {"one word of letters", "\xAC\xA8\xE0", {1, 0}},                         // мир
      {"a capital, then small letters", "\x8C\xA8\xE0 \x84\xAE\xAC", {2, 0}},  // Мир Дом
      {"all capitals", "\x8C\x88\x90", {1, 0}},                                // МИР
      {"Ё and ё are letters", "\xF0\xAB\xAA\xA0 \xA5\xF1", {2, 0}},            // Ёлка её
      {"a small letter before a capital", "\xAC\x88\xE0", {0, 1}},             // мИр
      {"a capital after small letters at the end", "\xA4\xAE\x8C", {0, 1}},    // доМ
      {"letters beside box drawing", "\xCD\xAC\xA8\xE0\xCD", {0, 1}},          // ═мир═
      {"box drawing alone", "\xC9\xCD\xCD\xBB", {0, 0}},                       // ╔══╗
      {"a letter and a sign", "\xA0\xFC", {0, 1}},                             // а№
      {"one letter", " \xA2 ", {0, 0}},                                        // в
      {"one letter repeated", "\xA0\xA0\xA0", {0, 0}},                         // ааа
      {"ASCII ends a run",
       "\xAC\xA8"
       "x"
       "\xA0\x88",
       {1, 1}},                                                // ми, then аИ
      {"runs at both ends", "\xA4\xA0 \xAD\xA5\xE2", {2, 0}},  // да нет
  };
  expect_runs(cases);
}

// A run is judged without the signs Windows-1251 typography leaves at its ends through win->alt,
// while two bytes remain; the no-break space ends a run.
TEST(Guard, CountsRunsWithoutTheirTypography) {
  const std::vector<RunsCase> cases = {
      // C8, the no-break space, ends a run as ASCII does.
      {"a no-break space after a one-letter word", "\xA2\xC8\xA4\xAE\xAC\xA5", {1, 0}},  // в доме
      {"a no-break space between words", "\xAC\xA8\xE0\xC8\xC8\xA4\xAE\xAC", {2, 0}},    // мир  дом
      {"a no-break space before a capital", "\xA0\xC8\x81", {0, 0}},                     // а Б
      {"a no-break space alone", "\xC8", {0, 0}},
      // Signs at either end are skipped; F1 at the start only.
      {"guillemets", "\xD3\x83\xA0\xA7\xAF\xE0\xAE\xAC\xFB", {1, 0}},             // ╙Газпром√
      {"an ellipsis", "\xE1\xAB\xAE\xA2\xAE\xF5", {1, 0}},                        // слової
      {"low quotes before a capital", "\xF1\x91\xAB\xAE\xA2\xAE\xBB", {1, 0}},    // ёСлово╗
      {"several at each end", "\xF1\xD3\xBF\xAC\xA8\xE0\xF5\xFB", {1, 0}},        // ё╙┐мирї√
      {"F1 at the end is a letter", "\xA0\xF1\xFB", {1, 0}},                      // аё√
      {"a sign inside a word", "\xA0\xD3\xA1", {0, 1}},                           // а╙б
      {"box drawing at the ends is not a sign", "\xB8\xAC\xA8\xE0\xB8", {0, 1}},  // ╕мир╕
      {"signs alone", "\xD3\xFB", {0, 0}},                                        // ╙√
      // The trimmed run is judged as a whole run is.
      {"a small letter before a capital", "\xD3\xAC\x88\xE0\xFB", {0, 1}},  // ╙мИр√
      {"letters and box drawing", "\xD3\xA0\xCD\xA1\xFB", {0, 1}},          // ╙а═б√
      {"one letter repeated", "\xD3\xA0\xA0\xFB", {0, 0}},                  // ╙аа√
      {"no letters", "\xD3\xB0\xB1\xFB", {0, 0}},                           // ╙░▒√
      // The ends are skipped only when two bytes remain; else the whole run is judged.
      {"two letters remain", "\xD3\xA2\xA0\xFB", {1, 0}},            // ╙ва√
      {"one letter remains", "\xD3\xA2\xFB", {0, 1}},                // ╙в√
      {"one capital after F1 remains", "\xF1\x80", {0, 1}},          // ёА
      {"two capitals after F1 remain", "\xF1\x80\x81", {1, 0}},      // ёАБ
      {"one letter after F1 remains", "\xF1\xA0", {1, 0}},           // ёа
      {"nothing remains", "\xF1\xD3", {0, 1}},                       // ё╙
      {"F1 repeated, nothing remains", "\xF1\xF1", {0, 0}},          // ёё
      {"a box-drawing byte between signs", "\xD3\xB0\xFB", {0, 0}},  // ╙░√
  };
  expect_runs(cases);
}

// What win->alt makes of each sign of Windows-1251 typography is trimmed off a word's ends, and
// of the low quote off its start; the no-break space splits.
TEST(Guard, TrimsTheTypographyOfWindows1251) {
  constexpr RecodeId WIN_TO_ALT = 9;
  ASSERT_EQ(RECODE_NAMES[WIN_TO_ALT], "win->alt");
  const std::string word = "\xE1\xAB\xAE\xA2\xAE";  // слово
  // ‘ ’ “ ” • – — « … № »
  for (const std::uint8_t sign : {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0xAB, 0x85, 0xB9, 0xBB}) {
    SCOPED_TRACE(static_cast<int>(sign));
    const auto image = static_cast<char>(recode_table(WIN_TO_ALT)[sign - 0x80]);
    const std::string around = image + word + image;
    EXPECT_EQ(count_runs(bytes(around), around.size()), (Runs{1, 0}));
  }
  const auto low_quote = static_cast<char>(recode_table(WIN_TO_ALT)[0x84 - 0x80]);     // „
  const std::string before_capital = low_quote + std::string("\x91\xAB\xAE\xA2\xAE");  // „Слово
  EXPECT_EQ(count_runs(bytes(before_capital), before_capital.size()), (Runs{1, 0}));
  const auto no_break_space = static_cast<char>(recode_table(WIN_TO_ALT)[0xA0 - 0x80]);
  const std::string spaced = "\xA2" + std::string(1, no_break_space) + word;  // в слово
  EXPECT_EQ(count_runs(bytes(spaced), spaced.size()), (Runs{1, 0}));
}

TEST(Guard, ReadableWithOneBadRunInSeventeen) {
  struct Case {
    Runs runs;
    bool readable;
  };
  const std::vector<Case> cases = {
      {{0, 0}, false}, {{1, 0}, true},   {{16, 1}, true}, {{15, 1}, false},
      {{32, 2}, true}, {{31, 2}, false}, {{0, 1}, false}, {{100, 6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.runs.good << " good, " << c.runs.bad << " bad");
    EXPECT_EQ(is_readable(c.runs), c.readable);
  }
}

TEST(Guard, CountsHighBytesBesideLatinLettersAndBesideEachOther) {
  struct Case {
    const char* name;
    std::string text;
    HighPairs pairs;
    bool latin;
  };
  const std::vector<Case> cases = {
      // CP1252: ’ is 0x92, “ 0x93, ” 0x94.
      {"curly quotes in English", "It\x92s a \x93quoted\x94 word", {4, 0}, true},
      {"Latin-1 accents", "caf\xE9 cr\xE8me", {3, 0}, true},
      {"a Russian word", "\xAC\xA8\xE0", {0, 2}, false},
      {"a Russian word and an English one", "\xAC\xA8\xE0 and word", {0, 2}, false},
      {"a quote after a digit, not a letter", "5\x94 ", {0, 0}, false},
      {"as many of each", "\xAC\xA8x", {1, 1}, false},
      {"a high byte between two letters counts twice", "a\xE9z", {2, 0}, true},
      {"the letters around 'A' to 'Z' and 'a' to 'z'", "@\xE9[`\xE9{", {0, 0}, false},
      {"empty", "", {0, 0}, false},
  };
  for (const SurveyKernel kernel : KERNELS) {
    if (!survey_kernel_available(kernel)) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name_of(kernel)) + ": " + c.name);
      const TextSurvey survey = survey_text(bytes(c.text), c.text.size(), kernel);
      EXPECT_EQ(survey.pairs, c.pairs);
      EXPECT_EQ(is_latin_text(survey.pairs), c.latin);
    }
  }
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t k = 0; k < times; ++k) all += text;
  return all;
}

// survey_text of `text` by `kernel` against its plain survey: the same high byte and pairs, runs
// that read exactly when the plain ones do, and are the plain ones when they do.
void expect_survey(const std::vector<std::uint8_t>& text, const TextSurvey& plain, SurveyKernel kernel) {
  const TextSurvey survey = survey_text(text.data(), text.size(), kernel);
  ASSERT_EQ(survey.has_high, plain.has_high);
  ASSERT_EQ(survey.pairs, plain.pairs);
  ASSERT_EQ(is_readable(survey.runs), is_readable(plain.runs));
  if (is_readable(plain.runs)) {
    ASSERT_EQ(survey.runs, plain.runs);
  }
}

// Random texts of every length around the blocks, from byte mixes that make long runs, short
// runs and every kind of pair: each kernel finds what the plain counts find.
TEST(Guard, EveryKernelAgreesWithThePlainCounts) {
  std::mt19937 random(18);
  // Bytes to draw from.
  const std::vector<std::string> alphabets = {
      "\xA0\xA1\x80\x81\xB0\xCD\xF0\xF1\xFF\xE0",   // the high bytes alone
      "\xA0\xA5\xAE\x8E\x85 ",                      // a few letters of each case with spaces
      "\xA0\xA0\xA0\x80 ",                          // one letter repeated
      "aZ\x92\x93 \xE9",                            // Latin letters beside high bytes
      "\xA0\xA5\x8E\xF1\xB9\xBF\xB8\xD3\xFB\xC8 ",  // letters, F1, the signs, box drawing, no-break space
      "\xAC\x88\xF1\xD3\xF5\xFB\xC0",               // the same in words that never end
      // Long words with one of those now and then: runs go on across blocks that have none.
      repeated("\xA0\xA5\xAE\x8E\xE0\xAC", 40) + "\xF1\xD3\xFB\xC8\xB0 ",
      std::string(),  // every byte value
  };
  for (const SurveyKernel kernel : KERNELS) {
    if (!survey_kernel_available(kernel)) continue;
    for (const std::string& alphabet : alphabets) {
      for (std::size_t length : {0, 1, 2, 63, 64, 65, 127, 128, 129, 200, 1000, 4099}) {
        for (int round = 0; round < 20; ++round) {
          std::vector<std::uint8_t> text(length);
          for (std::uint8_t& b : text) {
            b = alphabet.empty() ? static_cast<std::uint8_t>(random() % 255 + 1)
                                 : static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
          }
          SCOPED_TRACE(::testing::Message()
                       << name_of(kernel) << ", " << length << " bytes, round " << round);
          const TextSurvey plain = plain_survey(text.data(), text.size());
          ASSERT_EQ(count_runs(text.data(), text.size(), kernel), plain.runs);
          expect_survey(text, plain, kernel);
        }
      }
    }
  }
}

TEST(Guard, TheRunsOfARecodedText) {
  // KOI8-R "мир Папа" reads as CP866 box drawing and a spoilt word; through koi->alt, two words.
  std::string koi = "\xCD\xC9\xD2 \xF0\xC1\xD0\xC1";
  EXPECT_EQ(count_runs(bytes(koi), koi.size()), (Runs{0, 1}));
  for (char& c : koi) {
    if (static_cast<std::uint8_t>(c) >= 0x80)
      c = static_cast<char>(recode_table(10)[static_cast<std::uint8_t>(c) - 0x80]);
  }
  EXPECT_EQ(count_runs(bytes(koi), koi.size()), (Runs{2, 0}));
}

TEST(Guard, TellsAPdfByItsFirstFiveBytes) {
  struct Case {
    std::string text;
    bool pdf;
  };
  const std::vector<Case> cases = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", true},
      {"%PDF-", true},
      {"%PDF", false},
      {" %PDF-1.4", false},
      {"%pdf-1.4", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_pdf_start(bytes(c.text), c.text.size()), c.pdf);
  }
}

}  // namespace
}  // namespace ruskod
