// The plain score, the oracle of the search's: its three running totals on worked examples, and the reference
// data.
#include "reference/plain_score.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

#include "detect/search/score_data.h"
#include "run/report.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::iconv_convert;

std::string cp866(const std::string& utf8) { return iconv_convert(utf8, "CP866"); }

ScoreTotals totals_of(const std::string& text) {
  return score_totals(reinterpret_cast<const std::uint8_t*>(text.c_str()));
}

const std::string RUSSIAN_LETTERS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

TEST(ScoreTotals, WorkedExamples) {
  struct Case {
    std::string name;
    std::string text;
    Score frequency, one_letter, substrings;
  };
  const std::vector<Case> cases = {
      // Every scaled count is 0, so the score loses the sum of the profile.
      {"empty", "", 5310, 5310, 5310},
      // max is 2 (the spaces), scaled(и) = 127: 10000 - (4690 - 173) - |127 - 173|.
      {"space, и, space", "\x20\xA8\x20", 5437, 5487, 5487},
      // Matches both " привет " and " при".
      {"привет", cp866(" привет "), 5884, 5884, 6059},
      // 25000 x 254 needs more than 16 bits; the scaled count is exactly 254,
      // so о (expected 254) costs nothing and Ё (expected 0) costs 254.
      {"25000 x о", std::string(25000, '\xAE'), 5310 + 254, 5310 + 254, 5310 + 254},
      {"25000 x Ё", std::string(25000, '\xF0'), 5310 - 254, 5310 - 254, 5310 - 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreTotals totals = totals_of(c.text);
    EXPECT_EQ(totals.frequency, c.frequency);
    EXPECT_EQ(totals.one_letter, c.one_letter);
    EXPECT_EQ(totals.substrings, c.substrings);
  }
}

// What the one-letter term adds: the difference between the totals s and d.
TEST(ScoreTotals, OneLetterWords) {
  struct Case {
    std::string name;
    std::string text;
    Score added;
  };
  const std::vector<Case> cases = {
      {"three spaces", "   ", -50},
      {"five spaces", "     ", -150},
      {"two spaces", "  ", 0},
      {"и between spaces", cp866(" и "), 50},
      {"ж between spaces", cp866(" ж "), -50},
      {"ASCII letter between spaces", " a ", -50},
      {"two words share a space", cp866(" и и "), 100},
      {"position 0 is never a candidate", cp866("и и"), 0},
      {"the last byte has no space after it", cp866(" и"), 0},
      {"tab is no space", cp866("\tи\t"), 0},
      {"line break is no space", cp866(" и\n"), 0},
      {"NUL ends the text", cp866(" и") + std::string(1, '\0') + " ", 0},
      {"the sixteen letters", cp866(" у к в а о я с и У К В А О Я С И "), 16 * 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreTotals totals = totals_of(c.text);
    EXPECT_EQ(totals.one_letter - totals.frequency, c.added);
  }
}

// Each of the 66 letters alone between spaces: a bonus for the sixteen that
// form Russian words, a penalty for every other.
TEST(ScoreTotals, EveryLetterAsAWord) {
  const std::string one_letter_words = "укваоясиУКВАОЯСИ";
  for (std::size_t i = 0; i < RUSSIAN_LETTERS.size(); i += 2) {
    const std::string letter = RUSSIAN_LETTERS.substr(i, 2);
    SCOPED_TRACE(letter);
    const ScoreTotals totals = totals_of(cp866(" " + letter + " "));
    EXPECT_EQ(totals.one_letter - totals.frequency,
              one_letter_words.find(letter) != std::string::npos ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY);
  }
}

// What the substrings add: the difference between the totals w and s.
TEST(ScoreTotals, Substrings) {
  struct Case {
    std::string name;
    std::string text;
    Score added;
  };
  const std::vector<Case> cases = {
      {"overlapping мы", cp866(" мы мы "), 2 * 50},
      {"overlapping это", cp866(" это это это "), 3 * 75},
      {"no leading space", cp866("что "), 0},
      {"no trailing space", cp866(" что"), 0},
      {"word beginnings", cp866(" пример преграда "), 25 + 25},
      {"greeting", cp866(" здравствуйте уважением "), 150 + 150},
      {"after the first NUL", cp866(" вам") + std::string(1, '\0') + cp866(" вам "), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreTotals totals = totals_of(c.text);
    EXPECT_EQ(totals.substrings - totals.one_letter, c.added);
  }
}

// Scoring prints nothing; the trace line of the running totals is the run's.
TEST(ScoreText, TraceLineOfTheRunningTotals) {
  const std::string text = cp866(" привет ");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  testing::internal::CaptureStderr();
  const Score score = score_text(bytes);
  const ScoreTotals totals = score_totals(bytes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(weight_line(totals), "weight: d = 5884; s = 5884; w = 6059\n");
  EXPECT_EQ(score, 6059);
  EXPECT_EQ(totals.substrings, 6059);
  EXPECT_EQ(weight_line({-12, 0, 7}), "weight: d = -12; s = 0; w = 7\n");
}

// The frequency profile covers exactly the Russian letters of CP866 except
// Ъ, ъ, Ё and ё, and its values add up to 4690.
TEST(ReferenceData, ExpectedFrequency) {
  std::set<int> expected_bytes;
  for (char c : cp866(RUSSIAN_LETTERS)) expected_bytes.insert(static_cast<std::uint8_t>(c));
  ASSERT_EQ(expected_bytes.size(), 66u);
  for (char c : cp866("ЪъЁё")) expected_bytes.erase(static_cast<std::uint8_t>(c));

  std::set<int> non_zero;
  for (int b = 0; b < 256; ++b) {
    if (EXPECTED_FREQUENCY[b] != 0) non_zero.insert(b);
    EXPECT_GE(EXPECTED_FREQUENCY[b], 0) << b;
    EXPECT_LE(EXPECTED_FREQUENCY[b], FREQ_SCALE) << b;
  }
  EXPECT_EQ(non_zero, expected_bytes);
  EXPECT_EQ(non_zero.size(), 62u);
  EXPECT_EQ(std::accumulate(EXPECTED_FREQUENCY.begin(), EXPECTED_FREQUENCY.end(), 0), 4690);
  // о is the most frequent letter and takes the top of the scale.
  EXPECT_EQ(EXPECTED_FREQUENCY[static_cast<std::uint8_t>(cp866("о")[0])], FREQ_SCALE);
}

TEST(ReferenceData, OneLetterWords) { EXPECT_EQ(std::string(ONE_LETTER_WORDS), cp866("укваоясиУКВАОЯСИ")); }

TEST(ReferenceData, SubstringWeights) {
  struct Entry {
    std::string text;
    int weight;
  };
  const std::vector<Entry> documented = {
      {" привет ", 150}, {" здравств", 150}, {" уважени", 150}, {" мы ", 50},  {" то ", 50},
      {" что ", 50},     {" вы ", 50},       {" вас ", 75},     {" нас ", 75}, {" вам ", 75},
      {" нам ", 75},     {" это ", 75},      {" пре", 25},      {" при", 25},
  };
  ASSERT_EQ(SUBSTRING_WEIGHTS.size(), documented.size());
  for (std::size_t i = 0; i < documented.size(); ++i) {
    SCOPED_TRACE(documented[i].text);
    EXPECT_EQ(std::string(SUBSTRING_WEIGHTS[i].text), cp866(documented[i].text));
    EXPECT_EQ(SUBSTRING_WEIGHTS[i].weight, documented[i].weight);
  }
}

}  // namespace
}  // namespace ruskod
