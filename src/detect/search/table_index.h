// The table index: the recoding tables as the search reads them, all built at compile time.
//
// Each table over all 256 bytes, its inverse, the inputs of each pattern letter, and the tables
// that make each byte a word of one letter.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "detect/search/high_bytes.h"
#include "detect/search/patterns.h"
#include "recode/recode.h"
#include "recode/recode_tables.h"

namespace ruskod {
namespace search {

// The walk skips the inverse of the step before. Before the first step, the step before is
// END_OF_SEQUENCE, whose inverse must be no table at all.
static_assert(inverse_recoding(END_OF_SEQUENCE) < 0 || inverse_recoding(END_OF_SEQUENCE) >= RECODE_COUNT,
              "the inverse of END_OF_SEQUENCE must be no recoding");

constexpr bool inverses_pair_up() {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    const RecodeId back = inverse_recoding(r);
    if (back < 0 || back >= RECODE_COUNT || back == r || inverse_recoding(back) != r) return false;
  }
  return true;
}
static_assert(inverses_pair_up(), "each recoding has another as its inverse, whose inverse it is");

// Each recoding as a table of all 256 bytes, so that a high byte indexes it as it is.
using ByteTable = std::array<std::uint8_t, 256>;

constexpr std::array<ByteTable, RECODE_COUNT> make_byte_tables() {
  std::array<ByteTable, RECODE_COUNT> tables{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int b = 0; b < 256; ++b) {
      tables[r][b] = b < 0x80 ? static_cast<std::uint8_t>(b) : RECODE_TABLES[r][b - 0x80];
    }
  }
  return tables;
}

inline constexpr std::array<ByteTable, RECODE_COUNT> BYTE_TABLES = make_byte_tables();

// How many outputs of table `r` have exactly `inputs` inputs.
constexpr int count_outputs_with(RecodeId r, int inputs) {
  std::array<int, 256> count{};
  for (std::uint8_t y : RECODE_TABLES[r]) ++count[y];
  int outputs = 0;
  for (int y = 0; y < 256; ++y) outputs += count[y] == inputs && (inputs > 0 || y >= 0x80);
  return outputs;
}

// The shape of every table that the groups rely on: high bytes stay high, no output has more
// than two inputs, and exactly two outputs have two, so a step merges at most two pairs of
// groups, each into a group of its own.
constexpr bool tables_have_two_shared_outputs() {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (std::uint8_t y : RECODE_TABLES[r]) {
      if (y < 0x80) return false;
    }
    if (count_outputs_with(r, 1) != HIGH_BYTE_COUNT - 4 || count_outputs_with(r, 2) != 2) return false;
  }
  return true;
}
static_assert(tables_have_two_shared_outputs(),
              "every table sends exactly two pairs of inputs to one output each");

// An input k of a table is the high byte 0x80 + k (0..127). NO_INPUT, one past them, stands for
// none; a level's group_of holds NO_GROUP there, so looking it up needs no test.
inline constexpr std::uint8_t NO_INPUT = HIGH_BYTE_COUNT;

// One table's inverse: the inputs of each output, and the two pairs of inputs that share one.
struct TableInverse {
  // [y - 0x80]: the inputs k of output y in order, NO_INPUT for the places left.
  std::array<std::array<std::uint8_t, 2>, HIGH_BYTE_COUNT> inputs{};
  // The inputs k of each output that has two, in the order a scan of the table meets them.
  std::array<std::array<std::uint8_t, 2>, 2> shared{};
};

constexpr std::array<TableInverse, RECODE_COUNT> make_inverses() {
  std::array<TableInverse, RECODE_COUNT> inverses{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    TableInverse& inverse = inverses[r];
    for (auto& inputs : inverse.inputs) inputs = {NO_INPUT, NO_INPUT};
    int pairs = 0;
    for (int k = 0; k < HIGH_BYTE_COUNT; ++k) {
      auto& inputs = inverse.inputs[RECODE_TABLES[r][k] - 0x80];
      if (inputs[0] == NO_INPUT) {
        inputs[0] = static_cast<std::uint8_t>(k);
      } else {
        inputs[1] = static_cast<std::uint8_t>(k);
        inverse.shared[pairs++] = {inputs[0], static_cast<std::uint8_t>(k)};
      }
    }
  }
  return inverses;
}

inline constexpr std::array<TableInverse, RECODE_COUNT> TABLE_INVERSES = make_inverses();

// For one table, the two inputs k of each pattern letter i, NO_INPUT for the places left.
using LetterInputs = std::array<std::array<std::uint8_t, 2>, PATTERN_LETTER_COUNT>;

constexpr std::array<LetterInputs, RECODE_COUNT> make_letter_inputs() {
  std::array<LetterInputs, RECODE_COUNT> table{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int i = 0; i < PATTERN_LETTER_COUNT; ++i) {
      table[r][i] = TABLE_INVERSES[r].inputs[PATTERN_LETTERS.letters[i] - 0x80];
    }
  }
  return table;
}

inline constexpr std::array<LetterInputs, RECODE_COUNT> LETTER_INPUTS = make_letter_inputs();

// [y - 0x80]: the tables r, bit r, that recode the high byte y to a letter that is a word of its
// own, so that a level finds the one-letter term of every table from the few bytes that stand
// alone in its sample.
using TableBits = std::uint16_t;
static_assert(RECODE_COUNT <= 16, "a bit per table");

constexpr std::array<TableBits, HIGH_BYTE_COUNT> make_one_letter_tables() {
  std::array<TableBits, HIGH_BYTE_COUNT> tables{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int k = 0; k < HIGH_BYTE_COUNT; ++k) {
      for (const char letter : ONE_LETTER_WORDS) {
        if (RECODE_TABLES[r][k] == static_cast<std::uint8_t>(letter))
          tables[k] |= static_cast<TableBits>(1U << r);
      }
    }
  }
  return tables;
}

inline constexpr std::array<TableBits, HIGH_BYTE_COUNT> ONE_LETTER_TABLES = make_one_letter_tables();

// The same as a mask of all bits or none for each table, so that a level adds up the times of
// every table at once.
using TableMasks = std::array<int, RECODE_COUNT>;

constexpr std::array<TableMasks, HIGH_BYTE_COUNT> make_one_letter_masks() {
  std::array<TableMasks, HIGH_BYTE_COUNT> masks{};
  for (int k = 0; k < HIGH_BYTE_COUNT; ++k) {
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) masks[k][r] = (ONE_LETTER_TABLES[k] >> r & 1U) != 0 ? -1 : 0;
  }
  return masks;
}

inline constexpr std::array<TableMasks, HIGH_BYTE_COUNT> ONE_LETTER_MASKS = make_one_letter_masks();

// The inputs k of a high byte y through two steps, table r and then table r2: each byte 0x80 + k
// that the two recode to y, NO_INPUT for the places left. A byte has two inputs at most through
// one table, so four through two.
using TwoStepInputs = std::array<std::uint8_t, 4>;

constexpr TwoStepInputs two_step_inputs(RecodeId r, RecodeId r2, std::uint8_t y) {
  TwoStepInputs inputs{NO_INPUT, NO_INPUT, NO_INPUT, NO_INPUT};
  int size = 0;
  for (const std::uint8_t middle : TABLE_INVERSES[r2].inputs[y - 0x80]) {
    if (middle == NO_INPUT) continue;
    for (const std::uint8_t k : TABLE_INVERSES[r].inputs[middle]) {
      if (k != NO_INPUT) inputs[size++] = k;
    }
  }
  return inputs;
}

// The letters that start patterns, each once; j, the index of one, is its place among them.
struct StartLetters {
  std::array<std::uint8_t, PATTERN_LETTER_COUNT> letters{};  // [j]: the letter's index i
  int size = 0;
  std::array<std::array<std::uint8_t, 2>, PATTERN_START_COUNT> of_start{};  // [s]: the j of its two letters
};

constexpr StartLetters make_start_letters() {
  StartLetters table{};
  for (int s = 0; s < PATTERN_START_COUNT; ++s) {
    for (int place = 0; place < 2; ++place) {
      const int i = place == 0 ? PATTERN_STARTS[s].letter0 : PATTERN_STARTS[s].letter1;
      int j = 0;
      while (j < table.size && table.letters[j] != i) ++j;
      if (j == table.size) table.letters[table.size++] = static_cast<std::uint8_t>(i);
      table.of_start[s][place] = static_cast<std::uint8_t>(j);
    }
  }
  return table;
}

inline constexpr StartLetters START_LETTERS = make_start_letters();
inline constexpr int START_LETTER_COUNT = START_LETTERS.size;
static_assert(START_LETTER_COUNT == 14, "the ten pattern starts use fourteen distinct letters");

// Where the search looks up the words of the pattern starts two steps on, through table r and
// then table r2: [r][r2][j], the one input of start letter j, or NO_INPUT, which no byte of a
// level becomes, when it has none, and also when it has several. The starts with such a letter,
// which few pairs of tables have, are listed apart for each r (TWO_STEP_MIXED).
using StartLetterInputs = std::array<std::uint8_t, START_LETTER_COUNT>;

constexpr TwoStepInputs start_letter_inputs(RecodeId r, RecodeId r2, int j) {
  return two_step_inputs(r, r2, PATTERN_LETTERS.letters[START_LETTERS.letters[j]]);
}

using TwoStepTable = std::array<std::array<StartLetterInputs, RECODE_COUNT>, RECODE_COUNT>;

constexpr TwoStepTable make_two_step_inputs() {
  TwoStepTable table{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (RecodeId r2 = 0; r2 < RECODE_COUNT; ++r2) {
      for (int j = 0; j < START_LETTER_COUNT; ++j) {
        const TwoStepInputs inputs = start_letter_inputs(r, r2, j);
        table[r][r2][j] = inputs[1] == NO_INPUT ? inputs[0] : NO_INPUT;
      }
    }
  }
  return table;
}

inline constexpr TwoStepTable TWO_STEP_INPUTS = make_two_step_inputs();

// A pattern start two steps on, through the first table and then `then`, one of whose letters
// has several inputs, with the inputs of both its letters.
struct MixedStart {
  RecodeId then = 0;
  int start = 0;  // s
  std::array<TwoStepInputs, 2> inputs{};
};

inline constexpr int MOST_MIXED_STARTS = 4;

struct MixedStarts {
  std::array<MixedStart, MOST_MIXED_STARTS> starts{};
  int size = 0;
};

constexpr std::array<MixedStarts, RECODE_COUNT> make_two_step_mixed() {
  std::array<MixedStarts, RECODE_COUNT> table{};
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    MixedStarts& mixed = table[r];
    for (RecodeId r2 = 0; r2 < RECODE_COUNT; ++r2) {
      for (int s = 0; s < PATTERN_START_COUNT; ++s) {
        const TwoStepInputs first = start_letter_inputs(r, r2, START_LETTERS.of_start[s][0]);
        const TwoStepInputs second = start_letter_inputs(r, r2, START_LETTERS.of_start[s][1]);
        if (first[1] == NO_INPUT && second[1] == NO_INPUT) continue;
        // Past the room when it is too small, which the check below finds.
        if (mixed.size < MOST_MIXED_STARTS) mixed.starts[mixed.size] = {r2, s, {first, second}};
        ++mixed.size;
      }
    }
  }
  return table;
}

// [r]: the starts two steps on, through table r and then another, with a letter of several inputs.
inline constexpr std::array<MixedStarts, RECODE_COUNT> TWO_STEP_MIXED = make_two_step_mixed();

constexpr bool mixed_starts_fit() {
  for (const MixedStarts& mixed : TWO_STEP_MIXED) {
    if (mixed.size > MOST_MIXED_STARTS) return false;
  }
  return true;
}
static_assert(
    mixed_starts_fit(),
    "MOST_MIXED_STARTS holds the starts of every table with a letter of several inputs two steps on");

// Each pattern letter as its own one input, for the untouched sample.
constexpr LetterInputs make_unchanged_letters() {
  LetterInputs table{};
  for (int i = 0; i < PATTERN_LETTER_COUNT; ++i) {
    table[i] = {static_cast<std::uint8_t>(PATTERN_LETTERS.letters[i] - 0x80), NO_INPUT};
  }
  return table;
}

inline constexpr LetterInputs UNCHANGED_LETTERS = make_unchanged_letters();

}  // namespace search
}  // namespace ruskod
