// Setting up the groups of the untouched sample, merging them as a step joins some, and indexing
// a level by the bytes its groups have become.
#include "detect/search/groups.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace ruskod {
namespace search {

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

void prepare_start(const CondensedSample& condensed, Scaling& scaling, Level& start) {
  Groups& groups = start.own;
  groups.size = condensed.size;
  assert(groups.size <= HIGH_BYTE_COUNT);
  groups.max = condensed.ascii_max;
  groups.alone_size = 0;
  groups.alone_times = 0;
  groups.next.fill(static_cast<std::uint8_t>(END_OF_GROUP));
  // The bytes in order of falling count (of rising value among equal counts), so that a bound on
  // a candidate's frequency term is soon tight.
  // Sorted as plain numbers: the count's distance from a bound no text reaches, then the byte.
  // The index i of a distinct byte is in the order of value.
  constexpr int INDEX_BITS = 7;
  constexpr std::uint64_t COUNT_BOUND = std::uint64_t{1} << 40;
  static_assert(HIGH_BYTE_COUNT == 1 << INDEX_BITS, "an index i takes the low bits");
  std::array<std::uint64_t, HIGH_BYTE_COUNT> by_count;  // [g]: the index i of group g's byte, in the low bits
  for (int i = 0; i < groups.size; ++i) {
    by_count[i] = (COUNT_BOUND - static_cast<std::uint64_t>(condensed.high_counts[i])) << INDEX_BITS |
                  static_cast<std::uint64_t>(i);
  }
  std::sort(by_count.begin(), by_count.begin() + groups.size);
  for (int g = 0; g < groups.size; ++g) {
    const int i = static_cast<int>(by_count[g] & (HIGH_BYTE_COUNT - 1));
    groups.count[g] = condensed.high_counts[i];
    const int h = condensed.high_bytes[i] - 0x80;
    groups.first[g] = groups.last[g] = groups.sole_byte[g] = static_cast<std::uint8_t>(h);
    groups.max = std::max(groups.max, groups.count[g]);
    if (condensed.alone_counts[i] > 0) groups.alone[groups.alone_size++] = {g, condensed.alone_counts[i]};
    groups.alone_times += condensed.alone_counts[i];
    start.image[g] = condensed.high_bytes[i];
  }
  set_scaling(scaling, groups.max);
  scale_groups(groups, scaling);
  start.groups = &groups;
  index_level(condensed, start);
}

namespace {

// The pairs of groups that a step joins, as merging takes them: of each pair the earlier group,
// which keeps its place, and the later one, folded into it; in rising order of the folded ones.
struct FoldedPairs {
  int size = 0;
  std::array<int, MOST_JOINED_PAIRS> kept{};
  std::array<int, MOST_JOINED_PAIRS> folded{};
};

FoldedPairs order_pairs([[maybe_unused]] const Groups& parent, const JoinedPairs& joined) {
  // The pairs are disjoint, as each group has become a byte of its own.
  assert(joined.size >= 1 && joined.size <= MOST_JOINED_PAIRS);
  FoldedPairs pairs;
  pairs.size = joined.size;
  for (int j = 0; j < joined.size; ++j) {
    const auto [a, b] = joined.groups[j];
    assert(a != b && a >= 0 && a < parent.size && b >= 0 && b < parent.size);
    pairs.kept[j] = std::min(a, b);
    pairs.folded[j] = std::max(a, b);
  }
  if (joined.size == 2 && pairs.folded[0] > pairs.folded[1]) {
    std::swap(pairs.kept[0], pairs.kept[1]);
    std::swap(pairs.folded[0], pairs.folded[1]);
  }
  return pairs;
}

// [g]: the index in the merged groups of each group g of the parent.
using Renumbering = std::array<int, HIGH_BYTE_COUNT>;

// Copies the parent's groups that no pair folds into `merged`, in their order, the groups after a
// folded one moving up; sets `renumber` for them.
void copy_kept_groups(const Groups& parent, const FoldedPairs& pairs, Groups& merged, Renumbering& renumber) {
  int to = 0;
  for (int j = 0, from = 0; j <= pairs.size; ++j) {
    const int end = j < pairs.size ? pairs.folded[j] : parent.size;
    for (int g = from; g < end; ++g, ++to) {
      merged.count[to] = parent.count[g];
      merged.row[to] = parent.row[g];
      merged.first[to] = parent.first[g];
      merged.last[to] = parent.last[g];
      merged.sole_byte[to] = parent.sole_byte[g];
      renumber[g] = to;
    }
    from = end + 1;
  }
  merged.size = to;
}

// Folds the later group of each pair into the earlier one in `merged`: the counts added, the
// bytes chained on, and the largest count raised where the sum passes it.
void fold_pairs(const Groups& parent, const FoldedPairs& pairs, Groups& merged, Renumbering& renumber) {
  merged.max = parent.max;
  merged.next = parent.next;
  for (int j = 0; j < pairs.size; ++j) {
    const int into = renumber[pairs.kept[j]];
    const int g = pairs.folded[j];
    renumber[g] = into;
    merged.count[into] += parent.count[g];
    merged.next[merged.last[into]] = parent.first[g];
    merged.last[into] = parent.last[g];
    merged.sole_byte[into] = MERGED_BYTE;
    merged.max = std::max(merged.max, merged.count[into]);
  }
}

// Lists the merged groups that stand alone between spaces. Each place where a byte stands alone
// belongs to that one byte, so the times of merged groups add up; they are listed where the first
// of them was.
void list_alone_groups(const Groups& parent, const FoldedPairs& pairs, const Renumbering& renumber,
                       Groups& merged) {
  constexpr int NOT_LISTED = -1;
  std::array<int, 2> listed_at = {NOT_LISTED,
                                  NOT_LISTED};  // [j]: the place of pair j's group in merged.alone
  merged.alone_size = 0;
  merged.alone_times = parent.alone_times;
  for (int i = 0; i < parent.alone_size; ++i) {
    const auto [g, times] = parent.alone[i];
    int j = 0;
    while (j < pairs.size && g != pairs.kept[j] && g != pairs.folded[j]) ++j;
    if (j < pairs.size && listed_at[j] != NOT_LISTED) {
      merged.alone[listed_at[j]].second += times;
      continue;
    }
    if (j < pairs.size) listed_at[j] = merged.alone_size;
    merged.alone[merged.alone_size++] = {renumber[g], times};
  }
}

// Sets the rows and the scaled counts of the merged groups, with the parent's largest count
// `parent_max`: every group anew when the largest count has grown, else only the merged ones.
void scale_merged_groups(const FoldedPairs& pairs, const Renumbering& renumber, int parent_max,
                         const Scaling& scaling, Groups& merged) {
  if (merged.max != parent_max) {
    scale_groups(merged, scaling);
    return;
  }
  // The largest count stays, as it nearly always does, and so do the rows of the groups that
  // merged none; the scaled counts are those of the rows.
  for (int j = 0; j < pairs.size; ++j) {
    const int into = renumber[pairs.kept[j]];
    merged.row[into] = scaled_row(merged.count[into], merged.max, scaling);
  }
  merged.scaled_rest[merged.size] = 0;
  for (int g = merged.size - 1; g >= 0; --g)
    merged.scaled_rest[g] = merged.scaled_rest[g + 1] + scaled_of_row(merged.row[g]);
}

}  // namespace

void merge_groups(const Groups& parent, const JoinedPairs& joined, const Scaling& scaling, Groups& merged,
                  std::array<int, MOST_JOINED_PAIRS>& folded) {
  // Each pair folds its later group into its earlier one, which keeps its place, and the groups
  // after a folded one move up.
  const FoldedPairs pairs = order_pairs(parent, joined);
  Renumbering renumber;
  copy_kept_groups(parent, pairs, merged, renumber);
  fold_pairs(parent, pairs, merged, renumber);
  list_alone_groups(parent, pairs, renumber, merged);
  scale_merged_groups(pairs, renumber, parent.max, scaling, merged);
  folded = pairs.folded;
}

namespace {

static_assert(START_GRID_SIDE <= 256 && std::size_t{START_GRID_SIDE} * START_GRID_SIDE <= 0x10000,
              "a byte h or a stand-in fits a byte, and a place of the grid 16 bits");
static_assert(NO_INPUT == HIGH_BYTE_COUNT, "the last place");

// The most that the words of pattern start S add to the substring term of a step with table R
// from `level`: those that start with the bytes its two letters come from, each worth every
// pattern of the start. Which inputs each letter has is known when compiling; which bytes the
// level has is looked up with no test, the stand-ins' counts answering for a letter that comes
// from no byte or from several.
template <RecodeId R, int S>
int start_bound(const Level& level, const WordStartCounts& words_at) {
  constexpr PatternStart START = PATTERN_STARTS[S];
  constexpr std::array<std::uint8_t, 2> FIRST = LETTER_INPUTS[R][START.letter0];
  constexpr std::array<std::uint8_t, 2> SECOND = LETTER_INPUTS[R][START.letter1];
  if constexpr (FIRST[0] == NO_INPUT || SECOND[0] == NO_INPUT) {
    return 0;  // no byte becomes the letter: no word starts so
  } else if constexpr (FIRST[1] == NO_INPUT && SECOND[1] == NO_INPUT) {
    return START.weight * words_at[std::size_t{level.rows[FIRST[0]]} + std::size_t{level.byte_at[SECOND[0]]}];
  } else {
    const auto place =
        static_cast<std::size_t>(grid_place(letter_source(level, FIRST), letter_source(level, SECOND)));
    return START.weight * words_at[place];
  }
}

// Sets the bound of table R from `level`, whose one-letter terms are set, with `base` the score
// of the least frequency cost any step from it can leave.
template <RecodeId R, int... S>
void set_bound(Level& level, const WordStartCounts& words_at, Score base,
               std::integer_sequence<int, S...> /*starts*/) {
  const int words = (start_bound<R, S>(level, words_at) + ...);
  level.bound[R] = base + level.one_letter[R] + words;
}

template <RecodeId... R>
void set_bounds(Level& level, const WordStartCounts& words_at, Score base,
                std::integer_sequence<RecodeId, R...> /*tables*/) {
  (set_bound<R>(level, words_at, base, std::make_integer_sequence<int, PATTERN_START_COUNT>{}), ...);
}

// Clears the index of `level`, with its rows when ROWS, as though no group had become any byte.
template <bool ROWS = true>
void clear_index(Level& level) {
  level.group_of.fill(NO_GROUP);
  level.byte_at.fill(ABSENT_BYTE);
  if constexpr (ROWS) level.rows.fill(static_cast<std::uint16_t>(grid_place(ABSENT_BYTE, 0)));
}

// Indexes group g of `level`, which has become the byte y and whose one byte is `sole_byte`
// (MERGED_BYTE for several), with its row when ROWS.
template <bool ROWS = true>
void index_group(Level& level, int g, std::uint8_t y, std::uint8_t sole_byte) {
  const int k = y - 0x80;
  assert(k >= 0 && level.group_of[k] == NO_GROUP);
  level.group_of[k] = static_cast<std::int16_t>(g);
  level.byte_at[k] = sole_byte;
  if constexpr (ROWS) level.rows[k] = static_cast<std::uint16_t>(grid_place(sole_byte, 0));
}

// The one-letter term of each table r, [r], from a level with `groups` whose group g has become
// the byte image_of(g).
template <typename ImageOf>
void one_letter_terms(const CondensedSample& condensed, const Groups& groups, ImageOf image_of,
                      std::array<Score, RECODE_COUNT>& terms) {
  // A byte alone adds the bonus for each table that makes it a one-letter word, else the penalty.
  std::array<int, RECODE_COUNT> letter_times{};  // [r]: how often bytes that r makes such words stand alone
  for (int at = 0; at < groups.alone_size; ++at) {
    const auto [g, times] = groups.alone[at];
    const TableMasks& tables = ONE_LETTER_MASKS[std::size_t{image_of(g)} - 0x80];
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) letter_times[r] += times & tables[r];
  }
  const Score alone_term = condensed.ascii_one_letter + ONE_LETTER_PENALTY * groups.alone_times;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r)
    terms[r] = alone_term + (ONE_LETTER_BONUS - ONE_LETTER_PENALTY) * letter_times[r];
}

// Sets the one-letter term and the bound of every table from the indexed `level`.
void set_terms(const CondensedSample& condensed, Level& level) {
  const Groups& groups = *level.groups;
  one_letter_terms(
      condensed, groups, [&](int g) { return level.image[g]; }, level.one_letter);
  set_bounds(level, condensed.words.words_at, frequency_bound(groups),
             std::make_integer_sequence<RecodeId, RECODE_COUNT>{});
}

// The sample's byte, or stand-in, that a letter with the inputs `inputs` through two steps comes
// from after them, `level` being where they start: a byte of the level that no group has become
// adds none, and more than one byte, a group of several.
int two_step_source(const Level& level, const TwoStepInputs& inputs) {
  int present = 0;
  int one = ABSENT_BYTE;
  for (const std::uint8_t k : inputs) {
    const int b = level.byte_at[k];
    present += b != ABSENT_BYTE;
    one = b != ABSENT_BYTE ? b : one;
  }
  return present > 1 ? MERGED_BYTE : one;
}

// The distinct weights of the pattern starts, so that the words of the starts of each are added
// up before they are multiplied.
struct StartWeights {
  std::array<int, PATTERN_START_COUNT> weights{};
  int size = 0;
};

constexpr StartWeights make_start_weights() {
  StartWeights distinct{};
  for (const PatternStart& start : PATTERN_STARTS) {
    int at = 0;
    while (at < distinct.size && distinct.weights[at] != start.weight) ++at;
    if (at == distinct.size) distinct.weights[distinct.size++] = start.weight;
  }
  return distinct;
}

constexpr StartWeights START_WEIGHTS = make_start_weights();

// The words of pattern start S two steps on, when its letters have one input each, `input` [j]
// for start letter j.
template <int S>
int two_step_start_words(const Level& level, const WordStartCounts& words_at,
                         const StartLetterInputs& input) {
  return words_at[std::size_t{level.rows[input[START_LETTERS.of_start[S][0]]]} +
                  std::size_t{level.byte_at[input[START_LETTERS.of_start[S][1]]]}];
}

// The words of the starts S of weight W, each worth it.
template <int W, int... S>
int two_step_weighed_words(const Level& level, const WordStartCounts& words_at,
                           const StartLetterInputs& input, std::integer_sequence<int, S...> /*starts*/) {
  return W * ((PATTERN_STARTS[S].weight == W ? two_step_start_words<S>(level, words_at, input) : 0) + ...);
}

// The words of each pattern start two steps on whose letters have one input each, `input` [j]
// for start letter j, each worth the most one word adds with the start's patterns; a letter's
// place is looked up once for all its starts.
template <int... C>
int two_step_words(const Level& level, const WordStartCounts& words_at, const StartLetterInputs& input,
                   std::integer_sequence<int, C...> /*weights*/) {
  return (two_step_weighed_words<START_WEIGHTS.weights[C]>(
              level, words_at, input, std::make_integer_sequence<int, PATTERN_START_COUNT>{}) +
          ...);
}

}  // namespace

void index_level(const CondensedSample& condensed, Level& level) {
  const Groups& groups = *level.groups;
  clear_index(level);
  for (int g = 0; g < groups.size; ++g) index_group(level, g, level.image[g], groups.sole_byte[g]);
  set_terms(condensed, level);
}

void bound_next_steps(const CondensedSample& condensed, const Level& level, RecodeId r,
                      std::array<Score, RECODE_COUNT>& bounds, std::array<Score, RECODE_COUNT>& one_letter) {
  assert(level.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  const Groups& groups = *level.groups;
  const ByteTable& recode = BYTE_TABLES[r];
  // Merging moves no byte from where it stands: the groups alone are the level's, become what
  // the step makes of them.
  one_letter_terms(
      condensed, groups, [&](int g) { return recode[level.image[g]]; }, one_letter);
  bounds = one_letter;
  const Score base = two_step_frequency_bound(groups);
  const WordStartCounts& words_at = condensed.words.words_at;
  const RecodeId undo = inverse_recoding(r);
  for (RecodeId r2 = 0; r2 < RECODE_COUNT; ++r2) {
    if (r2 == undo) continue;
    bounds[r2] += base + two_step_words(level, words_at, TWO_STEP_INPUTS[r][r2],
                                        std::make_integer_sequence<int, START_WEIGHTS.size>{});
  }
  const MixedStarts& mixed = TWO_STEP_MIXED[r];
  for (int m = 0; m < mixed.size; ++m) {
    const MixedStart& start = mixed.starts[m];
    const auto place = static_cast<std::size_t>(
        grid_place(two_step_source(level, start.inputs[0]), two_step_source(level, start.inputs[1])));
    bounds[start.then] += PATTERN_STARTS[start.start].weight * words_at[place];
  }
}

namespace {

// The groups, image and index of `child` after a step with recoding `r` from `parent`, with the
// rows of the index when ROWS.
template <bool ROWS>
void step_groups(const Scaling& scaling, const Level& parent, RecodeId r, Level& child) {
  assert(parent.groups != nullptr && r >= 0 && r < RECODE_COUNT);
  const Groups& groups = *parent.groups;
  const ByteTable& recode = BYTE_TABLES[r];
  const JoinedPairs joined = find_joined_pairs(parent, r);
  clear_index<ROWS>(child);
  if (joined.size == 0) {
    // The parent's groups, each become a byte of its own: recoded and indexed in one pass.
    child.groups = &groups;
    for (int g = 0; g < groups.size; ++g) {
      const std::uint8_t y = recode[parent.image[g]];
      child.image[g] = y;
      index_group<ROWS>(child, g, y, groups.sole_byte[g]);
    }
    return;
  }
  std::array<int, MOST_JOINED_PAIRS> folded{};
  merge_groups(groups, joined, scaling, child.own, folded);
  assert(child.own.size == groups.size - joined.size);
  child.groups = &child.own;
  // The groups that stay, in their order; a folded group has become the byte of the one it joined.
  int to = 0;
  for (int j = 0, from = 0; j <= joined.size; ++j) {
    const int end = j < joined.size ? folded[j] : groups.size;
    for (int g = from; g < end; ++g, ++to) {
      const std::uint8_t y = recode[parent.image[g]];
      child.image[to] = y;
      index_group<ROWS>(child, to, y, child.own.sole_byte[to]);
    }
    from = end + 1;
  }
}

}  // namespace

void step_level(const CondensedSample& condensed, const Scaling& scaling, const Level& parent, RecodeId r,
                Level& child) {
  step_groups<true>(scaling, parent, r, child);
  set_terms(condensed, child);
}

void step_last_level(const Scaling& scaling, const Level& parent, RecodeId r,
                     const std::array<Score, RECODE_COUNT>& one_letter, Level& child) {
  step_groups<false>(scaling, parent, r, child);
  child.one_letter = one_letter;
}

}  // namespace search
}  // namespace ruskod
