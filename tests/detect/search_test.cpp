// The search: the candidates it visits and their order, its choice, and the
// sample it hands back; checked against the plain reference search.
#include "detect/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/sample.h"
#include "reference/plain_score.h"
#include "reference/reference_search.h"
#include "run/report.h"
#include "support/search_harness.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::iconv_convert;

// The names in RecodeId order, as the trace prints them.
const std::vector<std::string> NAMES = {"alt->iso", "alt->koi", "alt->win", "win->iso",
                                        "win->koi", "iso->koi", "koi->iso", "koi->win",
                                        "iso->win", "win->alt", "koi->alt", "iso->alt"};

TextSample sample_of(const std::string& text) {
  std::optional<TextSample> sample = extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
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

Traced run_search(const TextSample& sample, int max_depth, Score baseline) {
  test::SearchOutcome outcome = test::run_search(search_recodings, sample.text(), max_depth, true, baseline);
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
    const Traced traced = run_search(sample, depth, score_text(sample.text()));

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
    EXPECT_EQ(sample.bytes, start.bytes) << "the sample is restored";
  }
}

TEST(SearchRecodings, OnlyTheImmediateInverseIsSkipped) {
  TextSample sample = sample_of(iconv_convert(LETTER, "CP866"));
  const Traced traced = run_search(sample, 3, 0);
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
    const Score baseline = score_text(sample.text());
    const Traced traced = run_search(sample, 2, baseline);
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
// equal to them beats them all.
TEST(SearchRecodings, TiesKeepTheEarlierResult) {
  TextSample sample = sample_of("\x85\x85 \x85");
  const Score unchanged = score_text(sample.text()) - 2 * LEVEL_PENALTY;

  const Traced beaten = run_search(sample, 1, unchanged - 1);
  ASSERT_EQ(beaten.trace.size(), 12u);
  for (int r = 4; r <= 8; ++r) {
    EXPECT_EQ(beaten.trace[r].substr(beaten.trace[r].find("weight:")),
              beaten.trace[3].substr(beaten.trace[3].find("weight:")));
  }
  EXPECT_EQ(chain_of(beaten.state), std::vector<RecodeId>{3});
  EXPECT_EQ(beaten.state.best_score, unchanged);

  const Traced tied = run_search(sample, 1, unchanged);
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
      test::expect_same_as_reference(sample.text(), depth, true, score_text(sample.text()));
    }
  }
}

// Searches one after another, as a run makes them for its files, each get
// the answer of the reference; nothing of one search reaches the next.
TEST(SearchRecodings, OneSearchAfterAnother) {
  const std::vector<std::string> texts = comparison_texts();
  for (std::size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE("text " + std::to_string(t));
    const TextSample sample = sample_of(texts[t]);
    const SearchState fast = search_recodings(sample.text(), 2);
    const SearchState reference = reference_search_recodings(sample.text(), 2);
    EXPECT_EQ(chain_of(fast), chain_of(reference));
    EXPECT_EQ(fast.best_score, reference.best_score);
  }
}

}  // namespace
}  // namespace ruskod
