// Exhaustive depth-first search over chains of recodings, scored on a condensed sample.
//
// A candidate's score depends only on which byte each distinct high byte of the
// sample becomes: bytes below 0x80 (spaces among them) never change. So the
// sample is condensed once into its distinct high bytes with their counts, the
// high bytes that stand alone between spaces, and a table of the word
// beginnings that the weighted substrings can match. Along a path, high bytes
// that some step sent to one and the same byte stay together for good, so they
// are kept as groups; a table sends only its two pairs of Ё/ё inputs to one
// byte, so a step merges groups only when both bytes of such a pair are
// present, which is known at once. Each candidate then costs a few table
// lookups per group, and the totals are exactly those of score_totals on the
// recoded sample.
#include "detect/search/search.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "detect/search/score_data.h"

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
    // Two letters at least, for the quick test of a word's first two bytes.
    if (!is_word_pattern(entry.text) || entry.text.size() < 4) return false;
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

// The patterns in the order of their first two letters; the score adds their
// matches up, so the order they are counted in does not change it.
constexpr std::array<std::size_t, PATTERNS.size()> make_patterns_by_start() {
  std::array<std::size_t, PATTERNS.size()> order{};
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  const auto start = [](std::size_t p) { return PATTERN_LETTERS.positions[p][0] * 256 + PATTERN_LETTERS.positions[p][1]; };
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0 && start(order[j - 1]) > start(order[j]); --j) std::swap(order[j - 1], order[j]);
  }
  return order;
}

constexpr std::array<std::size_t, PATTERNS.size()> PATTERNS_BY_START = make_patterns_by_start();

// The first two letters that patterns start with, as positions in
// PATTERN_LETTERS, with the run of PATTERNS_BY_START that starts so.
struct PatternStart {
  int letter0 = 0;
  int letter1 = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

struct PatternStarts {
  std::array<PatternStart, PATTERNS.size()> starts{};
  int size = 0;
};

constexpr PatternStarts make_pattern_starts() {
  PatternStarts table{};
  for (std::size_t k = 0; k < PATTERNS_BY_START.size(); ++k) {
    const auto& positions = PATTERN_LETTERS.positions[PATTERNS_BY_START[k]];
    if (table.size == 0 || table.starts[table.size - 1].letter0 != positions[0] ||
        table.starts[table.size - 1].letter1 != positions[1]) {
      table.starts[table.size++] = {positions[0], positions[1], k, k};
    }
    table.starts[table.size - 1].end = k + 1;
  }
  return table;
}

constexpr PatternStarts PATTERN_STARTS = make_pattern_starts();

constexpr int expected_total() {
  int total = 0;
  for (int b = 0x80; b < 0x100; ++b) total += EXPECTED_FREQUENCY[b];
  return total;
}

// FREQUENCY_COST[s * 128 + y] = |s - expected(y)| - expected(y): what a high
// byte y with the scaled count s costs beyond the base of the frequency term.
// Indexed by the byte itself, the table starts with 128 entries never read.
constexpr std::size_t FREQUENCY_COST_SIZE = (FREQ_SCALE + 2) * 128;

constexpr std::array<std::int16_t, FREQUENCY_COST_SIZE> make_frequency_cost() {
  std::array<std::int16_t, FREQUENCY_COST_SIZE> cost{};
  for (int scaled = 0; scaled <= FREQ_SCALE; ++scaled) {
    for (int y = 0x80; y < 0x100; ++y) {
      const int expected = EXPECTED_FREQUENCY[y];
      const int distance = scaled > expected ? scaled - expected : expected - scaled;
      cost[scaled * 128 + y] = static_cast<std::int16_t>(distance - expected);
    }
  }
  return cost;
}

constexpr std::array<std::int16_t, FREQUENCY_COST_SIZE> FREQUENCY_COST = make_frequency_cost();

// What a byte standing alone between two spaces adds to the one-letter term.
constexpr std::array<std::int8_t, 256> make_one_letter_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(ONE_LETTER_PENALTY);
  for (char c : ONE_LETTER_WORDS) values[static_cast<std::uint8_t>(c)] = ONE_LETTER_BONUS;
  return values;
}

constexpr std::array<std::int8_t, 256> ONE_LETTER_VALUE = make_one_letter_values();

// Each recoding as a table of all 256 bytes, so that a high byte indexes it as it is.
std::array<std::array<std::uint8_t, 256>, RECODE_COUNT> make_byte_tables() {
  std::array<std::array<std::uint8_t, 256>, RECODE_COUNT> tables{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int b = 0; b < 256; ++b) tables[r][b] = b < 0x80 ? static_cast<std::uint8_t>(b) : recode_table(r)[b - 0x80];
  }
  return tables;
}

const std::array<std::array<std::uint8_t, 256>, RECODE_COUNT> BYTE_TABLES = make_byte_tables();

// Word beginnings of the sample, keyed by their run of high bytes: each byte
// is stored as its index among the distinct high bytes plus one, eight bits a
// byte, so a key of up to MAX_PATTERN_LETTERS bytes is exact in 64 bits.
using WordKey = std::uint64_t;

constexpr WordKey extend_key(WordKey key, int depth, int high_index) {
  return key | (static_cast<WordKey>(high_index + 1) << (8 * depth));
}

// Plain data, so that a table of them is cleared in one sweep.
struct WordCounts {
  WordKey key;       // 0 marks a free slot
  int prefix_count;  // spaces followed by exactly this run of high bytes
  int word_count;    // ... and then by a space
};

// An open-addressing table of word beginnings.
struct WordTable {
  std::unique_ptr<WordCounts[]> slots;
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

// Which word lengths the patterns ask about, as bits of the lengths: prefix
// counts for the patterns without a closing space, whole-word counts for those
// with one.
struct KeyDepths {
  unsigned prefix = 0;
  unsigned word = 0;
};

constexpr KeyDepths make_key_depths() {
  KeyDepths depths{};
  for (const Pattern& pattern : PATTERNS) (pattern.ends_with_space ? depths.word : depths.prefix) |= 1U << pattern.length;
  return depths;
}

constexpr KeyDepths KEY_DEPTHS = make_key_depths();

struct SampleProfile {
  std::vector<std::uint8_t> high_bytes;  // distinct high bytes, in order of value
  std::vector<int> high_counts;
  std::array<int, 256> high_index{};     // position in high_bytes, -1 when absent
  std::vector<int> alone;                // times each stands alone between spaces
  int ascii_max = 1;                     // largest count below 0x80, at least 1
  Score single_constant = 0;             // one-letter term of the bytes below 0x80
  WordTable words;
  // Bit h0 * 128 + h1 is set when some space is followed by h0 and then h1:
  // a quick test that rejects most patterns before their word is looked up.
  std::array<std::uint64_t, 128 * 128 / 64> word_starts{};
  std::vector<std::uint16_t> start_pairs;  // the bits set in word_starts
};

bool starts_a_word(const SampleProfile& profile, int h0, int h1) {
  const int bit = h0 * 128 + h1;
  return (profile.word_starts[bit >> 6] >> (bit & 63)) & 1U;
}

int matches_of(const SampleProfile& profile, const Pattern& pattern, WordKey key) {
  const WordCounts* counts = profile.words.find(key);
  if (counts == nullptr) return 0;
  return pattern.ends_with_space ? counts->word_count : counts->prefix_count;
}

SampleProfile condense_sample(const std::uint8_t* text) {
  SampleProfile profile;
  // Byte counts, and how often each byte stands alone between two spaces
  // (position 0 never does; the byte after a non-NUL byte is still in the text).
  std::array<int, 256> count{};
  std::array<int, 256> alone{};
  std::size_t length = 0;
  for (; text[length] != 0; ++length) {
    ++count[text[length]];
    if (length > 0) alone[text[length]] += (text[length - 1] == ' ') & (text[length + 1] == ' ');
  }

  profile.high_index.fill(-1);
  for (int b = 0; b < 0x80; ++b) {
    profile.ascii_max = std::max(profile.ascii_max, count[b]);
    profile.single_constant += alone[b] * ONE_LETTER_VALUE[b];
  }
  for (int b = 0x80; b < 0x100; ++b) {
    if (count[b] == 0) continue;
    profile.high_index[b] = static_cast<int>(profile.high_bytes.size());
    profile.high_bytes.push_back(static_cast<std::uint8_t>(b));
    profile.high_counts.push_back(count[b]);
    profile.alone.push_back(alone[b]);
  }

  // A space adds at most three keys (a word of two letters, or prefixes of
  // three, seven and eight), so this keeps the table at most half full.
  std::size_t capacity = 16;
  while (capacity < 6 * static_cast<std::size_t>(count[' ']) + 2) capacity *= 2;
  profile.words.slots.reset(new WordCounts[capacity]);
  std::memset(profile.words.slots.get(), 0, capacity * sizeof(WordCounts));
  profile.words.mask = capacity - 1;
  const std::uint8_t* const end = text + length;
  for (const std::uint8_t* p = text; p < end; ++p) {
    if (*p != ' ' || p[1] < 0x80) continue;
    const std::uint8_t* const word = p + 1;
    if (word[1] >= 0x80) {
      const int bit = profile.high_index[word[0]] * 128 + profile.high_index[word[1]];
      profile.word_starts[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    // The run of high bytes after the space, as far as a pattern reaches; the
    // key of each shorter beginning is the low part of its key.
    WordKey key = 0;
    int run = 0;
    for (; run < MAX_PATTERN_LETTERS && word[run] >= 0x80; ++run) key = extend_key(key, run, profile.high_index[word[run]]);
    const bool whole = word[run] == ' ';  // the word is the run and ends there
    unsigned depths = KEY_DEPTHS.prefix & ((2U << run) - 1);
    if (whole) depths |= KEY_DEPTHS.word & (1U << run);
    for (; depths != 0; depths &= depths - 1) {
      const int d = std::countr_zero(depths);
      const WordKey low = 8 * d < 64 ? (WordKey{1} << (8 * d)) - 1 : ~WordKey{0};
      WordCounts& counts = profile.words.insert(key & low);
      ++counts.prefix_count;
      if (whole && d == run) ++counts.word_count;
    }
    p = word + run - 1;  // on to the byte after the run
  }
  for (std::size_t w = 0; w < profile.word_starts.size(); ++w) {
    for (std::uint64_t bits = profile.word_starts[w]; bits != 0; bits &= bits - 1) {
      profile.start_pairs.push_back(static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  return profile;
}

// The distinct high bytes that a path has sent to one and the same byte.
// Its arrays are left unset until used: only the first `size` entries (and
// `next` for each distinct high byte) are ever read.
struct Groups {
  int size = 0;
  int max = 1;                  // largest count of the recoded sample, ASCII included
  std::array<int, 128> count;   // occurrences of the group's bytes
  std::array<int, 128> row;     // count x FREQ_SCALE / max x 128: the group's row of FREQUENCY_COST
  std::array<int, 128> first;   // the group's distinct high bytes, chained through `next`
  std::array<int, 128> last;
  std::array<int, 128> single;  // the group's one distinct high byte, SEVERAL_SOURCES when it has more
  std::array<int, 128> next;    // per distinct high byte: the next of its group, -1 at the end
  std::array<std::pair<int, int>, 128> lonely;  // (group, times its bytes stand alone between spaces)
  int lonely_size = 0;
};

using Image = std::array<std::uint8_t, 128>;

constexpr int NO_GROUP = -1;

// Where a path stands after some steps.
// A level is filled in by the step that reaches it before anything reads it.
struct Level {
  const Groups* groups = nullptr;
  Image image;                              // the byte each group has become
  // The group that became y - 0x80, -1 none; entry 128 stands for no byte at all.
  std::array<std::int16_t, 129> group_of;
  // Bit (x0 - 0x80) * 128 + x1 - 0x80 is set when some word of the sample
  // starts with two bytes that have become x0 and x1.
  std::array<std::uint64_t, 128 * 128 / 64> starts_at;
  Groups own;                               // the groups of this level, when its step merged some
};

// Fills in what `level` derives from its groups and their image: the group of
// each byte, and `starts_at` from the sample's word starts.
void index_level(const SampleProfile& profile, Level& level) {
  const Groups& groups = *level.groups;
  level.group_of.fill(NO_GROUP);
  for (int g = 0; g < groups.size; ++g) level.group_of[level.image[g] - 0x80] = static_cast<std::int16_t>(g);
  std::array<int, 128> became;  // per distinct high byte, what it has become less 0x80
  for (int g = 0; g < groups.size; ++g) {
    for (int h = groups.first[g]; h >= 0; h = groups.next[h]) became[h] = level.image[g] - 0x80;
  }
  level.starts_at.fill(0);
  for (const std::uint16_t pair : profile.start_pairs) {
    const int bit = became[pair >> 7] * 128 + became[pair & 127];
    level.starts_at[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
}

// For each table: up to two inputs of each output, and the two pairs of
// inputs that share an output.
struct TableInverse {
  std::array<std::array<std::int16_t, 2>, 128> inputs{};
  std::array<std::array<std::uint8_t, 2>, 2> shared{};
};

std::array<TableInverse, RECODE_COUNT> make_inverses() {
  std::array<TableInverse, RECODE_COUNT> inverses{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    TableInverse& inverse = inverses[r];
    for (auto& inputs : inverse.inputs) inputs = {-1, -1};
    int pairs = 0;
    for (int k = 0; k < 128; ++k) {
      auto& inputs = inverse.inputs[recode_table(r)[k] - 0x80];
      if (inputs[0] < 0) {
        inputs[0] = static_cast<std::int16_t>(k);
      } else {
        inputs[1] = static_cast<std::int16_t>(k);
        if (pairs < 2) inverse.shared[pairs++] = {static_cast<std::uint8_t>(inputs[0]), static_cast<std::uint8_t>(k)};
      }
    }
  }
  return inverses;
}

const std::array<TableInverse, RECODE_COUNT> TABLE_INVERSES = make_inverses();

// For each table and each pattern letter, its two inputs k, 128 standing for none.
using LetterInputs = std::array<std::array<std::uint8_t, 2>, PATTERN_LETTERS.letters.size()>;

std::array<LetterInputs, RECODE_COUNT> make_letter_inputs() {
  std::array<LetterInputs, RECODE_COUNT> table{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int i = 0; i < PATTERN_LETTERS.size; ++i) {
      const auto& inputs = TABLE_INVERSES[r].inputs[PATTERN_LETTERS.letters[i] - 0x80];
      for (int j = 0; j < 2; ++j) table[r][i][j] = static_cast<std::uint8_t>(inputs[j] < 0 ? 128 : inputs[j]);
    }
  }
  return table;
}

const std::array<LetterInputs, RECODE_COUNT> LETTER_INPUTS = make_letter_inputs();

// For a table and each start of PATTERN_STARTS, where a step with the table
// looks to see whether a word can start so: NO_START when a letter has no
// input, ANY_START when one has two, else the bit of a level's starts_at for
// the two inputs.
constexpr std::int16_t NO_START = -1;
constexpr std::int16_t ANY_START = -2;
using StartBits = std::array<std::int16_t, PATTERN_STARTS.starts.size()>;

constexpr StartBits make_start_bits(const LetterInputs& inputs) {
  StartBits bits{};
  for (int s = 0; s < PATTERN_STARTS.size; ++s) {
    const auto& a = inputs[PATTERN_STARTS.starts[s].letter0];
    const auto& b = inputs[PATTERN_STARTS.starts[s].letter1];
    if (a[0] == 128 || b[0] == 128) {
      bits[s] = NO_START;
    } else if (a[1] != 128 || b[1] != 128) {
      bits[s] = ANY_START;
    } else {
      bits[s] = static_cast<std::int16_t>(a[0] * 128 + b[0]);
    }
  }
  return bits;
}

std::array<StartBits, RECODE_COUNT> make_table_start_bits() {
  std::array<StartBits, RECODE_COUNT> table{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) table[r] = make_start_bits(LETTER_INPUTS[r]);
  return table;
}

const std::array<StartBits, RECODE_COUNT> START_BITS = make_table_start_bits();

// Each pattern letter as its own one input, for the untouched sample.
constexpr LetterInputs make_unchanged_letters() {
  LetterInputs table{};
  for (int i = 0; i < PATTERN_LETTERS.size; ++i) table[i] = {static_cast<std::uint8_t>(PATTERN_LETTERS.letters[i] - 0x80), 128};
  return table;
}

constexpr LetterInputs UNCHANGED_LETTERS = make_unchanged_letters();
constexpr StartBits UNCHANGED_START_BITS = make_start_bits(UNCHANGED_LETTERS);

// Per-file constants for scaling counts, and the groups of the untouched sample.
struct Scaling {
  std::vector<int> scaled_by_max;  // count x FREQ_SCALE / max for the untouched sample's max
  int max = 1;
};

void scale_groups(Groups& groups, const Scaling& scaling) {
  if (groups.max == scaling.max) {
    for (int g = 0; g < groups.size; ++g) groups.row[g] = scaling.scaled_by_max[groups.count[g]] * 128;
  } else {
    for (int g = 0; g < groups.size; ++g) groups.row[g] = groups.count[g] * FREQ_SCALE / groups.max * 128;
  }
}

constexpr int NO_SOURCE = -1;
constexpr int SEVERAL_SOURCES = -2;

// What each letter of PATTERN_LETTERS is recoded from, looked up only for the
// letters a candidate's patterns get to: the groups whose bytes the step sends
// to it (absent bytes have no group, so its two inputs give none, one, or the
// two the step merges).
struct LetterSources {
  const std::array<std::int16_t, 129>& group_of;  // of the level the step starts from
  const LetterInputs& inputs;                     // of the step's table
  const Groups& groups;
  const std::array<std::uint64_t, 128 * 128 / 64>& starts_at;  // of the same level
  const StartBits& start_bits;                                  // of the step's table

  // False when no word of the recoded sample can start as PATTERN_STARTS[s]:
  // when each letter comes from one byte of the level or none, the level's
  // bits say it at once.
  bool may_start_word(int s) const {
    const int bit = start_bits[s];
    if (bit == ANY_START) return true;
    return bit != NO_START && ((starts_at[bit >> 6] >> (bit & 63)) & 1U);
  }

  // The groups, NO_GROUP filling the places left.
  std::array<int, 2> groups_of(int i) const {
    const int g0 = group_of[inputs[i][0]];
    const int g1 = group_of[inputs[i][1]];
    return g0 == NO_GROUP ? std::array<int, 2>{g1, g0} : std::array<int, 2>{g0, g1};
  }

  // The one distinct high byte when there is exactly one, else NO_SOURCE or SEVERAL_SOURCES.
  int byte(int i) const {
    const int g0 = group_of[inputs[i][0]];
    const int g1 = group_of[inputs[i][1]];
    if (g0 != NO_GROUP && g1 != NO_GROUP) return SEVERAL_SOURCES;
    const int g = g0 != NO_GROUP ? g0 : g1;
    return g == NO_GROUP ? NO_SOURCE : groups.single[g];
  }
};

// Occurrences of `pattern` from letter `depth` on, the high bytes before it giving `key`.
int count_matches(const SampleProfile& profile, const Groups& groups, const LetterSources& sources,
                  std::size_t p, WordKey key, int depth) {
  const Pattern& pattern = PATTERNS[p];
  if (depth == pattern.length) return matches_of(profile, pattern, key);
  int matches = 0;
  for (int g : sources.groups_of(PATTERN_LETTERS.positions[p][depth])) {
    if (g == NO_GROUP) break;
    for (int h = groups.first[g]; h >= 0; h = groups.next[h]) {
      matches += count_matches(profile, groups, sources, p, extend_key(key, depth, h), depth + 1);
    }
  }
  return matches;
}

// The totals of a candidate from its frequency cost, the bytes the groups have
// become and what each pattern letter comes from.
ScoreTotals candidate_totals(const SampleProfile& profile, const Groups& groups, int cost, const std::uint8_t* image,
                             const LetterSources& sources) {
  // Bytes that nothing recodes to have a scaled count of 0 and cost their
  // whole expected value, which the base below already subtracts.
  ScoreTotals totals{};
  Score score = SCORE_BASE - expected_total() - cost;
  totals.frequency = score;

  // Merging moves no byte from where it stands, so the one-letter term needs
  // only what each group has become.
  score += profile.single_constant;
  for (int i = 0; i < groups.lonely_size; ++i) {
    const auto [g, times] = groups.lonely[i];
    score += times * ONE_LETTER_VALUE[image[g]];
  }
  totals.one_letter = score;

  // Patterns that start with the same two letters are taken together: they
  // share the lookups of those letters and the quick tests of the word start.
  for (int s = 0; s < PATTERN_STARTS.size; ++s) {
    if (!sources.may_start_word(s)) continue;
    const PatternStart& start = PATTERN_STARTS.starts[s];
    const int h0 = sources.byte(start.letter0);
    const int h1 = sources.byte(start.letter1);
    if (h0 == NO_SOURCE || h1 == NO_SOURCE) continue;
    if (h0 >= 0 && h1 >= 0 && !starts_a_word(profile, h0, h1)) continue;
    for (std::size_t k = start.first; k < start.end; ++k) {
      const std::size_t p = PATTERNS_BY_START[k];
      const Pattern& pattern = PATTERNS[p];
      const auto& positions = PATTERN_LETTERS.positions[p];
      // The key of the letters that each come from one byte, up to the first
      // that comes from several (or from none, which ends the pattern).
      WordKey key = 0;
      int depth = 0;
      int h = h0;
      while (h >= 0) {
        key = extend_key(key, depth, h);
        if (++depth == pattern.length) break;
        h = depth == 1 ? h1 : sources.byte(positions[depth]);
      }
      if (depth == pattern.length) {
        score += pattern.weight * matches_of(profile, pattern, key);
      } else if (h == SEVERAL_SOURCES) {
        score += pattern.weight * count_matches(profile, groups, sources, p, key, depth);
      }
    }
  }
  totals.substrings = score;
  return totals;
}

// Folds the groups that share a byte of `image` into one: `merged` gets the
// parent's groups with those joined, and `renumber` the new index of each
// parent group.
void merge_groups(const Groups& parent, const std::uint8_t* image, const Scaling& scaling, Groups& merged,
                  std::array<int, 128>& renumber) {
  merged.size = 0;
  merged.max = parent.max;
  merged.next = parent.next;
  merged.lonely_size = 0;
  std::array<int, 128> by_byte;
  by_byte.fill(-1);
  for (int g = 0; g < parent.size; ++g) {
    const int k = image[g] - 0x80;
    int into = by_byte[k];
    if (into < 0) {
      into = by_byte[k] = merged.size++;
      merged.count[into] = parent.count[g];
      merged.first[into] = parent.first[g];
      merged.last[into] = parent.last[g];
      merged.single[into] = parent.single[g];
    } else {
      merged.count[into] += parent.count[g];
      merged.next[merged.last[into]] = parent.first[g];
      merged.last[into] = parent.last[g];
      merged.single[into] = SEVERAL_SOURCES;
      merged.max = std::max(merged.max, merged.count[into]);
    }
    renumber[g] = into;
  }
  // Each place where a byte stands alone belongs to that one byte, so the
  // times of merged groups add up.
  std::array<int, 128> alone_at;
  alone_at.fill(-1);
  for (int i = 0; i < parent.lonely_size; ++i) {
    const auto [g, times] = parent.lonely[i];
    const int into = renumber[g];
    if (alone_at[into] < 0) {
      alone_at[into] = merged.lonely_size;
      merged.lonely[merged.lonely_size++] = {into, times};
    } else {
      merged.lonely[alone_at[into]].second += times;
    }
  }
  scale_groups(merged, scaling);
}

struct Search {
  Search(const SampleProfile& p, const Scaling& s, SearchState& st, int depth, const SearchObserver* o)
      : profile(p), scaling(s), state(st), max_depth(depth), observer(o),
        levels(std::make_unique_for_overwrite<Level[]>(std::size_t{1} + std::max(depth, 0))) {}

  const SampleProfile& profile;
  const Scaling& scaling;
  SearchState& state;
  int max_depth;
  const SearchObserver* observer;
  // levels[k]: after the first k steps; not cleared, see Level. Some 6.5 KB
  // each, so they live on the heap, for a call on a thread with a small stack.
  std::unique_ptr<Level[]> levels;
};

int scaled_row(int count, int max, const Scaling& scaling) {
  return (max == scaling.max ? scaling.scaled_by_max[count] : count * FREQ_SCALE / max) * 128;
}

// The frequency cost when the step joins the `pairs` of groups listed (their
// bytes become one byte): their counts add up, and a sum above the largest
// count rescales every group. `cost` is the sum with each group on its own.
int merged_cost(const Groups& groups, const std::uint8_t* image, const std::array<std::array<int, 2>, 2>& joined,
                int pairs, const Scaling& scaling, int cost) {
  int max = groups.max;
  for (int i = 0; i < pairs; ++i) max = std::max(max, groups.count[joined[i][0]] + groups.count[joined[i][1]]);
  if (max == groups.max) {
    for (int i = 0; i < pairs; ++i) {
      const auto [a, b] = joined[i];
      const int y = image[a];
      cost -= FREQUENCY_COST[groups.row[a] + y] + FREQUENCY_COST[groups.row[b] + y];
      cost += FREQUENCY_COST[scaled_row(groups.count[a] + groups.count[b], max, scaling) + y];
    }
    return cost;
  }
  std::array<bool, 128> in_pair{};
  cost = 0;
  for (int i = 0; i < pairs; ++i) {
    const auto [a, b] = joined[i];
    in_pair[a] = in_pair[b] = true;
    cost += FREQUENCY_COST[scaled_row(groups.count[a] + groups.count[b], max, scaling) + image[a]];
  }
  for (int g = 0; g < groups.size; ++g) {
    if (!in_pair[g]) cost += FREQUENCY_COST[scaled_row(groups.count[g], max, scaling) + image[g]];
  }
  return cost;
}

// Recodes the parent level with table `r` and returns the candidate's totals.
// The child level is filled in only when `fill_child` (it will have children).
ScoreTotals score_step(const Search& search, const Level& parent, RecodeId r, Level& child, bool fill_child) {
  const Groups& groups = *parent.groups;
  const std::uint8_t* recode = BYTE_TABLES[r].data();
  const TableInverse& inverse = TABLE_INVERSES[r];
  Image image;
  int cost = 0;
  for (int g = 0; g < groups.size; ++g) {
    const std::uint8_t y = recode[parent.image[g]];
    image[g] = y;
    cost += FREQUENCY_COST[groups.row[g] + y];
  }

  // The table sends only its two shared pairs of inputs to one byte; the
  // groups of a pair merge when both of its bytes are present.
  std::array<std::array<int, 2>, 2> joined;
  int pairs = 0;
  for (const auto& pair : inverse.shared) {
    if (parent.group_of[pair[0]] != NO_GROUP && parent.group_of[pair[1]] != NO_GROUP) {
      joined[pairs++] = {parent.group_of[pair[0]], parent.group_of[pair[1]]};
    }
  }
  if (pairs > 0) cost = merged_cost(groups, image.data(), joined, pairs, search.scaling, cost);

  const LetterSources sources{parent.group_of, LETTER_INPUTS[r], groups, parent.starts_at, START_BITS[r]};
  const ScoreTotals totals = candidate_totals(search.profile, groups, cost, image.data(), sources);

  if (fill_child) {
    const Groups* child_groups = &groups;
    if (pairs > 0) {
      std::array<int, 128> renumber;
      merge_groups(groups, image.data(), search.scaling, child.own, renumber);
      Image merged_image;
      for (int g = 0; g < groups.size; ++g) merged_image[renumber[g]] = image[g];
      image = merged_image;
      child_groups = &child.own;
    }
    child.groups = child_groups;
    child.image = image;
    index_level(search.profile, child);
  }
  return totals;
}

void search_from(Search& search, int depth) {
  const int level = depth + 1;
  if (level > search.max_depth) return;
  SearchState& state = search.state;
  const Level& parent = search.levels[depth];
  Level& child = search.levels[level];
  const bool has_children = level < search.max_depth;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    // Never undo the step just taken; at level 1 the inverse of END_OF_SEQUENCE
    // is 12, which is no recoding of the loop.
    if (r == inverse_recoding(state.current[level - 1])) continue;
    state.current[level] = r;
    const ScoreTotals totals = score_step(search, parent, r, child, has_children);
    if (search.observer != nullptr) {
      search.observer->scored(search.observer->context, std::span<const RecodeId>(&state.current[1], level), totals);
    }
    const Score candidate = totals.substrings - LEVEL_PENALTY * (level + 1);
    if (candidate > state.best_score) {
      state.best_score = candidate;
      for (int j = 0; j <= level; ++j) state.best[j] = state.current[j];
      state.best[level + 1] = END_OF_SEQUENCE;
    }
    search_from(search, level);
  }
}

// Sets up `start` with the sample's own distinct high bytes, each a group of
// its own, and `scaling` for the sample.
void prepare_start(const SampleProfile& profile, Scaling& scaling, Level& start) {
  Groups& groups = start.own;
  groups.size = static_cast<int>(profile.high_bytes.size());
  groups.max = profile.ascii_max;
  groups.lonely_size = 0;
  groups.next.fill(-1);
  for (int h = 0; h < groups.size; ++h) {
    groups.count[h] = profile.high_counts[h];
    groups.first[h] = groups.last[h] = groups.single[h] = h;
    groups.max = std::max(groups.max, groups.count[h]);
    if (profile.alone[h] > 0) groups.lonely[groups.lonely_size++] = {h, profile.alone[h]};
    start.image[h] = profile.high_bytes[h];
  }
  // Groups only ever merge and counts only grow, so no candidate's largest
  // count is below this one: the quotients for it can be looked up.
  scaling.max = groups.max;
  scaling.scaled_by_max.resize(static_cast<std::size_t>(scaling.max) + 1);
  // c x FREQ_SCALE / max for each c in turn, from a running quotient and
  // remainder rather than a division each.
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

}  // namespace

SearchState search_recodings(const std::uint8_t* sample, int max_depth, const SearchObserver* observer,
                             std::optional<Score> score_to_beat) {
  const SampleProfile profile = condense_sample(sample);
  Scaling scaling;
  SearchState state;
  Search search{profile, scaling, state, max_depth, observer};
  prepare_start(profile, scaling, search.levels[0]);
  // The untouched sample, scored from the same condensed form, is the score to beat.
  const Level& start = search.levels[0];
  const Groups& groups = *start.groups;
  int cost = 0;
  for (int g = 0; g < groups.size; ++g) cost += FREQUENCY_COST[groups.row[g] + start.image[g]];
  const LetterSources sources{start.group_of, UNCHANGED_LETTERS, groups, start.starts_at, UNCHANGED_START_BITS};
  const ScoreTotals baseline = candidate_totals(profile, groups, cost, start.image.data(), sources);
  if (observer != nullptr) observer->scored(observer->context, {}, baseline);
  state.best[0] = END_OF_SEQUENCE;
  state.best[1] = END_OF_SEQUENCE;
  state.current[0] = END_OF_SEQUENCE;
  state.best_score = score_to_beat.value_or(baseline.substrings);
  search_from(search, 0);
  return state;
}

}  // namespace ruskod
