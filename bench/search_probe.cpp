// Runs one search, fast or plain, on the benchmark sample: for callgrind's instruction counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_sample.h"
#include "detect/search.h"
#include "support/reference_search.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "fast") != 0 && std::strcmp(argv[1], "plain") != 0)) {
    std::fprintf(stderr, "usage: ruskod_search_probe fast|plain DEPTH\n");
    return 2;
  }
  using namespace ruskod;
  TextSample sample = bench::full_sample();
  DetectOptions options;
  options.max_depth = std::atoi(argv[2]);
  SearchState state;
  start_search(state, score_text(sample.text(), false));
  if (argv[1][0] == 'f') {
    search_recodings(sample, 0, state, options);
  } else {
    reference_search_recodings(sample, 0, state, options);
  }
  std::printf("%s depth %d: %ld candidates, best score %d, sample %zu bytes\n", argv[1], options.max_depth,
              bench::candidates_up_to(options.max_depth), static_cast<int>(state.best_score), sample.length());
  return 0;
}
