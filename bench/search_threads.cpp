// The search on one thread and on several, side by side at each depth: the median time of the
// search alone (the sample condensed once, outside the timing) on the real text and on a short
// sample of it, for the thread counts asked, every search allowed threads (from depth 3). Shows
// where threads start to pay, which THREADED_FROM_DEPTH (search.h) takes; and checks that every
// count gives the same answer.
// Usage: ruskod_search_threads MAX_DEPTH THREADS...   (for example 7 1 2 4 15; 0 is every processor)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_sample.h"
#include "detect/search/search.h"

namespace {

using namespace ruskod;

// The same chain, up to its end, and the same best of each length.
bool same_answer(const SearchState& a, const SearchState& b) {
  for (std::size_t k = 1; k < a.best.size(); ++k) {
    if (a.best[k] != b.best[k]) return false;
    if (a.best[k] == END_OF_SEQUENCE) break;
  }
  return a.best_score == b.best_score && a.best_of_length == b.best_of_length &&
         a.score_of_length == b.score_of_length;
}

double median_ms(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ruskod_search_threads MAX_DEPTH THREADS...\n");
    return 2;
  }
  const int max_depth = std::atoi(argv[1]);
  std::vector<int> counts;
  for (int k = 2; k < argc; ++k) counts.push_back(std::atoi(argv[k]));
  const TextSample real = bench::real_sample();
  // The first 40 words of the same text: a short sample, whose candidates cost less.
  std::vector<std::uint8_t> short_text;
  for (std::size_t i = 1, spaces = 0; i + 1 < real.length() && spaces < 40; ++i) {
    short_text.push_back(real.text()[i]);
    spaces += real.text()[i] == ' ';
  }
  struct Text {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t length;
  };
  const Text texts[] = {{"real text", real.text() + 1, real.length() - 2},
                        {"40 words", short_text.data(), short_text.size()}};
  std::printf("%-10s %-6s", "sample", "depth");
  for (const int count : counts) std::printf(" %9d thr", count);
  std::printf("   (median ms of the search alone)\n");
  for (const Text& text : texts) {
    for (int depth = 1; depth <= max_depth; ++depth) {
      std::printf("%-10s %-6d", text.name, depth);
      SearchState first{};
      for (std::size_t c = 0; c < counts.size(); ++c) {
        SearchBuffers buffers;
        buffers.threads = {counts[c], 3};
        condense_sample(buffers, text.bytes, text.length);
        const int runs = depth <= 5 ? 41 : depth == 6 ? 11 : 3;
        std::vector<double> times;
        SearchState state{};
        for (int run = 0; run < runs; ++run) {
          const auto start = std::chrono::steady_clock::now();
          state = search_recodings(buffers, depth);
          times.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        if (c == 0) first = state;
        const bool same = same_answer(state, first);
        std::printf(" %13.3f%s", median_ms(times), same ? "" : " DIFFERENT");
      }
      std::printf("\n");
    }
  }
  return 0;
}
