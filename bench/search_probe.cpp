// Runs one search, fast or plain, on the generated benchmark sample or, with `real`, on the real
// text: for callgrind's instruction counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_sample.h"
#include "detect/search/search.h"
#include "reference/reference_search.h"
#include "support/sample_search.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "fast") != 0 && std::strcmp(argv[1], "plain") != 0) ||
      (argc == 4 && std::strcmp(argv[3], "real") != 0)) {
    std::fprintf(stderr, "usage: ruskod_search_probe fast|plain DEPTH [real]\n");
    return 2;
  }
  using namespace ruskod;
  const TextSample sample = argc == 4 ? bench::real_sample() : bench::full_sample();
  const int max_depth = std::atoi(argv[2]);
  const SearchState state = argv[1][0] == 'f' ? test::search_sample(sample.text(), max_depth)
                                              : reference_search_recodings(sample.text(), max_depth);
  std::printf("%s depth %d: %ld candidates, best score %d, sample %zu bytes\n", argv[1], max_depth,
              bench::candidates_up_to(max_depth), static_cast<int>(state.best_score), sample.length());
  return 0;
}
