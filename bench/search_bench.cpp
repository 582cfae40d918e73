// Time per candidate of the fast search and of the plain one, side by side.
#include <benchmark/benchmark.h>

#include "bench_sample.h"
#include "detect/search.h"
#include "support/reference_search.h"

namespace ruskod {
namespace {

template <void (*Search)(TextSample&, int, SearchState&, const DetectOptions&)>
void run_search(benchmark::State& bench) {
  TextSample sample = bench::full_sample();
  DetectOptions options;
  options.max_depth = static_cast<int>(bench.range(0));
  const Score baseline = score_text(sample.text(), false);
  for (auto _ : bench) {
    SearchState state;
    start_search(state, baseline);
    Search(sample, 0, state, options);
    benchmark::DoNotOptimize(state.best_score);
  }
  const double candidates = static_cast<double>(bench::candidates_up_to(options.max_depth));
  bench.counters["candidates"] = candidates;
  bench.counters["per_candidate"] = benchmark::Counter(
      candidates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bench.counters["sample_bytes"] = static_cast<double>(sample.length());
}

void BM_FastSearch(benchmark::State& bench) { run_search<search_recodings>(bench); }
void BM_PlainSearch(benchmark::State& bench) { run_search<reference_search_recodings>(bench); }

BENCHMARK(BM_FastSearch)->DenseRange(2, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearch)->DenseRange(2, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace ruskod

BENCHMARK_MAIN();
