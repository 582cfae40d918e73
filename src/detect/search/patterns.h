// The letter patterns: the weighted substrings taken apart at compile time.
//
// Each substring becomes the run of letters after its space; the distinct letters of all of them
// are listed once, and the patterns are grouped by their first two letters (their start).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "detect/search/score_data.h"

namespace ruskod {
namespace search {

// The longest run of letters that a weighted substring holds after its space.
inline constexpr int MAX_PATTERN_LETTERS = 8;

// Whether `text` is a space, two to MAX_PATTERN_LETTERS high bytes, and perhaps a closing space:
// the shape that the condensed scoring relies on (two letters at least, for the quick test of a
// word's first two bytes).
constexpr bool is_word_pattern(std::string_view text) {
  if (text.size() < 2 || text[0] != ' ') return false;
  const std::size_t end = text.back() == ' ' ? text.size() - 1 : text.size();
  if (end - 1 < 2 || end - 1 > MAX_PATTERN_LETTERS) return false;
  for (std::size_t i = 1; i < end; ++i) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) return false;
  }
  return true;
}

constexpr bool all_word_patterns() {
  for (const SubstringWeight& entry : SUBSTRING_WEIGHTS) {
    if (!is_word_pattern(entry.text)) return false;
  }
  return true;
}
static_assert(all_word_patterns(),
              "every weighted substring must be a space, 2-8 high bytes and perhaps a space");

inline constexpr int PATTERN_COUNT = static_cast<int>(SUBSTRING_WEIGHTS.size());

// One weighted substring as the letters after its space; p, the index of a pattern, is its place
// in SUBSTRING_WEIGHTS.
struct Pattern {
  std::array<std::uint8_t, MAX_PATTERN_LETTERS> letters{};
  int length = 0;  // letters used, 2..MAX_PATTERN_LETTERS
  bool ends_with_space = false;
  int weight = 0;
};

constexpr std::array<Pattern, PATTERN_COUNT> make_patterns() {
  std::array<Pattern, PATTERN_COUNT> patterns{};
  for (int p = 0; p < PATTERN_COUNT; ++p) {
    const std::string_view text = SUBSTRING_WEIGHTS[p].text;
    Pattern& pattern = patterns[p];
    pattern.ends_with_space = text.back() == ' ';
    pattern.length = static_cast<int>(text.size()) - 1 - (pattern.ends_with_space ? 1 : 0);
    for (int i = 0; i < pattern.length; ++i) pattern.letters[i] = static_cast<std::uint8_t>(text[i + 1]);
    pattern.weight = SUBSTRING_WEIGHTS[p].weight;
  }
  return patterns;
}

inline constexpr std::array<Pattern, PATTERN_COUNT> PATTERNS = make_patterns();

constexpr int count_pattern_letters() {
  std::array<bool, 256> seen{};
  int count = 0;
  for (const Pattern& pattern : PATTERNS) {
    for (int i = 0; i < pattern.length; ++i) {
      if (!seen[pattern.letters[i]]) {
        seen[pattern.letters[i]] = true;
        ++count;
      }
    }
  }
  return count;
}

// The distinct letters of all patterns; i, the index of a letter, is its place among them in
// order of first use.
inline constexpr int PATTERN_LETTER_COUNT = count_pattern_letters();
static_assert(PATTERN_LETTER_COUNT == 18, "the fourteen patterns use eighteen distinct letters");
static_assert(PATTERN_LETTER_COUNT <= 256, "a letter's index must fit a byte and the start order below");

// The distinct letters, and each pattern's letters as their indexes i, so that a candidate looks
// each letter up once.
struct PatternLetters {
  std::array<std::uint8_t, PATTERN_LETTER_COUNT> letters{};
  std::array<std::array<std::uint8_t, MAX_PATTERN_LETTERS>, PATTERN_COUNT>
      positions{};  // [p][letter of p] = i
};

constexpr PatternLetters make_pattern_letters() {
  PatternLetters table{};
  int size = 0;
  for (int p = 0; p < PATTERN_COUNT; ++p) {
    for (int letter = 0; letter < PATTERNS[p].length; ++letter) {
      int i = 0;
      while (i < size && table.letters[i] != PATTERNS[p].letters[letter]) ++i;
      if (i == size) table.letters[size++] = PATTERNS[p].letters[letter];
      table.positions[p][letter] = static_cast<std::uint8_t>(i);
    }
  }
  return table;
}

inline constexpr PatternLetters PATTERN_LETTERS = make_pattern_letters();

// The patterns p in the order of their first two letters; the score adds their matches up, so
// the order they are counted in does not change it.
constexpr std::array<int, PATTERN_COUNT> make_patterns_by_start() {
  std::array<int, PATTERN_COUNT> order{};
  for (int p = 0; p < PATTERN_COUNT; ++p) order[p] = p;
  const auto start = [](int p) {
    return PATTERN_LETTERS.positions[p][0] * 256 + PATTERN_LETTERS.positions[p][1];
  };
  for (int at = 1; at < PATTERN_COUNT; ++at) {
    for (int j = at; j > 0 && start(order[j - 1]) > start(order[j]); --j) std::swap(order[j - 1], order[j]);
  }
  return order;
}

inline constexpr std::array<int, PATTERN_COUNT> PATTERNS_BY_START = make_patterns_by_start();

constexpr int count_pattern_starts() {
  int count = 0;
  for (int at = 0; at < PATTERN_COUNT; ++at) {
    const auto& here = PATTERN_LETTERS.positions[PATTERNS_BY_START[at]];
    const auto& before = PATTERN_LETTERS.positions[PATTERNS_BY_START[at > 0 ? at - 1 : 0]];
    if (at == 0 || here[0] != before[0] || here[1] != before[1]) ++count;
  }
  return count;
}

// The distinct first two letters of the patterns; s, the index of a start, is its place among
// them in the order of PATTERNS_BY_START.
inline constexpr int PATTERN_START_COUNT = count_pattern_starts();
static_assert(PATTERN_START_COUNT == 10, "the fourteen patterns start with ten distinct pairs of letters");

// One start: its two letters as indexes i, the run [first, end) of PATTERNS_BY_START that
// starts so, and the most that one word starting so adds to the substring term (start_weight).
struct PatternStart {
  int letter0 = 0;
  int letter1 = 0;
  int first = 0;
  int end = 0;
  int weight = 0;
};

// Whether the letters of pattern `q` begin those of pattern `p`.
constexpr bool letters_begin(const Pattern& q, const Pattern& p) {
  if (q.length > p.length) return false;
  for (int i = 0; i < q.length; ++i) {
    if (q.letters[i] != p.letters[i]) return false;
  }
  return true;
}

// The most that one word adds with the patterns PATTERNS_BY_START[first, end): those it matches
// all begin the longest of them, p, and end with a space only when as long as p (the word ends
// there), so it adds no more than p with every such pattern.
constexpr int start_weight(int first, int end) {
  int most = 0;
  for (int at = first; at < end; ++at) {
    const Pattern& p = PATTERNS[PATTERNS_BY_START[at]];
    int weight = p.weight;
    for (int other = first; other < end; ++other) {
      const Pattern& q = PATTERNS[PATTERNS_BY_START[other]];
      if (other != at && letters_begin(q, p) && (!q.ends_with_space || q.length == p.length))
        weight += q.weight;
    }
    most = std::max(most, weight);
  }
  return most;
}

constexpr std::array<PatternStart, PATTERN_START_COUNT> make_pattern_starts() {
  std::array<PatternStart, PATTERN_START_COUNT> starts{};
  int size = 0;
  for (int at = 0; at < PATTERN_COUNT; ++at) {
    const auto& positions = PATTERN_LETTERS.positions[PATTERNS_BY_START[at]];
    if (size == 0 || starts[size - 1].letter0 != positions[0] || starts[size - 1].letter1 != positions[1]) {
      starts[size++] = {positions[0], positions[1], at, at, 0};
    }
    starts[size - 1].end = at + 1;
  }
  for (PatternStart& start : starts) start.weight = start_weight(start.first, start.end);
  return starts;
}

inline constexpr std::array<PatternStart, PATTERN_START_COUNT> PATTERN_STARTS = make_pattern_starts();
static_assert(PATTERN_STARTS.back().end == PATTERN_COUNT, "the starts cover every pattern");

// The lengths of word beginning that the patterns ask about, a bit per length: prefixes for the
// patterns without a closing space, whole words for those with one.
struct KeyLengths {
  unsigned prefix = 0;
  unsigned word = 0;
};

constexpr KeyLengths make_key_lengths() {
  KeyLengths lengths{};
  for (const Pattern& pattern : PATTERNS)
    (pattern.ends_with_space ? lengths.word : lengths.prefix) |= 1U << pattern.length;
  return lengths;
}

inline constexpr KeyLengths KEY_LENGTHS = make_key_lengths();
static_assert(KEY_LENGTHS.prefix == ((1U << 3) | (1U << 7) | (1U << 8)),
              "prefixes of three, seven and eight letters");
static_assert(KEY_LENGTHS.word == ((1U << 2) | (1U << 3) | (1U << 6)), "words of two, three and six letters");

// The most beginnings that one word of the sample adds to the word table: one per prefix length
// it reaches, and its whole length when that is asked for and no prefix length.
constexpr int count_max_keys_per_word() {
  int most = 0;
  for (int run = 1; run <= MAX_PATTERN_LETTERS; ++run) {
    const unsigned lengths = (KEY_LENGTHS.prefix & ((2U << run) - 1)) | (KEY_LENGTHS.word & (1U << run));
    most = std::max(most, std::popcount(lengths));
  }
  return most;
}

inline constexpr int MAX_KEYS_PER_WORD = count_max_keys_per_word();
static_assert(MAX_KEYS_PER_WORD == 3,
              "a word adds at most three beginnings (prefixes of 3, 7 and 8 letters)");

}  // namespace search
}  // namespace ruskod
