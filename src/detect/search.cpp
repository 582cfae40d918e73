// Exhaustive depth-first search over chains of recodings, scored on a condensed sample.
//
// A candidate's score depends only on which byte each distinct high byte of the
// sample becomes: bytes below 0x80 (spaces among them) never change. So the
// sample is condensed once into its distinct high bytes with their counts, the
// high bytes that stand alone between spaces, and a trie of the word
// beginnings that the weighted substrings can match. Each candidate then costs
// a few table lookups per distinct high byte, and its image of those bytes is
// one table step from its parent's on the depth-first path. The totals are
// exactly those of score_totals on the recoded sample.
#include "detect/search.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "detect/score_data.h"

namespace ruskod {
namespace {

// The longest run of letters that a weighted substring holds after its space.
constexpr int MAX_PATTERN_LETTERS = 8;

struct Pattern {
  std::array<std::uint8_t, MAX_PATTERN_LETTERS> letters{};
  int length = 0;
  bool ends_with_space = false;
  int weight = 0;
};

// Every weighted substring is a space, high bytes, and perhaps a closing space;
// the condensed scoring below relies on that shape.
constexpr bool is_word_pattern(std::string_view text) {
  if (text.size() < 2 || text[0] != ' ') return false;
  const std::size_t end = text.back() == ' ' ? text.size() - 1 : text.size();
  if (end - 1 > MAX_PATTERN_LETTERS) return false;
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
static_assert(all_word_patterns(), "weighted substrings must be a space and high bytes");

constexpr std::array<Pattern, SUBSTRING_WEIGHTS.size()> make_patterns() {
  std::array<Pattern, SUBSTRING_WEIGHTS.size()> patterns{};
  for (std::size_t p = 0; p < SUBSTRING_WEIGHTS.size(); ++p) {
    const std::string_view text = SUBSTRING_WEIGHTS[p].text;
    Pattern& pattern = patterns[p];
    pattern.ends_with_space = text.back() == ' ';
    pattern.length = static_cast<int>(text.size()) - 1 - (pattern.ends_with_space ? 1 : 0);
    for (int i = 0; i < pattern.length; ++i) pattern.letters[i] = static_cast<std::uint8_t>(text[i + 1]);
    pattern.weight = SUBSTRING_WEIGHTS[p].weight;
  }
  return patterns;
}

constexpr std::array<Pattern, SUBSTRING_WEIGHTS.size()> PATTERNS = make_patterns();

constexpr int expected_total() {
  int total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += EXPECTED_FREQUENCY[b];
  return total;
}

constexpr std::array<bool, 256> make_one_letter_set() {
  std::array<bool, 256> set{};
  for (char c : ONE_LETTER_WORDS) set[static_cast<std::uint8_t>(c)] = true;
  return set;
}

constexpr std::array<bool, 256> IS_ONE_LETTER_WORD = make_one_letter_set();

// A trie node: the high bytes that follow a space in the sample, one per level.
struct TrieNode {
  int high_index = 0;     // which distinct high byte leads here
  int first_child = -1;
  int next_sibling = -1;
  int prefix_count = 0;   // spaces followed by exactly this run of high bytes
  int word_count = 0;     // ... and then by a space
};

struct SampleProfile {
  std::vector<std::uint8_t> high_bytes;  // distinct high bytes, in order of value
  std::vector<int> high_counts;
  std::array<int, 256> high_index{};     // position in high_bytes, -1 when absent
  int ascii_max = 1;                     // largest count below 0x80, at least 1
  std::vector<std::pair<int, int>> singles;  // (high index, times alone between spaces)
  Score single_constant = 0;             // one-letter term of the bytes below 0x80
  std::vector<TrieNode> trie;            // node 0 is the root
  std::array<int, 128> root_children{};  // child of the root for each high index
};

int find_child(const std::vector<TrieNode>& trie, int node, int high_index) {
  for (int child = trie[node].first_child; child >= 0; child = trie[child].next_sibling) {
    if (trie[child].high_index == high_index) return child;
  }
  return -1;
}

SampleProfile condense_sample(const std::uint8_t* text) {
  SampleProfile profile;
  std::array<int, 256> count{};
  std::size_t length = 0;
  for (; text[length] != 0; ++length) ++count[text[length]];

  profile.high_index.fill(-1);
  for (int b = 0; b < 0x80; ++b) profile.ascii_max = std::max(profile.ascii_max, count[b]);
  for (int b = 0x80; b < 0x100; ++b) {
    if (count[b] == 0) continue;
    profile.high_index[b] = static_cast<int>(profile.high_bytes.size());
    profile.high_bytes.push_back(static_cast<std::uint8_t>(b));
    profile.high_counts.push_back(count[b]);
  }

  std::array<int, 128> alone{};
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (text[i - 1] != ' ' || text[i + 1] != ' ') continue;
    if (text[i] >= 0x80) {
      ++alone[profile.high_index[text[i]]];
    } else {
      profile.single_constant += IS_ONE_LETTER_WORD[text[i]] ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY;
    }
  }
  for (int h = 0; h < static_cast<int>(profile.high_bytes.size()); ++h) {
    if (alone[h] > 0) profile.singles.emplace_back(h, alone[h]);
  }

  profile.trie.emplace_back();
  profile.root_children.fill(-1);
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != ' ') continue;
    int node = 0;
    for (std::size_t d = 1; d <= MAX_PATTERN_LETTERS && text[i + d] >= 0x80; ++d) {
      const int h = profile.high_index[text[i + d]];
      int child = node == 0 ? profile.root_children[h] : find_child(profile.trie, node, h);
      if (child < 0) {
        child = static_cast<int>(profile.trie.size());
        TrieNode fresh;
        fresh.high_index = h;
        fresh.next_sibling = profile.trie[node].first_child;
        profile.trie.push_back(fresh);
        profile.trie[node].first_child = child;
        if (node == 0) profile.root_children[h] = child;
      }
      node = child;
      ++profile.trie[node].prefix_count;
      // A high byte is never the NUL, so the byte after it is still in the text.
      if (text[i + d + 1] == ' ') ++profile.trie[node].word_count;
    }
  }
  return profile;
}

// Working space for scoring one candidate, cleared again after each use.
struct Scratch {
  std::array<int, 256> merged_count{};   // count of each byte after recoding
  std::array<int, 256> preimages{};      // first high index recoded to each byte, -1 none
  std::array<int, 128> next_preimage{};
  std::array<std::uint8_t, 128> touched{};
  int touched_count = 0;
  Scratch() { preimages.fill(-1); }
};

// `image` holds what each distinct high byte of the sample has become.
int count_matches(const SampleProfile& profile, const Scratch& scratch, const Pattern& pattern, int node,
                  int depth) {
  if (depth == pattern.length) {
    return pattern.ends_with_space ? profile.trie[node].word_count : profile.trie[node].prefix_count;
  }
  int matches = 0;
  for (int h = scratch.preimages[pattern.letters[depth]]; h >= 0; h = scratch.next_preimage[h]) {
    const int child = node == 0 ? profile.root_children[h] : find_child(profile.trie, node, h);
    if (child >= 0) matches += count_matches(profile, scratch, pattern, child, depth + 1);
  }
  return matches;
}

ScoreTotals score_image(const SampleProfile& profile, const std::uint8_t* image, Scratch& scratch) {
  const int distinct = static_cast<int>(profile.high_bytes.size());
  scratch.touched_count = 0;
  for (int h = 0; h < distinct; ++h) {
    const std::uint8_t y = image[h];
    if (scratch.merged_count[y] == 0) scratch.touched[scratch.touched_count++] = y;
    scratch.merged_count[y] += profile.high_counts[h];
    scratch.next_preimage[h] = scratch.preimages[y];
    scratch.preimages[y] = h;
  }
  int max = profile.ascii_max;
  for (int t = 0; t < scratch.touched_count; ++t) max = std::max(max, scratch.merged_count[scratch.touched[t]]);

  // Bytes that nothing recodes to have a scaled count of 0 and cost their
  // whole expected value.
  ScoreTotals totals{};
  Score score = SCORE_BASE - expected_total();
  for (int t = 0; t < scratch.touched_count; ++t) {
    const std::uint8_t y = scratch.touched[t];
    const int scaled = scratch.merged_count[y] * FREQ_SCALE / max;
    score -= std::abs(scaled - EXPECTED_FREQUENCY[y]) - EXPECTED_FREQUENCY[y];
  }
  totals.frequency = score;

  score += profile.single_constant;
  for (const auto& [h, times] : profile.singles) {
    score += times * (IS_ONE_LETTER_WORD[image[h]] ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY);
  }
  totals.one_letter = score;

  for (const Pattern& pattern : PATTERNS) {
    if (scratch.preimages[pattern.letters[0]] < 0) continue;
    score += pattern.weight * count_matches(profile, scratch, pattern, 0, 0);
  }
  totals.substrings = score;

  for (int t = 0; t < scratch.touched_count; ++t) {
    scratch.merged_count[scratch.touched[t]] = 0;
    scratch.preimages[scratch.touched[t]] = -1;
  }
  return totals;
}

std::string trying_line(const SearchState& state, int level, const ScoreTotals& totals) {
  std::string line = "Trying: ";
  for (int j = 1; j <= level; ++j) {
    line += recode_name(state.current[j]);
    line += ", ";
  }
  line += weight_line(totals);
  return line;
}

using Image = std::array<std::uint8_t, 128>;

struct Search {
  const SampleProfile& profile;
  SearchState& state;
  const DetectOptions& options;
  Scratch scratch;
  std::array<Image, MAX_DEPTH_LIMIT + 1> images{};  // images[k]: after the first k steps of the path
};

void search_from(Search& search, int depth) {
  const int level = depth + 1;
  if (level > search.options.max_depth) return;
  SearchState& state = search.state;
  const int distinct = static_cast<int>(search.profile.high_bytes.size());
  const Image& parent = search.images[depth];
  Image& child = search.images[level];
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    // Never undo the step just taken; at level 1 the inverse of END_OF_SEQUENCE
    // is 12, which is no recoding of the loop.
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    const RecodeTable& table = recode_table(r);
    for (int h = 0; h < distinct; ++h) child[h] = table[parent[h] - 0x80];
    const ScoreTotals totals = score_image(search.profile, child.data(), search.scratch);
    if (search.options.verbose) print_trace(trying_line(state, level, totals));
    const Score candidate = totals.substrings - LEVEL_PENALTY * (level + 1);
    if (candidate > state.best_score) {
      state.best_score = candidate;
      for (int j = 0; j <= level; ++j) state.best[j] = state.current[j];
      state.best[level + 1] = END_OF_SEQUENCE;
    }
    search_from(search, level);
  }
}

}  // namespace

void start_search(SearchState& state, Score baseline) {
  state.best[0] = END_OF_SEQUENCE;
  state.best[1] = END_OF_SEQUENCE;
  state.current[0] = END_OF_SEQUENCE;
  state.best_score = baseline;
}

void search_recodings(TextSample& sample, int depth, SearchState& state, const DetectOptions& options) {
  if (depth + 1 > options.max_depth) return;
  const SampleProfile profile = condense_sample(sample.text());
  Search search{profile, state, options, {}, {}};
  // The sample stands as the first `depth` steps left it; the path goes on from there.
  std::copy(profile.high_bytes.begin(), profile.high_bytes.end(), search.images[depth].begin());
  search_from(search, depth);
}

}  // namespace ruskod
