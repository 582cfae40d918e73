// The condensed sample against a direct count of the sample's bytes and words.
#include "detect/search/condensed_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "detect/search/score_tables.h"
#include "random_sample.h"
#include "reference/reference_condense.h"

namespace ruskod::search {
namespace {

using test::bytes_of;

// Occurrences of `needle` in `text`, overlapping ones included.
int occurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

bool is_high(char c) { return static_cast<std::uint8_t>(c) >= 0x80; }

// The bytes, counts and times alone, byte by byte.
void expect_byte_counts(const std::string& text, const CondensedSample& condensed) {
  std::vector<std::uint8_t> distinct;
  for (int b = 0x80; b < 0x100; ++b) {
    if (text.find(static_cast<char>(b)) != std::string::npos)
      distinct.push_back(static_cast<std::uint8_t>(b));
  }
  // The bytes, their counts and their times alone share one size.
  ASSERT_EQ(static_cast<std::size_t>(condensed.size), distinct.size());
  ASSERT_EQ(
      std::vector<std::uint8_t>(condensed.high_bytes.begin(), condensed.high_bytes.begin() + condensed.size),
      distinct);
  std::vector<int> alone(256, 0);
  Score ascii_one_letter = 0;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i - 1] != ' ' || text[i + 1] != ' ') continue;
    const auto b = static_cast<std::uint8_t>(text[i]);
    ++alone[b];
    if (b < 0x80) ascii_one_letter += ONE_LETTER_VALUE[b];
  }
  for (std::size_t h = 0; h < distinct.size(); ++h) {
    const char b = static_cast<char>(distinct[h]);
    EXPECT_EQ(condensed.high_counts[h], std::count(text.begin(), text.end(), b))
        << "byte " << int(distinct[h]);
    EXPECT_EQ(condensed.alone_counts[h], alone[distinct[h]]) << "byte " << int(distinct[h]);
  }
  int ascii_max = 1;
  for (int b = 1; b < 0x80; ++b)
    ascii_max = std::max<int>(ascii_max, std::count(text.begin(), text.end(), static_cast<char>(b)));
  EXPECT_EQ(condensed.ascii_max, ascii_max);
  EXPECT_EQ(condensed.ascii_one_letter, ascii_one_letter);
}

// Every beginning of the asked lengths that follows a space, and every pattern, counts as often
// as it occurs; so do the pairs of bytes that start a word.
void expect_word_counts(const std::string& text, const CondensedSample& condensed) {
  const auto key_of = [](const std::string& run) {
    WordKey key = 0;
    for (std::size_t at = 0; at < run.size(); ++at)
      key = extend_key(key, static_cast<int>(at), static_cast<std::uint8_t>(run[at]) - 0x80);
    return key;
  };
  std::map<std::pair<int, int>, int> starts;  // (h0, h1): the words that start so
  std::map<int, int> first_bytes;             // h0: the words whose first byte it is
  std::map<int, int> second_bytes;            // h1: the words whose second byte it is
  int words = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != ' ') continue;
    std::size_t run = 0;
    while (at + 1 + run < text.size() && is_high(text[at + 1 + run])) ++run;
    if (run >= 2) {
      const int h0 = static_cast<std::uint8_t>(text[at + 1]) - 0x80;
      const int h1 = static_cast<std::uint8_t>(text[at + 2]) - 0x80;
      ++starts[{h0, h1}];
      ++first_bytes[h0];
      ++second_bytes[h1];
      ++words;
    }
    // Every asked length is two letters or more (the patterns' shape); the beginning occurs here,
    // so each count is found at least once.
    static_assert((KEY_LENGTHS.prefix & 3U) == 0 && (KEY_LENGTHS.word & 3U) == 0);
    for (int length = 2; length <= std::min<int>(static_cast<int>(run), MAX_PATTERN_LETTERS); ++length) {
      const std::string beginning = text.substr(at + 1, static_cast<std::size_t>(length));
      const WordCounts counts = condensed.words.count(key_of(beginning), length);
      if ((KEY_LENGTHS.prefix >> length) & 1U) {
        ASSERT_GT(counts.prefix_count, 0);
        EXPECT_EQ(counts.prefix_count, occurrences(text, " " + beginning)) << "prefix at " << at;
      }
      if (((KEY_LENGTHS.word >> length) & 1U) && static_cast<int>(run) == length &&
          at + 1 + run < text.size() && text[at + 1 + run] == ' ') {
        ASSERT_GT(counts.word_count, 0);
        EXPECT_EQ(counts.word_count, occurrences(text, " " + beginning + " ")) << "word at " << at;
      }
    }
  }
  for (const Pattern& pattern : PATTERNS) {
    const std::string letters(pattern.letters.begin(), pattern.letters.begin() + pattern.length);
    const std::string full = " " + letters + (pattern.ends_with_space ? " " : "");
    EXPECT_EQ(matches_of(condensed, pattern, key_of(letters)), occurrences(text, full));
  }
  // The words that start with each pair; a group of several bytes stands for any first (or
  // second) byte, and a byte that nothing has become for none.
  const auto count_of = [](const auto& counts, const auto& key) {
    const auto at = counts.find(key);
    return at == counts.end() ? 0 : at->second;
  };
  for (int h0 = 0; h0 < START_GRID_SIDE; ++h0) {
    for (int h1 = 0; h1 < START_GRID_SIDE; ++h1) {
      int expected = 0;
      if (h0 == ABSENT_BYTE || h1 == ABSENT_BYTE) {
        expected = 0;
      } else if (h0 == MERGED_BYTE) {
        expected = h1 == MERGED_BYTE ? words : count_of(second_bytes, h1);
      } else {
        expected = h1 == MERGED_BYTE ? count_of(first_bytes, h0) : count_of(starts, std::make_pair(h0, h1));
      }
      ASSERT_EQ(words_starting(condensed, h0, h1), expected) << h0 << ", " << h1;
    }
  }
}

TEST(CondensedSample, CountsTheSampleByteByByteAndWordByWord) {
  std::mt19937 random(301);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string text = test::random_sample(random);
    CondensedSample condensed;
    reference_condense_sample(bytes_of(text), condensed);
    expect_byte_counts(text, condensed);
    expect_word_counts(text, condensed);
    if (HasFatalFailure()) return;
  }
}

// One condensed sample refilled sample after sample, as a run of many files refills it, holds nothing of
// the samples before: the word table in particular, whose slots are kept.
TEST(CondensedSample, RefilledForEachSample) {
  std::mt19937 random(304);
  CondensedSample kept;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string text = test::random_sample(random, round % 3 == 0 ? 600 : 60);
    reference_condense_sample(bytes_of(text), kept);
    expect_byte_counts(text, kept);
    expect_word_counts(text, kept);
    if (HasFatalFailure()) return;
  }
}

TEST(CondensedSample, EdgeCases) {
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one high byte", "\xA0"},
      {"a lone byte at the start is not alone", "\xE3 \xE3 "},
      {"spaces only", "     "},
      {"a word of nine letters", " \xA7\xA4\xE0\xA0\xA2\xE1\xE2\xA2\xE3 "},
      {"a pattern at the very end", "x \xAF\xE0\xA8"},
      {"a pattern that is also a prefix", " \xAF\xE0\xA8\xA2\xA5\xE2 \xAF\xE0\xA8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CondensedSample condensed;
    reference_condense_sample(bytes_of(c.text), condensed);
    expect_byte_counts(c.text, condensed);
    expect_word_counts(c.text, condensed);
  }
}

}  // namespace
}  // namespace ruskod::search
