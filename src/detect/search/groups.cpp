// Setting up the groups of the untouched sample, merging them as a step joins some, and indexing
// a level by the bytes its groups have become.
#include "detect/search/groups.h"

#include <algorithm>

namespace ruskod::search {

void scale_groups(Groups& groups, const Scaling& scaling) {
  for (int g = 0; g < groups.size; ++g) groups.row[g] = scaled_row(groups.count[g], groups.max, scaling);
}

void prepare_start(const SampleProfile& profile, Scaling& scaling, Level& start) {
  Groups& groups = start.own;
  groups.size = static_cast<int>(profile.high_bytes.size());
  assert(groups.size <= HIGH_BYTE_COUNT);
  groups.max = profile.ascii_max;
  groups.alone_size = 0;
  groups.next.fill(END_OF_GROUP);
  for (int h = 0; h < groups.size; ++h) {
    groups.count[h] = profile.high_counts[h];
    groups.first[h] = groups.last[h] = groups.sole_byte[h] = h;
    groups.max = std::max(groups.max, groups.count[h]);
    if (profile.alone_counts[h] > 0) groups.alone[groups.alone_size++] = {h, profile.alone_counts[h]};
    start.image[h] = profile.high_bytes[h];
  }
  scaling.max = groups.max;
  scaling.scaled_by_max.resize(static_cast<std::size_t>(scaling.max) + 1);
  // c x FREQ_SCALE / max for each c in turn, from a running quotient and remainder rather than a
  // division each.
  int quotient = 0;
  int remainder = 0;
  for (int c = 0; c <= scaling.max; ++c) {
    scaling.scaled_by_max[c] = quotient;
    for (remainder += FREQ_SCALE; remainder >= scaling.max; remainder -= scaling.max) ++quotient;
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

void index_level(const SampleProfile& profile, Level& level) {
  const Groups& groups = *level.groups;
  level.group_of.fill(NO_GROUP);
  for (int g = 0; g < groups.size; ++g) {
    assert(level.image[g] >= 0x80 && level.group_of[level.image[g] - 0x80] == NO_GROUP);
    level.group_of[level.image[g] - 0x80] = static_cast<std::int16_t>(g);
  }
  std::array<int, HIGH_BYTE_COUNT> became;  // [h]: what the distinct high byte h has become, less 0x80
  for (int g = 0; g < groups.size; ++g) {
    for (int h = groups.first[g]; h != END_OF_GROUP; h = groups.next[h]) became[h] = level.image[g] - 0x80;
  }
  level.starts_at.fill(0);
  for (const std::uint16_t pair : profile.start_pairs) {
    set_pair(level.starts_at, pair_bit(became[pair / HIGH_BYTE_COUNT], became[pair % HIGH_BYTE_COUNT]));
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
