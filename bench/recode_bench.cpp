// The conversion kernels side by side: bytes a second of each kernel this processor runs, on a
// buffer in the first-level cache (16 KiB), on the run's I/O block (128 KiB, in the second-level
// cache) and on one far larger than the caches (256 MiB), each converted over and over in place
// with the table of koi->alt. A kernel the processor lacks is reported as skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "recode/recode.h"

namespace ruskod {
namespace {

CompositeTable koi_to_alt() {
  CompositeTable composite;
  reset_composite(composite);
  compose_recoding(composite, 10);  // koi->alt
  return composite;
}

// Text-like bytes: two of every three high, as in a Russian text, the rest spaces and letters.
std::vector<std::uint8_t> text_of(std::size_t length) {
  std::vector<std::uint8_t> text(length);
  std::uint32_t state = 866;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1103515245 + 12345;
    text[i] = i % 3 == 2 ? static_cast<std::uint8_t>(state >> 28 == 0 ? ' ' : 'a' + (state >> 24) % 26)
                         : static_cast<std::uint8_t>(0xC0 + (state >> 26));
  }
  return text;
}

template <RecodeKernel KERNEL>
void BM_Kernel(benchmark::State& state) {
  if (!recode_kernel_available(KERNEL)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  const CompositeTable composite = koi_to_alt();
  const auto pairs = std::make_unique<PairTable>();
  build_pair_table(composite, *pairs);
  const auto length = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data = text_of(length);
  for (auto _ : state) {
    switch (KERNEL) {
      case RecodeKernel::BYTES:
        recode_bytes(data.data(), length, composite);
        break;
      case RecodeKernel::PAIRS:
        recode_pairs(data.data(), length, *pairs);
        break;
      case RecodeKernel::AVX2:
        recode_avx2(data.data(), length, composite);
        break;
      case RecodeKernel::VBMI:
        recode_vbmi(data.data(), length, composite);
        break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}

void sizes(benchmark::internal::Benchmark* bench) { bench->Arg(16 << 10)->Arg(128 << 10)->Arg(256 << 20); }

BENCHMARK(BM_Kernel<RecodeKernel::BYTES>)->Name("bytes")->Apply(sizes);
BENCHMARK(BM_Kernel<RecodeKernel::PAIRS>)->Name("pairs")->Apply(sizes);
BENCHMARK(BM_Kernel<RecodeKernel::AVX2>)->Name("AVX2")->Apply(sizes);
BENCHMARK(BM_Kernel<RecodeKernel::VBMI>)->Name("VBMI")->Apply(sizes);

}  // namespace
}  // namespace ruskod

BENCHMARK_MAIN();
