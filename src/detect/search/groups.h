// The groups of a path, and the level that holds them after some steps.
//
// A group is the sample's distinct high bytes that the path's steps have sent to one and the same
// byte; a level holds the groups, the byte each has become and an index by that byte.
// Along a path, high bytes that some step sent to one byte stay together for good, and a group's
// counts are the sums of its bytes' counts: the score of every later candidate sees only the
// byte each group becomes. A table sends only its two shared pairs of inputs to one byte, so a
// step merges groups only when both bytes of such a pair are present, which is known at once.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <utility>

#include "detect/search/condensed_sample.h"
#include "detect/search/high_bytes.h"
#include "detect/search/score_data.h"
#include "detect/search/score_tables.h"
#include "detect/search/table_index.h"
#include "detect/search/word_rules.h"
#include "recode/recode.h"

namespace ruskod {
namespace search {

// g, the index of a group of a level, is its place in the level's Groups (0..size-1).
inline constexpr int NO_GROUP = -1;        // no group has become this byte
inline constexpr int END_OF_GROUP = 0xFF;  // `next` of the last byte of a group, past every byte h

// The most times one byte can occur in a sample: its whole length, SAMPLE_LIMIT characters, its
// two spaces and the NUL.
inline constexpr int MOST_IN_SAMPLE = static_cast<int>(SAMPLE_LIMIT) + 3;

// What scales the counts of one sample: count x FREQ_SCALE / max for the largest count of the
// untouched sample, multiplied rather than divided, since no candidate's largest count is below
// it (groups only merge and counts only grow). With the reciprocal 2^SCALE_SHIFT / max rounded
// up, the product n x inverse of n = count x FREQ_SCALE is off by n x e / max for a rounding
// e < max, which leaves the quotient exact while n x e < 2^SCALE_SHIFT: for every count up to
// any max below SCALED_BY_PRODUCT, and in 64 bits. A longer text, which only a caller of the
// search can hand it, is divided.
inline constexpr int SCALE_SHIFT = 40;
inline constexpr int SCALED_BY_PRODUCT = 1 << 16;
static_assert(std::uint64_t{SCALED_BY_PRODUCT} * SCALED_BY_PRODUCT * FREQ_SCALE <
                      (std::uint64_t{1} << SCALE_SHIFT) &&
                  (std::uint64_t{FREQ_SCALE} << SCALE_SHIFT) < (std::uint64_t{1} << 62),
              "the product stays exact and within 64 bits");
static_assert(MOST_IN_SAMPLE < SCALED_BY_PRODUCT, "every sample's counts are multiplied");

struct Scaling {
  int max = 1;
  std::uint64_t inverse = 0;  // 2^SCALE_SHIFT / max rounded up, 0 when max is divided by
};

// Sets `scaling` for a sample whose largest count is `max`.
inline void set_scaling(Scaling& scaling, int max) {
  assert(max >= 1);
  scaling.max = max;
  const auto wide = static_cast<std::uint64_t>(max);
  scaling.inverse = max < SCALED_BY_PRODUCT ? ((std::uint64_t{1} << SCALE_SHIFT) + wide - 1) / wide : 0;
}

// count x FREQ_SCALE / max for the max of `scaling`.
inline int scaled_count(int count, const Scaling& scaling) {
  assert(count >= 0 && count <= scaling.max);
  if (scaling.inverse == 0) return count * FREQ_SCALE / scaling.max;
  return static_cast<int>(static_cast<std::uint64_t>(count) * FREQ_SCALE * scaling.inverse >> SCALE_SHIFT);
}

// The groups of a level. The arrays are left unset until used: only the first `size` entries
// (`size` + 1 of `scaled_rest`, `alone_size` of `alone`, and `next` for each high byte h of the
// sample) are ever read, and each is written before it is. The untouched sample's groups stand in
// order of falling count, and merging keeps that order roughly, so that the first groups carry
// most of the frequency term.
struct Groups {
  int size = 0;
  int max = 1;                             // largest count of the recoded sample, ASCII included
  std::array<int, HIGH_BYTE_COUNT> count;  // [g]: occurrences of the group's bytes
  std::array<int, HIGH_BYTE_COUNT> row;    // [g]: frequency_row of count x FREQ_SCALE / max
  // [g]: the scaled counts of the groups from g on, summed. A group costs at least minus its
  // scaled count (score_tables.h), so no candidate's groups from g on cost less than minus this.
  std::array<int, HIGH_BYTE_COUNT + 1> scaled_rest;
  std::array<std::uint8_t, HIGH_BYTE_COUNT>
      first;  // [g]: the group's first byte h, the rest chained through `next`
  std::array<std::uint8_t, HIGH_BYTE_COUNT> last;       // [g]: its last byte h
  std::array<std::uint8_t, HIGH_BYTE_COUNT> sole_byte;  // [g]: its one byte h, MERGED_BYTE when it has more
  std::array<std::uint8_t, HIGH_BYTE_COUNT>
      next;  // [h]: the next byte of h's group, END_OF_GROUP after the last
  // (g, times): each group whose bytes stand alone between spaces, and how often they do.
  std::array<std::pair<int, int>, HIGH_BYTE_COUNT> alone;
  int alone_size = 0;
  int alone_times = 0;  // the times of `alone` summed, the same at every level
};

// [g]: the byte y (0x80-0xFF) that group g has become.
using Image = std::array<std::uint8_t, HIGH_BYTE_COUNT>;

// The groups that one step joins: for each shared pair of its table whose two inputs both have a
// group, those two groups (two different ones, as each group of a level has become a byte of
// its own).
inline constexpr int MOST_JOINED_PAIRS = 2;
struct JoinedPairs {
  std::array<std::array<int, 2>, MOST_JOINED_PAIRS> groups;  // the first `size` are set
  int size = 0;
};

// [k]: the start of the row of the grid of word starts (condensed_sample.h) for the byte that a level's
// byte_at holds for 0x80 + k, so that finding the place of a pair takes no multiplication.
using GridRows = std::array<std::uint16_t, HIGH_BYTE_COUNT + 1>;

// Where a path stands after some steps: its groups and what derives from them. Its arrays are
// left unset until the step that reaches the level fills it (prepare_start for the first level,
// step_level for the others), which writes every entry that is read later (step_last_level, for
// a level no step is taken from, leaves `rows` and `bound` unset, which only a step reads); `groups` is
// nullptr until then and after the path has moved on, which the walk asserts. Aligned to a cache line (by its
// first member, which aligns the whole), as where the heap happened to put the levels changed a short
// search's time by some 8%.
struct Level {
  // `own`, or the groups of the level before when the step merged none
  alignas(64) const Groups* groups = nullptr;
  Image image;
  // [y - 0x80]: the group g that has become y, NO_GROUP when none has; the last entry, for
  // NO_INPUT, is always NO_GROUP.
  std::array<std::int16_t, HIGH_BYTE_COUNT + 1> group_of;
  // [y - 0x80]: the one high byte h of the sample that has become y, MERGED_BYTE when a group of
  // several has, ABSENT_BYTE when none has; ABSENT_BYTE for NO_INPUT, the last entry. What a
  // letter or a pattern start comes from, with no test.
  std::array<std::uint8_t, HIGH_BYTE_COUNT + 1> byte_at;
  GridRows rows;  // of byte_at
  // [r]: the one-letter term of a step with table r from this level: the bytes below 0x80 that
  // stand alone between spaces, and each high byte that does, with the bonus when the table makes
  // it a word of one letter and the penalty when not. Merging moves no byte from where it stands,
  // so the term is the same whether the step merges groups or not.
  std::array<Score, RECODE_COUNT> one_letter;
  // [r]: what no candidate that takes one step with table r from this level scores above (see
  // index_level): nearly every candidate of a deep search is passed over on this alone.
  std::array<Score, RECODE_COUNT> bound;
  Groups own;  // the groups of this level, when its step merged some
};
static_assert(alignof(Level) == 64, "a level starts a cache line");

// The row of FREQUENCY_COST for `count` when the recoded sample's largest count is `max`.
inline int scaled_row(int count, int max, const Scaling& scaling) {
  assert(count >= 0 && count <= max && max >= scaling.max);
  return frequency_row(max == scaling.max ? scaled_count(count, scaling) : count * FREQ_SCALE / max);
}

// The score of the least frequency cost that a step from a level with `groups` can leave, with no
// one-letter term and no substrings: no group costs less than minus its scaled count, and each
// pair of groups the step joins, of which there are MOST_JOINED_PAIRS at most, less 2 (see
// score_exactly_above).
inline Score frequency_bound(const Groups& groups) {
  return SCORE_BASE - expected_total() + groups.scaled_rest[0] + 2 * MOST_JOINED_PAIRS;
}

// Sets the row of each group from its count and the groups' largest count.
void scale_groups(Groups& groups, const Scaling& scaling);

// Sets up `start` with the sample's own distinct high bytes, each a group of its own, and
// `scaling` for the sample.
void prepare_start(const CondensedSample& condensed, Scaling& scaling, Level& start);

// The groups of `parent` that recoding `r` joins.
inline JoinedPairs find_joined_pairs(const Level& parent, RecodeId r) {
  assert(r >= 0 && r < RECODE_COUNT);
  JoinedPairs joined;
  for (const auto& pair : TABLE_INVERSES[r].shared) {
    const int g0 = parent.group_of[pair[0]];
    const int g1 = parent.group_of[pair[1]];
    if (g0 != NO_GROUP && g1 != NO_GROUP) joined.groups[joined.size++] = {g0, g1};
  }
  return joined;
}

// Folds each pair of groups of `parent` that `joined` holds into one, into `merged`: the parent's
// groups in their order, each merged group where its first byte stood, and the later of each pair
// left out. `folded` gets the groups left out, in rising order.
void merge_groups(const Groups& parent, const JoinedPairs& joined, const Scaling& scaling, Groups& merged,
                  std::array<int, MOST_JOINED_PAIRS>& folded);

// The one high byte h of the sample that a letter whose inputs (table_index.h) are `inputs`
// comes from after `level`'s step, else ABSENT_BYTE (from none) or MERGED_BYTE (from more than
// one: a group of several bytes, or the two groups the step merges). Chosen, not branched on, as
// which bytes a level has changes from candidate to candidate.
inline int letter_source(const Level& level, const std::array<std::uint8_t, 2>& inputs) {
  const int b0 = level.byte_at[inputs[0]];
  const int b1 = level.byte_at[inputs[1]];  // ABSENT_BYTE for NO_INPUT
  const int one = b0 == ABSENT_BYTE ? b1 : b0;
  return b0 != ABSENT_BYTE && b1 != ABSENT_BYTE ? MERGED_BYTE : one;
}

// Fills in what `level` derives from its groups and their image: the group and the sample's byte
// that each byte comes from, and for every table the one-letter term and the bound. (step_level
// does the same for the levels after the first.)
//
// The bound of table r is frequency_bound, the one-letter term, and for each pattern start the
// words whose first two bytes become its two letters (WordTable::words_at), each worth the most
// one word adds with its patterns.
void index_level(const CondensedSample& condensed, Level& level);

// The bounds of the candidates that take one step more after a step with recoding `r` from
// `level`, [r2] for the step with r2 (each but the inverse of r, which would undo it), as the
// level after r would hold them, without filling that level: its one-letter terms exactly and its
// pattern starts' words, which both follow from `level` through the two tables, and a frequency
// bound no lower than its own (two_step_frequency_bound).
// `one_letter` gets the one-letter terms of the level after r ([r2], each but the inverse of r),
// as step_level would set them.
void bound_next_steps(const CondensedSample& condensed, const Level& level, RecodeId r,
                      std::array<Score, RECODE_COUNT>& bounds, std::array<Score, RECODE_COUNT>& one_letter);

// The frequency bound of bound_next_steps: the step between may join two pairs of groups too.
inline Score two_step_frequency_bound(const Groups& groups) {
  return frequency_bound(groups) + 2 * MOST_JOINED_PAIRS;
}

// Fills `child` as a step with recoding `r` leaves the groups of `parent`.
void step_level(const CondensedSample& condensed, const Scaling& scaling, const Level& parent, RecodeId r,
                Level& child);

// Fills `child` as step_level does, for the last step of a chain, from which no step is taken:
// its groups, image and index of the bytes, and its one-letter terms `one_letter` (which
// bound_next_steps found), but not the rows of its index nor its bounds, which only a step from it
// reads. The candidates that end a chain are scored from it against the bounds bound_next_steps
// found for them.
void step_last_level(const Scaling& scaling, const Level& parent, RecodeId r,
                     const std::array<Score, RECODE_COUNT>& one_letter, Level& child);

}  // namespace search
}  // namespace ruskod
