// The letter patterns against a direct reading of the weighted substrings.
#include "detect/search/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ruskod::search {
namespace {

// The bytes of a substring between its leading space and its closing space, if any.
std::vector<std::uint8_t> letters_of(std::string_view text) {
  // text.back() needs a non-empty text, and the byte at index 0 is skipped without being looked
  // at. A text of 8 bytes that closes with a space gives end 7 and the 6 letters at indices 1 to
  // 6; without the closing space the last byte is a letter too.
  const std::size_t end = text.back() == ' ' ? text.size() - 1 : text.size();
  std::vector<std::uint8_t> letters;
  for (std::size_t i = 1; i < end; ++i) letters.push_back(static_cast<std::uint8_t>(text[i]));
  return letters;
}

TEST(Patterns, AreTheLettersOfTheWeightedSubstrings) {
  for (int p = 0; p < PATTERN_COUNT; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const SubstringWeight& entry = SUBSTRING_WEIGHTS[p];
    const std::vector<std::uint8_t> letters = letters_of(entry.text);
    const Pattern& pattern = PATTERNS[p];
    // A wrong length must stop the test here, because std::equal below takes no end for its second
    // range and reads as many of the pattern's letters as the substring has.
    ASSERT_EQ(pattern.length, static_cast<int>(letters.size()));
    EXPECT_TRUE(std::equal(letters.begin(), letters.end(), pattern.letters.begin()));
    EXPECT_EQ(pattern.ends_with_space, entry.text.back() == ' ');
    EXPECT_EQ(entry.text.size(), letters.size() + (pattern.ends_with_space ? 2 : 1));
    EXPECT_EQ(pattern.weight, entry.weight);
    // A space or ASCII byte inside the substring would fail here, so a pattern cannot reach across
    // two words.
    for (std::uint8_t letter : letters) EXPECT_GE(letter, 0x80);
  }
}

TEST(Patterns, LettersAreTheDistinctOnesInOrderOfFirstUse) {
  std::vector<std::uint8_t> distinct;
  for (const SubstringWeight& entry : SUBSTRING_WEIGHTS) {
    for (std::uint8_t letter : letters_of(entry.text)) {
      // The linear search keeps the order of first use, which a sorted set would lose and the
      // comparison below depends on.
      if (std::find(distinct.begin(), distinct.end(), letter) == distinct.end()) distinct.push_back(letter);
    }
  }
  ASSERT_EQ(static_cast<int>(distinct.size()), PATTERN_LETTER_COUNT);
  EXPECT_TRUE(std::equal(distinct.begin(), distinct.end(), PATTERN_LETTERS.letters.begin()));
  for (int p = 0; p < PATTERN_COUNT; ++p) {
    for (int letter = 0; letter < PATTERNS[p].length; ++letter) {
      // A position is an index into the shared letter list, so looking it up there must give back
      // the pattern's own byte.
      EXPECT_EQ(PATTERN_LETTERS.letters[PATTERN_LETTERS.positions[p][letter]], PATTERNS[p].letters[letter])
          << "pattern " << p << ", letter " << letter;
    }
  }
}

// Every pattern falls in exactly one start, the one of its own first two letters, and the
// starts are the distinct first two letters.
TEST(Patterns, StartsGroupThePatternsByTheirFirstTwoLetters) {
  std::set<std::pair<std::uint8_t, std::uint8_t>> first_two;
  for (const Pattern& pattern : PATTERNS) first_two.insert({pattern.letters[0], pattern.letters[1]});
  ASSERT_EQ(static_cast<int>(first_two.size()), PATTERN_START_COUNT);

  std::vector<int> seen(PATTERN_COUNT, 0);
  std::set<std::pair<std::uint8_t, std::uint8_t>> starts;
  // The starts must tile PATTERNS_BY_START with no gap or overlap: if one start covers indices 0
  // to 2, its end is 3 and the next must begin at 3.
  int next = 0;
  for (const PatternStart& start : PATTERN_STARTS) {
    // letter0 and letter1 are indices into PATTERN_LETTERS, not bytes, so they are resolved before
    // being compared with a pattern's letters.
    const std::pair<std::uint8_t, std::uint8_t> letters{PATTERN_LETTERS.letters[start.letter0],
                                                        PATTERN_LETTERS.letters[start.letter1]};
    EXPECT_TRUE(starts.insert(letters).second) << "a start is listed twice";
    EXPECT_EQ(start.first, next);
    EXPECT_LT(start.first, start.end);
    next = start.end;
    for (int at = start.first; at < start.end; ++at) {
      const Pattern& pattern = PATTERNS[PATTERNS_BY_START[at]];
      EXPECT_EQ(std::make_pair(pattern.letters[0], pattern.letters[1]), letters)
          << "pattern " << PATTERNS_BY_START[at];
      ++seen[PATTERNS_BY_START[at]];
    }
  }
  EXPECT_EQ(next, PATTERN_COUNT);
  // Tiling alone would miss an index stored twice in PATTERNS_BY_START; that would leave a 2 here
  // and a 0 for the pattern it displaced.
  EXPECT_EQ(seen, std::vector<int>(PATTERN_COUNT, 1));
}

// A start's weight is the most that one word adds with its patterns: the patterns' letters as
// words of their own, whole or followed by more letters, reach it and none passes it.
TEST(Patterns, StartWeightIsTheMostOneWordAdds) {
  int heaviest = 0;
  for (const PatternStart& start : PATTERN_STARTS) {
    int most = 0;
    for (int at = start.first; at < start.end; ++at) {
      const Pattern& base = PATTERNS[PATTERNS_BY_START[at]];
      const std::string letters(base.letters.begin(), base.letters.begin() + base.length);
      // The added byte is one more high byte, so the second run stands for a longer word that
      // merely begins with these letters.
      for (const std::string& run : {letters, letters + '\xA0'}) {
        for (const bool whole : {false, true}) {
          int weight = 0;
          for (int other = start.first; other < start.end; ++other) {
            const Pattern& pattern = PATTERNS[PATTERNS_BY_START[other]];
            const std::string wanted(pattern.letters.begin(), pattern.letters.begin() + pattern.length);
            // When the run is shorter than the wanted letters, compare sees only the run and
            // reports a difference, so longer patterns don't match. A pattern with a closing space
            // also needs the word to end exactly where its letters do.
            const bool matches = run.compare(0, wanted.size(), wanted) == 0 &&
                                 (!pattern.ends_with_space || (whole && run.size() == wanted.size()));
            // Weights add up because one word can match several patterns of its start, such as a
            // short prefix and the whole word.
            if (matches) weight += pattern.weight;
          }
          most = std::max(most, weight);
        }
      }
    }
    EXPECT_EQ(start.weight, most) << "start at " << start.first;
    heaviest = std::max(heaviest, start.weight);
  }
  // The whole word of six letters earns 150 for itself and 25 for its first three letters, 175
  // together.
  EXPECT_EQ(heaviest, 150 + 25) << "\" привет \" with \" при\"";
}

// The key lengths, and the most keys one word adds, by trying every run of letters a word can have.
TEST(Patterns, KeyLengthsAreThoseThePatternsAskAbout) {
  std::set<int> prefixes;
  std::set<int> words;
  for (const SubstringWeight& entry : SUBSTRING_WEIGHTS) {
    // A closing space fixes the length of the whole word, while without one the length is only
    // that of a prefix, so the two kinds are kept in separate sets.
    const int length = static_cast<int>(letters_of(entry.text).size());
    (entry.text.back() == ' ' ? words : prefixes).insert(length);
  }
  for (int length = 0; length < 32; ++length) {
    // Bit n of a mask stands for length n, so a three-letter prefix pattern requires bit 3 of the
    // prefix mask. Lengths that no substring has must leave their bit clear.
    EXPECT_EQ(((KEY_LENGTHS.prefix >> length) & 1U) != 0, prefixes.count(length) == 1) << length;
    EXPECT_EQ(((KEY_LENGTHS.word >> length) & 1U) != 0, words.count(length) == 1) << length;
  }
  int most = 0;
  for (int run = 1; run <= MAX_PATTERN_LETTERS; ++run) {
    for (bool whole : {false, true}) {
      // Keys are told apart by length alone, so a whole word whose length is also a prefix length
      // counts once. With prefix lengths 2 and 3, a whole run of 3 that is also a word length
      // gives two keys, not three.
      std::set<int> keys;
      for (int length : prefixes)
        if (length <= run) keys.insert(length);
      if (whole && words.count(run) == 1) keys.insert(run);
      most = std::max(most, static_cast<int>(keys.size()));
    }
  }
  // Equality makes the constant tight: it may be neither too small for some run nor larger than a
  // run can reach.
  EXPECT_EQ(most, MAX_KEYS_PER_WORD);
}

}  // namespace
}  // namespace ruskod::search
