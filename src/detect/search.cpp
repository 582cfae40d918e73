// Exhaustive depth-first search over chains of recodings, scored on a condensed sample.
//
// A candidate's score depends only on which byte each distinct high byte of the
// sample becomes: bytes below 0x80 (spaces among them) never change. So the
// sample is condensed once into its distinct high bytes with their counts, the
// high bytes that stand alone between spaces, and a trie of the word
// beginnings that the weighted substrings can match. Each candidate then costs
// a few table lookups per distinct high byte, and its image of those bytes is
// one table step from its parent's on the depth-first path. The totals are
// exactly those of score_totals on the recoded sample; candidates in which two
// high bytes become one take a slower path that merges their counts.
#include "detect/search.h"

#include <cstdlib>
#include <memory>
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

// The distinct letters of the patterns, and for each pattern its letters as
// positions in that list, so that a candidate looks each letter up once.
struct PatternLetters {
  std::array<std::uint8_t, 128> letters{};
  int size = 0;
  std::array<std::array<std::uint8_t, MAX_PATTERN_LETTERS>, SUBSTRING_WEIGHTS.size()> positions{};
};

constexpr PatternLetters make_pattern_letters() {
  PatternLetters table{};
  for (std::size_t p = 0; p < PATTERNS.size(); ++p) {
    for (int i = 0; i < PATTERNS[p].length; ++i) {
      int at = 0;
      while (at < table.size && table.letters[at] != PATTERNS[p].letters[i]) ++at;
      if (at == table.size) table.letters[table.size++] = PATTERNS[p].letters[i];
      table.positions[p][i] = static_cast<std::uint8_t>(at);
    }
  }
  return table;
}

constexpr PatternLetters PATTERN_LETTERS = make_pattern_letters();

constexpr int expected_total() {
  int total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += EXPECTED_FREQUENCY[b];
  return total;
}

// FREQUENCY_COST[s * 128 + y - 0x80] = |s - expected(y)| - expected(y): what a
// byte y with the scaled count s costs beyond the base of the frequency term.
constexpr std::array<std::int16_t, (FREQ_SCALE + 1) * 128> make_frequency_cost() {
  std::array<std::int16_t, (FREQ_SCALE + 1) * 128> cost{};
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0; y < 128; ++y) {
      const int expected = EXPECTED_FREQUENCY[0x80 + y];
      const int distance = scaled > expected ? scaled - expected : expected - scaled;
      cost[scaled * 128 + y] = static_cast<std::int16_t>(distance - expected);
    }
  }
  return cost;
}

constexpr std::array<std::int16_t, (FREQ_SCALE + 1) * 128> FREQUENCY_COST = make_frequency_cost();

constexpr std::array<bool, 256> make_one_letter_set() {
  std::array<bool, 256> set{};
  for (char c : ONE_LETTER_WORDS) set[static_cast<std::uint8_t>(c)] = true;
  return set;
}

constexpr std::array<bool, 256> IS_ONE_LETTER_WORD = make_one_letter_set();

// Word beginnings of the sample, keyed by their run of high bytes: each byte
// is stored as its index among the distinct high bytes plus one, eight bits a
// byte, so a key of up to MAX_PATTERN_LETTERS bytes is exact in 64 bits.
using WordKey = std::uint64_t;

constexpr WordKey extend_key(WordKey key, int depth, int high_index) {
  return key | (static_cast<WordKey>(high_index + 1) << (8 * depth));
}

struct WordCounts {
  WordKey key = 0;       // 0 marks a free slot
  int prefix_count = 0;  // spaces followed by exactly this run of high bytes
  int word_count = 0;    // ... and then by a space
};

// An open-addressing table of word beginnings.
struct WordTable {
  std::vector<WordCounts> slots;
  std::size_t mask = 0;

  static std::size_t slot_of(WordKey key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40); }

  WordCounts& insert(WordKey key) {
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return slots[i];
      if (slots[i].key == 0) {
        slots[i].key = key;
        return slots[i];
      }
    }
  }

  const WordCounts* find(WordKey key) const {
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return &slots[i];
      if (slots[i].key == 0) return nullptr;
    }
  }
};

struct SampleProfile {
  std::vector<std::uint8_t> high_bytes;  // distinct high bytes, in order of value
  std::vector<int> high_counts;
  std::vector<int> high_alone;           // times each stands alone between spaces
  std::array<int, 256> high_index{};     // position in high_bytes, -1 when absent
  int ascii_max = 1;                     // largest count below 0x80, at least 1
  Score single_constant = 0;             // one-letter term of the bytes below 0x80
  WordTable words;
};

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

  profile.high_alone.assign(profile.high_bytes.size(), 0);
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (text[i - 1] != ' ' || text[i + 1] != ' ') continue;
    if (text[i] >= 0x80) {
      ++profile.high_alone[profile.high_index[text[i]]];
    } else {
      profile.single_constant += IS_ONE_LETTER_WORD[text[i]] ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY;
    }
  }

  std::size_t spaces = 0;
  for (std::size_t i = 0; i < length; ++i) spaces += text[i] == ' ';
  std::size_t capacity = 16;
  while (capacity < 2 * MAX_PATTERN_LETTERS * spaces + 2) capacity *= 2;
  profile.words.slots.resize(capacity);
  profile.words.mask = capacity - 1;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != ' ') continue;
    WordKey key = 0;
    for (std::size_t d = 1; d <= MAX_PATTERN_LETTERS && text[i + d] >= 0x80; ++d) {
      key = extend_key(key, static_cast<int>(d - 1), profile.high_index[text[i + d]]);
      WordCounts& counts = profile.words.insert(key);
      ++counts.prefix_count;
      // A high byte is never the NUL, so the byte after it is still in the text.
      if (text[i + d + 1] == ' ') ++counts.word_count;
    }
  }
  return profile;
}

int matches_of(const SampleProfile& profile, const Pattern& pattern, WordKey key) {
  const WordCounts* counts = profile.words.find(key);
  if (counts == nullptr) return 0;
  return pattern.ends_with_space ? counts->word_count : counts->prefix_count;
}

// The distinct high bytes of the sample fall into groups of bytes that the
// path so far has recoded to one and the same byte. Groups only ever merge,
// and most steps merge none, so a step that merges nothing shares its
// parent's groups and only recodes each group's byte.
struct Groups {
  int size = 0;
  int max = 1;                    // largest count of the text, ASCII included
  std::array<int, 128> count{};   // occurrences of the group's bytes
  std::array<int, 128> scaled{};  // count x FREQ_SCALE / max, times 128: a row of FREQUENCY_COST
  std::array<int, 128> alone{};   // times its bytes stand alone between spaces
  std::array<int, 128> first{};   // the group's high indices, chained through `next`
  std::array<int, 128> last{};
  std::array<int, 128> next{};    // next high index of the same group, -1 at the end
  std::vector<int> lonely;        // the groups whose bytes stand alone somewhere
};

struct Level {
  const Groups* groups = nullptr;
  std::array<std::uint8_t, 128> image{};  // what each group's bytes have become
  Groups own;                             // this level's groups, when its step merged some
};

// Working space: for each byte y - 0x80, stamp << 8 | the group recoded to it,
// valid while the stamp is the current one; the stamp moves on with each use.
struct Scratch {
  std::array<std::uint32_t, 128> owner{};
  std::uint32_t stamp = 0;
  std::vector<int> scaled_by_max;  // count x FREQ_SCALE / max for the smallest possible max
  int smallest_max = 1;

  std::uint32_t next_mark() {
    if (++stamp == (1U << 24)) {
      owner.fill(0);
      stamp = 1;
    }
    return stamp << 8;
  }
};

void scale_counts(Groups& groups, const Scratch& scratch) {
  if (groups.max == scratch.smallest_max) {
    for (int g = 0; g < groups.size; ++g) groups.scaled[g] = scratch.scaled_by_max[groups.count[g]] * 128;
  } else {
    for (int g = 0; g < groups.size; ++g) groups.scaled[g] = groups.count[g] * FREQ_SCALE / groups.max * 128;
  }
}

void start_groups(const SampleProfile& profile, Level& level, Scratch& scratch) {
  Groups& groups = level.own;
  groups.size = static_cast<int>(profile.high_bytes.size());
  groups.max = profile.ascii_max;
  for (int h = 0; h < groups.size; ++h) {
    groups.count[h] = profile.high_counts[h];
    groups.alone[h] = profile.high_alone[h];
    groups.first[h] = groups.last[h] = h;
    groups.next[h] = -1;
    groups.max = std::max(groups.max, groups.count[h]);
    if (groups.alone[h] > 0) groups.lonely.push_back(h);
    level.image[h] = profile.high_bytes[h];
  }
  // Merging only raises counts, so no candidate's largest count is below this one.
  scratch.smallest_max = groups.max;
  scratch.scaled_by_max.resize(static_cast<std::size_t>(groups.max) + 1);
  for (int c = 0; c <= groups.max; ++c) scratch.scaled_by_max[c] = c * FREQ_SCALE / groups.max;
  scale_counts(groups, scratch);
  level.groups = &groups;
}

// Builds `child.own` from the parent's groups, whose bytes child.image now holds.
void merge_groups(const Groups& parent, Level& child, Scratch& scratch) {
  Groups& merged = child.own;
  const std::uint32_t mark = scratch.next_mark();
  std::array<std::uint8_t, 128> image;
  merged.size = 0;
  merged.max = parent.max;
  merged.next = parent.next;
  merged.lonely.clear();
  for (int g = 0; g < parent.size; ++g) {
    const int k = child.image[g] - 0x80;
    if ((scratch.owner[k] & ~0xFFU) == mark) {
      const int into = static_cast<int>(scratch.owner[k] & 0xFF);
      merged.count[into] += parent.count[g];
      merged.alone[into] += parent.alone[g];
      merged.next[merged.last[into]] = parent.first[g];
      merged.last[into] = parent.last[g];
      merged.max = std::max(merged.max, merged.count[into]);
    } else {
      const int into = merged.size++;
      scratch.owner[k] = mark | static_cast<std::uint32_t>(into);
      image[into] = child.image[g];
      merged.count[into] = parent.count[g];
      merged.alone[into] = parent.alone[g];
      merged.first[into] = parent.first[g];
      merged.last[into] = parent.last[g];
    }
  }
  for (int g = 0; g < merged.size; ++g) {
    child.image[g] = image[g];
    if (merged.alone[g] > 0) merged.lonely.push_back(g);
  }
  scale_counts(merged, scratch);
  child.groups = &merged;
}

int frequency_cost(const Groups& groups, const std::uint8_t* image) {
  int cost = 0;
  for (int g = 0; g < groups.size; ++g) cost += FREQUENCY_COST[groups.scaled[g] + image[g] - 0x80];
  return cost;
}

// Occurrences of `pattern` from letter `depth` on, the high indices before it giving `key`.
int count_matches(const SampleProfile& profile, const Groups& groups, const Scratch& scratch,
                  std::uint32_t mark, const Pattern& pattern, WordKey key, int depth) {
  if (depth == pattern.length) return matches_of(profile, pattern, key);
  const std::uint32_t owner = scratch.owner[pattern.letters[depth] - 0x80];
  if ((owner & ~0xFFU) != mark) return 0;
  int matches = 0;
  for (int h = groups.first[owner & 0xFF]; h >= 0; h = groups.next[h]) {
    matches += count_matches(profile, groups, scratch, mark, pattern, extend_key(key, depth, h), depth + 1);
  }
  return matches;
}

// Recodes the parent's group bytes with `table` into `child` and returns the
// totals of that candidate.
ScoreTotals score_step(const SampleProfile& profile, const Level& parent, const RecodeTable& table, Level& child,
                       Scratch& scratch) {
  const Groups& parent_groups = *parent.groups;
  std::uint32_t mark = scratch.next_mark();
  bool merges = false;
  int cost = 0;
  for (int g = 0; g < parent_groups.size; ++g) {
    const std::uint8_t y = table[parent.image[g] - 0x80];
    child.image[g] = y;
    const int k = y - 0x80;
    merges |= (scratch.owner[k] & ~0xFFU) == mark;
    scratch.owner[k] = mark | static_cast<std::uint32_t>(g);
    cost += FREQUENCY_COST[parent_groups.scaled[g] + k];
  }
  if (merges) {
    merge_groups(parent_groups, child, scratch);
    cost = frequency_cost(child.own, child.image.data());
    mark = scratch.stamp << 8;  // merge_groups left each byte's new group there
  } else {
    child.groups = &parent_groups;
  }
  const Groups& groups = *child.groups;

  // Bytes that nothing recodes to have a scaled count of 0 and cost their
  // whole expected value, which the base below already subtracts.
  ScoreTotals totals{};
  Score score = SCORE_BASE - expected_total() - cost;
  totals.frequency = score;

  score += profile.single_constant;
  for (int g : groups.lonely) {
    score += groups.alone[g] * (IS_ONE_LETTER_WORD[child.image[g]] ? ONE_LETTER_BONUS : ONE_LETTER_PENALTY);
  }
  totals.one_letter = score;

  // What each pattern letter is recoded from: the one high index of its
  // group, NO_SOURCE, or SEVERAL_SOURCES when its group has merged bytes.
  constexpr int NO_SOURCE = -1;
  constexpr int SEVERAL_SOURCES = -2;
  std::array<int, PATTERN_LETTERS.letters.size()> source;
  for (int i = 0; i < PATTERN_LETTERS.size; ++i) {
    const std::uint32_t owner = scratch.owner[PATTERN_LETTERS.letters[i] - 0x80];
    if ((owner & ~0xFFU) != mark) {
      source[i] = NO_SOURCE;
    } else {
      const int first = groups.first[owner & 0xFF];
      source[i] = groups.next[first] < 0 ? first : SEVERAL_SOURCES;
    }
  }
  for (std::size_t p = 0; p < PATTERNS.size(); ++p) {
    const Pattern& pattern = PATTERNS[p];
    WordKey key = 0;
    int depth = 0;
    for (; depth < pattern.length; ++depth) {
      const int h = source[PATTERN_LETTERS.positions[p][depth]];
      if (h < 0) break;
      key = extend_key(key, depth, h);
    }
    if (depth == pattern.length) {
      score += pattern.weight * matches_of(profile, pattern, key);
    } else if (source[PATTERN_LETTERS.positions[p][depth]] == SEVERAL_SOURCES) {
      score += pattern.weight * count_matches(profile, groups, scratch, mark, pattern, key, depth);
    }
  }
  totals.substrings = score;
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

struct Search {
  const SampleProfile& profile;
  SearchState& state;
  const DetectOptions& options;
  Scratch scratch;
  std::array<Level, MAX_DEPTH_LIMIT + 1> levels;  // levels[k]: after the first k steps of the path
};

void search_from(Search& search, int depth) {
  const int level = depth + 1;
  if (level > search.options.max_depth) return;
  SearchState& state = search.state;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    // Never undo the step just taken; at level 1 the inverse of END_OF_SEQUENCE
    // is 12, which is no recoding of the loop.
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    const ScoreTotals totals =
        score_step(search.profile, search.levels[depth], recode_table(r), search.levels[level], search.scratch);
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
  auto search = std::make_unique<Search>(Search{profile, state, options, {}, {}});
  // The sample stands as the first `depth` steps left it; the path goes on from there.
  start_groups(profile, search->levels[depth], search->scratch);
  search_from(*search, depth);
}

}  // namespace ruskod
