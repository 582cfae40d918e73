// The search: the candidates it visits and their order, its choice and the best of each length,
// checked against the plain reference search on every kind of text, at depths 1 to 5.
#include "detect/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/sample.h"
#include "reference/plain_recode.h"
#include "reference/plain_score.h"
#include "reference/reference_search.h"
#include "run/report.h"
#include "support/russian_text.h"
#include "support/sample_search.h"
#include "support/search_harness.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::apply_chain;
using test::iconv_convert;
using test::random_chain;

// The names in RecodeId order, as the trace prints them.
const std::vector<std::string> NAMES = {"alt->iso", "alt->koi", "alt->win", "win->iso",
                                        "win->koi", "iso->koi", "koi->iso", "koi->win",
                                        "iso->win", "win->alt", "koi->alt", "iso->alt"};

TextSample sample_of(const std::string& text) {
  std::optional<TextSample> sample =
      test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
  if (!sample) throw std::runtime_error("no sample");
  return *sample;
}

// The chain best[1..] as ids.
std::vector<RecodeId> chain_of(const SearchState& state) {
  std::vector<RecodeId> chain;
  for (int k = 1; state.best[k] != END_OF_SEQUENCE; ++k) chain.push_back(state.best[k]);
  return chain;
}

// Every allowed chain of up to `depth` steps, in the order a depth-first walk
// that scores each chain before its extensions visits them.
void list_chains(int depth, std::vector<RecodeId>& path, std::vector<std::vector<RecodeId>>& out) {
  if (static_cast<int>(path.size()) == depth) return;
  for (RecodeId r = 0; r < 12; ++r) {
    if (!path.empty() && r == 11 - path.back()) continue;  // never undo the step just taken
    path.push_back(r);
    out.push_back(path);
    list_chains(depth, path, out);
    path.pop_back();
  }
}

// The candidates' trace lines, the untouched sample's left out, and the state.
struct Traced {
  std::vector<std::string> trace;
  SearchState state;
};

Traced run_search(const TextSample& sample, int max_depth) {
  test::SearchOutcome outcome = test::run_search(sample.text(), max_depth);
  outcome.trace.erase(outcome.trace.begin());
  return {outcome.trace, outcome.state};
}

const std::string LETTER =
    "Дорогая Таня, спасибо за посылку. Яблоки доехали целыми, а варенье мы съели за два вечера. "
    "У нас всё по-прежнему: дети ходят в школу, я работаю, по выходным ездим на дачу.";

// Each candidate prints "Trying: ", its names each followed by ", ", and the
// totals of the sample recoded by exactly that chain from the starting sample.
TEST(SearchRecodings, VisitsEveryChainInPreOrder) {
  for (int depth : {1, 2, 3}) {
    SCOPED_TRACE("max depth " + std::to_string(depth));
    TextSample sample = sample_of(iconv_convert(LETTER, "KOI8-R"));
    const TextSample start = sample;
    const Traced traced = run_search(sample, depth);

    std::vector<RecodeId> path;
    std::vector<std::vector<RecodeId>> chains;
    list_chains(depth, path, chains);
    const std::size_t expected_count = depth == 1 ? 12 : depth == 2 ? 12 + 132 : 12 + 132 + 1452;
    ASSERT_EQ(chains.size(), expected_count);
    ASSERT_EQ(traced.trace.size(), chains.size());
    for (std::size_t i = 0; i < chains.size(); ++i) {
      TextSample recoded = start;
      std::string expected = "Trying: ";
      for (RecodeId r : chains[i]) {
        recode_in_place(recoded.text(), recode_table(r));
        expected += NAMES[r] + ", ";
      }
      expected += weight_line(score_totals(recoded.text()));
      expected.pop_back();  // the newline
      ASSERT_EQ(traced.trace[i], expected) << "candidate " << i;
    }
  }
}

TEST(SearchRecodings, OnlyTheImmediateInverseIsSkipped) {
  TextSample sample = sample_of(iconv_convert(LETTER, "CP866"));
  const Traced traced = run_search(sample, 3);
  auto tried = [&](const std::string& names) {
    return std::any_of(traced.trace.begin(), traced.trace.end(), [&](const std::string& line) {
      return line.rfind("Trying: " + names + "weight:", 0) == 0;
    });
  };
  EXPECT_TRUE(tried("alt->iso, alt->iso, "));
  EXPECT_TRUE(tried("alt->iso, alt->koi, iso->alt, "));
  EXPECT_FALSE(tried("alt->iso, iso->alt, "));
  EXPECT_FALSE(tried("alt->iso, alt->koi, koi->alt, "));
}

TEST(SearchRecodings, FindsTheInverseAndChargesTheLevelPenalty) {
  struct Case {
    std::string name;
    std::string code_page;
    std::vector<RecodeId> chain;
  };
  const std::vector<Case> cases = {
      {"CP866", "CP866", {}},
      {"KOI8-R", "KOI8-R", {10}},
      {"Windows-1251", "CP1251", {9}},
      {"ISO-8859-5", "ISO-8859-5", {11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSample sample = sample_of(iconv_convert(LETTER, c.code_page));
    const Traced traced = run_search(sample, 2);
    EXPECT_EQ(chain_of(traced.state), c.chain);
    TextSample best = sample;
    for (RecodeId r : c.chain) recode_in_place(best.text(), recode_table(r));
    EXPECT_EQ(best.bytes, sample_of(iconv_convert(LETTER, "CP866")).bytes);
    const Score penalty = c.chain.empty() ? 0 : LEVEL_PENALTY * static_cast<Score>(c.chain.size() + 1);
    EXPECT_EQ(traced.state.best_score, score_text(best.text()) - penalty);
  }
}

// CP866 byte 0x85 (Е) is left alone by the six tables between koi, win and iso,
// so the single candidates 3 to 8 tie; the first of them wins, and a baseline
// equal to them beats them all. The search always measures against the
// untouched sample, which beats them all; the literal search, which can be given
// another score to beat, shows the rule for candidates that tie the best.
TEST(SearchRecodings, TiesKeepTheEarlierResult) {
  TextSample sample = sample_of("\x85\x85 \x85");
  const Score unchanged = score_text(sample.text()) - 2 * LEVEL_PENALTY;

  const Traced traced = run_search(sample, 1);
  ASSERT_EQ(traced.trace.size(), 12u);
  for (int r = 4; r <= 8; ++r) {
    EXPECT_EQ(traced.trace[r].substr(traced.trace[r].find("weight:")),
              traced.trace[3].substr(traced.trace[3].find("weight:")));
  }
  EXPECT_EQ(chain_of(traced.state), std::vector<RecodeId>{});
  test::expect_same_as_reference(sample.text(), 1, true);

  const test::SearchOutcome beaten = test::run_reference_search(sample.text(), 1, false, unchanged - 1);
  EXPECT_EQ(chain_of(beaten.state), std::vector<RecodeId>{3});
  EXPECT_EQ(beaten.state.best_score, unchanged);

  const test::SearchOutcome tied = test::run_reference_search(sample.text(), 1, false, unchanged);
  EXPECT_EQ(chain_of(tied.state), std::vector<RecodeId>{});
  EXPECT_EQ(tied.state.best_score, unchanged);
}

// Texts for the comparison with the reference: a plain one, its wrong
// conversions, a doubly mis-converted one and arbitrary bytes.
std::vector<std::string> comparison_texts() {
  std::vector<std::string> texts;
  for (const char* code_page : {"CP866", "KOI8-R", "CP1251", "ISO-8859-5"}) {
    texts.push_back(iconv_convert(LETTER, code_page));
  }
  std::string doubled = iconv_convert(LETTER, "CP1251");
  recode_in_place(reinterpret_cast<std::uint8_t*>(doubled.data()), recode_table(10));  // read as KOI8-R
  texts.push_back(doubled);
  std::string arbitrary;
  for (int i = 0; i < 3000; ++i) arbitrary += static_cast<char>(i % 7 == 0 ? ' ' : 0x80 + (i * 37) % 128);
  texts.push_back(arbitrary);
  return texts;
}

TEST(SearchRecodings, AgreesWithTheReferenceSearch) {
  const std::vector<std::string> texts = comparison_texts();
  for (std::size_t t = 0; t < texts.size(); ++t) {
    for (int depth : {1, 2, 3}) {
      SCOPED_TRACE("text " + std::to_string(t) + ", max depth " + std::to_string(depth));
      const TextSample sample = sample_of(texts[t]);
      test::expect_same_as_reference(sample.text(), depth, true);
    }
  }
}

// Searches one after another in one set of kept buffers, as a run makes them for its files, each
// get the answer of the reference; nothing of one search reaches the next.
TEST(SearchRecodings, OneSearchAfterAnother) {
  const std::vector<std::string> texts = comparison_texts();
  SearchBuffers kept;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", text " + std::to_string(t));
      test::expect_same_as_reference(sample_of(texts[t]).text(), 2, false, &kept);
    }
  }
}

// The fast search and the literal one on the sample of `chunk`, as the tool
// runs them: the untouched sample's score to beat, then every chain. The fast
// one runs twice on the same condensed sample, which it must leave as it was.
void expect_same_answers(const std::string& chunk, int depth, bool verbose, const std::string& label) {
  SCOPED_TRACE(label + ", depth " + std::to_string(depth));
  const std::optional<TextSample> sample =
      test::extract_sample(reinterpret_cast<const std::uint8_t*>(chunk.c_str()), chunk.size());
  if (!sample) return;
  SearchBuffers buffers;
  test::expect_same_as_reference(sample->text(), depth, verbose, &buffers);
  const test::SearchOutcome first = test::run_search(sample->text(), depth, false, &buffers);
  const test::SearchOutcome again{{}, search_recodings(buffers, depth)};
  EXPECT_EQ(again.state.best, first.state.best) << "the condensed sample must be left as it was";
  EXPECT_EQ(again.state.best_score, first.state.best_score);
  EXPECT_EQ(again.state.best_of_length, first.state.best_of_length);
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
                                           std::string(20, '\xD9') + std::string(20, '\xF1') +
                                           "\xDB\xCB\xD0\xF8\xA3\xB3"},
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
