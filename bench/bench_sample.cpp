// A full sample of KOI8-R prose for the search benchmarks.
#include "bench_sample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "detect/detect.h"
#include "support/russian_text.h"
#include "support/sample_search.h"

namespace ruskod::bench {

TextSample full_sample() {
  std::mt19937 random(866);
  // The fixed seed starts every run from the same generator state, so figures from separate runs
  // can be compared.
  std::string text = test::random_prose(random, 20000);
  test::apply_chain(text, {1});  // alt->koi
  return *test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
}

TextSample real_sample() {
  const char* const path = RUSKOD_BENCH_DATA "/diary.koi8-r.txt";
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that failed to open also reads as empty, so both cases stop here.
  if (text.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  // The minimum matters for a shorter file, which a plain resize would pad with zero bytes.
  text.resize(std::min(text.size(), CHUNK_SIZE));
  return *test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Depth 3 gives 12 + 132 + 1452 = 1596; a depth below 1 gives 0.
long candidates_up_to(int depth) {
  long total = 0;
  long of_length = 12;
  for (int j = 1; j <= depth; ++j, of_length *= 11) total += of_length;
  return total;
}

}  // namespace ruskod::bench
