// One candidate's totals from the condensed sample and the groups of the level it steps from.
#include "detect/search/candidate.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#include "detect/search/patterns.h"
#include "detect/search/score_tables.h"
#include "detect/search/table_index.h"

namespace ruskod {
namespace search {
namespace {

// What a pattern letter comes from, when not from one high byte h of the sample: from no byte of
// it (ABSENT_BYTE), or from more than one (MERGED_BYTE, as from a group of several bytes or from
// the two groups a step merges). Both are past every byte h.
static_assert(ABSENT_BYTE >= HIGH_BYTE_COUNT && MERGED_BYTE >= HIGH_BYTE_COUNT,
              "a byte h is below HIGH_BYTE_COUNT");

// How many groups the bound of score_above adds up between two looks at it.
constexpr int BOUND_STRIDE = 8;

// What each letter i of PATTERN_LETTERS is recoded from, looked up only for the letters that a
// candidate's patterns get to: the groups whose bytes the step sends to it (absent bytes have no
// group, so its two inputs give none, one, or the two groups the step merges).
struct LetterSources {
  const Level& level;          // the level the step starts from
  const LetterInputs& inputs;  // of the step's table

  // The groups of letter i, NO_GROUP filling the places left.
  std::array<int, 2> groups_of(int i) const {
    const int g0 = level.group_of[inputs[i][0]];
    const int g1 = level.group_of[inputs[i][1]];
    return g0 == NO_GROUP ? std::array<int, 2>{g1, g0} : std::array<int, 2>{g0, g1};
  }

  // The one high byte h of the sample that letter i comes from, else ABSENT_BYTE or MERGED_BYTE
  // (letter_source).
  int source_byte(int i) const { return letter_source(level, inputs[i]); }
};

// Occurrences of pattern `p` whose letters before `position` are the bytes h that `key` holds:
// each byte of each group that the letter at `position` comes from is tried in turn.
int count_matches(const CondensedSample& condensed, const Groups& groups, const LetterSources& sources, int p,
                  WordKey key, int position) {
  const Pattern& pattern = PATTERNS[p];
  assert(position >= 0 && position <= pattern.length);
  if (position == pattern.length) return matches_of(condensed, pattern, key);
  int matches = 0;
  for (int g : sources.groups_of(PATTERN_LETTERS.positions[p][position])) {
    if (g == NO_GROUP) break;
    assert(g < groups.size);
    for (int h = groups.first[g]; h != END_OF_GROUP; h = groups.next[h]) {
      matches += count_matches(condensed, groups, sources, p, extend_key(key, position, h), position + 1);
    }
  }
  return matches;
}

// What the groups that stand alone between spaces add to the one-letter term, each group g
// having become image_of(g), with the bytes below 0x80 that stand alone. Merging moves no byte
// from where it stands, so only what each group has become counts.
template <typename ImageOf>
Score one_letter_term(const CondensedSample& condensed, const Groups& groups, ImageOf image_of) {
  assert(groups.alone_size <= groups.size);
  Score score = condensed.ascii_one_letter;
  for (int at = 0; at < groups.alone_size; ++at) {
    const auto [g, times] = groups.alone[at];
    score += times * ONE_LETTER_VALUE[image_of(g)];
  }
  return score;
}

// The substring term: what the patterns add. Patterns that start with the same two letters are
// taken together: they share the lookups of those letters and the quick test of the word start,
// which passes over the starts that no word of the sample can have (a letter from no byte among
// them).
Score substring_term(const CondensedSample& condensed, const Groups& groups, const LetterSources& sources) {
  Score score = 0;
  for (const PatternStart& start : PATTERN_STARTS) {
    const int h0 = sources.source_byte(start.letter0);
    const int h1 = sources.source_byte(start.letter1);
    if (words_starting(condensed, h0, h1) == 0) continue;
    for (int at = start.first; at < start.end; ++at) {
      const int p = PATTERNS_BY_START[at];
      const Pattern& pattern = PATTERNS[p];
      const auto& positions = PATTERN_LETTERS.positions[p];
      // The key of the letters that each come from one byte, up to the first that comes from
      // several (or from none, which ends the pattern).
      WordKey key = 0;
      int position = 0;
      int h = h0;
      while (h < HIGH_BYTE_COUNT) {
        key = extend_key(key, position, h);
        if (++position == pattern.length) break;
        h = position == 1 ? h1 : sources.source_byte(positions[position]);
      }
      if (position == pattern.length) {
        score += pattern.weight * matches_of(condensed, pattern, key);
      } else if (h == MERGED_BYTE) {
        score += pattern.weight * count_matches(condensed, groups, sources, p, key, position);
      }
    }
  }
  return score;
}

// The totals of a candidate from its frequency cost, the bytes the groups have become and what
// each pattern letter comes from. Bytes that nothing recodes to have a scaled count of 0 and
// cost their whole expected value, which the base of the frequency term already subtracts.
ScoreTotals candidate_totals(const CondensedSample& condensed, const Groups& groups, int cost,
                             const Image& image, const LetterSources& sources) {
  ScoreTotals totals{};
  totals.frequency = SCORE_BASE - expected_total() - cost;
  totals.one_letter = totals.frequency + one_letter_term(condensed, groups, [&](int g) { return image[g]; });
  totals.substrings = totals.one_letter + substring_term(condensed, groups, sources);
  return totals;
}

// The frequency cost when the step joins the groups of `joined` (their bytes become one byte):
// their counts add up, and a sum above the largest count rescales every group. `cost` is the
// sum with each group on its own.
int merged_cost(const Groups& groups, const Image& image, const JoinedPairs& joined, const Scaling& scaling,
                int cost) {
  int max = groups.max;
  for (int j = 0; j < joined.size; ++j) {
    const auto [a, b] = joined.groups[j];
    assert(a != b && a >= 0 && a < groups.size && b >= 0 && b < groups.size && image[a] == image[b]);
    max = std::max(max, groups.count[a] + groups.count[b]);
  }
  if (max == groups.max) {
    for (int j = 0; j < joined.size; ++j) {
      const auto [a, b] = joined.groups[j];
      const std::uint8_t y = image[a];
      cost -= frequency_cost(groups.row[a], y) + frequency_cost(groups.row[b], y);
      cost += frequency_cost(scaled_row(groups.count[a] + groups.count[b], max, scaling), y);
    }
    return cost;
  }
  std::array<bool, HIGH_BYTE_COUNT> in_pair{};  // [g]
  cost = 0;
  for (int j = 0; j < joined.size; ++j) {
    const auto [a, b] = joined.groups[j];
    in_pair[a] = in_pair[b] = true;
    cost += frequency_cost(scaled_row(groups.count[a] + groups.count[b], max, scaling), image[a]);
  }
  for (int g = 0; g < groups.size; ++g) {
    if (!in_pair[g]) cost += frequency_cost(scaled_row(groups.count[g], max, scaling), image[g]);
  }
  return cost;
}

// The frequency cost of the step with recoding `r` from `parent`, whose groups are `groups` and
// of which it joins `joined`; `image` gets what the step makes of each group.
int step_cost(const Groups& groups, const Level& parent, RecodeId r, const JoinedPairs& joined,
              const Scaling& scaling, Image& image) {
  const ByteTable& recode = BYTE_TABLES[r];
  // The bytes stored may alias anything, so the count of groups is read once.
  const int size = groups.size;
  int cost = 0;
  for (int g = 0; g < size; ++g) {
    const std::uint8_t y = recode[parent.image[g]];
    image[g] = y;
    cost += frequency_cost(groups.row[g], y);
  }
  return joined.size > 0 ? merged_cost(groups, image, joined, scaling, cost) : cost;
}

}  // namespace

ScoreTotals score_candidate(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                            RecodeId r) {
  assert(parent.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  const Groups& groups = *parent.groups;
  Image image;  // [g]: what the step makes of group g
  const int cost = step_cost(groups, parent, r, find_joined_pairs(parent, r), scaling, image);
  const LetterSources sources{parent, LETTER_INPUTS[r]};
  return candidate_totals(condensed, groups, cost, image, sources);
}

bool score_exactly_above(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                         RecodeId r, Score floor, ScoreTotals& totals) {
  assert(parent.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  // What the level's bound lets the substrings add at most.
  const Score substrings_most = parent.bound[r] - frequency_bound(*parent.groups) - parent.one_letter[r];
  return score_exactly_above(condensed, scaling, parent, r, floor, substrings_most, totals);
}

bool score_exactly_above(const CondensedSample& condensed, const Scaling& scaling, const Level& parent,
                         RecodeId r, Score floor, Score substrings_most, ScoreTotals& totals) {
  assert(parent.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  const Groups& groups = *parent.groups;
  // Merging moves no byte from where it stands, and the letters are traced to the parent's
  // groups: the one-letter term and the substrings are the same whether the step merges groups
  // or not. The score is SCORE_BASE - expected_total() - cost + one_letter + substrings: above
  // `floor` only when the frequency cost stays below `limit` + substrings.
  const Score one_letter = parent.one_letter[r];
  const int limit = SCORE_BASE - expected_total() + one_letter - floor;
  // Most candidates that pass their bound fall short on their frequency cost with the substrings
  // at their most, which costs a few lookups a group where the substrings cost a few a pattern:
  // the cost is found first.
  const JoinedPairs joined = find_joined_pairs(parent, r);
  int cost = 0;
  if (joined.size > 0) {
    // Two merged groups scale to at most 2 more than the two did apart, even when their sum
    // becomes the largest count, and the others only scale down then: so their cost is no less
    // than minus the scaled counts, less 2 for each merge.
    if (-groups.scaled_rest[0] - 2 * joined.size >= limit + substrings_most) return false;
    Image image;
    cost = step_cost(groups, parent, r, joined, scaling, image);
    if (cost >= limit + substrings_most) return false;
  } else {
    // The groups come in order of falling count, and every few the cost so far, with the least
    // the rest can cost, is held against the limit.
    const ByteTable& recode = BYTE_TABLES[r];
    const int size = groups.size;
    for (int g = 0;;) {
      if (cost - groups.scaled_rest[g] >= limit + substrings_most) return false;
      if (g == size) break;
      for (const int end = std::min(g + BOUND_STRIDE, size); g < end; ++g)
        cost += frequency_cost(groups.row[g], recode[parent.image[g]]);
    }
  }
  const LetterSources sources{parent, LETTER_INPUTS[r]};
  const Score substrings = substring_term(condensed, groups, sources);
  assert(substrings <= substrings_most);
  if (cost >= limit + substrings) return false;
  totals.frequency = SCORE_BASE - expected_total() - cost;
  totals.one_letter = totals.frequency + one_letter;
  totals.substrings = totals.one_letter + substrings;
  assert(totals.substrings > floor);
  return true;
}

ScoreTotals score_unchanged(const CondensedSample& condensed, const Level& start) {
  assert(start.groups != nullptr);
  const Groups& groups = *start.groups;
  int cost = 0;
  for (int g = 0; g < groups.size; ++g) cost += frequency_cost(groups.row[g], start.image[g]);
  const LetterSources sources{start, UNCHANGED_LETTERS};
  return candidate_totals(condensed, groups, cost, start.image, sources);
}

}  // namespace search
}  // namespace ruskod
