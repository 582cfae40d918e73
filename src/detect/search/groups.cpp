// Setting up the groups of the untouched sample, merging them as a step joins some, and indexing
// a level by the bytes its groups have become.
#include "detect/search/groups.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace ruskod::search {

void scale_groups(Groups& groups, const Scaling& scaling) {
  // The groups' largest count is the untouched sample's nearly always, which is multiplied.
  Scaling scaled_by = scaling;
  if (groups.max != scaling.max) set_scaling(scaled_by, groups.max);
  groups.scaled_rest[groups.size] = 0;
  for (int g = groups.size - 1; g >= 0; --g) {
    const int scaled = scaled_count(groups.count[g], scaled_by);
    groups.row[g] = frequency_row(scaled);
    groups.scaled_rest[g] = groups.scaled_rest[g + 1] + scaled;
  }
}

void prepare_start(const SampleProfile& profile, Scaling& scaling, Level& start) {
  Groups& groups = start.own;
  groups.size = profile.size;
  assert(groups.size <= HIGH_BYTE_COUNT);
  groups.max = profile.ascii_max;
  groups.alone_size = 0;
  groups.next.fill(END_OF_GROUP);
  // The bytes in order of falling count (of rising value among equal counts), so that a bound on
  // a candidate's frequency term is soon tight.
  // Sorted as plain numbers: the count's distance from a bound no text reaches, then the byte.
  // The index i of a distinct byte is in the order of value.
  constexpr int INDEX_BITS = 7;
  constexpr std::uint64_t COUNT_BOUND = std::uint64_t{1} << 40;
  static_assert(HIGH_BYTE_COUNT == 1 << INDEX_BITS, "an index i takes the low bits");
  std::array<std::uint64_t, HIGH_BYTE_COUNT> by_count;  // [g]: the index i of group g's byte, in the low bits
  for (int i = 0; i < groups.size; ++i) {
    by_count[i] = (COUNT_BOUND - static_cast<std::uint64_t>(profile.high_counts[i])) << INDEX_BITS |
                  static_cast<std::uint64_t>(i);
  }
  std::sort(by_count.begin(), by_count.begin() + groups.size);
  for (int g = 0; g < groups.size; ++g) {
    const int i = static_cast<int>(by_count[g] & (HIGH_BYTE_COUNT - 1));
    groups.count[g] = profile.high_counts[i];
    groups.first[g] = groups.last[g] = groups.sole_byte[g] = profile.high_bytes[i] - 0x80;
    groups.max = std::max(groups.max, groups.count[g]);
    if (profile.alone_counts[i] > 0) groups.alone[groups.alone_size++] = {g, profile.alone_counts[i]};
    start.image[g] = profile.high_bytes[i];
  }
  set_scaling(scaling, groups.max);
  scale_groups(groups, scaling);
  start.groups = &groups;
  index_level(profile, start);
}

void merge_groups(const Groups& parent, const JoinedPairs& joined, const Scaling& scaling, Groups& merged,
                  std::array<int, HIGH_BYTE_COUNT>& renumber) {
  // Each pair folds its later group into its earlier one, which keeps its place, and the groups
  // after a folded one move up: the order of the parent's groups, each merged group where its
  // first byte stood. The pairs are disjoint, as each group has become a byte of its own.
  assert(joined.size >= 1 && joined.size <= 2);
  std::array<int, 2> kept{};
  std::array<int, 2> folded{};
  for (int j = 0; j < joined.size; ++j) {
    const auto [a, b] = joined.groups[j];
    assert(a != b && a >= 0 && a < parent.size && b >= 0 && b < parent.size);
    kept[j] = std::min(a, b);
    folded[j] = std::max(a, b);
  }
  if (joined.size == 2 && folded[0] > folded[1]) {
    std::swap(kept[0], kept[1]);
    std::swap(folded[0], folded[1]);
  }
  int to = 0;
  for (int j = 0, from = 0; j <= joined.size; ++j) {
    const int end = j < joined.size ? folded[j] : parent.size;
    for (int g = from; g < end; ++g, ++to) {
      merged.count[to] = parent.count[g];
      merged.first[to] = parent.first[g];
      merged.last[to] = parent.last[g];
      merged.sole_byte[to] = parent.sole_byte[g];
      renumber[g] = to;
    }
    from = end + 1;
  }
  merged.size = to;
  merged.max = parent.max;
  merged.next = parent.next;
  for (int j = 0; j < joined.size; ++j) {
    const int into = renumber[kept[j]];
    const int g = folded[j];
    renumber[g] = into;
    merged.count[into] += parent.count[g];
    merged.next[merged.last[into]] = parent.first[g];
    merged.last[into] = parent.last[g];
    merged.sole_byte[into] = SEVERAL_BYTES;
    merged.max = std::max(merged.max, merged.count[into]);
  }
  // Each place where a byte stands alone belongs to that one byte, so the times of merged groups
  // add up; they are listed where the first of them was.
  constexpr int NOT_LISTED = -1;
  std::array<int, 2> listed_at = {NOT_LISTED, NOT_LISTED};  // [j]: the place of pair j's group in merged.alone
  merged.alone_size = 0;
  for (int i = 0; i < parent.alone_size; ++i) {
    const auto [g, times] = parent.alone[i];
    int j = 0;
    while (j < joined.size && g != kept[j] && g != folded[j]) ++j;
    if (j < joined.size && listed_at[j] != NOT_LISTED) {
      merged.alone[listed_at[j]].second += times;
      continue;
    }
    if (j < joined.size) listed_at[j] = merged.alone_size;
    merged.alone[merged.alone_size++] = {renumber[g], times};
  }
  scale_groups(merged, scaling);
}

namespace {

// [k]: the start of the grid's row for the byte that the level's byte_at holds for 0x80 + k,
// so that finding the place of a pair takes no multiplication.
using GridRows = std::array<std::uint16_t, HIGH_BYTE_COUNT + 1>;
static_assert(START_GRID_SIDE <= 256 && std::size_t{START_GRID_SIDE} * START_GRID_SIDE <= 0x10000,
              "a byte h or a stand-in fits a byte, and a place of the grid 16 bits");
static_assert(NO_INPUT == HIGH_BYTE_COUNT, "the last place");

// The byte h, or stand-in, that the group `sole_byte` describes.
int byte_or_stand_in(int sole_byte) { return sole_byte == SEVERAL_BYTES ? MERGED_BYTE : sole_byte; }

// The most that the words of pattern start S add to the substring term of a step with table R
// from `level`: those that start with the bytes its two letters come from, each worth every
// pattern of the start. Which inputs each letter has is known when compiling; which bytes the
// level has is looked up with no test, the stand-ins' counts answering for a letter that comes
// from no byte or from several.
template <RecodeId R, int S>
int start_bound(const Level& level, const GridRows& rows, const WordStartCounts& words_at) {
  constexpr PatternStart start = PATTERN_STARTS[S];
  constexpr std::array<std::uint8_t, 2> first = LETTER_INPUTS[R][start.letter0];
  constexpr std::array<std::uint8_t, 2> second = LETTER_INPUTS[R][start.letter1];
  if constexpr (first[0] == NO_INPUT || second[0] == NO_INPUT) {
    return 0;  // no byte becomes the letter: no word starts so
  } else if constexpr (first[1] == NO_INPUT && second[1] == NO_INPUT) {
    return start.weight * words_at[rows[first[0]] + level.byte_at[second[0]]];
  } else {
    const auto place = static_cast<std::size_t>(grid_place(letter_source(level, first), letter_source(level, second)));
    return start.weight * words_at[place];
  }
}

// Sets the bound of table R from `level`, whose one-letter terms are set, with `base` the score
// of the least frequency cost any step from it can leave.
template <RecodeId R, int... S>
void set_bound(Level& level, const GridRows& rows, const WordStartCounts& words_at, Score base,
               std::integer_sequence<int, S...> /*starts*/) {
  const int words = (start_bound<R, S>(level, rows, words_at) + ...);
  level.bound[R] = base + level.one_letter[R] + words;
}

template <RecodeId... R>
void set_bounds(Level& level, const GridRows& rows, const WordStartCounts& words_at, Score base,
                std::integer_sequence<RecodeId, R...> /*tables*/) {
  (set_bound<R>(level, rows, words_at, base, std::make_integer_sequence<int, PATTERN_START_COUNT>{}), ...);
}

}  // namespace

void index_level(const SampleProfile& profile, Level& level) {
  const Groups& groups = *level.groups;
  level.group_of.fill(NO_GROUP);
  level.byte_at.fill(ABSENT_BYTE);
  GridRows rows;
  rows.fill(static_cast<std::uint16_t>(grid_place(ABSENT_BYTE, 0)));
  for (int g = 0; g < groups.size; ++g) {
    const int k = level.image[g] - 0x80;
    assert(k >= 0 && level.group_of[k] == NO_GROUP);
    level.group_of[k] = static_cast<std::int16_t>(g);
    const int h = byte_or_stand_in(groups.sole_byte[g]);
    level.byte_at[k] = static_cast<std::uint8_t>(h);
    rows[k] = static_cast<std::uint16_t>(grid_place(h, 0));
  }
  // A byte alone adds the bonus for each table that makes it a one-letter word, else the penalty.
  std::array<int, RECODE_COUNT> letter_times{};  // [r]: how often bytes that r makes such words stand alone
  int alone_times = 0;
  for (int at = 0; at < groups.alone_size; ++at) {
    const auto [g, times] = groups.alone[at];
    alone_times += times;
    for (unsigned tables = ONE_LETTER_TABLES[level.image[g] - 0x80]; tables != 0; tables &= tables - 1)
      letter_times[std::countr_zero(tables)] += times;
  }
  const Score alone_term = profile.ascii_one_letter + ONE_LETTER_PENALTY * alone_times;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r)
    level.one_letter[r] = alone_term + (ONE_LETTER_BONUS - ONE_LETTER_PENALTY) * letter_times[r];
  // No frequency cost is below minus the groups' scaled counts, less 2 for each pair of groups
  // that the step joins (see score_above), of which there are two at most.
  const Score base = SCORE_BASE - expected_total() + groups.scaled_rest[0] + 2 * MOST_JOINED_PAIRS;
  set_bounds(level, rows, profile.words.words_at, base, std::make_integer_sequence<RecodeId, RECODE_COUNT>{});
}

void fill_level(const SampleProfile& profile, const Scaling& scaling, const Level& parent, const Step& step,
                Level& child) {
  const Groups& groups = *parent.groups;
  if (step.joined.size == 0) {
    child.groups = &groups;
    child.image = step.image;
  } else {
    std::array<int, HIGH_BYTE_COUNT> renumber;
    merge_groups(groups, step.joined, scaling, child.own, renumber);
    assert(child.own.size == groups.size - step.joined.size);
    for (int g = 0; g < groups.size; ++g) child.image[renumber[g]] = step.image[g];
    child.groups = &child.own;
  }
  index_level(profile, child);
}

}  // namespace ruskod::search
