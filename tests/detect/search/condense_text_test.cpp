// A text condensed straight against the sample extracted from it, condensed by the reference.
#include "detect/search/condense_text.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "detect/sample.h"
#include "random_sample.h"
#include "reference/reference_condense.h"
#include "support/russian_text.h"
#include "support/sample_search.h"

namespace ruskod::search {
namespace {

using test::bytes_of;

// The words of a condensed sample by the place of their first two bytes: each key, and whether a space
// ends the word there, as often as the place's chain holds it.
std::map<int, std::multiset<std::pair<WordKey, bool>>> words_by_place(const CondensedSample& condensed) {
  std::map<int, std::multiset<std::pair<WordKey, bool>>> words;
  for (int h0 = 0; h0 < HIGH_BYTE_COUNT; ++h0) {
    for (int h1 = 0; h1 < HIGH_BYTE_COUNT; ++h1) {
      const int place = grid_place(h0, h1);
      for (std::uint16_t at = condensed.words.starts[static_cast<std::size_t>(place)]; at != NO_WORD;) {
        const SampleWord& word = condensed.words.words[at - 1u];
        words[place].insert({word.key, word.whole});
        at = word.next;
      }
    }
  }
  return words;
}

const std::vector<CondenseKernel> KERNELS = {CondenseKernel::BYTES, CondenseKernel::AVX2};

const char* name_of(CondenseKernel kernel) {
  switch (kernel) {
    case CondenseKernel::BYTES:
      return "bytes";
    case CondenseKernel::AVX2:
      return "AVX2";
  }
  return "?";
}

// A condensed sample for each kernel, refilled as a run of files refills it.
struct KeptSamples {
  std::vector<CondensedSample> samples = std::vector<CondensedSample>(KERNELS.size());
};

// condense_text of `text` by `kernel` holds what condense_sample of its sample holds, field by
// field, and gives the sample's length; `kept` is refilled as a run of files refills it.
void expect_same_condensed(const std::string& text, CondensedSample& kept, CondenseKernel kernel) {
  ASSERT_LE(text.size(), SAMPLE_LIMIT);
  ASSERT_EQ(text.find('\0'), std::string::npos);
  const std::optional<TextSample> sample = test::extract_sample(bytes_of(text), text.size());
  // A copy of exactly the text's bytes, so that the sanitizer builds see any read past its end.
  const std::vector<std::uint8_t> exact(text.begin(), text.end());
  const std::size_t length = condense_text(exact.data(), exact.size(), kept, kernel);
  if (!sample) {
    EXPECT_EQ(length, 0u);
    return;
  }
  ASSERT_EQ(length, sample->length());
  CondensedSample expected;
  reference_condense_sample(sample->text(), expected);
  ASSERT_EQ(kept.size, expected.size);
  for (int i = 0; i < expected.size; ++i) {
    SCOPED_TRACE("byte " + std::to_string(expected.high_bytes[i]));
    EXPECT_EQ(kept.high_bytes[i], expected.high_bytes[i]);
    EXPECT_EQ(kept.high_counts[i], expected.high_counts[i]);
    EXPECT_EQ(kept.alone_counts[i], expected.alone_counts[i]);
  }
  EXPECT_EQ(kept.ascii_max, expected.ascii_max);
  EXPECT_EQ(kept.ascii_one_letter, expected.ascii_one_letter);
  EXPECT_EQ(kept.words.words_at, expected.words.words_at);
  EXPECT_EQ(words_by_place(kept), words_by_place(expected));
}

// The same by every kernel this processor runs, each into its own kept sample.
void expect_same_condensed(const std::string& text, KeptSamples& kept) {
  for (std::size_t k = 0; k < KERNELS.size(); ++k) {
    if (!condense_kernel_available(KERNELS[k])) continue;
    SCOPED_TRACE(name_of(KERNELS[k]));
    expect_same_condensed(text, kept.samples[k], KERNELS[k]);
  }
}

// Texts of every kind of byte the sample treats apart: high bytes, the bytes that end a word, the
// other ASCII bytes, which it keeps only after a high byte, and long words, whose keys stop at
// eight bytes; cut anywhere, so that a text ends inside a word, on its last byte or on a separator.
std::string random_text(std::mt19937& random, std::size_t most) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const std::string ends = "\x01\t\n\r !\"(),.:;";
  std::string text;
  const std::size_t size = static_cast<std::size_t>(random() % (most + 1));
  while (text.size() < size) {
    switch (pick(6)) {
      case 0:
        text += ends[static_cast<std::size_t>(pick(static_cast<int>(ends.size())))];
        break;
      case 1:  // an ASCII byte that is kept after a high byte: a digit, a hyphen, a letter
        text += "0-x'?#\x7F"[pick(7)];
        break;
      case 2:  // a word of one to twelve high bytes
        for (int n = 1 + pick(12); n > 0; --n) text += static_cast<char>(0x80 + pick(128));
        break;
      case 3:
        text += ' ';
        break;
      default: {
        std::string words = test::random_words(random, 1 + pick(4));
        test::apply_chain(words, test::random_chain(random, pick(3)));
        text += words;
        break;
      }
    }
  }
  text.resize(size);
  return text;
}

TEST(CondenseText, IsTheCondensedSampleOfTheTextsSampleOnRandomTexts) {
  std::mt19937 random(305);
  KeptSamples kept;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same_condensed(random_text(random, round % 5 == 0 ? SAMPLE_LIMIT : 300), kept);
    if (HasFatalFailure()) return;
  }
}

// Between its two spaces a collected sample is a text whose sample it is: so a chunk too long
// for the limit is condensed from the sample extracted from it.
TEST(CondenseText, IsTheCondensedSampleOfACollectedSampleBetweenItsSpaces) {
  std::mt19937 random(306);
  KeptSamples kept;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string chunk;
    while (chunk.size() < 3 * SAMPLE_LIMIT) chunk += random_text(random, 2000);
    const std::optional<TextSample> sample = test::extract_sample(bytes_of(chunk), chunk.size());
    ASSERT_TRUE(sample.has_value());
    const std::string inside(reinterpret_cast<const char*>(sample->text()) + 1, sample->length() - 2);
    ASSERT_EQ(test::extract_sample(bytes_of(inside), inside.size())->bytes, sample->bytes);
    expect_same_condensed(inside, kept);
    if (HasFatalFailure()) return;
  }
}

TEST(CondenseText, EdgeCases) {
  struct Case {
    std::string name;
    std::string text;
  };
  std::string pairs;  // a word of two bytes and a space, up to the limit
  while (pairs.size() + 3 <= SAMPLE_LIMIT) pairs += "\xA2\xEB ";
  const std::vector<Case> cases = {
      {"empty", ""},
      {"no high byte", "Hello, world!\n"},
      {"one high byte", "\xA0"},
      {"a byte alone, then a separator", ". \xE3, "},
      {"a byte alone with an ASCII byte after it", " \xE3-"},
      {"ASCII before the first high byte", "abc\xA0\xA1"},
      {"only ASCII after the last word", "\xA0\xA1 xyz 42"},
      {"a word of eight bytes at the very end", "x \xA7\xA4\xE0\xA0\xA2\xE1\xE2\xA2"},
      {"a word of nine bytes at the very end", "x \xA7\xA4\xE0\xA0\xA2\xE1\xE2\xA2\xE3"},
      {"a word of eight bytes and a space", "\xA7\xA4\xE0\xA0\xA2\xE1\xE2\xA2 "},
      {"a short word at the very end", "\xAF\xE0"},
      {"ASCII inside a word",
       "\xAC\xA8\xE0"
       "42\xE0-\xA0 \xE2\xAE-\xE2\xAE"},
      {"separators in a row", "\xE7\xE2\xAE,,  ..\n\n\xED\xE2\xAE!"},
      {"high bytes up to the limit", std::string(SAMPLE_LIMIT, '\xE0')},
      {"words up to the limit", pairs},
      // The blocks of 64 bytes that the vector kernel reads, and the nine bytes it reads of a word.
      {"a word across a block's end", std::string(60, 'x') + " \xAF\xE0\xA8\xA2\xA5\xE2\xA8\xAA \xAC\xEB"},
      {"a stretch with its high byte in the block before",
       std::string(62, '.') + "\xE2" + std::string(70, 'q') + "\xAE\xE2 \xAE"},
      {"ASCII kept after a high byte across a block's end", std::string(63, ' ') + "\xA0-\xA1"},
      {"a text of one block ending in a word", std::string(59, ' ') + "\xAD\xA0\xE1\xA0\xAC"},
      {"a text of two blocks ending in a long word", std::string(118, ' ') + std::string(10, '\xE7')},
      {"a word starting nine bytes from the end",
       std::string(70, ' ') + "\xAD\xA0\xE1\xA0\xAC\xA0\xE1\xA0\xAC"},
  };
  KeptSamples kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_condensed(c.text, kept);
  }
}

// The bytes kernel runs everywhere, and a text goes through the fastest this processor runs, the
// one named in the test's output.
TEST(CondenseText, TakesTheFastestKernelThisProcessorRuns) {
  EXPECT_TRUE(condense_kernel_available(CondenseKernel::BYTES));
  const CondenseKernel chosen = fastest_condense_kernel();
  std::cout << "a text is condensed by the " << name_of(chosen) << " kernel\n";
  RecordProperty("chosen", name_of(chosen));
  EXPECT_EQ(chosen,
            condense_kernel_available(CondenseKernel::AVX2) ? CondenseKernel::AVX2 : CondenseKernel::BYTES);
}

}  // namespace
}  // namespace ruskod::search
