// Fuzz target: the search the program uses against the plain, literal search
// kept beside the tests: the same best chain and the same best score, at every
// depth from 1 to 3, for any sample and any score to beat.
//
// Input: the first byte chooses the deepest search (1 + byte % 3, lowered for
// long samples by bounded_depth); the second,
// read as a signed number, moves the score to beat away from the untouched
// sample's own score, so that ties and near ties are tried; the rest is the
// chunk the sample is taken from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "detect/sample.h"
#include "detect/score.h"
#include "detect/detect.h"
#include "detect/search/search.h"
#include "fuzz_check.h"
#include "reference/reference_search.h"
#include "search_bound.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "search_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_report_stream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const int shift = static_cast<std::int8_t>(data[1]);
  const std::vector<std::uint8_t> chunk(data + 2, data + 2 + std::min(size - 2, CHUNK_SIZE));
  const std::optional<TextSample> sample = extract_sample(chunk.data(), chunk.size());
  if (!sample) return 0;
  const int max_depth = bounded_depth(1 + data[0] % 3, sample->length());
  const Score baseline = score_text(sample->text()) + shift;

  for (int depth = 1; depth <= max_depth; ++depth) {
    const SearchState fast = search_recodings(sample->text(), depth, nullptr, baseline);
    const SearchState literal = reference_search_recodings(sample->text(), depth, nullptr, baseline);
    check(fast.best_score == literal.best_score, "the two searches found different best scores");
    for (std::size_t k = 0; k < fast.best.size(); ++k) {
      check(fast.best[k] == literal.best[k], "the two searches chose different chains");
      if (k > 0 && fast.best[k] == END_OF_SEQUENCE) break;
    }
  }
  return 0;
}
