// The groups and levels along a chain against grouping the sample's bytes by what the chain
// makes of them.
#include "detect/search/groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "random_sample.h"
#include "reference/reference_condense.h"

namespace ruskod::search {
namespace {

using test::bytes_of;

// A level as a plain recount expects it after a chain: the sample's high bytes h (their offsets
// from 0x80) by the byte y the chain makes of them.
struct Expected {
  std::map<std::uint8_t, std::vector<int>> bytes_by_image;  // y: the bytes h, in order
  std::map<std::uint8_t, int> counts;
  std::map<std::uint8_t, int> alone;
  int max = 1;
  std::array<int, RECODE_COUNT> one_letter{};   // [r]: of the sample recoded once more with r
  std::array<int, RECODE_COUNT> start_words{};  // [r]: what the pattern starts add to the bound of r
};

// A word of the sample as condense_sample keeps it: a space and then two high bytes or more.
std::vector<std::pair<int, int>> word_starts(const std::string& text) {
  std::vector<std::pair<int, int>> starts;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<std::uint8_t>(text[i + 1]);
    const auto b1 = static_cast<std::uint8_t>(text[i + 2]);
    if (text[i] == ' ' && b0 >= 0x80 && b1 >= 0x80) starts.emplace_back(b0 - 0x80, b1 - 0x80);
  }
  return starts;
}

Expected recount(const std::string& text, const CondensedSample& condensed,
                 const std::vector<RecodeId>& chain) {
  Expected expected;
  const std::string recoded = test::recoded(text, chain);
  // The one-letter term of one step more with each table, and the shared pairs it finds: a
  // pair is joined when both of its inputs are bytes of the recoded sample.
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    const std::string stepped = test::recoded(recoded, {r});
    int term = 0;
    for (std::size_t i = 1; i + 1 < stepped.size(); ++i) {
      if (stepped[i - 1] == ' ' && stepped[i + 1] == ' ')
        term += ONE_LETTER_VALUE[static_cast<std::uint8_t>(stepped[i])];
    }
    expected.one_letter[r] = term;
    // Each pattern start counts the words whose first two bytes the chain and r make its two
    // letters, each worth the start's weight; where several bytes become a letter, the words
    // with any first (or second) byte count.
    std::vector<RecodeId> stepped_chain = chain;
    stepped_chain.push_back(r);
    const auto sources = [&](int i) {
      std::vector<int> bytes;
      for (int j = 0; j < condensed.size; ++j) {
        const std::string one(1, static_cast<char>(condensed.high_bytes[j]));
        if (static_cast<std::uint8_t>(test::recoded(one, stepped_chain)[0]) == PATTERN_LETTERS.letters[i])
          bytes.push_back(condensed.high_bytes[j] - 0x80);
      }
      return bytes;
    };
    for (const PatternStart& start : PATTERN_STARTS) {
      const std::vector<int> first = sources(start.letter0);
      const std::vector<int> second = sources(start.letter1);
      if (first.empty() || second.empty()) continue;
      for (const auto& [h0, h1] : word_starts(text)) {
        if ((first.size() > 1 || h0 == first[0]) && (second.size() > 1 || h1 == second[0]))
          expected.start_words[r] += start.weight;
      }
    }
  }
  for (int i = 0; i < condensed.size; ++i) {
    std::string one(1, static_cast<char>(condensed.high_bytes[i]));
    const auto y = static_cast<std::uint8_t>(test::recoded(one, chain)[0]);
    expected.bytes_by_image[y].push_back(condensed.high_bytes[i] - 0x80);
  }
  std::array<int, 256> count{};
  for (char c : recoded) ++count[static_cast<std::uint8_t>(c)];
  for (int b = 0; b < 0x100; ++b) {
    expected.max = std::max(expected.max, count[b]);
    if (b >= 0x80 && count[b] > 0) expected.counts[static_cast<std::uint8_t>(b)] = count[b];
  }
  for (std::size_t i = 1; i + 1 < recoded.size(); ++i) {
    const auto y = static_cast<std::uint8_t>(recoded[i]);
    if (recoded[i - 1] == ' ' && recoded[i + 1] == ' ' && y >= 0x80) ++expected.alone[y];
  }
  return expected;
}

void expect_level(const Level& level, const Scaling& scaling, const Expected& expected) {
  ASSERT_NE(level.groups, nullptr);
  const Groups& groups = *level.groups;
  ASSERT_EQ(groups.size, static_cast<int>(expected.bytes_by_image.size()));
  EXPECT_EQ(groups.max, expected.max);
  std::map<std::uint8_t, int> alone;
  for (int at = 0; at < groups.alone_size; ++at) {
    const auto [g, times] = groups.alone[at];
    ASSERT_GE(g, 0);
    ASSERT_LT(g, groups.size);
    EXPECT_GT(times, 0);
    EXPECT_TRUE(alone.emplace(level.image[g], times).second) << "group " << g << " listed twice";
  }
  EXPECT_EQ(alone, expected.alone);
  for (int g = 0; g < groups.size; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    const std::uint8_t y = level.image[g];
    ASSERT_EQ(expected.bytes_by_image.count(y), 1u) << "byte " << int(y);
    const std::vector<int>& bytes = expected.bytes_by_image.at(y);
    std::vector<int> chained;
    for (int h = groups.first[g]; h != END_OF_GROUP && chained.size() <= bytes.size(); h = groups.next[h])
      chained.push_back(h);
    std::sort(chained.begin(), chained.end());
    EXPECT_EQ(chained, bytes);
    EXPECT_EQ(groups.sole_byte[g], bytes.size() == 1 ? bytes[0] : MERGED_BYTE);
    EXPECT_EQ(groups.count[g], expected.counts.at(y));
    EXPECT_EQ(groups.row[g], frequency_row(groups.count[g] * FREQ_SCALE / groups.max));
    EXPECT_EQ(level.group_of[y - 0x80], g);
  }
  // The sample's byte that each byte comes from: the one byte of its group, or a stand-in.
  for (int offset = 0; offset < HIGH_BYTE_COUNT; ++offset) {
    const auto at = expected.bytes_by_image.find(static_cast<std::uint8_t>(0x80 + offset));
    const int byte = at == expected.bytes_by_image.end() ? ABSENT_BYTE
                     : at->second.size() == 1            ? at->second[0]
                                                         : MERGED_BYTE;
    EXPECT_EQ(level.byte_at[offset], byte) << "byte " << 0x80 + offset;
  }
  EXPECT_EQ(level.byte_at[NO_INPUT], ABSENT_BYTE);
  int with_group = 0;
  for (int offset = 0; offset <= HIGH_BYTE_COUNT; ++offset) with_group += level.group_of[offset] != NO_GROUP;
  EXPECT_EQ(with_group, groups.size) << "the other bytes have no group";
  EXPECT_EQ(level.group_of[NO_INPUT], NO_GROUP);
  // The bound of each table: the least frequency cost a step can leave, less 2 for each of the
  // two pairs of groups it may join, the one-letter term and the pattern starts' words.
  int scaled_total = 0;
  for (int g = 0; g < groups.size; ++g) scaled_total += groups.count[g] * FREQ_SCALE / groups.max;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    EXPECT_EQ(level.one_letter[r], expected.one_letter[r]) << "table " << r;
    EXPECT_EQ(level.bound[r], SCORE_BASE - expected_total() + scaled_total + 4 + expected.one_letter[r] +
                                  expected.start_words[r])
        << "table " << r;
  }
  // The least that the groups from each one on can cost.
  int rest = 0;
  EXPECT_EQ(groups.scaled_rest[groups.size], 0);
  for (int g = groups.size - 1; g >= 0; --g) {
    rest += groups.count[g] * FREQ_SCALE / groups.max;
    EXPECT_EQ(groups.scaled_rest[g], rest) << "group " << g;
  }
  for (int c = 0; c <= scaling.max; ++c)
    ASSERT_EQ(scaled_count(c, scaling), c * FREQ_SCALE / scaling.max) << "count " << c;
}

// One step with table `r` from `parent`, as the walk takes it, into `child`.
void take_step(const CondensedSample& condensed, const Scaling& scaling, const Level& parent, RecodeId r,
               Level& child) {
  // A pair is joined when both of its inputs have become bytes of the parent.
  int present = 0;
  for (const auto& pair : TABLE_INVERSES[r].shared) {
    present += parent.group_of[pair[0]] != NO_GROUP && parent.group_of[pair[1]] != NO_GROUP;
  }
  EXPECT_EQ(find_joined_pairs(parent, r).size, present);
  step_level(condensed, scaling, parent, r, child);
}

// The bounds two steps on from `level`, through each table and then each other, against those of
// the level that the first step fills: the same one-letter terms and pattern starts' words, and a
// frequency bound no lower.
void expect_two_step_bounds(const CondensedSample& condensed, const Scaling& scaling, const Level& level) {
  const std::unique_ptr<Level[]> after(new Level[1]);
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    SCOPED_TRACE("table " + std::to_string(r));
    std::array<Score, RECODE_COUNT> bounds{};
    std::array<Score, RECODE_COUNT> one_letter{};
    bound_next_steps(condensed, level, r, bounds, one_letter);
    step_level(condensed, scaling, level, r, after[0]);
    const Score frequency = two_step_frequency_bound(*level.groups);
    EXPECT_GE(frequency, frequency_bound(*after[0].groups));
    for (RecodeId r2 = 0; r2 < RECODE_COUNT; ++r2) {
      if (r2 == inverse_recoding(r)) continue;
      EXPECT_EQ(bounds[r2] - frequency, after[0].bound[r2] - frequency_bound(*after[0].groups))
          << "then table " << r2;
      EXPECT_EQ(one_letter[r2], after[0].one_letter[r2]) << "then table " << r2;
    }
    // The level of a chain's last step is the same but for what only a step from it reads.
    const std::unique_ptr<Level[]> last(new Level[1]);
    step_last_level(scaling, level, r, one_letter, last[0]);
    ASSERT_NE(last[0].groups, nullptr);
    const Groups& groups = *after[0].groups;
    const Groups& last_groups = *last[0].groups;
    ASSERT_EQ(last_groups.size, groups.size);
    EXPECT_EQ(last_groups.max, groups.max);
    EXPECT_EQ(last_groups.alone_size, groups.alone_size);
    EXPECT_EQ(last_groups.alone_times, groups.alone_times);
    for (int g = 0; g < groups.size; ++g) {
      EXPECT_EQ(last[0].image[g], after[0].image[g]) << "group " << g;
      EXPECT_EQ(last_groups.count[g], groups.count[g]) << "group " << g;
      EXPECT_EQ(last_groups.row[g], groups.row[g]) << "group " << g;
      EXPECT_EQ(last_groups.sole_byte[g], groups.sole_byte[g]) << "group " << g;
      EXPECT_EQ(last_groups.scaled_rest[g], groups.scaled_rest[g]) << "group " << g;
    }
    for (int at = 0; at < groups.alone_size; ++at) EXPECT_EQ(last_groups.alone[at], groups.alone[at]);
    EXPECT_EQ(last[0].group_of, after[0].group_of);
    EXPECT_EQ(last[0].byte_at, after[0].byte_at);
    EXPECT_EQ(last[0].one_letter, one_letter);
  }
}

void expect_levels_along(const std::string& text, const std::vector<RecodeId>& chain) {
  CondensedSample condensed;
  reference_condense_sample(bytes_of(text), condensed);
  Scaling scaling;
  const std::unique_ptr<Level[]> levels(new Level[chain.size() + 1]);
  prepare_start(condensed, scaling, levels[0]);
  {
    SCOPED_TRACE("the untouched sample");
    expect_level(levels[0], scaling, recount(text, condensed, {}));
  }
  for (std::size_t n = 0; n < chain.size(); ++n) {
    SCOPED_TRACE("after " + std::to_string(n + 1) + " steps");
    expect_two_step_bounds(condensed, scaling, levels[n]);
    take_step(condensed, scaling, levels[n], chain[n], levels[n + 1]);
    expect_level(levels[n + 1], scaling,
                 recount(text, condensed, std::vector<RecodeId>(chain.begin(), chain.begin() + n + 1)));
  }
}

TEST(Groups, FollowTheBytesAlongRandomChains) {
  std::mt19937 random(302);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_levels_along(test::random_sample(random), test::random_chain(random, 1 + round % 4));
    if (HasFatalFailure()) return;
  }
}

// Chains that merge: every shared pair present, merges that make the largest count, and a
// chain that merges in two steps running.
// The scaled counts are multiplied rather than divided: exact for every largest count a sample
// can have, for the longer texts a search may be handed, and past those, where they are divided.
TEST(Groups, ScalesEveryCountExactly) {
  CondensedSample condensed;
  Scaling scaling;
  const std::unique_ptr<Level[]> levels(new Level[1]);
  std::vector<int> maxima;
  for (int max = 1; max <= MOST_IN_SAMPLE; ++max) maxima.push_back(max);
  for (int max : {MOST_IN_SAMPLE + 1, 8191, 8192, 20000}) maxima.push_back(max);
  for (const int max : maxima) {
    const std::string text(static_cast<std::size_t>(max), '\xAE');  // the byte of CP866 о, max times
    reference_condense_sample(bytes_of(text), condensed);
    prepare_start(condensed, scaling, levels[0]);
    ASSERT_EQ(scaling.max, max);
    for (int c = 0; c <= max; ++c)
      ASSERT_EQ(scaled_count(c, scaling), c * FREQ_SCALE / max) << c << " of " << max;
  }
  // The largest maxima the product takes, and the first that are divided, set directly.
  for (const int max : {SCALED_BY_PRODUCT - 2, SCALED_BY_PRODUCT - 1, SCALED_BY_PRODUCT, 100000}) {
    set_scaling(scaling, max);
    EXPECT_EQ(scaling.inverse == 0, max >= SCALED_BY_PRODUCT) << max;
    for (int c = 0; c <= max; ++c)
      ASSERT_EQ(scaled_count(c, scaling), c * FREQ_SCALE / max) << c << " of " << max;
  }
}

TEST(Groups, MergeTheBytesATableSendsToOneByte) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<RecodeId> chain;
  };
  std::string every_shared_input;
  for (const TableInverse& inverse : TABLE_INVERSES) {
    for (const auto& pair : inverse.shared)
      every_shared_input += std::string(" ") + char(0x80 + pair[0]) + char(0x80 + pair[1]) + " ";
  }
  const std::vector<Case> cases = {
      {"every shared input, alt->iso then win->alt", every_shared_input, {0, 9}},
      {"every shared input, koi->alt twice", every_shared_input, {10, 10}},
      {"merged counts become the largest",
       std::string(40, '\xC9') + std::string(30, '\xF0') + std::string(20, '\xD9') + std::string(20, '\xF1'),
       {0, 3}},
      {"merged bytes alone between spaces", " \xC9 \xF0 \xD9 \xF1 \xC9 ", {0, 5, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_levels_along(c.text, c.chain);
  }
}

}  // namespace
}  // namespace ruskod::search
