// The table index against a direct scan of the recoding tables.
#include "detect/search/table_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recode/recode.h"

namespace ruskod::search {
namespace {

// The inputs k of output y of table r, found by scanning the table.
std::vector<int> inputs_of(RecodeId r, int y) {
  std::vector<int> inputs;
  for (int k = 0; k < HIGH_BYTE_COUNT; ++k) {
    if (recode_table(r)[k] == y) inputs.push_back(k);
  }
  return inputs;
}

TEST(TableIndex, ByteTablesKeepLowBytesAndRecodeHighOnes) {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int b = 0; b < 0x100; ++b) {
      EXPECT_EQ(BYTE_TABLES[r][b], b < 0x80 ? b : recode_table(r)[b - 0x80])
          << "table " << r << ", byte " << b;
    }
  }
}

TEST(TableIndex, InversesListEveryInputOfEachOutput) {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    SCOPED_TRACE("table " + std::to_string(r));
    std::vector<std::array<std::uint8_t, 2>> shared;
    for (int y = 0x80; y < 0x100; ++y) {
      const std::vector<int> inputs = inputs_of(r, y);
      ASSERT_LE(inputs.size(), 2u) << "output " << y;
      const auto& listed = TABLE_INVERSES[r].inputs[y - 0x80];
      EXPECT_EQ(listed[0], inputs.size() > 0 ? inputs[0] : NO_INPUT) << "output " << y;
      EXPECT_EQ(listed[1], inputs.size() > 1 ? inputs[1] : NO_INPUT) << "output " << y;
      if (inputs.size() == 2)
        shared.push_back({static_cast<std::uint8_t>(inputs[0]), static_cast<std::uint8_t>(inputs[1])});
    }
    // In the order of their second inputs, as a scan of the table meets them.
    std::sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(TABLE_INVERSES[r].shared[0], shared[0]);
    EXPECT_EQ(TABLE_INVERSES[r].shared[1], shared[1]);
  }
}

TEST(TableIndex, LetterInputsAreTheInputsOfEachPatternLetter) {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    for (int i = 0; i < PATTERN_LETTER_COUNT; ++i) {
      const std::vector<int> inputs = inputs_of(r, PATTERN_LETTERS.letters[i]);
      EXPECT_EQ(LETTER_INPUTS[r][i][0], inputs.size() > 0 ? inputs[0] : NO_INPUT)
          << "table " << r << ", letter " << i;
      EXPECT_EQ(LETTER_INPUTS[r][i][1], inputs.size() > 1 ? inputs[1] : NO_INPUT)
          << "table " << r << ", letter " << i;
    }
  }
  for (int i = 0; i < PATTERN_LETTER_COUNT; ++i) {
    EXPECT_EQ(UNCHANGED_LETTERS[i][0], PATTERN_LETTERS.letters[i] - 0x80);
    EXPECT_EQ(UNCHANGED_LETTERS[i][1], NO_INPUT);
  }
}

// A table's bit is set for each byte that it recodes to a letter that is a word of its own.
TEST(TableIndex, OneLetterTablesAreTheTablesThatMakeEachByteAOneLetterWord) {
  for (int k = 0; k < HIGH_BYTE_COUNT; ++k) {
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
      const char y = static_cast<char>(recode_table(r)[k]);
      EXPECT_EQ((ONE_LETTER_TABLES[k] >> r) & 1U,
                ONE_LETTER_WORDS.find(y) != std::string_view::npos ? 1U : 0U)
          << "table " << r << ", byte " << 0x80 + k;
    }
  }
}

}  // namespace
}  // namespace ruskod::search
