// The fast search against the plain reference: the same chain, score and trace
// (the untouched sample's line included) for every input.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "detect/sample.h"
#include "reference/plain_score.h"
#include "detect/search/search.h"
#include "support/russian_text.h"
#include "support/search_harness.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::apply_chain;
using test::random_chain;

// The fast search and the literal one on the sample of `chunk`, as the tool
// runs them: the untouched sample's score to beat, then every chain.
void expect_same_answers(const std::string& chunk, int depth, bool verbose, const std::string& label) {
  SCOPED_TRACE(label + ", depth " + std::to_string(depth));
  const std::optional<TextSample> sample =
      extract_sample(reinterpret_cast<const std::uint8_t*>(chunk.c_str()), chunk.size());
  if (!sample) return;
  const std::vector<std::uint8_t> before = sample->bytes;
  test::expect_same_as_reference(sample->text(), depth, verbose);
  EXPECT_EQ(sample->bytes, before) << "the sample must be restored";
}

TEST(FastSearch, AgreesOnMisconvertedTexts) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 24; ++round) {
    std::string text = test::random_words(random, 20 + static_cast<int>(random() % 400));
    const std::vector<RecodeId> chain = random_chain(random, 1 + round % 3);
    apply_chain(text, chain);
    const int depth = 1 + round % 3;
    expect_same_answers(text, depth, round % 2 == 0, "round " + std::to_string(round));
  }
}

TEST(FastSearch, AgreesAtDepthFour) {
  std::mt19937 random(4);
  for (int round = 0; round < 4; ++round) {
    std::string text = test::random_words(random, 60 + static_cast<int>(random() % 200));
    apply_chain(text, random_chain(random, 1 + round % 3));
    expect_same_answers(text, 4, round == 0, "round " + std::to_string(round));
  }
}

TEST(FastSearch, AgreesAtDepthFiveOnShortSamples) {
  std::mt19937 random(5);
  for (int round = 0; round < 2; ++round) {
    std::string text = test::random_words(random, 3 + round * 2);
    apply_chain(text, random_chain(random, 2));
    expect_same_answers(text, 5, false, "round " + std::to_string(round));
  }
}

// Short texts, texts with few letters and texts full of ties: several chains
// give the same score, and the one visited first must win.
TEST(FastSearch, AgreesOnTiesAndTinyTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one letter", "\xA0"},
      {"lone high byte between spaces", " \xE3 "},
      {"box drawing only", "\xB0\xB1\xB2 \xDB\xDB"},
      {"same byte repeated", std::string(300, '\xAE')},
      {"words with ASCII tails", "\xAF\xE0\xA8x \xAC\xEB- \xE2\xAE! 12"},
      {"repeated word", " \xAC\xEB \xAC\xEB \xAC\xEB "},
      {"unchanged by most recodings", "\x82\x84 \x82"},
      {"yo letters", "\xF0\xF1 \xF1\xF0 \xF0"},
      {"control bytes", "\x01\xC1\x02\xC2\x7F\xC3"},
      // Bytes that the tables send to one Ё or ё, with no space to outnumber
      // them: merged counts become the largest and rescale every byte.
      {"merging bytes without spaces", std::string(40, '\xC9') + std::string(30, '\xF0') +
                                           std::string(20, '\xD9') + std::string(20, '\xF1') + "\xDB\xCB\xD0\xF8\xA3\xB3"},
      {"merging bytes in words", " \xC9\xF0 \xD9\xF1 \xDB\xCB \xD0\xF8 \xA3\xB3 \xA1\xF3 \xA8\xB8 \x82\x84 "},
  };
  for (const auto& [label, text] : cases) {
    for (int depth = 1; depth <= 4; ++depth) expect_same_answers(text, depth, depth == 2, label);
  }
}

TEST(FastSearch, AgreesOnRandomBytes) {
  std::mt19937 random(99);
  for (int round = 0; round < 16; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 3000);
    for (int i = 0; i < length; ++i) {
      // Mostly high bytes and spaces, some ASCII, no NUL.
      const unsigned pick = random() % 10;
      text += static_cast<char>(pick < 6 ? 0x80 + random() % 128 : pick < 8 ? ' ' : 1 + random() % 127);
    }
    expect_same_answers(text, 1 + round % 3, round % 4 == 0, "random " + std::to_string(round));
  }
}

TEST(FastSearch, AgreesOnAFullSample) {
  std::mt19937 random(7);
  std::string text = test::random_words(random, 3000);  // well past SAMPLE_LIMIT
  apply_chain(text, {4, 10});
  expect_same_answers(text, 2, true, "full sample");
  expect_same_answers(text, 3, false, "full sample");
}

}  // namespace
}  // namespace ruskod
