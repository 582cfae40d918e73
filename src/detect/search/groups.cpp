// Setting up the groups of the untouched sample, merging them as a step joins some, and indexing
// a level by the bytes its groups have become.
#include "detect/search/groups.h"

#include <algorithm>
#include <bit>

namespace ruskod::search {

void scale_groups(Groups& groups, const Scaling& scaling) {
  groups.scaled_rest[groups.size] = 0;
  for (int g = groups.size - 1; g >= 0; --g) {
    groups.row[g] = scaled_row(groups.count[g], groups.max, scaling);
    groups.scaled_rest[g] = groups.scaled_rest[g + 1] + scaled_of_row(groups.row[g]);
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
  scaling.max = groups.max;
  scaling.scaled_by_max.resize(static_cast<std::size_t>(scaling.max) + 1);
  // c x FREQ_SCALE / max for each c. For a sample, by a multiplication with 2^34 / max rounded
  // up, which is exact: with n = c x FREQ_SCALE < 2^21 and the rounding e < max < 2^13, n x e < 2^34.
  // A longer text is divided.
  static_assert(std::uint64_t{MOST_IN_SAMPLE} * FREQ_SCALE < (std::uint64_t{1} << 21) && MOST_IN_SAMPLE < (1 << 13),
                "the counts of a sample keep the multiplication exact");
  if (scaling.max <= MOST_IN_SAMPLE) {
    const std::uint64_t inverse = ((std::uint64_t{1} << 34) + static_cast<std::uint64_t>(scaling.max) - 1) /
                                  static_cast<std::uint64_t>(scaling.max);
    for (int c = 0; c <= scaling.max; ++c) {
      scaling.scaled_by_max[static_cast<std::size_t>(c)] =
          static_cast<int>(static_cast<std::uint64_t>(c) * FREQ_SCALE * inverse >> 34);
    }
  } else {
    for (int c = 0; c <= scaling.max; ++c) scaling.scaled_by_max[static_cast<std::size_t>(c)] = c * FREQ_SCALE / scaling.max;
  }
  scale_groups(groups, scaling);
  start.groups = &groups;
  index_level(profile, start);
}

void merge_groups(const Groups& parent, const Image& image, const Scaling& scaling, Groups& merged,
                  std::array<int, HIGH_BYTE_COUNT>& renumber) {
  merged.size = 0;
  merged.max = parent.max;
  merged.next = parent.next;
  merged.alone_size = 0;
  std::array<int, HIGH_BYTE_COUNT> by_byte;  // [y - 0x80]: the merged group g that became y
  by_byte.fill(NO_GROUP);
  for (int g = 0; g < parent.size; ++g) {
    assert(image[g] >= 0x80);
    const int offset = image[g] - 0x80;
    int into = by_byte[offset];
    if (into == NO_GROUP) {
      into = by_byte[offset] = merged.size++;
      merged.count[into] = parent.count[g];
      merged.first[into] = parent.first[g];
      merged.last[into] = parent.last[g];
      merged.sole_byte[into] = parent.sole_byte[g];
    } else {
      merged.count[into] += parent.count[g];
      merged.next[merged.last[into]] = parent.first[g];
      merged.last[into] = parent.last[g];
      merged.sole_byte[into] = SEVERAL_BYTES;
      merged.max = std::max(merged.max, merged.count[into]);
    }
    renumber[g] = into;
  }
  // Each place where a byte stands alone belongs to that one byte, so the times of merged groups
  // add up.
  constexpr int NOT_LISTED = -1;
  std::array<int, HIGH_BYTE_COUNT>
      alone_at;  // [merged g]: its place in merged.alone, NOT_LISTED before it has one
  alone_at.fill(NOT_LISTED);
  for (int i = 0; i < parent.alone_size; ++i) {
    const auto [g, times] = parent.alone[i];
    const int into = renumber[g];
    if (alone_at[into] == NOT_LISTED) {
      alone_at[into] = merged.alone_size;
      merged.alone[merged.alone_size++] = {into, times};
    } else {
      merged.alone[alone_at[into]].second += times;
    }
  }
  scale_groups(merged, scaling);
}

namespace {

// [k]: the one high byte h of the sample that has become 0x80 + k at `level`;
// MERGED_BYTE when a group of more than one has, ABSENT_BYTE when none has (and for NO_INPUT),
// and MERGED_BYTE for ANY_INPUT: the column of the grid that the byte 0x80 + k looks up, and the
// start of its row, so that finding the place of a pair takes no multiplication.
struct BytesAt {
  std::array<std::uint8_t, HIGH_BYTE_COUNT + 2> column;
  std::array<std::uint16_t, HIGH_BYTE_COUNT + 2> row;

  // Sets the byte 0x80 + k to the sample's byte h, or to a stand-in.
  void set(int k, int h) {
    column[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(h);
    row[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(grid_place(h, 0));
  }

  // Every byte absent but ANY_INPUT.
  void clear() {
    column.fill(ABSENT_BYTE);
    row.fill(static_cast<std::uint16_t>(grid_place(ABSENT_BYTE, 0)));
    set(ANY_INPUT, MERGED_BYTE);
  }
};
static_assert(START_GRID_SIDE <= 256 && std::size_t{START_GRID_SIDE} * START_GRID_SIDE <= 0x10000,
              "a byte h or a stand-in fits a byte, and a place of the grid 16 bits");
static_assert(NO_INPUT == HIGH_BYTE_COUNT && ANY_INPUT == HIGH_BYTE_COUNT + 1, "the last two places");

// The byte h, or stand-in, that the group `sole_byte` describes.
int byte_or_stand_in(int sole_byte) { return sole_byte == SEVERAL_BYTES ? MERGED_BYTE : sole_byte; }

void find_bytes_at(const Level& level, BytesAt& bytes_at) {
  const Groups& groups = *level.groups;
  bytes_at.clear();
  for (int g = 0; g < groups.size; ++g) bytes_at.set(level.image[g] - 0x80, byte_or_stand_in(groups.sole_byte[g]));
}

// start_mask, with the bytes of `level` found. Which bytes a level has changes from level to
// level, so the loop is kept free of tests on them: the grid's stand-ins answer for the bytes that
// no group, or a group of several, has become.
std::uint16_t start_mask(const SampleProfile& profile, const BytesAt& bytes_at, const StartInputs& inputs) {
  unsigned mask = 0;
  for (int s = 0; s < PATTERN_START_COUNT; ++s) {
    const unsigned place = bytes_at.row[inputs[s][0]] + unsigned{bytes_at.column[inputs[s][1]]};
    mask |= unsigned{profile.words.begins[place]} << s;
  }
  return static_cast<std::uint16_t>(mask);
}

}  // namespace

std::uint16_t start_mask(const SampleProfile& profile, const Level& level, const StartInputs& inputs) {
  BytesAt bytes_at;
  find_bytes_at(level, bytes_at);
  return start_mask(profile, bytes_at, inputs);
}

void index_level(const SampleProfile& profile, Level& level) {
  const Groups& groups = *level.groups;
  level.group_of.fill(NO_GROUP);
  BytesAt bytes_at;
  bytes_at.clear();
  for (int g = 0; g < groups.size; ++g) {
    const int k = level.image[g] - 0x80;
    assert(k >= 0 && level.group_of[k] == NO_GROUP);
    level.group_of[k] = static_cast<std::int16_t>(g);
    bytes_at.set(k, byte_or_stand_in(groups.sole_byte[g]));
  }
  // A byte alone adds the bonus for each table that makes it a one-letter word, else the penalty.
  std::array<int, RECODE_COUNT> letter_times{};  // [r]: how often bytes that r makes such words stand alone
  int alone_times = 0;
  for (int at = 0; at < groups.alone_size; ++at) {
    const auto [g, times] = groups.alone[at];
    alone_times += times;
    for (unsigned tables = ONE_LETTER_TABLES[level.image[g] - 0x80]; tables != 0; tables &= tables - 1)
      letter_times[static_cast<std::size_t>(std::countr_zero(tables))] += times;
  }
  const Score alone_term = profile.ascii_one_letter + ONE_LETTER_PENALTY * alone_times;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    level.may_start[r] = start_mask(profile, bytes_at, START_INPUTS[r]);
    level.one_letter[r] = alone_term + (ONE_LETTER_BONUS - ONE_LETTER_PENALTY) * letter_times[r];
    level.joined[r] = static_cast<std::uint8_t>(find_joined_pairs(level, r).size);
  }
}

void fill_level(const SampleProfile& profile, const Scaling& scaling, const Level& parent, const Step& step,
                Level& child) {
  const Groups& groups = *parent.groups;
  if (step.joined.size == 0) {
    child.groups = &groups;
    child.image = step.image;
  } else {
    std::array<int, HIGH_BYTE_COUNT> renumber;
    merge_groups(groups, step.image, scaling, child.own, renumber);
    assert(child.own.size == groups.size - step.joined.size);
    for (int g = 0; g < groups.size; ++g) child.image[renumber[g]] = step.image[g];
    child.groups = &child.own;
  }
  index_level(profile, child);
}

}  // namespace ruskod::search
