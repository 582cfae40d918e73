// Fuzz target: the search the program uses, checked candidate by candidate.
// Its observer must report every chain in depth-first order, the untouched
// sample's totals and a candidate's totals must be what the plain scorer
// gives on the recoded sample, and the best chain must be the first of the
// highest candidates above the untouched sample's score, and the best of each
// length the first of its highest above its floor. A second search without the
// observer, which passes over the candidates that cannot win, must give the same
// answer. Where that is cheap (short samples at depth 1), the literal search of
// tests/reference must report the very same candidates and choose the same chain.
//
// Input: a control byte, a byte that is not read (it moved a score to beat that
// the search no longer takes; inputs of the corpus keep it), then the chunk the
// sample is taken from. Bits 0 and 1 of the control byte both set ask for depth
// 2 rather than 1.
//
// What costs most is kept where it is cheapest. The literal search runs at
// depth 1 only: at depth 2 it scores 144 recoded samples from scratch and costs
// ten times the whole check, and the fuzzer would keep such inputs for the
// higher hit counts that the extra work brings, until they made most of the
// runs. Depth 3 is left to the tests (tests/detect/search/search_test.cpp
// compares depths 3 to 5 with the literal search): its 1452 chains cost 0.7 ms here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chains.h"
#include "detect/detect.h"
#include "detect/sample.h"
#include "reference/plain_score.h"
#include "detect/search/search.h"
#include "fuzz_check.h"
#include "reference/plain_recode.h"
#include "reference/reference_search.h"
#include "support/sample_search.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "search_fuzz", what); }

// The literal search rescans the whole sample for each of its candidates:
// up to this length it costs no more than the checks around it.
constexpr std::size_t LITERAL_LONGEST = 64;

// One scoring the observer was told of, kept without allocating.
struct Scoring {
  std::array<RecodeId, 2> steps{};
  std::size_t length = 0;
  ScoreTotals totals{};

  std::span<const RecodeId> path() const { return {steps.data(), length}; }
};

void keep_scoring(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  Scoring scoring;
  check(path.size() <= scoring.steps.size(), "the observer was told of a chain longer than the depth");
  std::copy(path.begin(), path.end(), scoring.steps.begin());
  scoring.length = path.size();
  scoring.totals = totals;
  static_cast<std::vector<Scoring>*>(context)->push_back(scoring);
}

bool same_path(std::span<const RecodeId> a, std::span<const RecodeId> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

const std::vector<std::vector<RecodeId>>& search_order(int depth) {
  static const std::array<std::vector<std::vector<RecodeId>>, 2> orders = {chains_in_search_order(1),
                                                                           chains_in_search_order(2)};
  return orders[static_cast<std::size_t>(depth - 1)];
}

bool same_chain(const RecodeSequence& a, const RecodeSequence& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
    if (k > 0 && a[k] == END_OF_SEQUENCE) break;
  }
  return true;
}

// The same best chain and score, and the same best of each length up to `depth` where one beats
// the untouched sample by more than STEP_MARGIN a step (the literal search keeps the others too).
bool same_result(const SearchState& a, const SearchState& b, int depth) {
  if (a.best_score != b.best_score || !same_chain(a.best, b.best)) return false;
  if (a.unchanged_score != b.unchanged_score) return false;
  for (int length = 1; length <= depth; ++length) {
    const Score floor = a.unchanged_score + STEP_MARGIN * length;
    const bool a_has = a.score_of_length[length] > floor;
    const bool b_has = b.score_of_length[length] > floor;
    if (a_has != b_has) return false;
    if (a_has && (a.score_of_length[length] != b.score_of_length[length] ||
                  !same_chain(a.best_of_length[length], b.best_of_length[length]))) {
      return false;
    }
  }
  return true;
}

ScoreTotals plain_totals(const TextSample& sample, std::span<const RecodeId> path) {
  TextSample recoded = sample;
  for (const RecodeId id : path) recode_in_place(recoded.text(), recode_table(id));
  return score_totals(recoded.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const std::uint8_t control = data[0];
  const std::vector<std::uint8_t> chunk(data + 2, data + 2 + std::min(size - 2, CHUNK_SIZE));
  const std::optional<TextSample> sample = test::extract_sample(chunk.data(), chunk.size());
  if (!sample) return 0;
  const int depth = (control & 0x03) == 0x03 ? 2 : 1;
  const ScoreTotals untouched = score_totals(sample->text());

  static std::vector<Scoring> scorings;
  scorings.clear();
  const SearchObserver observer{keep_scoring, &scorings};
  const SearchState state = test::search_sample(sample->text(), depth, &observer);

  // Every chain, in order, after the untouched sample.
  const std::vector<std::vector<RecodeId>>& order = search_order(depth);
  check(scorings.size() == order.size() + 1, "the observer was not told of every chain tried");
  check(scorings[0].length == 0 && scorings[0].totals == untouched,
        "the untouched sample's totals differ from the plain scorer's");
  for (std::size_t k = 0; k < order.size(); ++k) {
    check(same_path(scorings[k + 1].path(), order[k]), "the chains were not tried in depth-first order");
  }

  // The best is the first of the highest candidates, and only if it beats the untouched sample.
  Score best_score = untouched.substrings;
  std::size_t best = 0;
  for (std::size_t k = 1; k < scorings.size(); ++k) {
    const Score candidate =
        scorings[k].totals.substrings - LEVEL_PENALTY * static_cast<Score>(scorings[k].length + 1);
    if (candidate > best_score) {
      best_score = candidate;
      best = k;
    }
  }
  check(state.best_score == best_score, "the best score is not the highest candidate's");
  const std::span<const RecodeId> steps = checked_steps(state.best, depth, "search_fuzz");
  check(same_path(steps, scorings[best].path()), "the best chain is not the first highest one");

  // The best of each length is its first highest candidate, where one beats the untouched sample
  // by more than STEP_MARGIN a step.
  for (int length = 1; length <= depth; ++length) {
    Score length_best = untouched.substrings + STEP_MARGIN * length;
    std::size_t at = 0;
    for (std::size_t k = 1; k < scorings.size(); ++k) {
      if (static_cast<int>(scorings[k].length) != length) continue;
      const Score candidate = scorings[k].totals.substrings - LEVEL_PENALTY * static_cast<Score>(length + 1);
      if (candidate > length_best) {
        length_best = candidate;
        at = k;
      }
    }
    const RecodeSequence& chain = state.best_of_length[static_cast<std::size_t>(length)];
    if (at == 0) {
      check(chain[1] == END_OF_SEQUENCE, "a best of a length is kept that does not beat its floor");
    } else {
      check(state.score_of_length[static_cast<std::size_t>(length)] == length_best &&
                same_path(checked_steps(chain, depth, "search_fuzz"), scorings[at].path()),
            "the best of a length is not its first highest candidate");
    }
  }

  // One candidate, picked by the sample's bytes, rescored from scratch: over
  // many inputs, every one.
  std::uint32_t hash = 2166136261U;
  for (const std::uint8_t b : sample->bytes) hash = (hash ^ b) * 16777619U;
  const std::size_t picked = 1 + hash % order.size();
  check(plain_totals(*sample, scorings[picked].path()) == scorings[picked].totals,
        "a candidate's totals differ from the plain scorer's on the recoded sample");

  // Without a trace, the search passes over the candidates that can beat neither the best so far
  // nor the best of their length, and must come to the same answer.
  check(same_result(test::search_sample(sample->text(), depth), state, depth),
        "the search without a trace gave another answer");
  if (depth > 1) return 0;
  if (sample->length() <= LITERAL_LONGEST) {
    static std::vector<Scoring> literal_scorings;
    literal_scorings.clear();
    const SearchObserver literal_observer{keep_scoring, &literal_scorings};
    const SearchState literal = reference_search_recodings(sample->text(), depth, &literal_observer);
    check(same_result(literal, state, depth), "the literal search chose another chain or score");
    check(literal_scorings.size() == scorings.size(), "the literal search tried another number of chains");
    for (std::size_t k = 0; k < scorings.size(); ++k) {
      check(same_path(literal_scorings[k].path(), scorings[k].path()) &&
                literal_scorings[k].totals == scorings[k].totals,
            "the literal search scored a chain otherwise");
    }
  }
  return 0;
}
