// A full sample of KOI8-R prose for the search benchmarks.
#include "bench_sample.h"

#include <random>

#include "support/russian_text.h"

namespace ruskod::bench {

TextSample full_sample() {
  std::mt19937 random(866);
  std::string text = test::random_prose(random, 20000);
  test::apply_chain(text, {1});  // alt->koi
  return *extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
}

long candidates_up_to(int depth) {
  long total = 0;
  long of_length = 12;
  for (int j = 1; j <= depth; ++j, of_length *= 11) total += of_length;
  return total;
}

}  // namespace ruskod::bench
