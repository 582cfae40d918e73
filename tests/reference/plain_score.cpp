// The plain score of a text, the search's oracle: letter frequencies, one-letter words and word
// fragments, each counted on the text as it stands.
#include "reference/plain_score.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ruskod {
namespace {

constexpr std::array<bool, 256> make_one_letter_set() {
  std::array<bool, 256> set{};
  for (char c : ONE_LETTER_WORDS) set[static_cast<std::uint8_t>(c)] = true;
  return set;
}

constexpr std::array<bool, 256> IS_ONE_LETTER_WORD = make_one_letter_set();

// Occurrences of `pattern` in `text`, overlapping ones included.
int count_occurrences(const std::uint8_t* text, std::size_t length, std::string_view pattern) {
  int count = 0;
  if (pattern.size() > length) return 0;
  const auto first = static_cast<std::uint8_t>(pattern[0]);
  for (std::size_t i = 0; i + pattern.size() <= length; ++i) {
    if (text[i] == first && std::memcmp(text + i, pattern.data(), pattern.size()) == 0) ++count;
  }
  return count;
}

}  // namespace

ScoreTotals score_totals(const std::uint8_t* text) {
  std::array<int, 256> count{};
  std::size_t length = 0;
  for (; text[length] != 0; ++length) ++count[text[length]];
  int max = 1;
  for (int c : count) max = c > max ? c : max;

  ScoreTotals totals{};
  Score score = SCORE_BASE;
  for (int b = 0x80; b < 0x100; ++b) {
    // count <= 25000, so the product stays far below 2^31.
    const int scaled = count[b] * FREQ_SCALE / max;
    score -= std::abs(scaled - EXPECTED_FREQUENCY[b]);
  }
  totals.frequency = score;

  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (text[i - 1] == ' ' && text[i + 1] == ' ') {
      score += IS_ONE_LETTER_WORD[text[i]] ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY;
    }
  }
  totals.one_letter = score;

  for (const SubstringWeight& entry : SUBSTRING_WEIGHTS) {
    score += entry.weight * count_occurrences(text, length, entry.text);
  }
  totals.substrings = score;
  return totals;
}

Score score_text(const std::uint8_t* text) { return score_totals(text).substrings; }

}  // namespace ruskod
