// Time per candidate of the fast search and of the plain one, side by side, on a generated
// sample; and of the fast search on a real text.
#include <benchmark/benchmark.h>

#include "bench_sample.h"
#include "detect/search/search.h"
#include "reference/reference_search.h"
#include "support/sample_search.h"

namespace ruskod {
namespace {

// These two wrappers give both searches one signature, which the template parameter of run_search
// requires.
SearchState fast_search(const std::uint8_t* sample, int max_depth) { return test::search_sample(sample, max_depth); }
SearchState plain_search(const std::uint8_t* sample, int max_depth) {
  return reference_search_recodings(sample, max_depth);
}

template <SearchState (*Search)(const std::uint8_t*, int), TextSample (*SampleOf)() = bench::full_sample>
void run_search(benchmark::State& bench) {
  // The sample is built before the timing loop, so generating or reading the text does not count
  // towards the search.
  const TextSample sample = SampleOf();
  const int max_depth = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    const SearchState state = Search(sample.text(), max_depth);
    // Without a use of the score, the optimizer could drop the search whose time is measured.
    benchmark::DoNotOptimize(state.best_score);
  }
  const double candidates = static_cast<double>(bench::candidates_up_to(max_depth));
  bench.counters["candidates"] = candidates;
  // The rate multiplies the candidates by the iterations and divides by the time; inverting it
  // gives seconds per candidate. At depth 2, 10 iterations of 144 candidates in 1.44 ms come to 1
  // microsecond each.
  bench.counters["per_candidate"] = benchmark::Counter(
      candidates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bench.counters["sample_bytes"] = static_cast<double>(sample.length());
}

void BM_FastSearch(benchmark::State& bench) { run_search<fast_search>(bench); }
void BM_FastSearchRealText(benchmark::State& state) { run_search<fast_search, bench::real_sample>(state); }
void BM_PlainSearch(benchmark::State& bench) { run_search<plain_search>(bench); }

BENCHMARK(BM_FastSearch)->DenseRange(2, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastSearchRealText)->DenseRange(2, 7)->Unit(benchmark::kMillisecond);
// The plain search stops at depth 4, which is 17568 candidates against 23384604 at depth 7. One
// iteration in each of three repetitions bounds its running time and still shows the spread.
BENCHMARK(BM_PlainSearch)->DenseRange(2, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace ruskod

BENCHMARK_MAIN();
